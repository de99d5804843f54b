/*
 * Carries a start from the options to a stored take. start_recording wraps start_steps and turns
 * exceptions into error answers; start_steps gathers the lock token, channel senders, cameras and
 * media in one Attempt, whose destructor undoes them on an early exit. Samples travel from the
 * capture streams through the senders in the stream output to the encoder and WAV writer threads,
 * against a clock fixed before those threads start. Once the take sits in the session slot the
 * attempt counts as committed. Only then do cursor polling, the microphone and the camera files
 * start, since they work on the stored take and may fail without ending it.
 */
#include "recording/recording_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include <fmt/format.h>

#include "common/console_lines.h"
#include "common/fault_injection.h"

#include "agent_preview/preview_frames.h"
#include "audio/wav_recorder.h"
#include "capture/displays.h"
#include "capture/front_end.h"
#include "encoder/screen_encoder_thread.h"
#include "library/library_folders.h"
#include "recording/bundle_documents.h"
#include "recording/camera_sessions.h"
#include "recording/capture_source.h"
#include "recording/capture_streams.h"
#include "recording/cursor_poller.h"
#include "recording/neighbour_state.h"
#include "recording/session_state.h"
#include "recording/take_media.h"
#include "recording/x11_input_port.h"
#include "screen_capture/display_capture.h"
#include "sck.h"

namespace fw::recording {
namespace {

namespace fs = std::filesystem;

void say_line(const std::string& line) { say(line + "\n"); }
void warn_line(const std::string& line) { warn(line + "\n"); }

// The displays of the X server for the capture planning.
class X11Displays : public CaptureDisplays {
 public:
  std::vector<Rect> list_active_displays() override {
    std::vector<Rect> out;
    for (const auto& a : capture::list_active_displays()) out.push_back({a.x, a.y, a.width, a.height});
    return out;
  }
  // An index without a target stays empty here; no other display is put in its place.
  std::optional<std::uint32_t> resolve_display_capture_target(std::size_t index) override {
    auto target = capture::resolve_display_capture_target(index);
    if (!target) return std::nullopt;
    return target->display_id;
  }
};

// Takes one snapshot of displays and windows for the planning. The native window list goes out
// through `windows`, because the exclusion steps need the same listing later; when the listing
// fails, `windows` is left as it was.
std::expected<ShareableContent, std::string> shareable_content(std::vector<capture::NativeWindow>& windows) {
  ShareableContent content;
  for (const auto& d : capture::native_display_system().active_displays()) {
    ShareableDisplay sd;
    sd.display_id = d.display_id;
    sd.frame = {d.x, d.y, d.width, d.height};
    // The mode widths are optional: without one the field keeps its default.
    if (d.mode_pixel_width) sd.mode_pixel_width = *d.mode_pixel_width;
    if (d.mode_point_width) sd.mode_point_width = *d.mode_point_width;
    content.displays.push_back(sd);
  }
  auto listed = capture::native_backend().stacking_windows();
  if (!listed) return std::unexpected(fmt::format("SCShareableContent::get failed: {:?}", listed.error()));
  windows = std::move(*listed);
  // X11 has no per-window scale: a window is captured at the backing scale of its display (2 on the
  // virtual capture display, where its root pixels are twice its points).
  for (const auto& w : windows) {
    // X resource ids fit in 32 bits, so the narrowing loses nothing.
    content.windows.push_back(
        ShareableWindow{static_cast<std::uint32_t>(w.window), w.pid, w.title, {w.x, w.y, w.width, w.height}, std::nullopt});
  }
  return content;
}

std::string describe_optional_area(const std::optional<CaptureArea>& area) {
  return area ? fmt::format("Some({})", describe(*area)) : std::string("None");
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  // {:?} quotes and escapes each item, so odd characters in a device id stay readable: two ids
  // print as ["a", "b"], an empty list as [].
  for (std::size_t i = 0; i < items.size(); ++i) out += fmt::format("{}{:?}", i ? ", " : "", items[i]);
  return out + "]";
}

}  // namespace

std::optional<Point> capture_offset(const std::optional<CaptureArea>& recorded, const std::vector<CaptureArea>& extras) {
  std::vector<CaptureArea> areas;
  if (recorded) areas.push_back(*recorded);
  areas.insert(areas.end(), extras.begin(), extras.end());
  if (areas.empty()) return std::nullopt;
  // Infinity marks an axis that no area has set yet. The axes are minimised apart, so the result
  // need not be the corner of one area: (100, 200) and (300, 50) give (100, 50).
  double min_x = INFINITY, min_y = INFINITY;
  for (const auto& a : areas) {
    if (!std::isnan(a.x)) min_x = std::min(min_x, a.x);
    if (!std::isnan(a.y)) min_y = std::min(min_y, a.y);
  }
  // An axis whose coordinates are all NaN is still infinite here. Then there is no offset at all,
  // rather than one with a single usable axis.
  if (!std::isfinite(min_x) || !std::isfinite(min_y)) return std::nullopt;
  return Point{min_x, min_y};
}

namespace {

// Everything a start owns until it stores the take. Unless the take was stored (`committed`), its
// destruction is the failure exit of every way out of the start, exceptions included: it closes the
// channels, stops the streams, waits (bounded) for the threads they feed and frees the lock.
struct Attempt {
  // Filled right after construction, since abandon() releases whatever token is stored here.
  LockToken lock;
  // The stream output holds copies of the video and system audio senders, so those channels stay
  // open until both the copy and the one here are gone. After a successful start these go with the
  // attempt and the copies keep the channels open.
  std::optional<encoder::VideoSampleSender> video_tx;
  std::optional<audio::AudioChunkSender> system_tx;
  std::optional<audio::AudioChunkSender> mic_tx;
  PreparedCameras cameras;
  TakeMedia media;
  // Set once the slot holds the take; from then on the destructor leaves the lock and the threads
  // alone.
  bool committed = false;

  Attempt() = default;
  // A copy would undo the same start and release the same lock a second time.
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
  ~Attempt() {
    if (!committed) abandon();
  }

  // Only wraps the message. The undoing happens when the attempt leaves scope on the caller's
  // return.
  std::unexpected<std::string> fail(std::string error) { return std::unexpected(std::move(error)); }

 private:
  // Runs from the destructor, possibly while another exception unwinds the stack, so nothing may
  // escape from it.
  void abandon() noexcept {
    try {
      destroy_prepared_cameras(cameras);
      // The streams are stopped and dropped first, then the output with its sender copies, then
      // the attempt's own senders. All of this has to precede the waits below: a writer thread
      // whose channel still had a sender could sit there until its wait ran out.
      if (media.video_stream) media.video_stream->stop();
      if (media.system_audio) media.system_audio->stop();
      media.video_stream.reset();
      media.system_audio.reset();
      media.stream_output.reset();
      video_tx.reset();
      system_tx.reset();
      mic_tx.reset();
      for (auto& extra : media.extra_captures) {
        // The waits run one after the other, so their limits add up: 20 s for each extra area,
        // then 20 s for the main encoder and the two WAV writers. With two extra areas that is 60
        // s at most.
        extra.stop->store(true);
        extra.capture_thread.wait_for(std::chrono::seconds(10));
        extra.encoder_thread.wait_for(std::chrono::seconds(10));
      }
      media.video_encoder.wait_for(std::chrono::seconds(10));
      media.system_audio_writer.wait_for(std::chrono::seconds(5));
      media.mic_audio_writer.wait_for(std::chrono::seconds(5));
    } catch (const std::exception& error) {
      warn_line(fmt::format("⚠️ Failed start not fully undone: {}", error.what()));
    } catch (...) {
      warn_line("⚠️ Failed start not fully undone");
    }
    // Stands outside the try so that the lock is freed even when a step above threw, and last so
    // that the next start is not admitted while the waits are still running.
    recording_lock().release(lock);
  }
};

// Any file system error answers false, so a folder that cannot be read counts as in use and is not
// taken over.
bool dir_is_empty(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec) && fs::is_empty(dir, ec) && !ec;
}

// Runs after the take is stored and reports trouble only as warnings. The start instant is read
// from the slot so that the microphone shares the take's time zero; if the take is already gone,
// the current time stands in.
void start_microphone(const RecordingOptions& options, const audio::AudioChunkSender& mic_tx) {
  say_line("🎤 Starting microphone capture...");
  auto slot = session_slot();
  const MonotonicInstant started_at = slot->with([](std::optional<ActiveRecording>& take) {
    return take ? take->started_at : MonotonicInstant::now();
  });
  // Carries the bare nanosecond count over to steady_clock, which holds only while both clocks
  // count from the same epoch.
  const auto clock_start = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(started_at.total_ns()));
  auto session = mic::create_mic_capture_session(mic_tx, clock_start, options.mic_voice_processing, options.mic_device_id);
  if (!session) {
    warn_line(fmt::format("❌ Failed to create mic session: {}", session.error()));
    return;
  }
  if (mic_capture_start(session->handle()) != 0) {
    warn_line(fmt::format("❌ Failed to start mic capture: {}", "Failed to start mic capture"));
    return;  // the session is destroyed here
  }
  say_line("✅ Microphone capture started");
  auto owned = std::make_unique<mic::MicSession>(std::move(*session));
  // The take may have ended while the session was being opened, so it is looked up again. If it is
  // gone, `owned` keeps the session.
  slot->with([&](std::optional<ActiveRecording>& take) {
    if (take && take->media) take->media->mic_session = std::move(owned);
  });
  // Destroyed here, outside the slot's lock, when the take was gone.
  owned.reset();
}

}  // namespace

bool debug_cursor_enabled() {
  const char* value = std::getenv("FRAMEWELL_DEBUG_CURSOR");
  if (!value) return false;
  std::string lower(value);
  // Only the ASCII letters A to Z are folded, whatever the locale. Blanks stay, so " true" does
  // not match.
  for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "1" || lower == "on" || lower == "yes" || lower == "true";
}

// Tries the names in turn, with n = 1 giving the plain one. mkdir doubles as the test for a free
// name: it succeeds for one caller only, so two starts in the same second cannot both create the
// same bundle.
std::expected<fs::path, std::string> create_bundle_folder(const fs::path& projects, std::int64_t unix_ms) {
  const std::string stamp = format_bundle_time(unix_ms);
  for (int n = 1;; ++n) {
    const fs::path bundle =
        projects / (n == 1 ? fmt::format("Recording {}.framewell", stamp) : fmt::format("Recording {} ({}).framewell", stamp, n));
    const fs::path recording = bundle / "recording";
    if (::mkdir(bundle.c_str(), 0777) == 0) {
      if (::mkdir(recording.c_str(), 0777) != 0 && errno != EEXIST)
        return std::unexpected(fmt::format("Failed to create project directory: {}", std::strerror(errno)));
      return bundle;
    }
    // Errors other than a missing parent come through here as well; if create_directories fails
    // too, its message is the answer.
    if (errno != EEXIST) {
      // A missing parent: create the whole chain, as a first take in a fresh library does.
      std::error_code ec;
      fs::create_directories(recording, ec);
      if (ec) return std::unexpected(fmt::format("Failed to create project directory: {}", ec.message()));
      return bundle;
    }
    std::error_code ec;
    if (!fs::exists(recording, ec)) continue;  // something else lives there
    // A folder with anything in it sends the loop on to the next number. If the plain name holds a
    // video and "(2)" has an empty "recording/", "(2)" is returned.
    if (dir_is_empty(recording)) return bundle;
  }
}

namespace {

// The steps after the take is stored: their failures only warn, since the take records regardless.
void start_take_companions(const RecordingOptions& options, Attempt& a, const std::shared_ptr<SessionSlot>& slot,
                           const std::optional<CaptureArea>& recorded_area, const RecordingClock& clock,
                           const fs::path& recording_dir, bool microphone) {
  // Each companion has its own try block, so a failure in one does not keep the next from
  // starting.
  try {
    // `recorded_area` is set only for a display take that asked for an area; otherwise the
    // requested area, if there is one, takes its place.
    const auto offset = capture_offset(recorded_area ? recorded_area : options.area, options.extra_areas);
    if (auto port = open_x11_input_port()) {
      track_cursor(slot, offset, clock, *port);
    } else {
      warn_line(fmt::format("⚠️ {}", port.error()));
    }
  } catch (const std::exception& error) {
    warn_line(fmt::format("⚠️ Pointer and key polling not started: {}", error.what()));
  }
  try {
    if (microphone) {
      // The sender is present here: start_steps always fills it, and only abandon() empties it.
      start_microphone(options, *a.mic_tx);
    } else if (options.audio_source == AudioSource::None) {
      say_line("🔇 Audio recording disabled");
    }
  } catch (const std::exception& error) {
    warn_line(fmt::format("❌ Failed to start mic capture: {}", error.what()));
  }
  try {
    start_camera_files(*slot, a.cameras, recording_dir);
  } catch (const std::exception& error) {
    warn_line(fmt::format("⚠️ Camera files not started: {}", error.what()));
    // The attempt is committed by now and its destructor no longer cleans up, so the prepared
    // cameras must be destroyed here.
    destroy_prepared_cameras(a.cameras);
  }
}

std::expected<void, std::string> start_steps(RecordingOptions options) {
  say_line(fmt::format("🎬 start_recording called with options: {}", describe(options)));
  // Checked before the lock is taken, so this refusal has nothing to release.
  if (editor_window_recording_active())
    return std::unexpected(
        std::string("a dedicated editor-window recording is active; stop it before starting screen recording"));
  // A refused request returns before an Attempt exists; otherwise its destructor would try to
  // release a lock that belongs to the running take.
  const auto token = recording_lock().try_acquire();
  if (!token) {
    say_line("⚠️ Recording already in progress, rejecting duplicate request");
    return std::unexpected(std::string("Recording already in progress"));
  }
  say_line("✅ Acquired recording lock, proceeding with start_recording");
  // From here on, each return and each exception passes through the attempt's destructor.
  Attempt a;
  a.lock = *token;
  // The fault points throw when a test arms them. They stand at stages where different amounts of
  // work have to be undone.
  fault::point("start:bundle");

  // Bundle folder.
  auto projects = library::resolve_library_directory(library::LibraryDirectoryKind::Project);
  if (!projects) return a.fail(projects.error());
  auto bundle = create_bundle_folder(*projects, static_cast<std::int64_t>(now_unix_ms()));
  if (!bundle) return a.fail(bundle.error());
  const fs::path recording_dir = *bundle / "recording";
  const std::string output_path = (recording_dir / "recording.mp4").string();
  say_line("🔧 Encoder dimensions will be determined from first SCK sample buffer");

  // Channels, clock and writer threads.
  auto [video_tx, video_rx] = audio::make_channel<encoder::CapturedVideoSample>(encoder::kVideoSampleSlots);
  auto [system_tx, system_rx] = audio::make_channel<audio::AudioChunk>(600);
  auto [mic_tx, mic_rx] = audio::make_channel<audio::AudioChunk>(600);
  // The senders move into the attempt so that a failure can close the channels; the receivers go
  // to the threads that read them.
  a.video_tx = std::move(video_tx);
  a.system_tx = std::move(system_tx);
  a.mic_tx = std::move(mic_tx);
  const fs::path system_raw = recording_dir / audio::kSystemRawAudioFile;
  const fs::path mic_raw = recording_dir / audio::kMicRawAudioFile;
  a.media.encoder_progress = std::make_shared<encoder::VideoEncoderProgress>();
  // Taken before any thread or stream starts, so a slow stream start counts as part of the take.
  // Keep this read and the next one adjacent: work between them would shift the wall-clock start
  // against the samples.
  const MonotonicInstant time_zero = MonotonicInstant::now();
  const std::uint64_t time_zero_unix_ms = now_unix_ms();  // the same instant: the samples' and frames' zero
  const RecordingClock clock = new_recording_clock(time_zero);
  // Only the encoder gets the raised value, where 0 becomes 1; the streams and the take receive
  // options.fps unchanged.
  const std::uint32_t writer_fps = std::max<std::uint32_t>(options.fps, 1);
  // The thread can outlive this function, so the lambda owns its receiver, path and progress
  // instead of referring to locals.
  a.media.video_encoder = BoundedThread::spawn(
      [rx = std::move(video_rx), output_path, progress = a.media.encoder_progress, writer_fps]() mutable {
        encoder::run_screen_encoder_thread(std::move(rx), output_path, progress, writer_fps);
      });
  const bool system_audio = captures_system_audio(options.audio_source);
  const bool microphone = captures_microphone(options.audio_source);
  if (system_audio) {
    say_line("🎵 System audio recording enabled");
    a.media.system_audio_writer = BoundedThread::spawn([rx = std::move(system_rx), system_raw]() mutable {
      audio::run_wav_audio_recorder(std::move(rx), system_raw, "System");
    });
  } else {
    // No thread will read this channel, so its receiver is given up at once.
    system_rx.reset();
  }
  if (microphone) {
    say_line("🎤 Mic audio recording enabled");
    a.media.mic_audio_writer = BoundedThread::spawn([rx = std::move(mic_rx), mic_raw]() mutable {
      audio::run_wav_audio_recorder(std::move(rx), mic_raw, "Mic");
    });
  } else {
    mic_rx.reset();
    if (!system_audio) say_line("🔇 Audio recording disabled");
  }

  fault::point("start:threads");

  // Cameras and own windows.
  const bool debug_cursor = debug_cursor_enabled();
  // The debug flag can only turn the cursor on. The result goes to the display stream and the
  // extra captures, not to a window stream.
  const bool show_cursor = options.show_cursor || debug_cursor;
  const auto camera_ids = cameras_to_record(options);
  say_line(fmt::format("📷 Camera device IDs to record: {} (count: {})", debug_list(camera_ids), camera_ids.size()));
  // Stored in the attempt straight away so that a later failure destroys the cameras; their files
  // begin only after the take is stored.
  a.cameras = prepare_cameras(camera_ids);

  // Screen stream, on a screen that shows no still picture of itself.
  clear_screen_for_take();
  std::vector<capture::NativeWindow> windows;
  auto content = shareable_content(windows);
  if (!content) return a.fail(content.error());
  const auto own_pid = static_cast<std::int32_t>(::getpid());
  X11Displays displays;
  // Settles whether a display or a window is recorded, and at what size. A target window that has
  // vanished since the request ends the start here with an error.
  auto geometry = plan_capture_geometry(options, *content, displays);
  if (!geometry) return a.fail(geometry.error());
  for (const auto& line : geometry->printed) say_line(line);
  const auto exclusion =
      collect_window_exclusion(windows, own_pid, options.record_self, options.record_other_instances);
  // Display and area frames (the main one and the extra areas) are painted without these.
  const auto left_out = own_excluded_windows(windows, exclusion, own_pid);
  if (!geometry->source.is_window) {
    say_line(fmt::format("🚫 SCStream excluding {} window(s) (record_other_instances={})",
                    exclusion.excluded_windows.size(), options.record_other_instances));
  } else {
    const auto& w = *geometry->source.window;
    say_line(fmt::format("🪟 SCStream following desktop-independent window {} {}", w.window_id,
                    w.title.empty() ? std::string("None") : fmt::format("Some({:?})", w.title)));
  }
  a.media.stream_output.emplace();
  // Refers into a.media, so a.media must not be moved until the last stream has been started with
  // this output.
  screen_capture::CaptureStreamOutput& output = *a.media.stream_output;
  output.video_samples = *a.video_tx;
  output.system_audio = *a.system_tx;
  // The agent preview's sampler thread; it ends once the streams let go of their copies.
  output.preview_frames = agent_preview::start_preview_sampler();
  output.preview_capturing = agent_preview::agent_preview_open_flag();
  if (system_audio) say_line("🎵 System audio multiplexed onto video SCStream");
  // Set before any stream starts, so that the first samples already have the take's zero.
  output.clock->set(clock);
  say_line("🎬 Screen capture started");
  // Cleared before the new stream exists, so an error left by an earlier stream does not count
  // against this one.
  reset_scstream_error_flag();
  install_scstream_error_logger();

  // The display source's rectangle in root pixels: the display, or the crop area on it.
  Rect root;
  if (!geometry->source.is_window) {
    const Rect& d = geometry->source.display.frame;
    root = d;
    if (geometry->area) {
      // The area's position is relative to its display: on a display at x = 1920, relative_x = 100
      // gives root x = 2020.
      root = {d.x + geometry->area->relative_x, d.y + geometry->area->relative_y,
              static_cast<double>(geometry->area->area_width), static_cast<double>(geometry->area->area_height)};
    }
  }
  // Where the grabs cannot paint Framewell's windows out, they leave the recorded areas first.
  if (!left_out.empty() && !screen_capture::DisplayCaptureStream::leaves_out_windows()) {
    // A window source adds no rectangle, so without extra areas no window is moved. The record for
    // putting them back lives in the media and passes to the take with it.
    std::vector<Rect> areas;
    if (!geometry->source.is_window) areas.push_back(root);
    for (const auto& extra : options.extra_areas) areas.push_back({extra.x, extra.y, extra.width, extra.height});
    if (!areas.empty()) a.media.windows_put_back = WindowsPutBack(set_own_windows_aside(areas, left_out));
  }

  std::optional<CaptureArea> recorded_area;
  std::optional<CaptureSpace> capture_space;
  // Adds the area that was asked for, not the one planned or captured.
  const auto start_failed = [&](const std::string& error) {
    return a.fail(fmt::format("Failed to start SCStream capture: {}\nCapture area: {}", error,
                              describe_optional_area(options.area)));
  };
  if (geometry->source.is_window) {
    auto stream = start_window_stream(geometry->source.window->window_id, geometry->capture_width,
                                      geometry->capture_height, output);
    if (!stream) return start_failed(stream.error());
    a.media.video_stream = std::move(*stream);
    const Rect& f = geometry->source.window->frame;
    // This is the window's frame from the snapshot above, not a position read after the stream
    // started.
    capture_space = CaptureSpace{f.x, f.y, f.width, f.height};
  } else {
    // Starts as the planned rectangle and is passed by pointer so that the stream's start can
    // replace it with the one really captured. The capture space and the cursor offset build on
    // this value, not on `root`.
    Rect captured = root;
    auto stream = start_display_stream(root, options.fps, show_cursor, output, &captured, left_out,
                                       !options.record_self);
    if (!stream) return start_failed(stream.error());
    a.media.video_stream = std::move(*stream);
    // Stays empty for a whole-display take, whose cursor offset then depends on the extra areas
    // alone.
    if (options.area) recorded_area = CaptureArea{captured.x, captured.y, captured.width, captured.height};
    capture_space = CaptureSpace{captured.x, captured.y, captured.width, captured.height};
  }
  if (system_audio) {
    // Unlike a microphone failure, a system audio failure ends the whole start.
    auto audio_stream = start_system_audio(output);
    if (!audio_stream) return start_failed(audio_stream.error());
    a.media.system_audio = std::move(*audio_stream);
  }
  say_line(fmt::format("🟢 SCStream started: {}x{} @ {}fps (zero-copy IOSurface path)", geometry->capture_width,
                  geometry->capture_height, options.fps));
  fault::point("start:stream");
  fault::stall("start:stall", std::chrono::milliseconds(300));

  // Extra captures; a skipped area keeps its number.
  std::vector<ExtraCaptureRecord> extra_records;
  const auto display_rects = displays.list_active_displays();
  for (std::size_t i = 0; i < options.extra_areas.size(); ++i) {
    auto started = start_extra_capture(i, options.extra_areas[i], display_rects, recording_dir, options.fps,
                                       show_cursor, clock, left_out, !options.record_self);
    // A failed extra area is passed over without ending the start. With three areas and a failure
    // at i = 1, the take holds the captures numbered 0 and 2.
    if (!started) continue;
    extra_records.push_back(std::move(started->record));
    // The running half goes into the media at once, so that abandon() can stop it if a later step
    // fails.
    a.media.extra_captures.push_back(std::move(started->runtime));
  }

  fault::point("start:take");

  // The take.
  ActiveRecording take;
  // This is the area as requested; `capture_space` below holds the rectangle in use.
  take.recording_area = options.area;
  take.capture_space = capture_space;
  take.source_areas = options.source_areas;
  take.output_path = output_path;
  take.target_id = options.target_id;
  take.fps = options.fps;
  take.isolate_physical_input = options.isolate_physical_input_telemetry;
  take.computer_use_cursor = options.computer_use_cursor_telemetry;
  take.started_at = time_zero;
  take.started_at_unix_ms = static_cast<std::int64_t>(time_zero_unix_ms);
  take.extra_captures = std::move(extra_records);
  take.lock_generation = a.lock.generation;
  take.media = std::make_shared<TakeMedia>(std::move(a.media));
  // Replaces the moved-from media with an empty one, so the attempt keeps no hold on threads and
  // streams that now belong to the take.
  a.media = TakeMedia{};
  auto slot = session_slot();
  // Stored before `committed` is set, so an exception from the store still frees the lock. The
  // lock is marked as recording last, when a take has been put in the slot.
  slot->store(std::move(take));
  a.committed = true;  // from here the take, and the stop that ends it, own the lock
  recording_lock().mark_recording(a.lock);

  start_take_companions(options, a, slot, recorded_area, clock, recording_dir, microphone);
  say_line("🎬 Starting video capture...");
  return {};
}

}  // namespace

// Errors returned by start_steps pass through unchanged; only exceptions get the "Failed to start
// recording: " prefix.
std::expected<void, std::string> start_recording(RecordingOptions options) {
  try {
    return start_steps(std::move(options));
  } catch (const std::exception& error) {
    // The attempt's guard has undone the start and freed the lock on the way out.
    warn_line(fmt::format("❌ Failed to start recording: {}", error.what()));
    return std::unexpected(fmt::format("Failed to start recording: {}", error.what()));
  }
}

}  // namespace fw::recording
