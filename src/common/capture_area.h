// CaptureArea: a rectangle in points, in absolute desktop coordinates with the origin at the top
// left. No range test: negative positions and empty sizes pass through to the users of the area.
// Shared by capture, screenshots, recording and the external action driver.
#pragma once

#include <string>

#include "common/json.h"
#include "common/record_reader.h"

namespace fw {

struct CaptureArea {
  double x = 0, y = 0, width = 0, height = 0;

  // An object with the four required numbers (other keys ignored) or an array of exactly four;
  // refusals in the record reader's texts ("missing field `height`", …).
  static json::Read<CaptureArea> read_json(const json::Value& value);
  friend bool operator==(const CaptureArea&, const CaptureArea&) = default;
};

// {"x","y","width","height"} in that order.
json::OrderedValue capture_area_json(const CaptureArea& area);

// The diagnostic form of log lines: "CaptureArea { x: 0.0, y: 0.5, width: 1920.0, height: 1e-7 }".
std::string describe(const CaptureArea& area);

// A float as diagnostic texts show it: shortest round trip with ".0" for whole values, "NaN",
// "inf", "-inf".
std::string debug_float(double value);

}  // namespace fw
