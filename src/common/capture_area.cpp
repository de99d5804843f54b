/*
 * Turns a capture rectangle from JSON into four doubles and back, and into log text. The log text
 * sends each number through debug_float.
 */
#include "common/capture_area.h"

#include <cmath>

#include <fmt/format.h>

namespace fw {

json::Read<CaptureArea> CaptureArea::read_json(const json::Value& value) {
  using A = CaptureArea;
  // Built on the first call and reused; C++ makes this initialisation thread-safe.
  static const auto reader = json::RecordReader<A>("CaptureArea", json::UnknownKeys::Ignore)
                                 .required("x", &A::x)
                                 .required("y", &A::y)
                                 .required("width", &A::width)
                                 .required("height", &A::height);
  return reader.read(value);
}

json::OrderedValue capture_area_json(const CaptureArea& area) {
  json::OrderedValue out = json::OrderedValue::object();
  out["x"] = area.x;
  out["y"] = area.y;
  out["width"] = area.width;
  out["height"] = area.height;
  return out;
}

std::string debug_float(double value) {
  // NaN and the infinities leave here and on the next line, so format_float gets finite values
  // only.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return json::format_float(value);
}

std::string describe(const CaptureArea& area) {
  // Doubled braces are fmt's escape for one literal brace.
  return fmt::format("CaptureArea {{ x: {}, y: {}, width: {}, height: {} }}", debug_float(area.x), debug_float(area.y),
                     debug_float(area.width), debug_float(area.height));
}

}  // namespace fw
