/*
 * Encodes one window recording on its own thread, from the first snapshot to the finished file.
 * The encoder loop creates the writer, appends the first frame at time 0, starts a sampling thread
 * and answers the starter with the start time. From then on samples arrive through a bounded
 * channel, and slot and counter checks guard each append until the sender closes or an error
 * occurs. Shutdown has a fixed order: stop the sampler, join it, then finish the writer.
 * EncoderThread owns the thread and hands its result over through join().
 */
#include "editor_window_capture/encode_loop.h"

#include <fmt/format.h>

#include <limits>
#include <optional>

namespace fw::editor_window_capture {
namespace {

using namespace std::chrono_literals;

constexpr auto kBackpressureLimit = 1000ms;
constexpr auto kBackpressurePoll = 1ms;

// Sticks at the maximum instead of wrapping: max - 1 plus 2 gives max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Ends the sampling thread (stop flag after an error, receiver closed) and waits for it.
struct SamplingThread {
  std::thread thread;
  // Shared with the thread's lambda, which sets it on an exception; the loop reads it after the
  // join.
  std::shared_ptr<std::atomic<bool>> panicked = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

// The initialisers are positional, so their order must match the fields of EncoderTotals. Each
// counter is loaded separately, which is why the loop calls this after the sampler has ended.
EncoderTotals read_totals(const RecordingCounters& c) {
  return EncoderTotals{c.recovered_frames.load(),        c.max_recovered_run.load(),
                       c.dropped_frames.load(),          c.native_complete_frames.load(),
                       c.native_idle_frames.load(),      c.cadence_held_frames.load(),
                       c.native_blank_frames.load(),     c.native_suspended_frames.load(),
                       c.native_stopped_frames.load(),   c.max_accepted_frame_lateness_micros.load()};
}

// Rounds to the nearest millisecond from the slot number itself, so errors don't add up: at 30 fps
// slots 1, 2 and 3 give 33, 67 and 100. The 128-bit product can't overflow, fps 0 counts as 1, and
// the result is capped at the int64 maximum.
std::int64_t slot_timestamp_ms(std::uint64_t slot, std::uint32_t fps) {
  const unsigned __int128 rate = fps == 0 ? 1 : fps;
  const unsigned __int128 ms = (static_cast<unsigned __int128>(slot) * 1000 + rate / 2) / rate;
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(ms > kMax ? kMax : ms);
}

// Retries the same sample while the writer is backpressured, so no slot is skipped. An encoder
// error returns at once.
std::expected<void, std::string> append_sample(encoder::AvFoundationEncoder& writer, const Clock& clock,
                                               FwSampleBuffer* sample, std::int32_t status, std::int64_t timestamp_ms) {
  if (!sample || !has_pixels(status))
    return std::unexpected(fmt::format("native {} event has no encodable sample", status_name(status)));
  const auto deadline = clock.now() + kBackpressureLimit;
  for (;;) {
    auto appended = encoder::encode_capture_sample(writer, sample, timestamp_ms);
    if (!appended) return std::unexpected(appended.error());
    if (*appended == encoder::AppendResult::appended) return {};
    const auto now = clock.now();
    // Checked after an attempt, so the sample is tried at least once however late the clock is.
    if (now >= deadline)
      return std::unexpected(fmt::format("native editor encoder remained backpressured for {}ms",
                                         kBackpressureLimit.count()));
    clock.sleep_until(now + kBackpressurePoll);
  }
}

std::expected<EncoderSummary, std::string> run_encoder_loop(EncoderInputs in) {
  RecordingCounters& counters = *in.counters;
  // The stream goes once, whatever path the thread takes; the reply closes unanswered or answered.
  struct Ending {
    EncoderInputs& in;
    // Declared ahead of the writer and channel, so it runs after they are destroyed, on early
    // returns and exceptions alike.
    ~Ending() {
      in.source->teardown(in.window);
      in.reply->close();
    }
  } ending{in};
  // Gives the same error to the waiting starter and to the caller; for use before the start time
  // has been sent.
  const auto fail_start = [&](std::string text) -> std::expected<EncoderSummary, std::string> {
    in.reply->send(std::unexpected(text));
    return std::unexpected(std::move(text));
  };

  auto created = encoder::create_video_encoder(in.output_path.string(), in.width, in.height, in.fps, "srgb", *in.writer);
  if (!created) return fail_start(created.error());
  encoder::AvFoundationEncoder writer = std::move(*created);  // destroyed unfinished unless finished below
  // Every appended slot is a frame of the file (its count is the summary's): a late frame waits in
  // the append's back-pressure instead of being skipped by the writer.
  if (in.writer->keep_late_frames && in.writer->keep_late_frames(writer.handle()) != 1)
    return fail_start("the editor recording's writer cannot keep every frame");
  auto channel = std::make_shared<EventChannel>(kEventChannelCapacity);

  auto first = snapshot(*in.source, in.window, 0, in.width, in.height,
                        static_cast<std::int32_t>(in.first_frame_wait.count()));
  if (!first) return fail_start("could not capture the first unique composited editor frame: " + first.error());
  if (!has_pixels(first->status) || !first->sample)
    return fail_start(fmt::format("first native editor frame reported {} without usable pixels",
                                  status_name(first->status)));
  (first->status == 0 ? counters.native_complete_frames : counters.native_idle_frames).fetch_add(1);
  counters.captured_frames.fetch_add(1);
  {
    // A second hold for this append, because first->sample itself is moved into the sampling
    // thread below.
    SampleHold extra = first->sample.share();
    if (auto ok = append_sample(writer, *in.clock, extra.get(), first->status, 0); !ok) return fail_start(ok.error());
  }
  // One start time serves both the sampler and the reply.
  const auto start = in.clock->now();

  SamplingThread sampling;
  sampling.thread = std::thread([inputs = SamplingInputs{channel, first->counter, std::move(first->sample),
                                                         first->status, start, in.stop, in.counters, in.source,
                                                         in.clock, in.window, in.width, in.height, in.fps},
                                 panicked = sampling.panicked, sampler = in.sampler]() mutable {
    // Copied out because inputs is moved away, yet the channel must still be closed if the sampler
    // throws; otherwise receive() below would keep waiting.
    auto local_channel = inputs.channel;
    try {
      if (sampler) {
        sampler(std::move(inputs));
        local_channel->close_sender();
      } else {
        run_sampling_loop(std::move(inputs));
      }
    } catch (...) {
      panicked->store(true);
      local_channel->close_sender();
    }
  });
  // Success is reported once the first frame is in the writer and sampling is running.
  in.reply->send(start);

  // Slot 0 was the first snapshot.
  std::uint64_t expected = 1;
  std::uint64_t encoded = 1;
  std::uint64_t last_counter = first->counter;
  std::optional<std::string> failure;
  while (auto event = channel->receive()) {
    // Such an event carries no frame; it moves the expected slot. If 5 was expected and its
    // counter is 9, slot 9 must come next.
    if (event->status == -1 && !event->cadence_hold) {
      expected = event->counter;
      continue;
    }
    // A gap counts the missing slots: 7 when 4 was expected adds 3. A slot that is behind adds 1.
    if (event->slot != expected) {
      counters.dropped_frames.fetch_add(event->slot > expected ? event->slot - expected : 1);
      failure = fmt::format("editor capture delivered cadence slot {} while {} was expected", event->slot, expected);
      break;
    }
    // A hold repeats the last fresh frame, so its counter must be equal; a fresh frame must be
    // newer, though gaps are allowed.
    const bool counter_ok = event->cadence_hold ? event->counter == last_counter : event->counter > last_counter;
    if (!counter_ok) {
      counters.dropped_frames.fetch_add(1);
      failure = fmt::format("editor capture native slot {} violated {} counter {}", event->counter,
                            event->cadence_hold ? "cadence-hold" : "fresh-event", last_counter);
      break;
    }
    if (auto ok = append_sample(writer, *in.clock, event->sample.get(), event->status,
                                slot_timestamp_ms(event->slot, in.fps));
        !ok) {
      failure = ok.error();
      break;
    }
    encoded = saturating_add(encoded, 1);
    expected = saturating_add(event->slot, 1);
    if (!event->cadence_hold) last_counter = event->counter;
  }

  // The flag and the closed receiver come before the join, so that the sampler is told to end
  // before this thread waits for it.
  if (failure) in.stop->store(true);
  channel->close_receiver();
  sampling.thread.join();
  // Tested separately because a panic closes the sender, which the receive loop can't tell from a
  // normal end.
  if (sampling.panicked->load()) return std::unexpected(std::string("editor capture sampling thread panicked"));
  if (failure) return std::unexpected(*failure);
  if (auto finished = encoder::finish_video_encoder(std::move(writer)); !finished)
    return std::unexpected(finished.error());
  return EncoderSummary{encoded, read_totals(counters)};
}

EncoderThread EncoderThread::start(EncoderInputs inputs) {
  EncoderThread started;
  // The result lives on the heap, shared with the thread, so the EncoderThread object can be moved
  // while the loop runs.
  started.result_ = std::make_shared<Result>();
  started.thread_ = std::thread([inputs = std::move(inputs), result = started.result_]() mutable {
    // Kept because inputs is moved into the loop. After an exception the value stays empty, which
    // join() reports as a panic.
    auto reply = inputs.reply;
    try {
      result->value = run_encoder_loop(std::move(inputs));
    } catch (...) {
      reply->close();
    }
  });
  return started;
}

EncoderThread::~EncoderThread() {
  if (thread_.joinable()) thread_.join();
}

// Hands the result out once; the value is cleared afterwards.
std::expected<EncoderSummary, std::string> EncoderThread::join() {
  if (thread_.joinable()) thread_.join();
  if (!result_ || !result_->value) return std::unexpected(std::string("editor-window encoder thread panicked"));
  auto value = std::move(*result_->value);
  result_->value.reset();
  return value;
}

}  // namespace fw::editor_window_capture
