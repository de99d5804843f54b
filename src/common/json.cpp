// JSON reading: nlohmann's SAX parser feeding our own tree builder, so number kinds follow our rules
// ("-0" becomes the float -0.0) and nesting is bounded before the tree is built.
#include "common/json.h"

#include "common/json_position.h"

#include <cstddef>
#include <vector>

#include <fmt/format.h>

namespace fw::json {
namespace {

// Deeper documents are refused: the writer and every reader walk values recursively.
constexpr std::size_t kMaxDepth = 512;

// Builds one value of BasicJson from SAX events. Keys repeat -> the last value wins.
template <class BasicJson>
class TreeBuilder {
 public:
  using number_integer_t = typename BasicJson::number_integer_t;
  using number_unsigned_t = typename BasicJson::number_unsigned_t;
  using number_float_t = typename BasicJson::number_float_t;
  using string_t = typename BasicJson::string_t;
  using binary_t = typename BasicJson::binary_t;

  bool null() { return put(BasicJson(nullptr)); }
  bool boolean(bool value) { return put(BasicJson(value)); }
  bool number_integer(number_integer_t value) {
    // Only "-0" reaches here as a zero: "0" is reported as unsigned.
    if (value == 0) return put(BasicJson(-0.0));
    return put(BasicJson(value));
  }
  bool number_unsigned(number_unsigned_t value) { return put(BasicJson(value)); }
  bool number_float(number_float_t value, const string_t&) { return put(BasicJson(value)); }
  bool string(string_t& value) { return put(BasicJson(std::move(value))); }
  bool binary(binary_t& value) { return put(BasicJson::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(BasicJson::object()); }
  bool key(string_t& key) {
    key_ = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(BasicJson::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = describe(error.what());
    return false;
  }

  std::expected<BasicJson, std::string> result() {
    if (!error_.empty()) return std::unexpected(error_);
    return std::move(root_);
  }

 private:
  // Places a finished value in the innermost open container, or as the root.
  BasicJson* place(BasicJson value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    BasicJson& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    BasicJson& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(BasicJson value) {
    place(std::move(value));
    return true;
  }
  bool open(BasicJson container) {
    if (stack_.size() >= kMaxDepth) {
      error_ = fmt::format("recursion limit exceeded: nesting deeper than {} levels", kMaxDepth);
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  // nlohmann says "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error
  // while parsing value - invalid literal; last read: 'tru'"; we say "<what>: line 1, column 5".
  static std::string describe(std::string_view what) { return describe_syntax_error(what); }

  BasicJson root_;
  std::vector<BasicJson*> stack_;  // open containers, innermost last; they live inside root_
  string_t key_;
  std::string error_;
};

template <class BasicJson>
std::expected<BasicJson, std::string> parse_as(std::string_view text) {
  TreeBuilder<BasicJson> builder;
  try {
    BasicJson::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& error) {  // allocation failure
    return std::unexpected(fmt::format("reading JSON failed: {}", error.what()));
  }
  return builder.result();
}

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) { return parse_as<Value>(text); }

std::expected<OrderedValue, std::string> parse_ordered(std::string_view text) {
  return parse_as<OrderedValue>(text);
}

}  // namespace fw::json
