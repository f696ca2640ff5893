#include "app/core/sampling/Titles.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <sys/stat.h>
#include <utf8proc.h>

#include <cstdio>
#include <memory>

#include "app/core/Log.hpp"
#include "app/core/sampling/Characters.hpp"
#include "app/core/sampling/PathNames.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

// Separators and markers terminals, editors and agents put into titles.
constexpr std::string_view kSegment = " \u2014 ";     // " — "
constexpr std::string_view kTaskMarker = " \u25B8 ";  // " ▸ "
constexpr std::string_view kToolMarker = " \u25C2 ";  // " ◂ "
// JetBrains IDEs, in the order they are tried: en dash, em dash, hyphen.
constexpr std::string_view kIdeSeparators[] = {" \u2013 ", " \u2014 ", " - "};

// Leading characters that start ordinary titles (paths, prompts, brackets).
constexpr std::u32string_view kHarmless = U"~/.[(\"'-_<>{}$#@%";

bool isLetterOrDigit(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A piece of the title ("api", "claude ▸ task", "✳ task ◂ claude extra")
// reduced to the word that may name a tool, lower-cased.
std::string toolWordOf(std::string_view piece) {
  piece = trimWhitespace(piece);
  if (size_t at = piece.find(kTaskMarker); at != std::string_view::npos)
    piece = piece.substr(0, at);
  if (size_t at = piece.find(kToolMarker); at != std::string_view::npos) {
    std::string_view after = piece.substr(at + kToolMarker.size());
    size_t start = after.find_first_not_of(' ');
    if (start == std::string_view::npos) {
      piece = {};
    } else {
      after = after.substr(start);
      piece = after.substr(0, after.find(' '));
    }
  }
  return lowercased(trimWhitespace(piece));
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The path pattern, compiled once. \s is Unicode white space (UCP), and titles
// with broken UTF-8 are still searched.
const pcre2_code* directoryPattern() {
  static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
    static constexpr char kPattern[] = R"((?:^|[\s:])(~|/)[^\s()]*)";
    int error = 0;
    PCRE2_SIZE offset = 0;
    return std::unique_ptr<pcre2_code, CodeDeleter>(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED,
                      PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr));
  }();
  return code.get();
}

}  // namespace

const NameTable& toolNames() {
  static const NameTable table = {
      {"opencode", "opencode"},
      {"claude", "claude"},
      {"claude-code", "claude"},
      {"aider", "aider"},
      {"codex", "codex"},
      {"goose", "goose"},
      {"cody", "cody"},
      {"continue", "continue"},
      {"code", "vscode"},
      {"cursor", "cursor"},
      {"windsurf", "windsurf"},
      {"vim", "vim"},
      {"nvim", "nvim"},
      {"code helper", "vscode"},
      {"code helper (renderer)", "vscode"},
      {"code helper (gpu)", "vscode"},
      {"code helper (plugin)", "vscode"},
  };
  return table;
}

const NameTable& appToolFallback() {
  static const NameTable table = {
      {"Code", "vscode"},       {"Cursor", "cursor"},
      {"Windsurf", "windsurf"}, {"Visual Studio Code", "vscode"},
      {"PyCharm", "pycharm"},   {"IntelliJ IDEA", "intellij"},
      {"GoLand", "goland"},     {"WebStorm", "webstorm"},
      {"RubyMine", "rubymine"}, {"CLion", "clion"},
      {"PhpStorm", "phpstorm"}, {"DataGrip", "datagrip"},
      {"Rider", "rider"},       {"Fleet", "fleet"},
  };
  return table;
}

const NameSet& terminalAppNames() {
  static const NameSet names = {"terminal",  "iterm", "iterm2",  "warp",  "ghostty",
                                "alacritty", "kitty", "wezterm", "hyper", "tabby"};
  return names;
}

const NameSet& jetBrainsApps() {
  static const NameSet names = {"pycharm", "intellij idea", "goland",   "webstorm", "rubymine",
                                "clion",   "phpstorm",      "datagrip", "rider",    "fleet"};
  return names;
}

const NameSet& agentNames() {
  static const NameSet names = {"opencode", "claude", "aider", "codex",   "cursor",
                                "windsurf", "goose",  "cody",  "continue"};
  return names;
}

bool isTerminalApp(std::string_view appName) {
  return terminalAppNames().count(lowercased(appName)) > 0;
}

bool isJetBrainsApp(std::string_view appName) {
  return jetBrainsApps().count(lowercased(appName)) > 0;
}

bool isStatusGlyph(char32_t c) {
  return c == 0x00B7 || c == 0x25CB || c == 0x25CC || (c >= 0x25CF && c <= 0x25D3) || c == 0x25EF ||
         (c >= 0x2722 && c <= 0x2727) || (c >= 0x2731 && c <= 0x273D) ||
         (c >= 0x2800 && c <= 0x28FF);
}

AgentState agentState(std::string_view title) {
  AgentState state;
  bool firstSegment = true;
  for (std::string_view segment : splitOn(title, kSegment)) {
    // Only U+0020 counts as a space here: a tab ends the stripping.
    while (!segment.empty()) {
      size_t length = firstCharacterLength(segment);
      std::string_view character = segment.substr(0, length);
      char32_t scalar = singleScalar(character);
      if (scalar == U' ') {
      } else if (scalar != kNoScalar && isStatusGlyph(scalar)) {
        state.glyph = scalar;
      } else {
        break;
      }
      segment.remove_prefix(length);
    }
    if (size_t at = segment.find(kTaskMarker); at != std::string_view::npos) {
      segment = segment.substr(0, at);
      if (agentNames().count(lowercased(trimWhitespace(segment)))) state.running = true;
    }
    if (!firstSegment) state.normalized += kSegment;
    state.normalized += segment;
    firstSegment = false;
  }
  return state;
}

void warnUnknownGlyph(WarnedGlyphs& warned, std::string_view title, std::string_view tool) {
  for (std::string_view segment : splitOn(title, kSegment)) {
    segment = trimWhitespace(segment);
    if (segment.empty()) continue;
    std::string_view character = segment.substr(0, firstCharacterLength(segment));
    char32_t scalar = singleScalar(character);
    if (scalar == kNoScalar) continue;
    if (isLetterOrDigit(scalar) || kHarmless.find(scalar) != std::u32string_view::npos) continue;
    if (!warned.scalars.insert(scalar).second) continue;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(scalar));
    std::string line = "agent gate: ";
    line.append(tool);
    line += " title starts a segment with unrecognised glyph U+";
    line += hex;
    line += " (";
    line.append(character);
    line += ") \u2014 if it animates, add it to isSpinnerGlyph";
    log(line);
  }
}

ToolMatch detectTool(const std::vector<ToolCandidate>& candidates, std::string_view title,
                     ProjectPaths& paths) {
  const std::string lowerTitle = lowercased(title);
  for (const ToolCandidate& candidate : candidates) {
    if (candidate.cwd.empty()) continue;
    std::string_view folder = lastPathComponent(candidate.cwd);
    if (folder.empty()) continue;
    // A plain substring test: a short folder name can match inside a longer word.
    if (lowerTitle.find(lowercased(folder)) == std::string::npos) continue;
    paths.rememberProject(candidate.cwd);
    return {candidate.comm, candidate.cwd};
  }
  return {};
}

ToolMatch toolFromTitle(std::string_view title, const ProjectPaths& paths) {
  std::vector<std::string_view> pieces = splitOn(title, kSegment);
  if (pieces.size() < 2) return {};
  std::optional<std::string> tool;
  for (std::string_view piece : pieces) {
    std::string word = toolWordOf(piece);
    if (auto it = toolNames().find(word); it != toolNames().end()) {
      tool = it->second;
      break;
    }
    if (common::startsWith(word, "oc |")) {
      tool = "opencode";
      break;
    }
  }
  if (!tool) return {};
  return {tool, paths.projectPathByName(trimWhitespace(pieces.front()))};
}

std::optional<std::string> toolProjectFromApp(std::string_view title, const ProjectPaths& paths) {
  if (title.empty()) return std::nullopt;
  std::vector<std::string_view> pieces;
  for (std::string_view piece : splitOn(title, kSegment)) {
    piece = trimWhitespace(piece);
    if (!piece.empty()) pieces.push_back(piece);
  }
  if (pieces.empty()) return std::nullopt;
  for (std::string_view piece : pieces)
    if (piece.front() == '/') return std::string(piece);
  return paths.projectPathByName(pieces.back());
}

std::optional<std::string> terminalProjectFromTitle(std::string_view title,
                                                    const ProjectPaths& paths,
                                                    std::string_view home) {
  std::vector<std::string_view> pieces = splitOn(title, kSegment);
  for (std::string_view& piece : pieces) {
    piece = trimWhitespace(piece);
    if (auto dir = directoryInTitle(piece, home)) return dir;
  }
  if (pieces.front().empty()) return std::nullopt;
  return paths.projectPathByName(pieces.front());
}

std::optional<std::string> directoryInTitle(std::string_view text, std::string_view home) {
  const pcre2_code* pattern = directoryPattern();
  if (!pattern) return std::nullopt;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
      pcre2_match_data_create_from_pattern(pattern, nullptr));
  if (!match) return std::nullopt;
  int rc = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                       match.get(), nullptr);
  if (rc < 1) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
  std::string_view found = text.substr(ovector[0], ovector[1] - ovector[0]);
  found = common::trimChars(found, " :\t");
  std::string path;
  if (!found.empty() && found.front() == '~') {
    path.assign(home);
    path.append(found.substr(1));
  } else {
    path.assign(found);
  }
  if (path.empty() || !isDirectory(path)) return std::nullopt;
  // "~" is already expanded: standardize without a home of its own.
  return standardizePath(path, {});
}

std::optional<std::string> jetBrainsProjectName(std::string_view title) {
  if (title.empty()) return std::nullopt;
  for (std::string_view separator : kIdeSeparators) {
    std::vector<std::string_view> kept;
    for (std::string_view piece : splitOn(title, separator)) {
      piece = trimWhitespace(piece);
      if (!piece.empty()) kept.push_back(piece);
    }
    if (kept.size() > 1) return std::string(kept.front());
  }
  return std::nullopt;
}

}  // namespace app
