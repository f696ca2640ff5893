#include "cli/agent/JsonLines.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "common/Files.hpp"

namespace cli::agent {
namespace {

constexpr size_t kReadBuffer = 1u << 20;

// The read buffer, kept from file to file. It is reserved once at its largest
// (a line of the longest parsed length plus one read behind it), so that a
// long line never makes it grow and copy. The kernel hands out its pages as
// they are first written: a backfill without long lines touches little more
// than one read's worth, one with them pays for their pages once. Huge pages,
// where the kernel offers them, make those first writes and the reads into the
// buffer markedly cheaper. simdjson's padding follows the usable bytes.
class LineBuffer {
 public:
  static constexpr size_t kCapacity = kMaxTranscriptLine + kReadBuffer;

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
  static constexpr size_t kBytes = kCapacity + simdjson::SIMDJSON_PADDING;
  char* bytes_ = nullptr;
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool visibleName(std::string_view name) {
  return !name.starts_with(".");
}

bool readJsonLines(const std::string& path, int64_t offset, size_t batch, const LineParser& parse,
                   const EventSink& sink, int64_t* newOffset, std::string* err) {
  *newOffset = offset;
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

  std::vector<store::Event> events;
  // buf[0, len) holds the bytes after the last consumed line; the padding
  // behind them lets simdjson parse a line where it lies.
  static thread_local LineBuffer buf;
  if (!buf.ok()) {
    if (err) *err = "read " + path + ": no memory for the read buffer";
    return false;
  }
  size_t len = 0;
  int64_t consumed = start;    // end of the last complete line
  int64_t handedOver = start;  // end of the last line whose events reached the sink
  bool skipping = false;       // inside a line too long to parse
  int64_t skipped = 0;         // bytes of that line seen so far
  bool stopped = false;        // by the sink: the offset ends at handedOver
  bool done = false;           // by the parser: the offset ends after its line

  auto flush = [&]() {
    if (!events.empty()) {
      if (!sink(events)) return false;
      events.clear();
    }
    handedOver = consumed;
    return true;
  };

  while (!stopped && !done) {
    // A partial line at the front is shorter than kMaxTranscriptLine (a longer
    // one is being skipped), so one full read always fits behind it.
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
      bool more = true;
      if (lineLen + 1 <= kMaxTranscriptLine)
        more = parse(std::string_view(buf.data() + lineStart, lineLen),
                     LineBuffer::kCapacity + simdjson::SIMDJSON_PADDING - lineStart, &events);
      consumed += static_cast<int64_t>(lineLen + 1);
      lineStart = lineEnd + 1;
      scan = lineStart;
      if (!more) {
        done = true;
        break;
      }
      if (events.size() >= batch && !flush()) {
        stopped = true;
        break;
      }
    }
    if (stopped || done) break;
    // Keep the partial line at the front.
    len -= lineStart;
    if (len > 0 && lineStart > 0) std::memmove(buf.data(), buf.data() + lineStart, len);
    if (len >= kMaxTranscriptLine) {
      // Longer than any line we parse: count it, let its bytes go.
      skipping = true;
      skipped = static_cast<int64_t>(len);
      len = 0;
    }
  }
  if (!stopped && !flush()) stopped = true;
  *newOffset = stopped ? handedOver : consumed;
  return true;
}

bool readLinesJudged(const std::string& path, int64_t offset, const LineJudge& read,
                     std::vector<store::Event>* events, int64_t* newOffset, std::string* err,
                     bool* malformed) {
  *malformed = false;
  struct stat st;
  // A file now shorter than the offset is read from its start (readJsonLines).
  int64_t at = ::stat(path.c_str(), &st) == 0 && st.st_size < offset ? 0 : offset;
  int64_t badAt = -1;
  auto parse = [&](std::string_view line, size_t capacity, std::vector<store::Event>* out) {
    if (read(line, capacity, out) == LineVerdict::kMalformed) badAt = at;
    at += static_cast<int64_t>(line.size()) + 1;
    return badAt < 0;
  };
  auto keep = [&](std::vector<store::Event>& batch) {
    std::move(batch.begin(), batch.end(), std::back_inserter(*events));
    return true;
  };
  if (!readJsonLines(path, offset, static_cast<size_t>(-1), parse, keep, newOffset, err))
    return false;
  if (badAt < 0) return true;
  events->clear();
  *newOffset = offset;
  *malformed = true;
  if (err) *err = path + ": the line at byte " + std::to_string(badAt) + " is not a JSON object";
  return false;
}

}  // namespace cli::agent
