// The two channels of a recording's threads: the bounded event channel from the sampling to the
// encoder thread, and the one-shot reply from the encoder thread to the recorder. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace fw::editor_window_capture {

// A queue of at most `capacity` items with one sending and one receiving side. A send blocks while
// the queue is full and fails (handing the item back) once the receiver has closed; a receive blocks
// until an item comes or the sender has closed and the queue is empty. Closing the receiver drops the
// items still queued.
template <class T>
class BoundedChannel {
 public:
  explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}

  // The item back when the receiver is closed.
  std::optional<T> send(T item) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return receiver_closed_ || items_.size() < capacity_; });
    if (receiver_closed_) return std::optional<T>(std::move(item));
    items_.push_back(std::move(item));
    ready_.notify_one();
    return std::nullopt;
  }
  // None once the sender has closed and every item was received.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return sender_closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return item;
  }
  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
    ready_.notify_all();
  }
  void close_receiver() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      receiver_closed_ = true;
      dropped.swap(items_);
      room_.notify_all();
    }
  }
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable room_, ready_;
  std::deque<T> items_;  // guarded by mutex_
  bool sender_closed_ = false, receiver_closed_ = false;
};

// One reply, sent at most once; the sender's close without a reply is seen by the receiver.
template <class T>
class OneShot {
 public:
  enum class Outcome { replied, timed_out, closed };

  void send(T value) {
    std::lock_guard lock(mutex_);
    if (value_ || closed_) return;
    value_ = std::move(value);
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // Waits at most `limit` for the reply; `out` receives it.
  Outcome wait_for(std::chrono::milliseconds limit, std::optional<T>& out) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return value_.has_value() || closed_; })) return Outcome::timed_out;
    if (!value_) return Outcome::closed;
    out = std::move(value_);
    return Outcome::replied;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<T> value_;
  bool closed_ = false;
};

}  // namespace fw::editor_window_capture
