#pragma once
// The agents' sync commands, in the order `sync` runs them. This one list
// feeds vanto-cli's usage text and dispatch (Registry.cpp), which runs a
// command's check and then hands it over, and vanto-cli-sync (Sync.cpp),
// which carries it out.
//
// Adding an agent's `sync-x`: SyncX.hpp with its options and its two halves,
// SyncXCheck.cpp (linked into vanto-cli) and SyncX.cpp (into vanto-cli-sync),
// both named in cli/CMakeLists.txt, and its row here:
//   ROW(name, usage label, help, vanto-cli's check, vanto-cli-sync's run)

#include "cli/commands/SyncClaude.hpp"
#include "cli/commands/SyncOpencode.hpp"

// clang-format off
#define VANTO_SYNC_COMMANDS(ROW)                                                              \
  ROW("sync-claude",   "sync-claude [-v] [--hook]",                                           \
      "sync heartbeats from Claude Code transcripts (hook target; first run backfills)",     \
      SyncClaudeCheck, SyncClaude)                                                           \
  ROW("sync-opencode", "sync-opencode [-v] [--all]",                                          \
      "sync heartbeats from opencode's database (first run backfills)",                      \
      SyncOpencodeCheck, SyncOpencode)
// clang-format on
