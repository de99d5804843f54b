// Argument layer of the interface's command router: reads one declared key of an invocation's body
// with the typed reader and forms the router's argument errors.
//
//   fw::command::Args args("close_camera_preview", body);
//   auto index = args.required<std::uint32_t>("index");
//   if (!index) return std::unexpected(index.error());
//   auto cleanup = args.optional<bool>("cleanup");   // absent or null: std::nullopt
//   auto options = args.required<RecordingOptions>("options", read_recording_options);
//
// Types by C++ type: text std::string, bool, uint16 std::uint16_t, uint32 std::uint32_t,
// uint64 std::uint64_t, int32 std::int32_t, int64 std::int64_t, float64 double (integers are
// converted), bytes fw::command::Bytes (an array of integers 0..255), JSON value fw::json::Value,
// list of X std::vector<X>, a record with a static read_json, or any type given with its reader.
//
// Texts: "command <name> missing required key <key>"; "invalid args `<key>` for command `<name>`:
// <reader's text>"; "command <name> expected a value for key <key> but the IPC call used a bytes
// payload" (any key of a raw body). Args borrows the name and the body; keep them alive meanwhile.
// Any thread; no shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/record_reader.h"

namespace fw::command {

using Bytes = std::vector<std::uint8_t>;

// The body of one invocation: a JSON value (the arguments object) or a raw byte buffer.
using Body = std::variant<json::Value, Bytes>;

class Args {
 public:
  Args(std::string_view command, const Body& body);
  Args(std::string_view command, const json::Value& arguments);
  Args(std::string_view, Body&&) = delete;  // the body must outlive Args
  Args(std::string_view, json::Value&&) = delete;
  // A raw byte body: every key read from it fails.
  static Args raw(std::string_view command);

  template <class T>
  std::expected<T, std::string> required(std::string_view key,
                                         std::type_identity_t<json::ReadFn<T>> read = json::reader_for<T>()) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value == nullptr) return std::unexpected(missing(key));
    return decode(key, **value, read);
  }

  // Absent or null: std::nullopt.
  template <class T>
  std::expected<std::optional<T>, std::string> optional(
      std::string_view key, std::type_identity_t<json::ReadFn<T>> read = json::reader_for<T>()) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value == nullptr || (*value)->is_null()) return std::optional<T>();
    auto decoded = decode(key, **value, read);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return std::optional<T>(std::move(*decoded));
  }

 private:
  Args(std::string_view command, const json::Value* arguments) : command_(command), arguments_(arguments) {}

  // The key's value, nullptr when absent; the bytes-payload error for a raw body.
  std::expected<const json::Value*, std::string> lookup(std::string_view key) const;
  std::string missing(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view reason) const;

  template <class T>
  std::expected<T, std::string> decode(std::string_view key, const json::Value& value,
                                       const json::ReadFn<T>& read) const {
    auto decoded = read(value);
    if (!decoded) return std::unexpected(invalid(key, decoded.error()));
    return decoded;
  }

  std::string_view command_;
  const json::Value* arguments_;  // nullptr: raw byte body
};

}  // namespace fw::command
