// Percent-encoding of query values, and its round trip through the lenient decoder.
#include "common/percent_coding.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

// Each row is compared with its exact encoding and then decoded back to the input. The row with
// \xC3\xA4 shows that a two-byte UTF-8 letter becomes two escapes, and "100%" that a literal
// percent sign is escaped too, without which the round trip would be ambiguous.
TEST(PercentCoding, EncodesEverythingOutsideTheUnreservedSet) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const auto& c : {Case{"FaceTime HD Camera (Built-in)", "FaceTime%20HD%20Camera%20%28Built-in%29"},
                        Case{"a&active=1#x", "a%26active%3D1%23x"}, Case{"/dev/video0", "%2Fdev%2Fvideo0"},
                        Case{"100%", "100%25"}, Case{"Kamera \xC3\xA4", "Kamera%20%C3%A4"},
                        Case{"A-z_0.9~", "A-z_0.9~"}, Case{"", ""}, Case{"+?", "%2B%3F"}}) {
    EXPECT_EQ(percent_encode_component(c.in), c.out) << c.in;
    EXPECT_EQ(percent_decode_lenient(percent_encode_component(c.in)), c.in) << c.in;
  }
}

}  // namespace
}  // namespace fw
