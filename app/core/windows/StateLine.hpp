#pragma once
// A one-line state message of a window and the role of its colour. The
// controllers decide the role; the widgets map each role to their palette
// (the wizard's own colours, the system's elsewhere).

#include <string>

namespace app {

enum class Tone {
  muted,      // hints, waiting states (the wizard's muted text)
  text,       // plain body text (the wizard's body colour)
  good,       // success in the wizard
  red,        // failure (the system red)
  orange,     // a warning (the system orange)
  secondary,  // a neutral state in a system-styled window
  green,      // success in a system-styled window
};

struct StateLine {
  std::string text;
  Tone tone = Tone::secondary;
  bool operator==(const StateLine&) const = default;
};

}  // namespace app
