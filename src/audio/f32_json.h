// Compact JSON arrays of 32-bit floats, each value in the shortest decimal form that reads back as
// the same float ("1.0", "0.6666667", "1e-7"), a value that is not finite as null. Any thread.
#pragma once

#include <span>
#include <string>

#include "common/json.h"

namespace fw::audio {

std::string format_f32(float value);
std::string f32_list_to_json(std::span<const float> values);
// The same list as a JSON value whose canonical writing is exactly f32_list_to_json's text.
json::Value f32_list_to_value(std::span<const float> values);

}  // namespace fw::audio
