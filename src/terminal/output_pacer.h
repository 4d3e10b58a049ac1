#pragma once
// Keeps a terminal's output from running ahead of the page: at most `limit`
// deliveries are on their way at once, and a delivery counts until the page has
// drawn it and asked for more. A flood then costs a bounded backlog, so a key
// pressed in the middle of it is answered at once.
#include <condition_variable>
#include <mutex>

namespace vaxel {

class OutputPacer {
 public:
  explicit OutputPacer(int limit) : limit_(limit) {}

  void acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return in_flight_ < limit_; });
    ++in_flight_;
  }

  void release() {
    std::lock_guard lock(mutex_);
    --in_flight_;
    changed_.notify_all();
  }

  // Waits until every delivery has been taken in.
  void drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return in_flight_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int in_flight_ = 0;
  const int limit_;
};

}  // namespace vaxel
