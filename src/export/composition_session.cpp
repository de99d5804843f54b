/*
 * Keeps the state that pushes from different threads share: the open session's record, and the
 * encoder's sender paired with the audio replies still due on its channel. Frame pushes use it to
 * be counted, to claim a time and to copy the sender. An audio push checks the record, copies the
 * sender with its reply list, reports an earlier failure if there is one, and otherwise sends and
 * files the new reply. Replacing the sender also replaces the list, so failures stay with their
 * channel.
 */
#include "export/composition_session.h"

#include <chrono>
#include <deque>
#include <mutex>

#include <fmt/format.h>

namespace fw::exports {
namespace {

using encoder::Ack;
using encoder::EncoderCommandSender;
using encoder::OneShotReceiver;

// The replies of audio sent on one channel, oldest first, and the first failure among them.
struct AudioReplies {
  std::mutex mutex;
  std::deque<OneShotReceiver<Ack>> pending;  // guarded by mutex
  std::optional<std::string> failure;        // guarded by mutex; answered once
  bool failure_answered = false;             // guarded by mutex

  // Collects the replies that have arrived, in order; answers a failure not yet answered.
  std::optional<std::string> take_failure() {
    std::lock_guard lock(mutex);
    // Stops at the first reply still outstanding, so failures are found in sending order: with
    // replies ok, outstanding, failed, the failure waits until the second has arrived. This also
    // means the lock is not held while waiting for the encoder.
    while (!pending.empty() && pending.front().ready()) {
      std::optional<Ack> reply = pending.front().wait(std::chrono::milliseconds(0));
      pending.pop_front();
      if (reply && !*reply && !failure) failure = reply->error();
    }
    // The first failure is kept after it is answered, which makes later failures on this channel
    // go unreported.
    if (!failure || failure_answered) return std::nullopt;
    failure_answered = true;
    return failure;
  }

  void add(OneShotReceiver<Ack> reply) {
    std::lock_guard lock(mutex);
    pending.push_back(std::move(reply));
  }
};

struct SessionSlot {
  std::mutex mutex;
  std::optional<CompositionSessionRecord> record;  // guarded by mutex
};

struct SenderSlot {
  std::mutex mutex;
  std::optional<EncoderCommandSender> sender;  // guarded by mutex
  std::shared_ptr<AudioReplies> replies;       // guarded by mutex; one per channel
};

SessionSlot& session_slot() {
  static auto* shared = new SessionSlot();  // lives for the whole process
  return *shared;
}

SenderSlot& sender_slot() {
  // Allocated and not deleted, so no destructor runs at exit while a detached thread might still
  // use the slot.
  static auto* shared = new SenderSlot();
  return *shared;
}

}  // namespace

std::optional<CompositionSessionRecord> replace_composition_session(std::optional<CompositionSessionRecord> record) {
  std::lock_guard lock(session_slot().mutex);
  // After the swap the parameter holds the former record, which is returned.
  std::swap(session_slot().record, record);
  return record;
}

std::expected<CountedFrame, std::string> count_composition_frame() {
  std::lock_guard lock(session_slot().mutex);
  auto& record = session_slot().record;
  if (!record) return std::unexpected(std::string("No active composition render session"));
  // Counted before the caller has checked size or time, so refused pushes are included.
  ++record->frame_count;
  return CountedFrame{record->width, record->height, record->frame_count};
}

std::expected<void, std::string> claim_composition_frame_time(std::int64_t timestamp_ms) {
  if (timestamp_ms < 0) return std::unexpected(fmt::format("Frame timestamp must not be negative: {}", timestamp_ms));
  std::lock_guard lock(session_slot().mutex);
  auto& record = session_slot().record;
  if (!record) return std::unexpected(std::string("No active composition render session"));
  // An equal time is refused too: after 66, 66 fails and 67 passes. The first frame has nothing to
  // be compared with.
  if (record->last_frame_ms && timestamp_ms <= *record->last_frame_ms) {
    return std::unexpected(fmt::format("Frame timestamp {} ms must be later than the previous frame's {} ms",
                                       timestamp_ms, *record->last_frame_ms));
  }
  record->last_frame_ms = timestamp_ms;
  return {};
}

std::optional<CompositionSessionRecord> composition_session() {
  std::lock_guard lock(session_slot().mutex);
  return session_slot().record;
}

void replace_composition_encoder_sender(std::optional<EncoderCommandSender> sender) {
  std::optional<EncoderCommandSender> old;  // released outside the lock
  std::lock_guard lock(sender_slot().mutex);
  // The sender moves but never assigns: swap by construction.
  if (sender_slot().sender) old.emplace(std::move(*sender_slot().sender));
  // Moving out of an optional leaves it engaged with a moved-from sender, so it has to be reset to
  // count as empty.
  sender_slot().sender.reset();
  if (sender) sender_slot().sender.emplace(std::move(*sender));
  // An audio push that copied the old list keeps it alive and files its reply there, not with the
  // new channel.
  sender_slot().replies = std::make_shared<AudioReplies>();
}

std::optional<EncoderCommandSender> take_composition_encoder_sender() {
  std::lock_guard lock(sender_slot().mutex);
  std::optional<EncoderCommandSender> taken = std::move(sender_slot().sender);
  sender_slot().sender.reset();
  return taken;
}

TakenCompositionEncoder take_composition_encoder() {
  std::lock_guard lock(sender_slot().mutex);
  TakenCompositionEncoder taken{std::move(sender_slot().sender), nullptr};
  sender_slot().sender.reset();
  // The probe holds this channel's own list, so a start that replaces the slot meanwhile does not
  // change what it answers. The list is null until a sender has first been put in the slot.
  taken.unanswered_audio_failure = [replies = sender_slot().replies] {
    return replies ? replies->take_failure() : std::nullopt;
  };
  return taken;
}

std::expected<EncoderCommandSender, std::string> clone_composition_encoder_sender() {
  std::lock_guard lock(sender_slot().mutex);
  if (!sender_slot().sender) return std::unexpected(std::string("Encoder not initialized"));
  return EncoderCommandSender(*sender_slot().sender);
}

std::expected<void, std::string> add_composition_audio_samples(std::vector<float> samples, std::int64_t timestamp_ms) {
  {
    std::lock_guard lock(session_slot().mutex);
    if (!session_slot().record) return std::unexpected(std::string("No active composition render session"));
    if (!session_slot().record->has_audio)
      return std::unexpected(std::string("Audio not enabled for this render session"));
  }
  std::optional<EncoderCommandSender> sender;
  std::shared_ptr<AudioReplies> replies;
  {
    std::lock_guard lock(sender_slot().mutex);
    if (!sender_slot().sender) return std::unexpected(std::string("Encoder not initialized"));
    sender.emplace(*sender_slot().sender);
    // Copied under the same lock as the sender, so both belong to one channel. A stored sender
    // comes with a list, so it is not null here.
    replies = sender_slot().replies;
  }
  if (auto failure = replies->take_failure()) return std::unexpected(std::move(*failure));
  auto [reply, receiver] = encoder::make_oneshot<Ack>();
  // A negative time wraps in the cast, -3 becoming 2^64 - 3; casting back to signed restores it.
  encoder::AudioSamples audio{static_cast<std::uint64_t>(timestamp_ms), std::move(samples), std::move(reply)};
  if (encoder::send_encoder_command(*sender, std::move(audio)))
    return std::unexpected(std::string("Failed to send audio to encoder thread"));
  // Filed after a successful send, so a block that was not queued leaves no reply to wait for.
  replies->add(std::move(receiver));
  return {};
}

}  // namespace fw::exports
