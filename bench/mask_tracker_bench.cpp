// build/bench/framewell-bench-mask-tracker: one tracking run over a 1280x720 clip of 1,200 frames
// at 60 fps (a test picture moving over a dark background, made by the ffmpeg command line with
// libx264) at the default decode size 960, "accurate" and "fast", beside
// `ffmpeg -i <clip> -vf scale=960:-2 -f null -`, the decode floor. Prints per level:
//
//   figure mask_tracker level=<level> pictures=<n> decode_ms=<per picture> track_ms=<per picture>
//          detect_ms=<per call> pictures_per_s=<ours> ffmpeg_pictures_per_s=<floor> ratio=<ours÷floor>
//
// Detection runs only on misses in a run, so it is also timed on every 30th picture.
//
//   framewell-bench-mask-tracker [--clip path]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "media_mask_tracker/ffmpeg_frames.h"
#include "media_mask_tracker/vision_parts.h"

namespace {

using namespace fw::native::mask_tracker;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct Timed {
  // The times are running totals in milliseconds. main divides each by its own count, so one Timed
  // must cover a single level only.
  double decode_ms = 0, track_ms = 0, detect_ms = 0;
  long pictures = 0, tracks = 0, detects = 0;
};

// Forwards to the wrapped source and times next() alone. It owns that source but only borrows the
// Timed, which must outlive it.
class TimedSource final : public FrameSource {
 public:
  TimedSource(std::unique_ptr<FrameSource> inner, Timed& timed) : inner_(std::move(inner)), timed_(timed) {}
  bool reading() const override { return inner_->reading(); }
  std::optional<Sample> next() override {
    const auto start = Clock::now();
    auto sample = inner_->next();
    timed_.decode_ms += ms_since(start);
    // The final call that yields no sample still adds its time above, but is not counted as a
    // picture.
    if (sample) ++timed_.pictures;
    return sample;
  }
  void cancel() override { inner_->cancel(); }
  std::optional<std::string> failure() const override { return inner_->failure(); }

 private:
  std::unique_ptr<FrameSource> inner_;
  Timed& timed_;
};

// Opens through the ffmpeg opener and hands back its source wrapped in a TimedSource, so the run's
// decoding is measured without the tracker knowing. Probing is passed on untimed, and a failed
// open returns its error unchanged.
class TimedOpener final : public MediaOpener {
 public:
  explicit TimedOpener(Timed& timed) : timed_(timed) {}
  std::expected<TrackGeometry, std::string> probe(const std::string& path) override { return inner_.probe(path); }
  std::expected<std::unique_ptr<FrameSource>, std::string> open(const std::string& path, const DecodePlan& plan) override {
    auto source = inner_.open(path, plan);
    if (!source) return source;
    return std::unique_ptr<FrameSource>(std::make_unique<TimedSource>(std::move(*source), timed_));
  }

 private:
  FfmpegMediaOpener inner_;
  Timed& timed_;
};

// Delegates pose tracking to FlowPoseTracker and times each track() call. The detector is borrowed
// from main, which gives the same one to the run itself.
class TimedTracker final : public PoseTracker {
 public:
  TimedTracker(Timed& timed, ContourRectangleDetector& detector) : timed_(timed), detector_(detector) {}
  void reset(const Observation& seed, const Picture* picture, int orientation, bool fast) override {
    inner_.reset(seed, picture, orientation, fast);
  }
  std::optional<Observation> track(const Picture& picture, int orientation, const Observation& current) override {
    auto start = Clock::now();
    auto found = inner_.track(picture, orientation, current);
    timed_.track_ms += ms_since(start);
    ++timed_.tracks;
    // The count has already gone up, so detection is first timed on the 30th call, and 90 calls
    // give 3 timings. Its result is dropped and its time stays out of track_ms, but it does count
    // in the run's total time and so lowers pictures_per_s a little.
    if (timed_.tracks % 30 == 0) {
      start = Clock::now();
      detector_.detect(picture, orientation, DetectionSettings{});
      timed_.detect_ms += ms_since(start);
      ++timed_.detects;
    }
    return found;
  }
  void finish() override {}

 private:
  FlowPoseTracker inner_;
  Timed& timed_;
  ContourRectangleDetector& detector_;
};

int run(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  std::string clip;
  // Stopping one short of argc means a trailing --clip without a value is ignored. If the option
  // is repeated, the last one wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--clip") clip = argv[i + 1];
  bool made = false;
  if (clip.empty()) {
    // The process id in the name keeps two runs at the same time from writing the same clip.
    clip = fmt::format("/tmp/framewell-mask-bench-{}.mp4", getpid());
    // The lavfi inputs have no end of their own, so -frames:v sets the length. At the last frame,
    // n=1199, the picture's corner is at about (699, 379), so its 480x270 area still lies inside
    // 1280x720.
    const std::string make = fmt::format(
        "ffmpeg -v error -y -f lavfi -i color=0x202020:size=1280x720:rate=60 -f lavfi -i testsrc=size=480x270:rate=60 "
        "-filter_complex \"[0][1]overlay=x='100+n*0.5':y='80+n*0.25':shortest=1\" -frames:v 1200 -c:v libx264 "
        "-preset veryfast -crf 18 -pix_fmt yuv420p {}",
        clip);
    if (run(make) != 0) return 1;
    made = true;
  }
  auto start = Clock::now();
  if (run(fmt::format("ffmpeg -v error -i {} -vf scale=960:-2 -f null -", clip)) != 0) return 1;
  // This is wall time for the whole command, process start included: 2,000 ms would give 600
  // pictures per second.
  const double floor_per_s = 1200.0 / (ms_since(start) / 1000.0);

  for (const char* level : {"accurate", "fast"}) {
    // Made anew for each level so the totals don't mix, and declared before the opener and tracker
    // that keep references to it.
    Timed timed;
    TimedOpener opener(timed);
    ContourRectangleDetector detector;
    TimedTracker tracker(timed, detector);
    // The points are fractions of the frame and mark the test picture's corners at frame 0:
    // 0.078125 × 1280 = 100 and 0.111111 × 720 = 80, then 0.453125 × 1280 = 580 and 0.486111 × 720
    // = 350, which is 480x270 further on. Changing the overlay's start or size means changing
    // these too.
    nlohmann::json request = {
        {"mediaPath", clip}, {"sourceFps", 60}, {"startFrame", 0}, {"endFrame", 1199}, {"trackingLevel", level},
        {"initialPoints", nlohmann::json::parse(R"([{"x":0.078125,"y":0.111111},{"x":0.453125,"y":0.111111},)"
                                                R"({"x":0.453125,"y":0.486111},{"x":0.078125,"y":0.486111}])")}};
    start = Clock::now();
    const std::string text = without_opencv_threads(
        [&] { return run_tracker(request.dump().c_str(), nullptr, nullptr, nullptr, {&opener, &tracker, &detector}); });
    const double total_ms = ms_since(start);
    const auto result = nlohmann::json::parse(text);
    const double ours_per_s = double(timed.pictures) / (total_ms / 1000.0);
    // The max(1, …) divisors make a stage that never ran print 0.00 instead of dividing by zero.
    fmt::print("figure mask_tracker level={} pictures={} tracked={} decode_ms={:.2f} track_ms={:.2f} detect_ms={:.2f} "
               "pictures_per_s={:.1f} ffmpeg_pictures_per_s={:.1f} ratio={:.2f}\n",
               level, timed.pictures, result.value("trackedFrames", 0), timed.decode_ms / std::max(1L, timed.pictures),
               timed.track_ms / std::max(1L, timed.tracks), timed.detect_ms / std::max(1L, timed.detects), ours_per_s,
               floor_per_s, ours_per_s / floor_per_s);
  }
  // A clip given with --clip belongs to the caller and is kept.
  if (made) std::remove(clip.c_str());
  return 0;
}
