// The tracker's vision parts on OpenCV: a pose tracker over sparse optical flow with a template
// check, and a rectangle detector over edges and contours. Both work on the picture turned into
// display orientation, in its normalised coordinates with y down.
#pragma once

#include <opencv2/core.hpp>

#include "media_mask_tracker/tracker_run.h"

namespace fw::native::mask_tracker {

// The grey picture in display orientation (6 turns it clockwise, 8 counter-clockwise, 3 half way).
void oriented_grey(const Picture& picture, int orientation, cv::Mat& grey, cv::Mat& scratch);

// Moves each side of a quad (picture pixels with pixel i covering [i, i + 1), corners top-left,
// top-right, bottom-right, bottom-left) onto the strongest edge within ±8 px along its normal; the corners are where the
// moved sides meet. Its buffers are reused from call to call.
class EdgeSnapper {
 public:
  // The snapped quad, or none when a side finds no edge along most of its length.
  std::optional<std::array<cv::Point2f, 4>> snap(const cv::Mat& grey, const std::array<cv::Point2f, 4>& quad);

 private:
  cv::Mat dx_, dy_;
  std::vector<cv::Point2f> found_;
};

class FlowPoseTracker final : public PoseTracker {
 public:
  void reset(const Observation& seed, const Picture* seed_picture, int orientation, bool fast) override;
  std::optional<Observation> track(const Picture& picture, int orientation, const Observation& current) override;
  void finish() override {}

 private:
  bool fast_ = false;
  EdgeSnapper snapper_;
  // Buffers reused from picture to picture.
  cv::Mat previous_, grey_, scratch_, template_, warped_, mask_;
  std::vector<cv::Point2f> from_, to_, back_, src_, dst_;
  std::vector<unsigned char> found_, returned_, inliers_;
  std::vector<float> error_;
};

class ContourRectangleDetector final : public RectangleDetector {
 public:
  std::vector<Observation> detect(const Picture& picture, int orientation, const DetectionSettings& settings) override;

 private:
  cv::Mat grey_, scratch_, blurred_, edges_;
};

// Runs `work` with OpenCV's own threading off, restoring the earlier setting afterwards.
template <typename Work>
auto without_opencv_threads(Work&& work) {
  struct Restore {
    int threads;
    ~Restore() { cv::setNumThreads(threads); }
  } restore{cv::getNumThreads()};
  cv::setNumThreads(0);
  return work();
}

}  // namespace fw::native::mask_tracker
