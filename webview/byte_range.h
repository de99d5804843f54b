// Parser of the HTTP "Range" request header for byte ranges. Pure, any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace webview {

// One satisfiable range, both ends inclusive, in bytes; last < the resource's size.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool operator==(const ByteRange&) const = default;
};

struct RangeRequest {
  enum class Kind {
    Whole,          // no header, or one that does not parse: serve the whole resource (200)
    Ranges,         // at least one satisfiable range, in the order asked (206)
    Unsatisfiable,  // well formed, but no range overlaps the resource (416)
  };
  Kind kind = Kind::Whole;
  std::vector<ByteRange> ranges;
};

// Reads `header` ("bytes=0-99", "bytes=-500", "bytes=100-", "bytes=0-0, 10-19") against a
// resource of `size` bytes. Ends past the resource are clipped; ranges that start past it are
// dropped; "first > last", another unit, or any unreadable range makes the whole header ignored.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

}  // namespace webview
