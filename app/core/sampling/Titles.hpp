#pragma once
// What a window title tells about the work in it: the AI agent's status glyph
// and whether it runs (agentState), the developer tool and the project
// directory (from running tool processes, title shapes and application
// names), and the fixed tables behind these rules. Titles come from other
// programs; a "character" here is a user-perceived character (grapheme
// cluster), so a glyph with a variation selector is not a status glyph.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/core/sampling/ProjectIdentity.hpp"

namespace app {

// A running process of a known tool.
struct ToolCandidate {
  int32_t pid = 0;
  std::string comm;  // the tool name from toolNames ("claude"), not the executable's name
  std::string cwd;   // the process's working directory, absolute

  bool operator==(const ToolCandidate&) const = default;
};

// A tool and the directory it works in; either may be missing.
struct ToolMatch {
  std::optional<std::string> tool;
  std::optional<std::string> project;

  bool operator==(const ToolMatch&) const = default;
};

// Fixed tables, built once. Lookups take the key as the table stores it.
using NameTable = std::map<std::string, std::string, std::less<>>;
using NameSet = std::set<std::string, std::less<>>;
// Lower-case executable or title word -> tool.
const NameTable& toolNames();
// Application display name (exact, case-sensitive) -> tool, for editors.
const NameTable& appToolFallback();
// Lower-case terminal application names.
const NameSet& terminalAppNames();
// Lower-case JetBrains IDE names.
const NameSet& jetBrainsApps();
// Lower-case AI agent names.
const NameSet& agentNames();

// True when `appName`, lower-cased, is a terminal (or a JetBrains IDE).
bool isTerminalApp(std::string_view appName);
bool isJetBrainsApp(std::string_view appName);

// --- Agent activity ---

// One title read for agent activity.
struct AgentState {
  std::string normalized;         // the title without status glyphs and task text
  std::optional<char32_t> glyph;  // the last status glyph stripped, if any
  bool running = false;           // an agent name stood before a " ▸ " task marker

  bool operator==(const AgentState&) const = default;
};

// Whether `c` is a status glyph (spinner frames and status marks agents show).
bool isStatusGlyph(char32_t c);

// Pure: strips leading status glyphs and spaces from every " — " segment and
// cuts each segment at its " ▸ " task marker.
AgentState agentState(std::string_view title);

// `warnedGlyphs`: leading characters of agent titles already reported. The
// shell creates one for the life of the process.
struct WarnedGlyphs {
  std::unordered_set<char32_t> scalars;
};

// Logs each unrecognised leading character of a segment of `title`, once per
// scalar and WarnedGlyphs, so that new spinner glyphs show up in the log.
void warnUnknownGlyph(WarnedGlyphs& warned, std::string_view title, std::string_view tool);

// --- Tool and project ---

// The first candidate whose folder name occurs in the title (case-insensitive)
// names the tool and the project; its path is remembered in `paths`.
ToolMatch detectTool(const std::vector<ToolCandidate>& candidates, std::string_view title,
                     ProjectPaths& paths);

// A tool named by a " — " piece of the title ("api — claude — 80×24"); the
// project is the remembered path of the first piece.
ToolMatch toolFromTitle(std::string_view title, const ProjectPaths& paths);

// An editor window's project: an absolute path among the " — " pieces, else
// the remembered path of the last piece.
std::optional<std::string> toolProjectFromApp(std::string_view title, const ProjectPaths& paths);

// A terminal window's project: the first existing directory named in a " — "
// piece, else the remembered path of the first piece. `home` expands "~".
std::optional<std::string> terminalProjectFromTitle(std::string_view title,
                                                    const ProjectPaths& paths,
                                                    std::string_view home);

// An existing directory named in `text` ("vim: ~/src/api"), standardized; the
// path starts at the beginning, after white space or after a colon.
std::optional<std::string> directoryInTitle(std::string_view text, std::string_view home);

// The project name at the head of a JetBrains IDE title ("backend – Main.kt").
std::optional<std::string> jetBrainsProjectName(std::string_view title);

}  // namespace app
