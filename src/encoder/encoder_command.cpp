/*
 * Passes encoder commands from any number of senders to one receiver through a shared queue
 * guarded by a mutex. The sender count and the receiver's alive flag tell each end when the other
 * is gone: a late send gets its command back, and a receiver drains what is queued before it sees
 * the end.
 */
#include "encoder/encoder_command.h"

namespace fw::encoder {

EncoderCommandSender::EncoderCommandSender(std::shared_ptr<detail::CommandQueue> queue) : queue_(std::move(queue)) {
  std::lock_guard lock(queue_->mutex);
  ++queue_->senders;
}

EncoderCommandSender::~EncoderCommandSender() {
  // A moved-from sender has no queue and was never counted separately, so it must not lower the
  // count.
  if (!queue_) return;
  bool closed = false;
  {
    std::lock_guard lock(queue_->mutex);
    closed = --queue_->senders == 0;
  }
  if (closed) queue_->ready.notify_all();
}

std::optional<EncoderCommand> EncoderCommandSender::send(EncoderCommand command) {
  if (!queue_) return command;
  {
    std::lock_guard lock(queue_->mutex);
    if (!queue_->receiver_alive) return command;
    queue_->commands.push_back(std::move(command));
  }
  queue_->ready.notify_one();
  return std::nullopt;
}

EncoderCommandReceiver::~EncoderCommandReceiver() {
  if (!queue_) return;
  // Declared outside the locked block, so the commands are destroyed after the mutex is released.
  std::deque<EncoderCommand> dropped;  // their replies close outside the lock
  {
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_alive = false;
    dropped.swap(queue_->commands);
  }
}

std::optional<EncoderCommand> EncoderCommandReceiver::recv() {
  std::unique_lock lock(queue_->mutex);
  queue_->ready.wait(lock, [&] { return !queue_->commands.empty() || queue_->senders == 0; });
  // The wait has ended with nothing queued, so the last sender is gone.
  if (queue_->commands.empty()) return std::nullopt;
  EncoderCommand command = std::move(queue_->commands.front());
  queue_->commands.pop_front();
  return command;
}

std::pair<EncoderCommandSender, EncoderCommandReceiver> new_encoder_command_channel() {
  auto queue = std::make_shared<detail::CommandQueue>();
  return {EncoderCommandSender(queue), EncoderCommandReceiver(queue)};
}

std::optional<EncoderCommand> send_encoder_command(EncoderCommandSender& sender, EncoderCommand command) {
  return sender.send(std::move(command));
}

}  // namespace fw::encoder
