// Where the capture-dialog follower moves a dialog: centred on its window, kept inside the capture
// rectangle; none for a dialog that already lies inside it or does not fit it.
#pragma once

#include <optional>
#include <utility>

namespace fw::native::external_action {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

bool rect_inside(const Rect& inner, const Rect& outer);
std::optional<std::pair<double, double>> dialog_origin(const Rect& window, const Rect& dialog, const Rect& capture);

}  // namespace fw::native::external_action
