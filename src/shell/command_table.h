// The table of the interface's application commands: every name a page may invoke, whether it runs
// inside the call (main thread) or as a task, which subsystem owns it, and its JSON arguments in the
// order they are read. The table is constant data, checked when it is compiled; any thread may read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace fw::shell {

enum class Mode : std::uint8_t {
  Sync,   // runs inside the call on the main thread; answers before dispatch returns
  Async,  // runs as a task on the task pool; answers when its work is done
};

// The body a command takes: a JSON object of keyed arguments, or a raw byte frame (8-byte big-endian
// i64 timestamp in ms, then the payload) passed to its owner untouched.
enum class BodyKind : std::uint8_t { Keys, Raw };

enum class ArgKind : std::uint8_t { Text, Bool, U16, U32, U64, I32, I64, F64, Bytes, Json, Record };

struct ArgSpec {
  std::string_view key;  // camelCase, matched exactly
  ArgKind kind = ArgKind::Json;
  bool optional = false;    // absent or null: not given
  bool list = false;        // a JSON array of `kind`
  std::string_view record;  // the record's type name when kind is Record ("SelectionResult")
};

inline constexpr std::size_t kMaxArgs = 12;

struct CommandSpec {
  std::string_view name;
  Mode mode;
  int owner;  // the owning subsystem's number (1 shell, 3 capture, …, 15 diagnostics)
  BodyKind body;
  std::array<ArgSpec, kMaxArgs> arg_slots{};
  std::size_t arg_count = 0;

  constexpr CommandSpec(std::string_view name, Mode mode, int owner, BodyKind body,
                        std::initializer_list<ArgSpec> args)
      : name(name), mode(mode), owner(owner), body(body) {
    for (const ArgSpec& arg : args) {
      if (arg_count < kMaxArgs) arg_slots[arg_count] = arg;
      ++arg_count;  // one too many fails the table check
    }
  }

  constexpr std::span<const ArgSpec> args() const {
    return {arg_slots.data(), arg_count < kMaxArgs ? arg_count : kMaxArgs};
  }
};

inline constexpr std::size_t kCommandCount = 186;
inline constexpr std::size_t kMinNameLength = 8;
inline constexpr std::size_t kMaxNameLength = 37;

// All commands, grouped by owner in the interface's own order.
std::span<const CommandSpec> command_table();

// The command named exactly `name` (byte for byte, case-sensitive), or nullptr. Allocates nothing;
// a name outside 8..37 bytes is refused before any comparison.
const CommandSpec* find_command(std::string_view name);

// Position of `spec` in command_table().
std::size_t command_index(const CommandSpec& spec);

// The 186 names in table order (static storage).
std::span<const std::string_view> command_names();

}  // namespace fw::shell
