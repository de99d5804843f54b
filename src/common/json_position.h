// Where a streaming JSON read stopped: a character iterator that publishes the parser's progress, so
// that a refusal raised inside a SAX event can name its line and column.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace fw::json {

class TrackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedIterator() = default;
  TrackedIterator(const char* p, const char** seen) : p_(p), seen_(seen) {}
  reference operator*() const { return *p_; }
  TrackedIterator& operator++() {
    ++p_;
    *seen_ = p_;
    return *this;
  }
  TrackedIterator operator++(int) {
    TrackedIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const TrackedIterator& a, const TrackedIterator& b) { return a.p_ == b.p_; }

 private:
  const char* p_ = nullptr;
  const char** seen_ = nullptr;
};

// "<message>: line <l>, column <c>" for the position `at` within `text` (lines from 1, columns from 0
// before the first character of a line).
std::string with_position(std::string_view message, std::string_view text, const char* at);

// "[json.exception.parse_error.101] parse error at line 1, column 5: <what>" -> "<what>: line 1, column 5"
std::string describe_syntax_error(std::string_view what);

}  // namespace fw::json
