/*
 * Follows a flat four-cornered picture from frame to frame and finds rectangles in a single frame,
 * working in pixels of the turned grey picture and exchanging corners as fractions of its size.
 * The tracker's reset stores a grey picture and a flattened 128 x 128 template. Each track call
 * estimates motion by optical flow, refines it against the template or the picture's edges unless
 * in fast mode, and scores the result by correlation. A successful call makes its picture the
 * start of the next one, so reset has to come first and poses must be passed on in order. The
 * detector keeps no results between calls, only buffers.
 */
#include "media_mask_tracker/vision_parts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace fw::native::mask_tracker {
namespace {

constexpr int kTemplateSide = 128;
constexpr float kTemplateMargin = 12.0f;

// Corners are scaled but not clamped, so a pose reaching outside the picture keeps its true shape.
// The size must be that of the turned picture, since a quarter turn swaps width and height.
std::array<cv::Point2f, 4> to_pixels(const Observation& pose, const cv::Size& size) {
  std::array<cv::Point2f, 4> out;
  for (int i = 0; i < 4; ++i)
    out[i] = {float(pose.corners[i].x * size.width), float(pose.corners[i].y * size.height)};
  return out;
}

Observation from_pixels(const std::array<cv::Point2f, 4>& corners, const cv::Size& size, float confidence) {
  Observation pose;
  for (int i = 0; i < 4; ++i) pose.corners[i] = {double(corners[i].x) / size.width, double(corners[i].y) / size.height};
  pose.confidence = confidence;
  return pose;
}

bool finite_quad(const std::array<cv::Point2f, 4>& q) {
  return std::all_of(q.begin(), q.end(), [](const cv::Point2f& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// The homography from the quad's picture corners to the canonical template square.
cv::Mat canonical_warp(const std::array<cv::Point2f, 4>& quad) {
  // The quad lands on 12 to 116 in both directions, 104 pixels wide. The 12 pixels around it show
  // the quad's surroundings, so its border is part of what gets compared.
  const float lo = kTemplateMargin, hi = float(kTemplateSide) - kTemplateMargin;
  const cv::Point2f square[4] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
  return cv::getPerspectiveTransform(quad.data(), square);
}

void warp_to_template(const cv::Mat& grey, const std::array<cv::Point2f, 4>& quad, cv::Mat& out) {
  // Samples beyond the picture repeat its nearest border pixel, so a quad that is partly outside
  // brings no artificial black edge into the template.
  cv::warpPerspective(grey, out, canonical_warp(quad), cv::Size(kTemplateSide, kTemplateSide), cv::INTER_LINEAR,
                      cv::BORDER_REPLICATE);
}

// Normalised cross-correlation of two equal-sized pictures; negative and undefined values give 0.
float correlation(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat result;
  // With both pictures the same size there is just one placement, so the result is a single value
  // at (0, 0).
  cv::matchTemplate(a, b, result, cv::TM_CCOEFF_NORMED);
  const float value = result.at<float>(0, 0);
  return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

std::array<cv::Point2f, 4> transform_quad(const cv::Mat& homography, const std::array<cv::Point2f, 4>& quad) {
  std::vector<cv::Point2f> in(quad.begin(), quad.end()), out;
  cv::perspectiveTransform(in, out, homography);
  return {out[0], out[1], out[2], out[3]};
}

double quad_extent(const std::array<cv::Point2f, 4>& q) {
  // The longer diagonal, used as the scale for how far a refinement may move a corner.
  return std::max(cv::norm(q[0] - q[2]), cv::norm(q[1] - q[3]));
}

// Whether `after` keeps the shape of `before` as one picture's motion can: every side and diagonal
// within a quarter of its length.
bool plausible_step(const std::array<cv::Point2f, 4>& before, const std::array<cv::Point2f, 4>& after) {
  static constexpr int kPairs[6][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}};
  for (const auto& pair : kPairs) {
    const double was = cv::norm(before[pair[0]] - before[pair[1]]), now = cv::norm(after[pair[0]] - after[pair[1]]);
    // The negated comparisons also reject NaN lengths. A side of 100 pixels may become 80 to 125;
    // the limits are reciprocal, so growing and shrinking are treated alike.
    if (!(was > 0) || !(now > 0) || now / was > 1.25 || now / was < 0.8) return false;
  }
  return true;
}

// Where the lines through `a` along `u` and through `b` along `v` meet; none for parallel lines.
std::optional<cv::Point2f> meeting_point(cv::Point2f a, cv::Point2f u, cv::Point2f b, cv::Point2f v) {
  // For a = (0, 0), u = (1, 0), b = (5, -3), v = (0, 1), cross is 1 and the factor is 5, which
  // gives (5, 0). For unit directions, cross is the sine of the angle between the lines.
  const float cross = u.x * v.y - u.y * v.x;
  if (std::abs(cross) < 1e-6f) return std::nullopt;
  const cv::Point2f ab = b - a;
  return a + u * ((ab.x * v.y - ab.y * v.x) / cross);
}

}  // namespace

// Fits a line to the edge points found near each side and intersects neighbouring lines. One
// failing side or corner rejects the whole quad, so a result never mixes snapped and unsnapped
// corners.
std::optional<std::array<cv::Point2f, 4>> EdgeSnapper::snap(const cv::Mat& grey, const std::array<cv::Point2f, 4>& given) {
  constexpr int kReach = 8;
  // A Sobel response of a step of about 12 grey levels; weaker ones are no edge.
  constexpr float kWeakest = 48.0f;
  if (!finite_quad(given)) return std::nullopt;
  // Gradients sit at pixel centres, half a pixel from the corners' coordinates.
  const cv::Point2f half(0.5f, 0.5f);
  std::array<cv::Point2f, 4> quad;
  for (int i = 0; i < 4; ++i) quad[i] = given[i] - half;
  // The quad's bounds grow by 10 pixels each way: 8 for the search, one for the neighbour read
  // beside an outermost peak, one for interpolation. Gradients are then computed for this part
  // alone.
  const cv::Rect area = (cv::boundingRect(std::vector<cv::Point2f>(quad.begin(), quad.end())) +
                         cv::Size(2 * kReach + 4, 2 * kReach + 4) - cv::Point(kReach + 2, kReach + 2)) &
                        cv::Rect(0, 0, grey.cols, grey.rows);
  if (area.width < 3 || area.height < 3) return std::nullopt;
  cv::Sobel(grey(area), dx_, CV_32F, 1, 0);
  cv::Sobel(grey(area), dy_, CV_32F, 0, 1);
  const cv::Point2f origin(float(area.x), float(area.y));
  // The gradient across the side at `p`, interpolated between the four nearest pixels.
  const auto strength = [&](cv::Point2f p, cv::Point2f normal) {
    const float fx = p.x - origin.x, fy = p.y - origin.y;
    const int x = int(std::floor(fx)), y = int(std::floor(fy));
    // Points outside the gradient area count as no edge, so a side lying off the picture collects
    // no points and fails below.
    if (x < 0 || y < 0 || x + 1 >= dx_.cols || y + 1 >= dx_.rows) return 0.0f;
    const float u = fx - float(x), v = fy - float(y);
    const auto at = [&](int px, int py) { return dx_.at<float>(py, px) * normal.x + dy_.at<float>(py, px) * normal.y; };
    return std::abs((1 - v) * ((1 - u) * at(x, y) + u * at(x + 1, y)) + v * ((1 - u) * at(x, y + 1) + u * at(x + 1, y + 1)));
  };

  cv::Point2f points[4], directions[4];
  for (int side = 0; side < 4; ++side) {
    const cv::Point2f from = quad[side], to = quad[(side + 1) % 4];
    const float length = float(cv::norm(to - from));
    // Written so that a NaN length is rejected too. It also keeps the division for the unit
    // direction away from zero.
    if (!(length >= 8.0f)) return std::nullopt;
    const cv::Point2f along = (to - from) / length, normal(-along.y, along.x);
    // The side's middle 80 %, away from the corners where the neighbouring side's edge would pull.
    const int samples = std::clamp(int(length / 4), 8, 64);
    found_.clear();
    for (int s = 0; s < samples; ++s) {
      // Samples sit in the middle of equal steps. With 8 of them they run from 0.15 to 0.85 of the
      // side.
      const cv::Point2f base = from + (to - from) * (0.1f + 0.8f * (s + 0.5f) / samples);
      float best = 0, before = 0, after = 0;
      int best_offset = 0;
      for (int offset = -kReach; offset <= kReach; ++offset) {
        const float value = strength(base + normal * float(offset), normal);
        if (value > best) {
          best = value;
          best_offset = offset;
        }
      }
      if (best < kWeakest) continue;
      before = strength(base + normal * float(best_offset - 1), normal);
      after = strength(base + normal * float(best_offset + 1), normal);
      // The peak between whole pixels, from the parabola through it and its neighbours.
      const float curve = before - 2 * best + after;
      // Responses of 60, 100 and 80 give a curve of -60 and a shift of 0.17 towards the stronger
      // neighbour. A curve that isn't negative has no peak, so the whole-pixel offset stays.
      const float shift = curve < 0 ? std::clamp(0.5f * (before - after) / curve, -0.5f, 0.5f) : 0.0f;
      found_.push_back(base + normal * (float(best_offset) + shift));
    }
    // At least half of the samples must have found an edge: 13 of 25 pass, 12 don't.
    if (int(found_.size()) * 2 < samples) return std::nullopt;
    cv::Vec4f line;
    // The Huber distance lessens the pull of points that landed on another edge. The result holds
    // the unit direction first, then a point on the line.
    cv::fitLine(found_, line, cv::DIST_HUBER, 0, 0.01, 0.01);
    directions[side] = {line[0], line[1]};
    points[side] = {line[2], line[3]};
  }
  std::array<cv::Point2f, 4> snapped;
  for (int corner = 0; corner < 4; ++corner) {
    // Corner i lies between side i - 1 and side i, so corner 0 joins sides 3 and 0.
    const int before = (corner + 3) % 4;
    const auto meet = meeting_point(points[before], directions[before], points[corner], directions[corner]);
    // Nearly parallel lines can meet far away, so a corner may move at most 16 pixels. The half
    // pixel is added back only after this test, as quad is still shifted.
    if (!meet || cv::norm(*meet - quad[corner]) > 2.0 * kReach) return std::nullopt;
    snapped[corner] = *meet + half;
  }
  return snapped;
}

void oriented_grey(const Picture& picture, int orientation, cv::Mat& grey, cv::Mat& scratch) {
  // Wraps the picture's bytes without copying, which assumes rows of width x 4 bytes with no
  // padding. The cast only satisfies the constructor; the pixels are just read.
  const cv::Mat bgra(picture.height, picture.width, CV_8UC4, const_cast<std::uint8_t*>(picture.bgra.data()));
  // Any other orientation value leaves the picture unturned and skips the scratch buffer.
  if (orientation != 6 && orientation != 8 && orientation != 3) {
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    return;
  }
  cv::cvtColor(bgra, scratch, cv::COLOR_BGRA2GRAY);
  const int code = orientation == 6 ? cv::ROTATE_90_CLOCKWISE
                   : orientation == 8 ? cv::ROTATE_90_COUNTERCLOCKWISE
                                      : cv::ROTATE_180;
  cv::rotate(scratch, grey, code);
}

void FlowPoseTracker::reset(const Observation& seed, const Picture* seed_picture, int orientation, bool fast) {
  fast_ = fast;
  // Both are cleared before the early returns, so a reset without a usable picture or pose makes
  // track return none instead of going on from the earlier seed.
  previous_.release();
  template_.release();
  if (seed_picture == nullptr || seed_picture->bgra.empty()) return;
  oriented_grey(*seed_picture, orientation, previous_, scratch_);
  const auto quad = to_pixels(seed, previous_.size());
  if (!finite_quad(quad)) return;
  // The template is set only here. Later pictures are compared with the seed itself, so small
  // errors don't build up in the reference.
  warp_to_template(previous_, quad, template_);
}

// The current pose must be the one that holds in previous_. Every failing return leaves previous_
// as it was, so the next attempt still starts from the last picture tracked successfully.
std::optional<Observation> FlowPoseTracker::track(const Picture& picture, int orientation, const Observation& current) {
  if (previous_.empty() || template_.empty() || picture.bgra.empty()) return std::nullopt;
  oriented_grey(picture, orientation, grey_, scratch_);
  // Flow needs two pictures of equal size, so a change of size or a quarter turn ends tracking
  // until the next reset.
  if (grey_.size() != previous_.size()) return std::nullopt;
  const cv::Size size = grey_.size();
  const auto quad = to_pixels(current, size);

  // Features inside the slightly shrunk quad, plus windows around the corners so that a plain
  // rectangle still has points to follow.
  mask_.create(size, CV_8U);
  mask_.setTo(0);
  cv::Point2f centre = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25f;
  cv::Point inner[4];
  for (int i = 0; i < 4; ++i) inner[i] = centre + (quad[i] - centre) * 0.95f;
  cv::fillConvexPoly(mask_, inner, 4, cv::Scalar(255));
  // The windows grow with the picture: a shorter side of 1080 gives a radius of 32, and small
  // pictures keep at least 6.
  const int radius = std::max(6, int(std::lround(0.03 * std::min(size.width, size.height))));
  for (const auto& corner : quad)
    cv::rectangle(mask_, cv::Rect(int(corner.x) - radius, int(corner.y) - radius, 2 * radius + 1, 2 * radius + 1),
                  cv::Scalar(255), cv::FILLED);
  // Only the part of the picture the mask can reach is searched.
  const cv::Rect reach = cv::boundingRect(mask_) & cv::Rect(0, 0, size.width, size.height);
  std::vector<cv::Point2f>& from = from_;
  from.clear();
  if (reach.width >= 8 && reach.height >= 8) {
    cv::goodFeaturesToTrack(previous_(reach), from, fast_ ? 60 : 200, 0.01, fast_ ? 6 : 4, mask_(reach), 5);
    // The search ran on a cut-out, so its points are moved back to whole-picture coordinates.
    for (auto& point : from) point += cv::Point2f(float(reach.x), float(reach.y));
  }
  for (const auto& corner : quad) {
    // The corners themselves are followed even where the feature search found nothing, provided
    // they lie inside the picture.
    if (corner.x >= 0 && corner.y >= 0 && corner.x < size.width && corner.y < size.height) from.push_back(corner);
  }
  if (from.size() < 4) return std::nullopt;

  const cv::Size window(21, 21);
  const int levels = fast_ ? 2 : 3;
  const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
  cv::calcOpticalFlowPyrLK(previous_, grey_, from, to_, found_, error_, window, levels, stop);
  // Follows the points back again. One that doesn't return to within a pixel of its start was
  // probably matched wrongly or hidden, and is dropped.
  cv::calcOpticalFlowPyrLK(grey_, previous_, to_, back_, returned_, error_, window, levels, stop);
  std::vector<cv::Point2f>& src = src_;
  std::vector<cv::Point2f>& dst = dst_;
  src.clear();
  dst.clear();
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (found_[i] && returned_[i] && cv::norm(back_[i] - from[i]) <= 1.0) {
      src.push_back(from[i]);
      dst.push_back(to_[i]);
    }
  }

  cv::Mat motion;
  // Four pairs would fit a homography exactly and prove nothing, so eight are required, both as
  // input and as inliers.
  if (src.size() >= 8) {
    std::vector<unsigned char>& inliers = inliers_;
    cv::Mat h = cv::findHomography(src, dst, cv::RANSAC, 2.0, inliers, 2000, 0.995);
    if (!h.empty() && std::count(inliers.begin(), inliers.end(), 1) >= 8) motion = h;
  }
  if (motion.empty() && src.size() >= 4) {
    std::vector<unsigned char>& inliers = inliers_;
    // With fewer good points, a simpler motion of rotation, even scale and shift is fitted, which
    // takes less evidence to pin down.
    cv::Mat a = cv::estimateAffinePartial2D(src, dst, inliers, cv::RANSAC, 2.0, 2000, 0.995);
    if (!a.empty() && std::count(inliers.begin(), inliers.end(), 1) >= 4) {
      motion = cv::Mat::eye(3, 3, CV_64F);
      // Fills the top two rows and leaves 0, 0, 1 below, so the 2 x 3 result can be used as a
      // homography.
      a.copyTo(motion.rowRange(0, 2));
    }
  }
  if (motion.empty()) return std::nullopt;
  auto moved = transform_quad(motion, quad);
  if (!finite_quad(moved) || !plausible_step(quad, moved)) return std::nullopt;

  if (!fast_) {
    // Aligns the seed's template with the picture seen through the new quad; where that gives no
    // pose, the sides are snapped to the picture's edges instead.
    bool aligned = false;
    const cv::Mat to_canonical = canonical_warp(moved);
    warp_to_template(grey_, moved, warped_);
    cv::Mat refine = cv::Mat::eye(3, 3, CV_32F);
    try {
      // Finds the warp from template to warped_ coordinates, starting from identity because the
      // flow has already brought them close. The call throws when it fails to converge, hence the
      // catch.
      cv::findTransformECC(template_, warped_, refine, cv::MOTION_HOMOGRAPHY,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 40, 1e-4), cv::noArray(), 5);
      const float lo = kTemplateMargin, hi = float(kTemplateSide) - kTemplateMargin;
      const std::array<cv::Point2f, 4> square = {{{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}};
      cv::Mat refine64;
      // Matrix products need equal element types: the alignment works in 32-bit floats, the
      // perspective matrix in doubles.
      refine.convertTo(refine64, CV_64F);
      // Read from right to left: the template square goes through the refinement into warped_,
      // then through the inverse warp into the picture.
      const auto refined = transform_quad(to_canonical.inv() * refine64, square);
      double shift = 0;
      for (int i = 0; i < 4; ++i) shift = std::max(shift, cv::norm(refined[i] - moved[i]));
      // The refinement may correct the flow but not replace it: with a longest diagonal of 300
      // pixels, no corner may move more than 30. The step is judged against the old pose, not the
      // flow's.
      if (finite_quad(refined) && shift <= 0.1 * quad_extent(moved) && plausible_step(quad, refined)) {
        moved = refined;
        aligned = true;
      }
    } catch (const cv::Exception&) {
      // No convergence.
    }
    if (!aligned) {
      if (const auto snapped = snapper_.snap(grey_, moved); snapped && plausible_step(quad, *snapped)) moved = *snapped;
    }
  }
  // Warped again because moved may have changed since the first warp, and the confidence must
  // describe the pose that is returned.
  warp_to_template(grey_, moved, warped_);
  const float confidence = correlation(template_, warped_);
  // The new picture becomes the start of the next call, and the old buffer is reused for the next
  // grey picture.
  std::swap(previous_, grey_);
  return from_pixels(moved, size, confidence);
}

std::vector<Observation> ContourRectangleDetector::detect(const Picture& picture, int orientation,
                                                          const DetectionSettings& settings) {
  if (picture.bgra.empty()) return {};
  oriented_grey(picture, orientation, grey_, scratch_);
  const cv::Size size = grey_.size();
  cv::GaussianBlur(grey_, blurred_, cv::Size(5, 5), 0);
  int histogram[256] = {};
  for (int y = 0; y < blurred_.rows; ++y) {
    const std::uint8_t* row = blurred_.ptr<std::uint8_t>(y);
    for (int x = 0; x < blurred_.cols; ++x) ++histogram[row[x]];
  }
  // Rounded up, so for 5 pixels the median is the grey level at which the running count reaches 3.
  const long half = (long(blurred_.total()) + 1) / 2;
  int median = 0;
  for (long seen = 0; median < 256; ++median) {
    seen += histogram[median];
    if (seen >= half) break;
  }
  // Edge thresholds follow the picture's brightness: a median of 100 gives 66 and 133. In a dark
  // picture with median 10 the lower bounds apply, giving 10 and 30.
  const double low = std::clamp(0.66 * median, 10.0, 200.0), high = std::clamp(1.33 * median, 30.0, 255.0);
  cv::Canny(blurred_, edges_, low, high);
  // Thickens the edges by a pixel each way. This closes small gaps in outlines and lets the
  // support test below hit an edge it misses by a pixel.
  cv::dilate(edges_, edges_, cv::Mat());

  // Outer boundaries of the edge strokes only: the hole inside a stroke would repeat its shape.
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(edges_, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
  const double shortest = std::min(size.width, size.height);
  std::vector<Observation> found;
  std::vector<cv::Point> shape;
  for (std::size_t index = 0; index < contours.size(); ++index) {
    if (hierarchy[index][3] >= 0) continue;
    const auto& contour = contours[index];
    const double perimeter = cv::arcLength(contour, true);
    // Corners may be smoothed away within 2 % of the outline's length, which is 8 pixels for a
    // perimeter of 400.
    cv::approxPolyDP(contour, shape, 0.02 * perimeter, true);
    if (shape.size() != 4 || !cv::isContourConvex(shape)) continue;
    // Corners in order around the centre, starting at the top-left one.
    std::array<cv::Point2f, 4> q;
    for (int i = 0; i < 4; ++i) q[i] = shape[i];
    const cv::Point2f centre = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
    // With y down, rising angles run clockwise on screen, the same order as the corners of a pose.
    // The rotation below then only has to choose the start.
    std::sort(q.begin(), q.end(), [&](const cv::Point2f& a, const cv::Point2f& b) {
      return std::atan2(a.y - centre.y, a.x - centre.x) < std::atan2(b.y - centre.y, b.x - centre.x);
    });
    const auto first = std::min_element(q.begin(), q.end(), [](const auto& a, const auto& b) { return a.x + a.y < b.x + b.y; });
    std::rotate(q.begin(), first, q.end());

    double sides[4];
    bool square_enough = true;
    for (int i = 0; i < 4; ++i) {
      const cv::Point2f along = q[(i + 1) % 4] - q[i], previous = q[i] - q[(i + 3) % 4];
      sides[i] = cv::norm(along);
      // The minus sign turns the change of direction into the inner angle: sides running straight
      // on give -1 and 180 degrees, a right angle gives 0 and 90.
      const double cosine = -(along.dot(previous)) / std::max(1e-9, sides[i] * cv::norm(previous));
      const double angle = std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / CV_PI;
      if (std::abs(angle - 90.0) > settings.quadrature_tolerance) square_enough = false;
    }
    if (!square_enough) continue;
    const double small = std::min({sides[0], sides[1], sides[2], sides[3]});
    const double large = std::max({sides[0], sides[1], sides[2], sides[3]});
    // The shortest side is measured against the picture's shorter side, so the minimum size is a
    // fraction: 0.2 means 216 pixels at 1080.
    if (large <= 0 || small / shortest < settings.minimum_size) continue;
    // Shorter over longer pair of opposite sides, so at most 1 whichever way the rectangle lies:
    // 400 x 300 and 300 x 400 both give 0.75.
    const double aspect = std::min(sides[0] + sides[2], sides[1] + sides[3]) / std::max(sides[0] + sides[2], sides[1] + sides[3]);
    if (aspect < settings.minimum_aspect_ratio || aspect > settings.maximum_aspect_ratio) continue;

    // Edge support: the share of points along the four sides that lie on an edge.
    int on_edge = 0, samples = 0;
    for (int i = 0; i < 4; ++i) {
      for (int s = 0; s < 32; ++s) {
        const cv::Point2f p = q[i] + (q[(i + 1) % 4] - q[i]) * ((s + 0.5f) / 32.0f);
        const int x = int(std::lround(p.x)), y = int(std::lround(p.y));
        ++samples;
        // A point outside the picture still counts as a sample, so a rectangle that is cut off
        // loses confidence. With 128 samples, 96 hits give 0.75.
        if (x >= 0 && y >= 0 && x < size.width && y < size.height && edges_.at<std::uint8_t>(y, x) != 0) ++on_edge;
      }
    }
    const float confidence = float(on_edge) / float(samples);
    if (confidence < settings.minimum_confidence) continue;
    found.push_back(from_pixels(q, size, confidence));
  }
  // Best first, so the duplicate test below keeps the stronger of two matching rectangles and the
  // limit drops the weakest.
  std::stable_sort(found.begin(), found.end(), [](const Observation& a, const Observation& b) { return a.confidence > b.confidence; });
  std::vector<Observation> kept;
  for (const Observation& candidate : found) {
    const Box b = box_of(candidate);
    const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const Observation& other) {
      const Box o = box_of(other);
      const double w = std::min(b.x + b.width, o.x + o.width) - std::max(b.x, o.x);
      const double h = std::min(b.y + b.height, o.y + o.height) - std::max(b.y, o.y);
      const double shared = w > 0 && h > 0 ? w * h : 0;
      const double joined = b.area() + o.area() - shared;
      // Shared area over joined area: two 100 x 100 boxes 4 pixels apart give 9600 / 10400 = 0.92
      // and count as one, while 10 pixels apart give 0.82 and both stay.
      return joined > 0 && shared / joined > 0.9;
    });
    if (duplicate) continue;
    kept.push_back(candidate);
    if (int(kept.size()) >= settings.maximum_observations) break;
  }
  return kept;
}

}  // namespace fw::native::mask_tracker
