#include "audio/f32_json.h"

#include <cmath>
#include <cstdlib>

namespace fw::audio {

std::string format_f32(float value) { return json::format_float(value); }

std::string f32_list_to_json(std::span<const float> values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += format_f32(values[i]);
  }
  out.push_back(']');
  return out;
}

json::Value f32_list_to_value(std::span<const float> values) {
  // Each shortest float text read as a double is written back by the canonical writer as that text.
  json::Value list = json::Value::array();
  for (float v : values) {
    if (!std::isfinite(v)) {
      list.push_back(nullptr);
    } else {
      list.push_back(std::strtod(format_f32(v).c_str(), nullptr));
    }
  }
  return list;
}

}  // namespace fw::audio
