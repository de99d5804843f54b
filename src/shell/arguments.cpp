/*
 * Decodes the arguments of a command into typed values, as its table entry declares them.
 * read_arguments walks the specs, take_one picks the C++ type for each kind, and take does the
 * reading and stores the result. Records go through readers registered by name, or stay plain JSON
 * when there is none. Values are kept at the same index as their spec, which is what slot() relies
 * on when a handler later asks for a key.
 */
#include "shell/arguments.h"

#include <mutex>

#include "common/command_args.h"

namespace fw::shell {
namespace {

using fw::command::Args;

// Reads one key as T and stores it as that alternative of the variant.
template <class T>
std::expected<void, std::string> take(const Args& args, const ArgSpec& spec, const json::ReadFn<T>& read,
                                      ArgValue& out) {
  if (spec.optional) {
    auto value = args.optional<T>(spec.key, read);
    if (!value) return std::unexpected(std::move(value.error()));
    // An optional key that was not given leaves `out` as monostate, which Arguments::find reports
    // as nullptr.
    if (*value) out.emplace<T>(std::move(**value));
  } else {
    auto value = args.required<T>(spec.key, read);
    if (!value) return std::unexpected(std::move(value.error()));
    out.emplace<T>(std::move(*value));
  }
  return {};
}

template <class T>
std::expected<void, std::string> take_typed(const Args& args, const ArgSpec& spec, ArgValue& out) {
  return take<T>(args, spec, json::reader_for<T>(), out);
}

std::expected<void, std::string> take_record(const Args& args, const ArgSpec& spec,
                                             const RecordReaders& records, ArgValue& out) {
  auto [one, many] = records.find(spec.record);
  // Registration supplies a reader for one record and one for a list; the spec decides which
  // applies.
  const auto& read = spec.list ? many : one;
  // The reader's result is stored as std::any, so handlers must ask for exactly the type the owner
  // registered, or a vector of it for a list.
  if (read) return take<std::any>(args, spec, read, out);
  if (spec.list) return take_typed<std::vector<json::Value>>(args, spec, out);
  return take_typed<json::Value>(args, spec, out);
}

std::expected<void, std::string> take_one(const Args& args, const ArgSpec& spec, const RecordReaders& records,
                                          ArgValue& out) {
  // Comes before the list check because take_record deals with lists of records itself.
  if (spec.kind == ArgKind::Record) return take_record(args, spec, records, out);
  if (spec.list) {
    // The table allows lists of texts and of numbers besides records.
    if (spec.kind == ArgKind::Text) return take_typed<std::vector<std::string>>(args, spec, out);
    // A list of any other kind is read as doubles, whatever integer width the spec names.
    return take_typed<std::vector<double>>(args, spec, out);
  }
  switch (spec.kind) {
    case ArgKind::Text:
      return take_typed<std::string>(args, spec, out);
    case ArgKind::Bool:
      return take_typed<bool>(args, spec, out);
    case ArgKind::U16:
      return take_typed<std::uint16_t>(args, spec, out);
    case ArgKind::U32:
      return take_typed<std::uint32_t>(args, spec, out);
    case ArgKind::U64:
      return take_typed<std::uint64_t>(args, spec, out);
    case ArgKind::I32:
      return take_typed<std::int32_t>(args, spec, out);
    case ArgKind::I64:
      return take_typed<std::int64_t>(args, spec, out);
    case ArgKind::F64:
      return take_typed<double>(args, spec, out);
    case ArgKind::Bytes:
      return take_typed<Bytes>(args, spec, out);
    case ArgKind::Json:
      return take_typed<json::Value>(args, spec, out);
    // Records have already returned above, so this case is not reached.
    case ArgKind::Record:
      break;
  }
  return take_typed<json::Value>(args, spec, out);
}

}  // namespace

// Searches by key and returns the value at the same index. A default-made Arguments has no specs,
// so every key throws.
const ArgValue& Arguments::slot(std::string_view key) const {
  for (std::size_t i = 0; i < specs_.size() && i < values_.size(); ++i) {
    if (specs_[i].key == key) return values_[i];
  }
  throw ArgumentAccessError("command " + std::string(command_) + " declares no key " + std::string(key));
}

std::pair<RecordReaders::ReadAny, RecordReaders::ReadAny> RecordReaders::find(std::string_view record) const {
  // The shared lock lets several threads look up readers at once. The pair is returned as a copy,
  // so the reader itself runs after the lock is released.
  std::shared_lock lock(mutex_);
  auto found = readers_.find(record);
  if (found == readers_.end()) return {};
  return found->second;
}

void RecordReaders::add_erased(std::string_view record, ReadAny one, ReadAny many) {
  std::unique_lock lock(mutex_);
  // Registering a name again replaces both of its readers.
  readers_.insert_or_assign(std::string(record), std::pair{std::move(one), std::move(many)});
}

std::expected<Arguments, std::string> read_arguments(const CommandSpec& spec, const Body& body,
                                                     const RecordReaders& records) {
  const auto specs = spec.args();
  // Each value starts as monostate, meaning not given.
  std::vector<ArgValue> values(specs.size());
  // A command that declares no arguments never has its body looked at here, so the body can't make
  // it fail.
  if (!specs.empty()) {
    const Args args(spec.name, body);
    for (std::size_t i = 0; i < specs.size(); ++i) {
      if (auto taken = take_one(args, specs[i], records, values[i]); !taken) {
        return std::unexpected(std::move(taken.error()));
      }
    }
  }
  // Arguments keeps views of the command name and the specs, not copies, so the data behind both
  // must outlive it.
  return Arguments(spec.name, specs, std::move(values));
}

}  // namespace fw::shell
