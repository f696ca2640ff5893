#pragma once
// How many dashboard pages are built at once, and how many may wait for a
// place. Pages have workers of their own, but a page over a year of rows
// holds a connection to the store and some memory for a second or more, and
// the store's connections are the API's too: unbounded, a few people
// reloading their range pages would take them all, and uploads and sign-ins
// would wait behind them. A page that finds both bounds reached, or waits
// longer than its patience, is refused (the caller answers 503 with
// Retry-After).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace server {

class PageLimit {
 public:
  PageLimit(int building, int waiting, std::chrono::milliseconds patience);
  // A quarter of the cores build pages (one at least, four at most), twice as many wait.
  static PageLimit forThisMachine();

  // The right to build one page, given back when it goes out of scope.
  class Place {
   public:
    explicit Place(PageLimit* limit) : limit_(limit) {}
    Place(Place&& other) noexcept : limit_(other.limit_) { other.limit_ = nullptr; }
    Place& operator=(Place&&) = delete;
    ~Place();

   private:
    PageLimit* limit_;
  };

  std::optional<Place> enter();
  // Pages waiting for a place now.
  int waiting();

 private:
  void leave();

  const int building_, waiting_;
  const std::chrono::milliseconds patience_;
  std::mutex mu_;
  std::condition_variable freed_;
  int inside_ = 0, queued_ = 0;
};

}  // namespace server
