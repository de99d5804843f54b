/*
 * Runs parse_range over a table of headers and resource sizes and compares both the kind and the
 * exact ranges. The rows cover clipping, suffix and open forms, lists, ranges that miss the
 * resource, and syntax that makes the header ignored.
 */
#include "webview/byte_range.h"

#include <gtest/gtest.h>

namespace webview {
namespace {

using Kind = RangeRequest::Kind;

TEST(ParseRange, Table) {
  struct Case {
    const char* header;
    std::uint64_t size;
    Kind kind;
    std::vector<ByteRange> ranges;
  };
  // Ranges are inclusive, so "bytes=-5" of 100 bytes is {95, 99}. Rows that are not Kind::Ranges
  // expect an empty list, which also shows that "bytes=0-9,x" discards its good first item. The
  // last row's end does not fit in 64 bits.
  const Case cases[] = {
      // single
      {"bytes=0-99", 1000, Kind::Ranges, {{0, 99}}},
      {"bytes=0-0", 1, Kind::Ranges, {{0, 0}}},
      {"bytes=500-5000", 1000, Kind::Ranges, {{500, 999}}},  // end clipped
      {" Bytes = 10 - 19 ", 1000, Kind::Ranges, {{10, 19}}},
      // suffix
      {"bytes=-100", 1000, Kind::Ranges, {{900, 999}}},
      {"bytes=-5000", 1000, Kind::Ranges, {{0, 999}}},
      // open
      {"bytes=100-", 1000, Kind::Ranges, {{100, 999}}},
      // several, in the order asked; an unsatisfiable range among them is dropped
      {"bytes=0-9, 20-29,-5", 100, Kind::Ranges, {{0, 9}, {20, 29}, {95, 99}}},
      {"bytes=0-9,5000-6000", 100, Kind::Ranges, {{0, 9}}},
      // unsatisfiable
      {"bytes=1000-", 1000, Kind::Unsatisfiable, {}},
      {"bytes=1000-2000", 1000, Kind::Unsatisfiable, {}},
      {"bytes=-0", 1000, Kind::Unsatisfiable, {}},
      {"bytes=0-", 0, Kind::Unsatisfiable, {}},
      {"bytes=-10", 0, Kind::Unsatisfiable, {}},
      // malformed: ignored, the whole resource
      {"", 1000, Kind::Whole, {}},
      {"bytes", 1000, Kind::Whole, {}},
      {"bytes=", 1000, Kind::Whole, {}},
      {"items=0-9", 1000, Kind::Whole, {}},
      {"bytes=9-0", 1000, Kind::Whole, {}},
      {"bytes=a-9", 1000, Kind::Whole, {}},
      {"bytes=0-9,x", 1000, Kind::Whole, {}},
      {"bytes=-", 1000, Kind::Whole, {}},
      {"bytes=+1-2", 1000, Kind::Whole, {}},
      {"bytes=0-99999999999999999999999", 1000, Kind::Whole, {}},
  };
  for (const auto& c : cases) {
    const auto got = parse_range(c.header, c.size);
    // EXPECT rather than ASSERT lets the remaining rows run, and the printed header identifies the
    // failing one.
    EXPECT_EQ(got.kind, c.kind) << c.header;
    EXPECT_EQ(got.ranges, c.ranges) << c.header;
  }
}

}  // namespace
}  // namespace webview
