// The decoded JSON arguments of one invocation, read in the command table's order before its work
// runs, and the readers of named records that owners register.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/record_reader.h"
#include "shell/command_table.h"
#include "shell/invocation.h"

namespace fw::shell {

// One argument as decoded. Texts std::string, bool, integers by width, float64 double, bytes Bytes,
// JSON value json::Value, list of text std::vector<std::string>, list of numbers std::vector<double>.
// A record is what its owner's reader made (std::any holding T, or std::vector<T> for a list); without a
// registered reader a record stays a json::Value and a list of records a std::vector<json::Value>.
using ArgValue =
    std::variant<std::monostate, std::string, bool, std::uint16_t, std::uint32_t, std::uint64_t, std::int32_t,
                 std::int64_t, double, Bytes, json::Value, std::vector<std::string>, std::vector<double>,
                 std::vector<json::Value>, std::any>;

template <class T, class Variant>
inline constexpr bool kIsAlternativeOf = false;
template <class T, class... Ts>
inline constexpr bool kIsAlternativeOf<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);
template <class T>
inline constexpr bool kIsAlternative = kIsAlternativeOf<T, ArgValue>;

// Thrown by the accessors when a handler asks for an undeclared key or the wrong type: a fault of the
// handler, which the router turns into the command's error answer.
struct ArgumentAccessError : std::logic_error {
  using std::logic_error::logic_error;
};

class Arguments {
 public:
  Arguments() = default;
  Arguments(std::string_view command, std::span<const ArgSpec> specs, std::vector<ArgValue> values)
      : command_(command), specs_(specs), values_(std::move(values)) {}

  // The value of `key` as T, or nullptr when an optional key was not given. T is the stored type
  // (see ArgValue) or, for records, the owner's record type.
  template <class T>
  const T* find(std::string_view key) const {
    const ArgValue& value = slot(key);
    if (std::holds_alternative<std::monostate>(value)) return nullptr;
    if constexpr (kIsAlternative<T>) {
      if (const T* direct = std::get_if<T>(&value)) return direct;
    }
    if (const std::any* record = std::get_if<std::any>(&value)) {
      if (const T* typed = std::any_cast<T>(record)) return typed;
    }
    throw ArgumentAccessError("argument " + std::string(key) + " of command " + std::string(command_) +
                              " has another type");
  }

  // The value of a required key (or of an optional one that was given).
  template <class T>
  const T& get(std::string_view key) const {
    if (const T* value = find<T>(key)) return *value;
    throw ArgumentAccessError("argument " + std::string(key) + " of command " + std::string(command_) +
                              " was not given");
  }

  // Optional keys: the value, or std::nullopt when not given.
  template <class T>
  std::optional<T> get_optional(std::string_view key) const {
    if (const T* value = find<T>(key)) return *value;
    return std::nullopt;
  }

  bool has(std::string_view key) const { return !std::holds_alternative<std::monostate>(slot(key)); }

 private:
  const ArgValue& slot(std::string_view key) const;

  std::string_view command_;
  std::span<const ArgSpec> specs_;
  std::vector<ArgValue> values_;  // one per spec, same order
};

// Readers of named records ("SelectionResult", "RecordingOptions", …) by type name. Owners register
// at start-up; reading may happen on any thread. A refusal text becomes the router's
// "invalid args `<key>` …" answer.
class RecordReaders {
 public:
  using ReadAny = std::function<std::expected<std::any, std::string>(const json::Value&)>;

  template <class T>
  void add(std::string_view record, json::ReadFn<T> read) {
    ReadAny one = [read](const json::Value& v) -> std::expected<std::any, std::string> {
      auto item = read(v);
      if (!item) return std::unexpected(std::move(item.error()));
      return std::any(std::move(*item));
    };
    ReadAny many =
        [list = json::list_of<T>(read)](const json::Value& v) -> std::expected<std::any, std::string> {
      auto items = list(v);
      if (!items) return std::unexpected(std::move(items.error()));
      return std::any(std::move(*items));
    };
    add_erased(record, std::move(one), std::move(many));
  }

  // The reader of one record and of a list of them; both empty when none is registered.
  std::pair<ReadAny, ReadAny> find(std::string_view record) const;

 private:
  void add_erased(std::string_view record, ReadAny one, ReadAny many);

  mutable std::shared_mutex mutex_;
  std::map<std::string, std::pair<ReadAny, ReadAny>, std::less<>> readers_;
};

// Reads every declared argument of `spec` from `body`, in table order; the first failing key decides
// the error text. Keys the command does not declare are ignored. Any thread.
std::expected<Arguments, std::string> read_arguments(const CommandSpec& spec, const Body& body,
                                                     const RecordReaders& records);

}  // namespace fw::shell
