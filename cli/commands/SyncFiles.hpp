#pragma once
// The backfill of an agent whose sessions are JSON-lines files appended to
// while it runs (Copilot, Qwen Code): each file is read from the offset saved
// for it, its events written, and the offsets saved once everything is in.
//
// A file with a malformed line is bad input: none of its events are written
// and its offset stays, so that it is read again whole once mended; the other
// files go on, and the run then fails naming the file and the line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/Io.hpp"
#include "cli/store/Event.hpp"

namespace cli {

// What one agent's files are read with: its failure prefix, where its
// offsets are kept and its reader of one file.
struct FileSyncReader {
  const char* prefix;        // "sync-copilot:"
  const char* offsetsState;  // the state file's name without ".json"
  // Reads one file from `offset`: true with its events and the end of its
  // last complete line; false with `err` when it cannot be read.
  // `*badLine` is set (1-based, counted from `offset`) at the first malformed line;
  // a reader that reads from elsewhere says where in `err`.
  std::function<bool(const std::string& path, int64_t offset, std::vector<store::Event>* events,
                     int64_t* newOffset, int64_t* badLine, std::string* err)>
      read;
};

struct FileSyncResult {
  int files = 0, found = 0, added = 0;
  std::string bad;    // the first bad file's message, empty when none
  std::string error;  // a failed write or save: nothing after it was done
};

// Syncs `paths` (made absolute), each from its saved offset or, with
// `fromStart`, from its start. A file that cannot be opened is reported with
// `verbose` as "skip: ..." and keeps its offset.
FileSyncResult syncFiles(const FileSyncReader& reader, const std::vector<std::string>& paths,
                         bool fromStart, bool verbose, Io& io);

}  // namespace cli
