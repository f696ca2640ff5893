#pragma once
// The desktop entries (.desktop files) of the installed applications, read
// once into an index. The platform turns a window into an application
// identity with it, and the installed-apps catalogue lists it; both must agree
// on ids and names, so there is one parser and one index.
//
// An application's identifier is its desktop-file id: the file's path below an
// `applications/` directory with "/" turned into "-" and ".desktop" dropped
// (kde/konsole.desktop is "kde-konsole"). When several directories hold the
// same id, the earlier directory wins, so a user's copy shadows the system's.

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace app {

// The [Desktop Entry] group of one file, values unescaped.
struct DesktopEntry {
  std::string id;    // desktop-file id, never empty
  std::string path;  // the file it was read from
  std::string type;  // "Application", "Link", "Directory"
  std::string name;  // Name, localised for the index's locale; never empty
  std::string icon;
  std::string exec;
  std::string tryExec;
  bool noDisplay = false;
  bool hidden = false;
  std::vector<std::string> categories;
  std::vector<std::string> onlyShowIn;
  std::vector<std::string> notShowIn;
  std::string startupWMClass;  // empty when the entry names none
};

// The Name[...] keys to try, best first, for a locale such as
// "sr_RS.UTF-8@latin": sr_RS@latin, sr_RS, sr@latin, sr. None for "C",
// "POSIX" or an empty locale.
std::vector<std::string> localeKeys(std::string_view locale);

// The locale that names messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string messagesLocale();

// The `applications/` directories to read, best first: $XDG_DATA_HOME (else
// ~/.local/share), $XDG_DATA_DIRS (else /usr/local/share:/usr/share), then the
// flatpak and snap export directories not already among them. Relative paths
// in the variables are ignored.
std::vector<std::string> applicationDirectories();

// Parses one file's text; none when it has no [Desktop Entry] group, lacks
// Type or Name, or is not UTF-8. `id` and `path` are left empty.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text,
                                              const std::vector<std::string>& localeKeys);

class DesktopEntries {
 public:
  // Reads the entries of `directories` (best first), naming them for `locale`.
  DesktopEntries(std::vector<std::string> directories, std::string locale);
  // The user's directories and messages locale.
  DesktopEntries();
  ~DesktopEntries();
  DesktopEntries(const DesktopEntries&) = delete;
  DesktopEntries& operator=(const DesktopEntries&) = delete;

  // Lookups. Hidden entries (the user's way of deleting one) and entries that
  // are not applications are not in the index, though they still shadow
  // the same id in later directories. A returned pointer lives until the
  // next rebuild.
  const DesktopEntry* byId(std::string_view id) const;
  const DesktopEntry* byIdIgnoringCase(std::string_view id) const;
  // The entry whose StartupWMClass equals `wmClass` exactly; the first in id
  // order when several do.
  const DesktopEntry* byStartupWMClass(std::string_view wmClass) const;
  // Every entry, in id order.
  const std::vector<DesktopEntry>& all() const { return entries_; }

  // Rebuilds the index when a directory was created, removed or changed
  // (entries installed or removed) since the last build. A few stat calls
  // when nothing changed; returns whether it rebuilt.
  bool refreshIfChanged();
  void rebuild();

  // An inotify descriptor that becomes readable when something changes in the
  // directories, for a main loop to watch; -1 when inotify is unavailable.
  // Created on first call and kept up to date by every rebuild.
  int changeDescriptor();
  // Drains the descriptor; whether anything changed. The caller then rebuilds
  // (after a short delay, since installers write many files at once).
  bool takeChanges();

 private:
  struct Stamp {
    std::string dir;
    bool exists = false;
    struct timespec mtime {};
    ino_t inode = 0;
  };

  void scan(const std::string& dir, const std::string& idPrefix, int depth,
            std::unordered_map<std::string, bool>& taken,
            std::set<std::pair<dev_t, ino_t>>& visited);
  static Stamp stampOf(const std::string& dir);
  void syncWatches();

  std::vector<std::string> directories_;
  std::vector<std::string> localeKeys_;
  std::vector<DesktopEntry> entries_;
  std::unordered_map<std::string, size_t> byId_;
  std::unordered_map<std::string, size_t> byLowerId_;
  std::unordered_map<std::string, size_t> byWMClass_;
  std::vector<Stamp> stamps_;  // the base directories and every directory read below them
  int inotify_ = -1;
  std::vector<int> watches_;
};

}  // namespace app
