// A bounded multi-producer, single-consumer channel. Producers offer without ever blocking (a full
// or closed channel hands the item back); the consumer blocks in recv(). The channel closes when the
// last sender is gone: the consumer then drains what is queued and learns of the close. When the
// receiver is gone, every offer fails. Thread-safe; senders may be copied to other threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace fw::audio {

namespace detail {
template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t slots) : capacity(slots == 0 ? 1 : slots) {}
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;           // guarded by mutex
  const std::size_t capacity;
  std::size_t senders = 0;       // guarded by mutex
  bool receiver_alive = true;    // guarded by mutex
  std::uint64_t evicted = 0;     // guarded by mutex: items offer_replacing_oldest pushed out
};
}  // namespace detail

// The outcome of an offer: queued, refused because every slot is taken, or refused because the
// receiver is gone.
enum class Offer { sent, full, closed };

template <class T>
class ChannelSender {
 public:
  ChannelSender() = default;
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  ChannelSender(const ChannelSender& other) : ChannelSender(other.state_) {}
  ChannelSender(ChannelSender&& other) noexcept : state_(std::move(other.state_)) {}
  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ChannelSender() { reset(); }

  // Queues `item` when there is room and the receiver lives; otherwise answers false and drops it.
  bool try_send(T item) { return offer(std::move(item)) == Offer::sent; }

  // As try_send, telling a full channel from a closed one (an end without a channel is closed).
  Offer offer(T item) {
    if (!state_) return Offer::closed;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return Offer::closed;
      if (state_->items.size() >= state_->capacity) return Offer::full;
      state_->items.push_back(std::move(item));
    }
    state_->ready.notify_one();
    return Offer::sent;
  }

  // As offer, except that a full channel makes room by dropping its oldest item (counted in the
  // receiver's evicted()), so a fast producer never loses its newest item to a slow consumer.
  Offer offer_replacing_oldest(T item) {
    if (!state_) return Offer::closed;
    std::optional<T> dropped;  // released outside the lock
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return Offer::closed;
      if (state_->items.size() >= state_->capacity) {
        dropped.emplace(std::move(state_->items.front()));
        state_->items.pop_front();
        ++state_->evicted;
      }
      state_->items.push_back(std::move(item));
    }
    state_->ready.notify_one();
    return Offer::sent;
  }

  // Lets go of this end; the last one to go closes the channel.
  void reset() {
    if (!state_) return;
    bool closed = false;
    {
      std::lock_guard lock(state_->mutex);
      closed = --state_->senders == 0;
    }
    if (closed) state_->ready.notify_all();
    state_.reset();
  }

  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class ChannelReceiver {
 public:
  ChannelReceiver() = default;
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelReceiver() { reset(); }

  // The next item in sending order, blocking; std::nullopt once every sender is gone and the queue
  // is drained.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    return item;
  }

  // Like recv(), but gives up after `wait`; `quiet` then tells a channel that is merely idle from one
  // whose senders are all gone.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> wait, bool& quiet) {
    quiet = false;
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    const bool ready =
        state_->ready.wait_for(lock, wait, [&] { return !state_->items.empty() || state_->senders == 0; });
    if (!ready) {
      quiet = true;
      return std::nullopt;
    }
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    return item;
  }

  // How many items offer_replacing_oldest has pushed out unreceived so far.
  std::uint64_t evicted() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->evicted;
  }

  // Lets go of the receiving end: queued items are dropped and later offers fail.
  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->items.clear();
    }
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel with `slots` places (at least 1).
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(std::size_t slots) {
  auto state = std::make_shared<detail::ChannelState<T>>(slots);
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace fw::audio
