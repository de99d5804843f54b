// The commands of a render encoder thread, each with its one-shot reply, and their unbounded
// channel: sending never blocks and never drops; the thread takes one command at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "encoder/av_encoder.h"
#include "encoder/frame_recycler.h"
#include "encoder/oneshot.h"

namespace fw::encoder {

using Ack = std::expected<void, std::string>;

struct BgraFrame {
  std::uint64_t timestamp_ms = 0;  // file time
  std::vector<std::uint8_t> pixels;
  OneShotSender<Ack> reply;
  std::shared_ptr<FrameRecycler> recycler;  // takes the pixels back once appended, when set
};
struct RgbaFrame {
  std::uint64_t timestamp_ms = 0;
  std::vector<std::uint8_t> pixels;
  OneShotSender<Ack> reply;
};
struct AudioSamples {
  std::uint64_t timestamp_ms = 0;
  std::vector<float> samples;  // interleaved
  OneShotSender<Ack> reply;
};
struct WindowSnapshot {
  FwWindowRef window = 0;  // an own window
  std::uint64_t timestamp_ms = 0;
  OneShotSender<std::expected<SnapshotFrameTimings, std::string>> reply;
};
struct Finish {
  OneShotSender<std::expected<std::string, std::string>> reply;  // the output path
};

using EncoderCommand = std::variant<BgraFrame, RgbaFrame, AudioSamples, WindowSnapshot, Finish>;

namespace detail {
struct CommandQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<EncoderCommand> commands;  // guarded by mutex
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

// Sending end; copies may live on several threads. The last one to go closes the channel.
class EncoderCommandSender {
 public:
  explicit EncoderCommandSender(std::shared_ptr<detail::CommandQueue> queue);
  EncoderCommandSender(const EncoderCommandSender& other) : EncoderCommandSender(other.queue_) {}
  EncoderCommandSender(EncoderCommandSender&& other) noexcept = default;
  EncoderCommandSender& operator=(const EncoderCommandSender&) = delete;
  ~EncoderCommandSender();
  // Queues the command; when the encoder thread has ended, hands it back.
  std::optional<EncoderCommand> send(EncoderCommand command);

 private:
  std::shared_ptr<detail::CommandQueue> queue_;
};

class EncoderCommandReceiver {
 public:
  explicit EncoderCommandReceiver(std::shared_ptr<detail::CommandQueue> queue) : queue_(std::move(queue)) {}
  EncoderCommandReceiver(EncoderCommandReceiver&&) noexcept = default;
  ~EncoderCommandReceiver();
  // The next command, blocking; none once every sender is gone and the queue is drained.
  std::optional<EncoderCommand> recv();

 private:
  std::shared_ptr<detail::CommandQueue> queue_;
};

std::pair<EncoderCommandSender, EncoderCommandReceiver> new_encoder_command_channel();

// Offers one command to a render encoder; never blocks, never drops. Answers the command back when
// the encoder thread has already ended; the caller then waits on the command's reply otherwise.
std::optional<EncoderCommand> send_encoder_command(EncoderCommandSender& sender, EncoderCommand command);

}  // namespace fw::encoder
