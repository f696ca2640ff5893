#include "app/core/catalogue/DesktopEntries.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <utility>

#include "common/Files.hpp"
#include "common/Text.hpp"

namespace app {

namespace {

// Larger files are not desktop entries; reading them whole would only cost.
constexpr size_t kMaxEntryBytes = 1 << 20;
// Deep enough for any vendor's sub-folders, shallow enough to stop a symlink loop.
constexpr int kMaxDepth = 8;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Undoes the value escapes; in a list also "\;" and splits at the other ";".
void unescapeInto(std::string_view value, bool list, std::vector<std::string>* out) {
  std::string item;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      char n = value[++i];
      switch (n) {
        case 's':
          item += ' ';
          break;
        case 'n':
          item += '\n';
          break;
        case 't':
          item += '\t';
          break;
        case 'r':
          item += '\r';
          break;
        case '\\':
          item += '\\';
          break;
        case ';':
          if (list) {
            item += ';';
            break;
          }
          [[fallthrough]];
        default:
          item += '\\';
          item += n;
      }
    } else if (list && c == ';') {
      if (!item.empty()) out->push_back(std::move(item));
      item.clear();
    } else {
      item += c;
    }
  }
  if (!list || !item.empty()) out->push_back(std::move(item));
}

std::string unescaped(std::string_view value) {
  std::vector<std::string> one;
  unescapeInto(value, false, &one);
  return one.empty() ? std::string() : std::move(one[0]);
}

std::vector<std::string> unescapedList(std::string_view value) {
  std::vector<std::string> items;
  unescapeInto(value, true, &items);
  return items;
}

bool boolean(std::string_view value) {
  return value == "true" || value == "1";
}

void sortedNames(const std::string& dir, std::vector<std::string>* names) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names->push_back(it->path().filename().string());
  std::sort(names->begin(), names->end());
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::vector<std::string> localeKeys(std::string_view locale) {
  // lang_COUNTRY.ENCODING@MODIFIER; the encoding never takes part in the match.
  std::string_view modifier;
  if (size_t at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (size_t dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
  std::string_view lang = locale, country;
  if (size_t us = locale.find('_'); us != std::string_view::npos) {
    lang = locale.substr(0, us);
    country = locale.substr(us + 1);
  }
  if (lang.empty() || lang == "C" || lang == "POSIX") return {};

  std::vector<std::string> keys;
  std::string l(lang), c = country.empty() ? "" : "_" + std::string(country),
                       m = modifier.empty() ? "" : "@" + std::string(modifier);
  if (!c.empty() && !m.empty()) keys.push_back(l + c + m);
  if (!c.empty()) keys.push_back(l + c);
  if (!m.empty()) keys.push_back(l + m);
  keys.push_back(l);
  return keys;
}

std::string messagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (std::string v = env(name); !v.empty()) return v;
  return {};
}

std::vector<std::string> applicationDirectories() {
  std::vector<std::string> bases;
  auto add = [&](std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty() || dir[0] != '/') return;  // relative paths are not to be trusted
    if (std::find(bases.begin(), bases.end(), dir) == bases.end()) bases.push_back(dir);
  };
  std::string home = env("HOME");
  std::string dataHome = env("XDG_DATA_HOME");
  if (dataHome.empty() || dataHome[0] != '/') dataHome = home.empty() ? "" : home + "/.local/share";
  add(dataHome);
  std::string dataDirs = env("XDG_DATA_DIRS");
  if (dataDirs.empty()) dataDirs = "/usr/local/share:/usr/share";
  for (const std::string& dir : common::split(dataDirs, ':')) add(dir);
  if (!home.empty()) add(home + "/.local/share/flatpak/exports/share");
  add("/var/lib/flatpak/exports/share");

  std::vector<std::string> dirs;
  for (const std::string& base : bases) dirs.push_back(base + "/applications");
  // snap exports its entries straight into this folder, not below an applications/.
  std::string snap = "/var/lib/snapd/desktop/applications";
  if (std::find(dirs.begin(), dirs.end(), snap) == dirs.end()) dirs.push_back(snap);
  return dirs;
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text,
                                              const std::vector<std::string>& keys) {
  if (!common::isValidUtf8(text)) return std::nullopt;
  DesktopEntry e;
  bool inGroup = false, sawGroup = false, hasType = false, hasName = false;
  std::optional<std::string> localName;
  size_t localRank = keys.size();
  std::vector<std::string> seen;

  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = common::trimSpace(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (trimmed[0] == '[') {
      inGroup = trimmed == "[Desktop Entry]";
      if (inGroup) {
        if (sawGroup) return std::nullopt;  // a second group of that name: not a valid file
        sawGroup = true;
      }
      continue;
    }
    if (!inGroup) continue;
    size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = common::trimSpace(trimmed.substr(0, eq));
    std::string_view value = trimmed.substr(eq + 1);
    while (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.remove_prefix(1);
    // The first of a repeated key counts, as a reader stopping at it would see.
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.emplace_back(key);

    if (key.size() > 5 && common::startsWith(key, "Name[") && key.back() == ']') {
      std::string_view locale = key.substr(5, key.size() - 6);
      for (size_t i = 0; i < localRank; ++i)
        if (keys[i] == locale) {
          localRank = i;
          localName = unescaped(value);
          break;
        }
    } else if (key == "Type") {
      e.type = unescaped(value);
      hasType = true;
    } else if (key == "Name") {
      e.name = unescaped(value);
      hasName = true;
    } else if (key == "Icon") {
      e.icon = unescaped(value);
    } else if (key == "Exec") {
      e.exec = unescaped(value);
    } else if (key == "TryExec") {
      e.tryExec = unescaped(value);
    } else if (key == "NoDisplay") {
      e.noDisplay = boolean(value);
    } else if (key == "Hidden") {
      e.hidden = boolean(value);
    } else if (key == "Categories") {
      e.categories = unescapedList(value);
    } else if (key == "OnlyShowIn") {
      e.onlyShowIn = unescapedList(value);
    } else if (key == "NotShowIn") {
      e.notShowIn = unescapedList(value);
    } else if (key == "StartupWMClass") {
      e.startupWMClass = unescaped(value);
    }
  }
  if (!hasType || e.type.empty() || !hasName || e.name.empty()) return std::nullopt;
  if (localName && !localName->empty()) e.name = *localName;
  return e;
}

DesktopEntries::DesktopEntries(std::vector<std::string> directories, std::string locale)
    : directories_(std::move(directories)), localeKeys_(localeKeys(locale)) {
  rebuild();
}

DesktopEntries::DesktopEntries() : DesktopEntries(applicationDirectories(), messagesLocale()) {}

DesktopEntries::~DesktopEntries() {
  if (inotify_ >= 0) ::close(inotify_);
}

const DesktopEntry* DesktopEntries::byId(std::string_view id) const {
  auto it = byId_.find(std::string(id));
  return it == byId_.end() ? nullptr : &entries_[it->second];
}

const DesktopEntry* DesktopEntries::byIdIgnoringCase(std::string_view id) const {
  auto it = byLowerId_.find(common::asciiLower(id));
  return it == byLowerId_.end() ? nullptr : &entries_[it->second];
}

const DesktopEntry* DesktopEntries::byStartupWMClass(std::string_view wmClass) const {
  if (wmClass.empty()) return nullptr;
  auto it = byWMClass_.find(std::string(wmClass));
  return it == byWMClass_.end() ? nullptr : &entries_[it->second];
}

DesktopEntries::Stamp DesktopEntries::stampOf(const std::string& dir) {
  Stamp s;
  s.dir = dir;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    s.exists = true;
    s.mtime = st.st_mtim;
    s.inode = st.st_ino;
  }
  return s;
}

void DesktopEntries::scan(const std::string& dir, const std::string& idPrefix, int depth,
                          std::unordered_map<std::string, bool>& taken,
                          std::set<std::pair<dev_t, ino_t>>& visited) {
  std::vector<std::string> names;
  sortedNames(dir, &names);
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // A folder reached twice (a symlink back up the tree) is read once.
      if (depth < kMaxDepth && visited.insert({st.st_dev, st.st_ino}).second) {
        stamps_.push_back(stampOf(path));
        scan(path, idPrefix + name + "-", depth + 1, taken, visited);
      }
      continue;
    }
    if (!S_ISREG(st.st_mode) || !common::endsWith(name, ".desktop") || name.size() == 8) continue;
    std::string id = idPrefix + name.substr(0, name.size() - 8);
    if (taken.count(id)) continue;
    std::string text, err;
    if (!common::readFilePrefix(path, kMaxEntryBytes + 1, &text, &err) ||
        text.size() > kMaxEntryBytes)
      continue;
    std::optional<DesktopEntry> entry = parseDesktopEntry(text, localeKeys_);
    if (!entry) continue;  // a broken file does not hide a good one further down
    taken[id] = true;
    if (entry->hidden || entry->type != "Application") continue;
    entry->id = std::move(id);
    entry->path = std::move(path);
    entries_.push_back(std::move(*entry));
  }
}

void DesktopEntries::rebuild() {
  entries_.clear();
  byId_.clear();
  byLowerId_.clear();
  byWMClass_.clear();
  stamps_.clear();
  std::unordered_map<std::string, bool> taken;
  std::set<std::pair<dev_t, ino_t>> visited;
  for (const std::string& dir : directories_) {
    stamps_.push_back(stampOf(dir));
    struct stat st;
    if (stamps_.back().exists && ::stat(dir.c_str(), &st) == 0 &&
        visited.insert({st.st_dev, st.st_ino}).second)
      scan(dir, "", 0, taken, visited);
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
  for (size_t i = 0; i < entries_.size(); ++i) {
    byId_.emplace(entries_[i].id, i);
    byLowerId_.emplace(common::asciiLower(entries_[i].id), i);
    if (!entries_[i].startupWMClass.empty()) byWMClass_.emplace(entries_[i].startupWMClass, i);
  }
  // A directory changed within the file system's clock tick of this scan may
  // change again without its time moving: such a stamp proves nothing, and the
  // next check rebuilds.
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  for (Stamp& s : stamps_)
    if (s.exists && s.mtime.tv_sec >= now.tv_sec - 1) s.mtime = timespec{-1, 0};
  if (inotify_ >= 0) syncWatches();
}

bool DesktopEntries::refreshIfChanged() {
  for (const Stamp& old : stamps_) {
    Stamp now = stampOf(old.dir);
    if (now.exists != old.exists || now.inode != old.inode || !sameTime(now.mtime, old.mtime)) {
      rebuild();
      return true;
    }
  }
  return false;
}

void DesktopEntries::syncWatches() {
  for (int wd : watches_) inotify_rm_watch(inotify_, wd);
  watches_.clear();
  constexpr uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                            IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  for (const Stamp& s : stamps_) {
    if (!s.exists) continue;
    int wd = inotify_add_watch(inotify_, s.dir.c_str(), mask);
    if (wd >= 0) watches_.push_back(wd);
  }
}

int DesktopEntries::changeDescriptor() {
  if (inotify_ < 0) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0) syncWatches();
  }
  return inotify_;
}

bool DesktopEntries::takeChanges() {
  if (inotify_ < 0) return false;
  bool any = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(inotify_, buf, sizeof buf);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}

}  // namespace app
