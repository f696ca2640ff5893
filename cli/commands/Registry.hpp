#pragma once
// The commands of vanto-cli, one file each, all named in one table (name,
// usage line, function). A command reads its arguments, writes to the streams
// it is given and returns its exit status, so tests run it in-process.
//
// Adding a command: write its file here, defining the entry point declared
// below, and put that function into its row of the table in Registry.cpp.
// An agent's sync command, carried out by vanto-cli-sync, is listed in
// SyncCommands.hpp instead.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "cli/Io.hpp"

namespace cli {

struct Command {
  std::string_view name;
  std::string_view alias;  // a second spelling of the first argument, or empty
  std::string_view label;  // the command as the usage text shows it
  std::string_view help;
  CommandFn run;  // null while the command is not built: it is then unknown
};

// Every command in usage order.
std::span<const Command> Commands();

// The runnable command selected by a first argument, or null.
const Command* FindCommand(std::string_view arg);

void PrintUsage(std::ostream& out);

// The whole command line after the program name: usage, a command, or the
// unknown-argument error (status 2).
int Dispatch(const Args& args, Io& io);

// `s` double-quoted with escapes, as error messages show an argument.
std::string quoted(std::string_view s);

// The entry points of the commands vanto-cli carries out itself (each
// defined in the file named after it).
int Beat(const Args& args, Io& io);
int Today(const Args& args, Io& io);
int Report(const Args& args, Io& io);
int Hooks(const Args& args, Io& io);
int Version(const Args& args, Io& io);

}  // namespace cli
