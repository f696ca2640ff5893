#include "cli/agent/JsonLines.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Files.hpp"

namespace cli::agent {
namespace {

// Small enough that a read's bytes are still in the core's own cache when its
// lines are scanned and parsed right after: with 1 MiB reads they had to come
// back from the shared cache, a few percent of a backfill.
constexpr size_t kReadBuffer = 256u << 10;

// The read buffer, kept from file to file. It is reserved once at its largest
// (a line of the longest parsed length plus one read behind it), so that a
// long line never makes it grow and copy. The kernel hands out its pages as
// they are first written: a backfill without long lines touches little more
// than one read's worth, one with them pays for their pages once. Huge pages,
// where the kernel offers them, make those first writes and the reads into the
// buffer markedly cheaper. simdjson's padding follows the usable bytes.
class LineBuffer {
 public:
  static constexpr size_t kCapacity = kMaxJsonLine + kReadBuffer;
  static constexpr size_t kBytes = kCapacity + simdjson::SIMDJSON_PADDING;

  LineBuffer() {
    void* p = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    bytes_ = static_cast<char*>(p);
    ::madvise(bytes_, kBytes, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
  }
  ~LineBuffer() {
    if (bytes_) ::munmap(bytes_, kBytes);
  }
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  bool ok() const { return bytes_ != nullptr; }
  char* data() { return bytes_; }

 private:
  char* bytes_ = nullptr;
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool readJsonLines(const std::string& path, int64_t offset, const JsonLineFn& onLine,
                   int64_t* consumedOut, std::string* err) {
  *consumedOut = offset;
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) {
    if (err) *err = "open " + path + ": " + common::errnoText(errno);
    return false;
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0) {
    if (err) *err = "stat " + path + ": " + common::errnoText(errno);
    return false;
  }
  int64_t start = st.st_size < offset ? 0 : offset;
  if (start > 0 && ::lseek(f.fd, start, SEEK_SET) < 0) {
    if (err) *err = "seek " + path + ": " + common::errnoText(errno);
    return false;
  }
  // buf[0, len) holds the bytes after the last consumed line; the padding
  // behind them lets simdjson parse a line where it lies.
  static thread_local LineBuffer buf;
  if (!buf.ok()) {
    if (err) *err = "read " + path + ": no memory for the read buffer";
    return false;
  }
  size_t len = 0;
  int64_t consumed = start;  // end of the last complete line
  bool skipping = false;     // inside a line too long to parse
  int64_t skipped = 0;       // bytes of that line seen so far
  bool stopped = false;

  while (!stopped) {
    // A partial line at the front is shorter than kMaxJsonLine (a longer one
    // is being skipped), so one full read always fits behind it.
    ssize_t n = ::read(f.fd, buf.data() + len, kReadBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file or an error: a partial line stays unconsumed
    size_t scan = len;
    len += static_cast<size_t>(n);
    size_t lineStart = 0;
    if (skipping) {
      const char* lf = static_cast<const char*>(std::memchr(buf.data(), '\n', len));
      if (!lf) {
        skipped += static_cast<int64_t>(len);
        len = 0;
        continue;
      }
      size_t upto = static_cast<size_t>(lf - buf.data()) + 1;
      consumed += skipped + static_cast<int64_t>(upto);
      skipping = false;
      skipped = 0;
      lineStart = upto;
      scan = upto;
    }
    while (true) {
      const char* lf = static_cast<const char*>(std::memchr(buf.data() + scan, '\n', len - scan));
      if (!lf) break;
      size_t lineEnd = static_cast<size_t>(lf - buf.data());
      size_t lineLen = lineEnd - lineStart;
      consumed += static_cast<int64_t>(lineLen + 1);
      if (lineLen + 1 <= kMaxJsonLine && !onLine(std::string_view(buf.data() + lineStart, lineLen),
                                                 LineBuffer::kBytes - lineStart, consumed)) {
        stopped = true;
        break;
      }
      lineStart = lineEnd + 1;
      scan = lineStart;
    }
    if (stopped) break;
    // Keep the partial line at the front.
    len -= lineStart;
    if (len > 0 && lineStart > 0) std::memmove(buf.data(), buf.data() + lineStart, len);
    if (len >= kMaxJsonLine) {
      // Longer than any line we parse: count it, let its bytes go.
      skipping = true;
      skipped = static_cast<int64_t>(len);
      len = 0;
    }
  }
  *consumedOut = consumed;
  return true;
}

bool readEventLines(const std::string& path, int64_t offset, size_t batch,
                    const LineEventsFn& parse, const EventSink& sink, int64_t* newOffset,
                    std::string* err) {
  std::vector<store::Event> events;
  int64_t handedOver = offset;  // end of the last line whose events reached the sink
  bool stopped = false;
  int64_t consumed = offset;
  bool ok = readJsonLines(
      path, offset,
      [&](std::string_view line, size_t capacity, int64_t end) {
        parse(line, capacity, &events);
        if (events.size() < batch) return true;
        if (!sink(events)) {
          stopped = true;
          return false;
        }
        events.clear();
        handedOver = end;
        return true;
      },
      &consumed, err);
  *newOffset = offset;
  if (!ok) return false;
  if (!stopped && !events.empty() && !sink(events)) stopped = true;
  *newOffset = stopped ? handedOver : consumed;
  return true;
}

bool readLinesCheckingEach(
    const std::string& path, int64_t offset,
    const std::function<bool(std::string_view, size_t, std::vector<store::Event>*)>& parseLine,
    std::vector<store::Event>* events, int64_t* newOffset, int64_t* badLine, std::string* err) {
  *badLine = 0;
  int64_t line = 0;
  return readJsonLines(
      path, offset,
      [&](std::string_view text, size_t capacity, int64_t) {
        ++line;
        if (parseLine(text, capacity, events)) return true;
        *badLine = line;
        return false;
      },
      newOffset, err);
}

}  // namespace cli::agent
