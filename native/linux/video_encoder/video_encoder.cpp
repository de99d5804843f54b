// The video_encoder_ functions over `VideoEncoder` and its worker.
#include "video_encoder.h"

#include <pthread.h>

#include <cstring>
#include <new>

#include <fmt/format.h>

#include "export_helpers.h"
#include "video_encoder/encoder_handle.h"

using fw::native::ContainerForm;
using fw::native::EncoderJob;
using fw::native::EncoderSettings;
using fw::native::SampleRef;

namespace {

// Turns C calls into H.264/AAC MP4 files: the create functions open an Mp4Writer, and until the
// first frame, sample batch or finish its form, threads and audio track can still be changed. That
// first call writes the header on the caller's thread and starts one worker, which from then on
// drives the writer. Callers push jobs into a bounded queue; the worker pops and encodes them in
// order. The queue, its counters, the first failure and the finish result are shared under
// queue_mutex. Finish waits for the worker's result, and destroy must come last because it joins
// the worker and frees the handle.
constexpr int kWriterStatusFailed = 3;  // the status numbers of the log lines
// Counted from the first finish request. The worker compares it between jobs and hands the same
// deadline to Mp4Writer::finish, so draining the queue and writing the index share these 10
// seconds.
constexpr auto kFinishLimit = std::chrono::seconds(10);
// The owner's own bound beyond the worker-enforced limit, for a worker stuck inside one write.
constexpr auto kFinishGrace = std::chrono::seconds(5);

void log_line(const std::string& text) { fmt::print(stderr, "{}\n", text); }

// Shared tail of both create functions. Opening the writer already creates or truncates the output
// file, so a bad path fails here and not at the first frame. The log texts speak of AVAssetWriter,
// but the work is done by Mp4Writer.
VideoEncoder* create_encoder(const char* what, const char* created, EncoderSettings settings) {
  const bool realtime = settings.realtime;
  log_line(fmt::format("[VideoEncoder] Creating {}encoder: {}x{} @ {}fps", realtime ? "" : "bitrate-targeted ",
                       settings.width, settings.height, settings.fps));
  log_line(fmt::format("[VideoEncoder] Output path: {}", settings.output_path));
  log_line(fmt::format("[VideoEncoder] Color space: {}", settings.color_space_name()));
  auto writer = fw::native::Mp4Writer::open(settings);
  if (!writer) {
    log_line(fmt::format("[VideoEncoder] Error creating AVAssetWriter: {}", writer.error()));
    return nullptr;
  }
  log_line("[VideoEncoder] AVAssetWriter created successfully");
  // The rate is logged in megabits: 12,000,000 bit/s prints as 12.00.
  log_line(fmt::format("[VideoEncoder] Using H.264 codec ({}) {}x{} @ {}fps, target bitrate {:.2f} Mbps", what,
                       settings.width, settings.height, settings.fps, settings.bitrate / 1'000'000.0));
  log_line("[VideoEncoder] AVAssetWriterInput created");
  log_line("[VideoEncoder] Pixel buffer adaptor created");
  log_line("[VideoEncoder] Input added to writer");
  // When nothrow new yields null the constructor does not run, so the local writer still owns the
  // open file and is destroyed on return.
  auto* encoder = new (std::nothrow) VideoEncoder(std::move(settings), std::move(*writer));
  if (!encoder) {
    log_line("[VideoEncoder] Failed to allocate encoder struct");
    return nullptr;
  }
  log_line(created);
  return encoder;
}

// Building a std::string from a null pointer is undefined behaviour, so a null path is replaced
// before it reaches the settings.
std::string safe_path(const char* path) { return path ? path : ""; }

}  // namespace

namespace fw::native {

// Reuses frames by reference count: the pool's own reference is one, so a count of 1 marks a frame
// that no job holds any more. New frames are allocated only while fewer than capacity_ exist. An
// empty result means every frame is in use or the allocation failed; the caller may retry.
SampleRef FramePool::acquire() {
  for (auto& frame : frames_)
    if (frame->references.load(std::memory_order_acquire) == 1) return frame;
  if (frames_.size() >= capacity_) return {};
  auto frame = SampleRef::allocate(width_, height_);
  if (!frame) return {};
  frames_.push_back(frame);
  return frame;
}

// Removes late video from the front, but only while a newer video job waits behind it, so the last
// picture survives. With a 300 ms limit and frames 900, 750, 600, 450, 300 and 150 ms late, four
// go; the fifth stays because 300 is not over the limit. An audio job at the front stops the loop,
// so audio is kept and order is unchanged. The caller holds the queue's lock and corrects its own
// counters.
std::size_t drop_stale_video(std::deque<EncoderJob>& queue, std::chrono::steady_clock::time_point now,
                             std::chrono::milliseconds limit) {
  std::size_t dropped = 0;
  while (!queue.empty() && queue.front().kind == EncoderJob::Kind::video && now - queue.front().due > limit) {
    const auto newer = std::find_if(queue.begin() + 1, queue.end(),
                                    [](const EncoderJob& job) { return job.kind == EncoderJob::Kind::video; });
    if (newer == queue.end()) break;
    queue.pop_front();
    ++dropped;
  }
  return dropped;
}

}  // namespace fw::native

// Runs on the first frame, audio batch or finish, and does nothing once started. The header is
// written here, before the worker exists, so the writer is never used by two threads at once. A
// failed header is remembered and later calls fail without trying again.
bool VideoEncoder::start_writing() {
  if (started) return true;
  {
    std::lock_guard lock(queue_mutex);
    if (failure) return false;  // the header could not be written: the file is lost
  }
  if (auto header = writer->write_header(); !header) {
    log_line(fmt::format("[VideoEncoder] Failed to start writing. Status: {}, Error: {}", kWriterStatusFailed,
                         header.error()));
    std::lock_guard lock(queue_mutex);
    failure = header.error();
    return false;
  }
  // Set only after the header succeeded; from here the configuration functions refuse changes.
  started = true;
  worker = std::thread([this] {
    pthread_setname_np(pthread_self(), "fw-writer");  // a naming failure is harmless
    run_worker();
  });
  return true;
}

// queued_video also counts the job being encoded, because the worker lowers it only after the
// encode. With 4 slots, at most 3 frames wait behind the one in progress.
bool VideoEncoder::video_ready() {
  std::lock_guard lock(queue_mutex);
  return queued_video < video_slots;
}

// Polls 300 times at 10 ms, about 3 seconds in all. The mutex is held only inside each check, so
// the worker can free a slot meanwhile. A true answer does not reserve the slot.
bool VideoEncoder::wait_video_ready() {
  for (int poll = 0; poll < 300; ++poll) {
    if (video_ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Does not check for a free slot; callers do that first. A recorded writer failure refuses the
// frame, so an error in the worker surfaces at a later append.
bool VideoEncoder::queue_video(SampleRef frame, int64_t timestamp_ms, const char* what) {
  std::lock_guard lock(queue_mutex);
  if (failure) {
    log_line(fmt::format("{}. Writer status: {}, error: {}", what, kWriterStatusFailed, *failure));
    return false;
  }
  EncoderJob job;
  job.frame = std::move(frame);
  job.timestamp_ms = timestamp_ms;
  // The first accepted frame ties media time to the steady clock. If it arrives at T with
  // timestamp 500, a frame stamped 1500 is due at T + 1000 ms, and lateness is measured from
  // there.
  if (frames_written == 0) {
    first_video_at = std::chrono::steady_clock::now();
    first_video_ms = timestamp_ms;
  }
  job.due = first_video_at + std::chrono::milliseconds(timestamp_ms - first_video_ms);
  queue.push_back(std::move(job));
  ++queued_video;
  ++frames_written;
  queue_changed.notify_all();
  return true;
}

// Worker loop. It holds the mutex except while encoding, finishing or abandoning, so callers can
// queue during slow work. Abort is tested first and leaves queued jobs unwritten; a finish request
// drains the queue before the file is closed. Every way out sets finish_result, which
// video_encoder_finish waits for.
void VideoEncoder::run_worker() {
  std::unique_lock lock(queue_mutex);
  for (;;) {
    queue_changed.wait(lock, [&] { return abort || !queue.empty() || finish_requested; });
    if (abort) break;
    // Looked at between jobs only: an encode already running is not interrupted, which is why the
    // owner waits a little longer than this deadline.
    if (finish_requested && std::chrono::steady_clock::now() > finish_deadline) {
      finish_result = "finish: time limit reached";
      break;
    }
    if (settings.realtime && !keep_late_frames && !finish_requested) {
      // The frames still waiting at the finish are all written.
      const std::size_t stale = fw::native::drop_stale_video(queue, std::chrono::steady_clock::now(), kRealtimeLag);
      // Dropped frames give their slots back, or the queue would look full forever.
      queued_video -= stale;
      frames_stale += stale;
    }
    if (!queue.empty()) {
      auto job = std::move(queue.front());
      queue.pop_front();
      // Copied under the lock because the encode below runs without it. After a failure jobs are
      // still popped but not written, so the queue empties and waiting callers get their slots.
      const bool failed = failure.has_value();
      lock.unlock();
      std::expected<void, std::string> done;
      if (!failed) {
        done = job.kind == EncoderJob::Kind::video
                   ? writer->encode_video(*job.frame, job.timestamp_ms)
                   : writer->encode_audio(job.samples.data(), job.audio_frames, job.timestamp_ms);
      }
      // Released before the slot count drops, so a pool frame is free again by the time a caller
      // sees the open slot.
      job.frame.reset();
      lock.lock();
      (job.kind == EncoderJob::Kind::video ? queued_video : queued_audio) -= 1;
      // Keeps the first error, the one that names the cause.
      if (!done && !failure) {
        failure = done.error();
        log_line(fmt::format("[VideoEncoder] Writer failed: {}", done.error()));
      }
      queue_changed.notify_all();
      continue;
    }
    // Finish requested and everything queued is written.
    if (failure) {
      finish_result = *failure;
      break;
    }
    // Copied while locked, since the writer's finish runs unlocked and may take long.
    const auto deadline = finish_deadline;
    lock.unlock();
    auto done = writer->finish(deadline);
    lock.lock();
    // An empty text stands for success; video_encoder_finish relies on this.
    finish_result = done ? std::string() : done.error();
    queue_changed.notify_all();
    return;
  }
  lock.unlock();
  writer->abandon();
  lock.lock();
  // Keeps a reason set earlier, such as the time limit or the writer's failure; only a plain abort
  // gets this text.
  if (!finish_result) finish_result = "abandoned";
  queue_changed.notify_all();
}

extern "C" {

// Live recording form: the bitrate is derived from size and rate, late frames may be skipped, and
// the fragmented container keeps completed fragments playable if the process dies. Returns null on
// failure; otherwise the caller owns the handle until video_encoder_destroy.
VideoEncoder* video_encoder_create(const char* output_path, int width, int height, int fps, const char* color_space) {
  EncoderSettings settings;
  settings.output_path = safe_path(output_path);
  settings.width = width;
  settings.height = height;
  settings.fps = fps;
  settings.bitrate = fw::native::realtime_video_bitrate(fps, width, height);
  settings.display_p3 = color_space_is_display_p3(color_space);
  settings.realtime = true;
  settings.container = ContainerForm::fragmented;
  return create_encoder("max quality screen export", "[VideoEncoder] Encoder created successfully",
                        std::move(settings));
}

// Export form: the caller supplies the bitrate, no frame is dropped for lateness, and the index
// goes in front of the media data.
VideoEncoder* video_encoder_create_with_bitrate(const char* output_path, int width, int height, int fps,
                                                int64_t bitrate, const char* color_space) {
  EncoderSettings settings;
  settings.output_path = safe_path(output_path);
  settings.width = width;
  settings.height = height;
  settings.fps = fps;
  settings.bitrate = fw::native::requested_video_bitrate(bitrate);
  settings.display_p3 = color_space_is_display_p3(color_space);
  settings.realtime = false;
  settings.container = ContainerForm::faststart;
  return create_encoder("requested bitrate", "[VideoEncoder] Bitrate-targeted encoder created successfully",
                        std::move(settings));
}

// An unknown value returns 0 before either the settings or the writer change.
int video_encoder_set_container(VideoEncoder* encoder, int container) {
  if (!encoder || encoder->started) return 0;
  if (container == VIDEO_ENCODER_CONTAINER_FRAGMENTED) encoder->settings.container = ContainerForm::fragmented;
  else if (container == VIDEO_ENCODER_CONTAINER_FASTSTART) encoder->settings.container = ContainerForm::faststart;
  else return 0;
  return encoder->writer->set_container(encoder->settings.container) ? 1 : 0;
}

// Clearing realtime also switches off the dropping of late frames. The slot count is computed from
// the updated settings, so it must follow them: at 1920x1080 it goes from 12 to 4. The bitrate
// stays as it was.
int video_encoder_use_offline_form(VideoEncoder* encoder) {
  if (!encoder || encoder->started) return 0;
  encoder->settings.realtime = false;
  encoder->settings.container = ContainerForm::faststart;
  encoder->video_slots = VideoEncoder::video_slots_for(encoder->settings);
  if (auto reopened = encoder->writer->use_offline_form(); !reopened) {
    log_line(fmt::format("[VideoEncoder] Cannot switch to the offline form: {}", reopened.error()));
    return 0;
  }
  return 1;
}

int video_encoder_keep_late_frames(VideoEncoder* encoder) {
  if (!encoder || encoder->started) return 0;
  std::lock_guard lock(encoder->queue_mutex);
  encoder->keep_late_frames = true;
  return 1;
}

int video_encoder_set_thread_count(VideoEncoder* encoder, int threads) {
  if (!encoder || encoder->started || threads < 0) return 0;
  encoder->settings.threads = threads;
  if (auto reopened = encoder->writer->set_threads(threads); !reopened) {
    log_line(fmt::format("[VideoEncoder] Cannot set the encoder's threads: {}", reopened.error()));
    return 0;
  }
  return 1;
}

// One track per handle. The channel count doubles as the mark that a track exists, so it is stored
// only after the writer accepted the track.
int video_encoder_add_audio_track(VideoEncoder* encoder, int sample_rate, int channels) {
  if (!encoder) {
    log_line("[VideoEncoder] add_audio_track: encoder is NULL");
    return 0;
  }
  if (encoder->started) {
    log_line("[VideoEncoder] add_audio_track: writer already started");
    return 0;
  }
  log_line(fmt::format("[VideoEncoder] Adding audio track: {} Hz, {} channels", sample_rate, channels));
  if (encoder->audio_channels > 0) {
    log_line("[VideoEncoder] Cannot add audio input to writer");
    return 0;
  }
  if (auto added = encoder->writer->add_audio(sample_rate, channels); !added) {
    log_line(fmt::format("[VideoEncoder] Failed to create audio input: {}", added.error()));
    return 0;
  }
  encoder->audio_sample_rate = sample_rate;
  encoder->audio_channels = channels;
  log_line("[VideoEncoder] Audio track added successfully");
  return 1;
}

// sample_count counts floats across all channels, not frames: 1023 floats in stereo give 511
// frames, and 1022 floats are copied. The caller's buffer is free again on return.
int video_encoder_add_audio_samples(VideoEncoder* encoder, const float* samples, int sample_count,
                                    int64_t timestamp_ms) {
  if (!encoder || encoder->audio_channels == 0) {
    log_line("[VideoEncoder] add_audio_samples: no audio track");
    return 0;
  }
  if (encoder->audio_sample_rate <= 0 || encoder->audio_channels <= 0) {
    log_line("[VideoEncoder] add_audio_samples: invalid audio configuration");
    return 0;
  }
  // Answered before start_writing, so an empty batch leaves the handle configurable.
  if (sample_count <= 0) return 1;
  if (!samples) return 0;
  if (!encoder->start_writing()) return 0;
  std::unique_lock lock(encoder->queue_mutex);
  // Waits up to about 3 seconds, unlocking for each sleep so the worker can finish jobs. The lock
  // is then held through the push, so the slot found here cannot be taken by another caller.
  for (int poll = 0; poll < 300 && encoder->queued_audio >= VideoEncoder::kAudioSlots; ++poll) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
  }
  if (encoder->queued_audio >= VideoEncoder::kAudioSlots) {
    log_line("Audio input not ready for more data");
    return 0;
  }
  const int channels = encoder->audio_channels;
  if (sample_count % channels != 0)
    log_line(fmt::format("[VideoEncoder] add_audio_samples: sample count not divisible by channels ({} vs {})",
                         sample_count, channels));
  const int frames = sample_count / channels;
  // Fewer floats than channels, such as one float in stereo, make no whole frame and are refused.
  if (frames == 0) return 0;
  if (encoder->failure) {
    log_line(fmt::format("Failed to append audio buffer. Writer status: {}, error: {}", kWriterStatusFailed,
                         *encoder->failure));
    return 0;
  }
  EncoderJob job;
  job.kind = EncoderJob::Kind::audio;
  // The trailing partial frame is dropped: only whole frames are described and copied.
  job.samples.assign(samples, samples + static_cast<std::size_t>(frames) * channels);
  job.audio_frames = frames;
  job.timestamp_ms = timestamp_ms;
  encoder->queue.push_back(std::move(job));
  ++encoder->queued_audio;
  encoder->queue_changed.notify_all();
  return 1;
}

// Blocking path for raw pixels: waits for a slot, copies into a pool frame and queues it. The
// header is written before the size check, so even a refused frame ends configuration.
int video_encoder_add_frame_with_timestamp(VideoEncoder* encoder, const uint8_t* bgra, int width, int height,
                                           int64_t timestamp_ms) {
  if (!encoder) {
    log_line("[VideoEncoder] add_frame: encoder is NULL");
    return 0;
  }
  if (!encoder->start_writing()) return 0;
  if (!bgra || width != encoder->settings.width || height != encoder->settings.height) {
    log_line(fmt::format("[VideoEncoder] add_frame: frame {}x{} does not match the encoder's {}x{}", width, height,
                         encoder->settings.width, encoder->settings.height));
    return 0;
  }
  if (!encoder->wait_video_ready()) {
    log_line("Writer input not ready for more data after 3 seconds");
    return 0;
  }
  SampleRef frame;
  int polls = 0;
  // Up to 100 tries at 10 ms, about one second, for the worker to release a pool frame.
  for (; polls < 100 && !(frame = encoder->pool.acquire()); ++polls)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!frame) {
    log_line(fmt::format("Pixel buffer pool is NULL after {:.2f}s. Writer status: {}, error: {}", polls * 0.01,
                         kWriterStatusFailed, "no free frame"));
    return 0;
  }
  // Expects rows packed without padding: 1920x1080 copies 8,294,400 bytes. The size check above
  // keeps the copy within the pool frame.
  std::memcpy(frame->pixels.get(), bgra, static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
  return encoder->queue_video(std::move(frame), timestamp_ms, "Failed to append pixel buffer") ? 1 : 0;
}

// Non-blocking path: -1 means no free slot, so the caller may retry or skip the frame. Pixels are
// not copied; the job takes its own reference, so the caller can release its own but must not
// alter the pixels while queued. The size may differ from the encoder's, as encode_video scales.
int video_encoder_append_video_sample(VideoEncoder* encoder, FwSampleBuffer* sample, int64_t timestamp_ms) {
  if (!encoder) {
    log_line("[VideoEncoder] append_video_sample: encoder NULL");
    return 0;
  }
  if (!sample) {
    log_line("[VideoEncoder] append_video_sample: sample buffer NULL");
    return 0;
  }
  if (!encoder->start_writing()) return 0;
  if (!encoder->video_ready()) return -1;
  if (!sample->pixels || sample->width <= 0 || sample->height <= 0) {
    log_line("[VideoEncoder] CMSampleBufferCreateCopyWithNewTiming failed: -1");
    return 0;
  }
  return encoder->queue_video(SampleRef::retain(sample), timestamp_ms, "[VideoEncoder] appendSampleBuffer failed")
             ? 1
             : 0;
}

int video_encoder_finish(VideoEncoder* encoder) {
  if (!encoder) return 0;
  // Also starts a handle that received nothing, so it still ends as a readable file.
  if (!encoder->start_writing()) return 0;
  std::unique_lock lock(encoder->queue_mutex);
  // A repeated call keeps the first deadline and only waits again.
  if (!encoder->finish_requested) {
    encoder->finish_requested = true;
    encoder->finish_deadline = std::chrono::steady_clock::now() + kFinishLimit;
    encoder->queue_changed.notify_all();
  }
  const auto give_up = encoder->finish_deadline + kFinishGrace;
  const bool answered =
      encoder->queue_changed.wait_until(lock, give_up, [&] { return encoder->finish_result.has_value(); });
  if (!answered) {
    encoder->abort = true;  // the worker closes the file unfinished when it comes back
    encoder->queue_changed.notify_all();
    log_line("Timeout waiting for writer to finish");
    return 0;
  }
  if (encoder->frames_stale > 0)
    log_line(fmt::format("[VideoEncoder] Behind the screen: skipped {} of {} frames over {} ms late",
                         encoder->frames_stale, encoder->frames_written, VideoEncoder::kRealtimeLag.count()));
  const std::string result = *encoder->finish_result;
  if (result.empty()) {
    // Tells video_encoder_destroy that the file is complete and must not be abandoned.
    encoder->finished = true;
    return 1;
  }
  // Must match the text set in run_worker word for word.
  if (result == "finish: time limit reached") log_line("Timeout waiting for writer to finish");
  else log_line(fmt::format("Writer failed: {}", result));
  return 0;
}

// Returns 0 and leaves the buffer untouched when there is no error. Otherwise returns 1 and cuts
// the text to fit: a capacity of 8 gives 7 characters and the terminator. A null buffer just asks
// whether an error exists.
int video_encoder_copy_error(VideoEncoder* encoder, char* buffer, int capacity) {
  if (!encoder) return 0;
  std::string text;
  {
    std::lock_guard lock(encoder->queue_mutex);
    if (encoder->failure) text = *encoder->failure;
    else if (encoder->finish_result && !encoder->finish_result->empty()) text = *encoder->finish_result;
    else return 0;
  }
  if (buffer && capacity > 0) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return 1;
}

// Stops the worker without draining the queue, so call video_encoder_finish first to keep queued
// frames.
void video_encoder_destroy(VideoEncoder* encoder) {
  if (!encoder) return;
  {
    std::lock_guard lock(encoder->queue_mutex);
    encoder->abort = true;
    encoder->queue_changed.notify_all();
  }
  // The worker uses the handle's members, so it must have ended before the delete. It is not
  // joinable if writing never started.
  if (encoder->worker.joinable()) encoder->worker.join();
  // Covers a handle whose worker never ran; after the join this thread may use the writer.
  if (!encoder->finished) encoder->writer->abandon();
  delete encoder;
}

}  // extern "C"
