#pragma once
// The unbounded first-in first-out queue of byte buffers between term_write and
// a session's writer thread. Either end can close it.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vaxel {

class InputQueue {
 public:
  // False once the receiving end is closed (the writer thread has ended).
  bool send(std::string bytes) {
    std::lock_guard lock(mutex_);
    if (receiver_closed_) return false;
    if (!sender_closed_) buffers_.push_back(std::move(bytes));
    ready_.notify_one();
    return true;
  }

  // The next buffer; nothing once the sending end is closed (queued buffers are dropped).
  std::optional<std::string> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return sender_closed_ || !buffers_.empty(); });
    if (sender_closed_) return std::nullopt;
    std::string bytes = std::move(buffers_.front());
    buffers_.pop_front();
    return bytes;
  }

  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
    buffers_.clear();
    ready_.notify_all();
  }

  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    buffers_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> buffers_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

}  // namespace vaxel
