#pragma once
// Keeps a terminal's output from running ahead of the page: at most `limit`
// deliveries are on their way at once, and a delivery counts until the page has
// drawn it and asked for more. A flood then costs a bounded backlog, so a key
// pressed in the middle of it is answered at once.
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/pseudo_terminal.h"

namespace vaxel {

class OutputPacer {
 public:
  explicit OutputPacer(int limit) : limit_(limit), freed_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // Takes a free delivery, if there is one.
  bool try_acquire() {
    std::lock_guard lock(mutex_);
    if (in_flight_ >= limit_) return false;
    ++in_flight_;
    return true;
  }

  void release() {
    std::lock_guard lock(mutex_);
    --in_flight_;
    changed_.notify_all();
    std::uint64_t one = 1;
    if (freed_.get() >= 0) (void)::write(freed_.get(), &one, sizeof one);
  }

  // Readable after a release, so a thread can wait for a free delivery in poll()
  // beside its other descriptors. -1 when no descriptor could be made.
  int freed_fd() const { return freed_.get(); }

  // Resets `freed_fd` once its wake-up has been seen.
  void clear_freed() {
    std::uint64_t count = 0;
    if (freed_.get() >= 0) (void)::read(freed_.get(), &count, sizeof count);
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
  UniqueFd freed_;
};

}  // namespace vaxel
