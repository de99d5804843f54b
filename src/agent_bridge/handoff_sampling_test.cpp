// The hand-off's pointer samples from window-input readings: mapping onto the requested size, the
// press and release events, and the release sent when the pointer leaves with a button down.
#include "agent_bridge/handoff_sampling.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fw::agent_bridge {
namespace {

TEST(HandoffSampling, SamplesFollowTheUsersPointerOnTheWindow) {
  external_action::HandoffRequest request;
  request.original = CaptureArea{100, 100, 400, 300};
  // The window now shows at twice its requested size; the pointer maps back onto 400 x 300.
  const auto at = [](double px, double py, double buttons, double frontmost = 1) {
    return std::array<double, 8>{500, 200, 800, 600, px, py, buttons, frontmost};
  };
  struct Step {
    std::array<double, 8> input;
    std::vector<recording::CursorPosition> samples;
  };
  const std::vector<Step> steps = {
      {at(900, 500, 0), {{200, 150, 1, "position", std::nullopt}}},
      {at(900, 500, 1), {{200, 150, 2, "mouseDown", std::nullopt}}},
      {at(1100, 740, 1), {{300, 270, 3, "position", std::nullopt}}},
      // Off the window with the button down: released at the last point.
      {at(1400, 740, 1), {{300, 270, 4, "mouseUp", std::nullopt}}},
      {at(1400, 800, 1), {}},
      {at(900, 500, 1, 0), {}},  // another application in front
      {at(NAN, 500, 0), {}},
      {at(900, 500, 0), {{200, 150, 8, "position", std::nullopt}}},
      {at(900, 500, 2), {{200, 150, 9, "mouseDown", std::nullopt}}},
      {at(900, 500, 0), {{200, 150, 10, "mouseUp", std::nullopt}}},
  };
  std::uint64_t now = 1;
  for (const Step& step : steps) {
    EXPECT_EQ(handoff_samples(request, step.input, now), step.samples) << "tick " << now;
    ++now;
  }
  EXPECT_EQ(request.revealed_frame, (CaptureArea{500, 200, 800, 600}));
  EXPECT_EQ(request.last_buttons, 0u);
}

}  // namespace
}  // namespace fw::agent_bridge
