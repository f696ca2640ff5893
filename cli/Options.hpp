#pragma once
// The option parser of the commands that take options. Conventions: one or two
// leading dashes; a value after "=" or as the next argument; a boolean takes no
// separate value (but accepts "=true"/"=false"); parsing stops at "--" or at
// the first argument that is not an option, and what follows is left alone;
// -h/--help asks for the option list. Help and messages name a one-letter
// option "-v" and the others "--loop", however they were typed.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace cli {

class Options {
 public:
  // `prefix` leads a usage error ("beat:"); `synopsis` heads the option
  // list, e.g. "usage: vanto-cli beat [options]".
  Options(std::string prefix, std::string synopsis)
      : prefix_(std::move(prefix)), synopsis_(std::move(synopsis)) {}

  // Targets keep the value they hold until an option sets them (the default).
  void addText(std::string name, std::string* target, std::string help,
               std::string valueName = "TEXT");
  void addBool(std::string name, bool* target, std::string help);
  void addInt64(std::string name, int64_t* target, std::string help);
  // Repeatable: every occurrence appends one value.
  void addMulti(std::string name, std::vector<std::string>* target, std::string help,
                std::string valueName = "TEXT");

  enum class Result { kOk, kHelp, kError };
  // On kError, `err` says what is wrong ("flag provided but not defined: --x").
  Result parse(const std::vector<std::string>& args, std::string* err);
  // The arguments after the options.
  const std::vector<std::string>& rest() const { return rest_; }

  void printOptions(std::ostream& out) const;
  const std::string& prefix() const { return prefix_; }

 private:
  enum class Kind { kText, kBool, kInt64, kMulti };
  struct Option {
    std::string name;
    Kind kind;
    void* target;
    std::string help;
    std::string valueName;
    std::string defaultText;  // shown in the list when not empty
  };
  const Option* find(const std::string& name) const;
  bool set(const Option& opt, const std::string& value, std::string* err) const;

  std::string prefix_;
  std::string synopsis_;
  std::vector<Option> options_;
  std::vector<std::string> rest_;
};

// Parses and does what the conventions ask on the streams: the option list on
// `out` for help (status 0), the error after the prefix and then the list on
// `err` otherwise (status 2). Returns the status to exit with, or none to go on.
std::optional<int> parseCommandLine(Options& options, const std::vector<std::string>& args,
                                    std::ostream& out, std::ostream& err);

}  // namespace cli
