// The shortest 32-bit float texts, and that the command value writes back as the same text.
#include "audio/f32_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fw::audio {
namespace {

TEST(F32Json, ShortestFormsAndNulls) {
  const float values[] = {1.0f, 0.0f, -0.0f, 0.5f, 2.0f / 3.0f, 0.1f, 1e-7f, 3e20f, 123456.0f, 16777216.0f,
                          std::numeric_limits<float>::infinity(), std::nanf("")};
  const std::string expected = "[1.0,0.0,-0.0,0.5,0.6666667,0.1,1e-7,3e20,123456.0,16777216.0,null,null]";
  EXPECT_EQ(f32_list_to_json(values), expected);
  EXPECT_EQ(json::write(f32_list_to_value(values)), expected);
  EXPECT_EQ(f32_list_to_json({}), "[]");
}

}  // namespace
}  // namespace fw::audio
