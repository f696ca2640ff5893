// A message on the single-instance socket, on arbitrary bytes: the arguments
// read from it encode back to the part of the message they came from.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/life/SingleInstance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view message(reinterpret_cast<const char*>(data), size);
  auto args = app::decodeForwardedArguments(message);
  std::string again = app::encodeForwardedArguments(args);
  if (message.substr(0, again.size()) != again) std::abort();
  return 0;
}
