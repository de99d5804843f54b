/*
 * Turns loosely shaped JSON and file-system entries into optional values, so that callers handle a
 * missing key, a wrong type or an unreadable file in one way. The typed look-ups go through one
 * member search that also accepts a value that is no object. The status queries share one stat
 * helper, and the JSON reader builds on the UTF-8 reader.
 */
#include "library/bundle_values.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "common/utf8.h"
#include "common/file_read.h"

namespace fw::library {

// The pointer refers into `object`, so it must not outlive it or be kept across changes to it.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Integers beyond 2^53 may be rounded by the conversion to double.
std::optional<double> number_at(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<std::int64_t> as_integer(const json::Value& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // The bound is checked before the cast: 9223372036854775808, one above the signed maximum,
    // gives none instead of turning negative.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> integer_at(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value ? as_integer(*value) : std::nullopt;
}

std::optional<std::string> text_at(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> bool_at(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// A missing key and a stored null give the same answer here.
json::Value copy_at(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  return value ? *value : json::Value(nullptr);
}

// JSON has no notation for infinity or NaN.
json::Value float_value(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

namespace {

// A name from a document may hold a NUL, which the system would read as the end of the path.
bool status_of(const std::filesystem::path& path, struct stat& st) {
  const std::string& text = path.native();
  return text.find('\0') == std::string::npos && ::stat(text.c_str(), &st) == 0;
}

}  // namespace

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return status_of(path, st);
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  // The mode is read only after the query succeeded; on failure `st` says nothing about the path.
  return status_of(path, st) && S_ISDIR(st.st_mode);
}

bool is_plain_file(const std::filesystem::path& path) {
  struct stat st {};
  return status_of(path, st) && S_ISREG(st.st_mode);
}

std::string path_text(const std::filesystem::path& path) { return path.string(); }

// "a.tar.gz" gives "gz", ".png" gives none, and "a." gives an empty extension, which is not none.
// The view points into the caller's `name`.
std::optional<std::string_view> name_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto bytes = read_whole_file(path, max_bytes);
  if (!bytes) return bytes;
  if (!utf8::is_valid(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return bytes;
}

// The causes are dropped, so a caller cannot tell a missing file from an oversized or malformed
// one.
std::optional<json::Value> read_json_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto text = read_utf8_file(path, max_bytes);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace fw::library
