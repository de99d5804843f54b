/*
 * Turns one crash recovery record into JSON text and back, and keeps the pending one in a single
 * file that is read back and cleared by label. Reading runs a SAX handler over the bytes: an event
 * is tried first against an unknown value being skipped, then a payload being captured, then the
 * stack of open records, and the handlers must agree on that order. Finished values go through
 * `store` into one result record. The first failure stops the parse and carries the position
 * reached in the text.
 */
#include "diagnostics/crash_records.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "common/json_position.h"
#include "common/record_reader.h"
#include "common/utf8.h"
#include "diagnostics/crash_report.h"
#include "diagnostics/native_log.h"

namespace fw::diagnostics {
namespace {

namespace fs = std::filesystem;
using json::Value;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// The two record kinds and their fields in table order.
enum class Kind { Recovery, Report };
constexpr std::string_view kRecoveryKeys[] = {"reportLabel", "report"};
// A key's position here is its field number everywhere else: in the array form, `Frame::seen`,
// `kReportOptional`, `kReportPayload`, `expected_of` and the switch in `store`. Inserting or
// moving a key means changing all of them together.
constexpr std::string_view kReportKeys[] = {"targetWindowLabel", "reason",        "lagMs",       "reportText",
                                            "reportPath",        "editorPayload", "editorTitle", "createdAtMs"};
constexpr std::size_t kRecoveryReport = 1;
constexpr std::size_t kReportPayload = 5;
// Lines up with `kReportKeys`: `lagMs`, `reportPath`, `editorPayload` and `editorTitle` may be
// left out of an object. The array form ignores this table and needs all eight elements.
constexpr bool kReportOptional[] = {false, false, true, false, true, true, true, false};

std::span<const std::string_view> keys_of(Kind kind) {
  if (kind == Kind::Recovery) return kRecoveryKeys;
  return kReportKeys;
}
const char* name_of(Kind kind) { return kind == Kind::Recovery ? "PersistedCrashRecovery" : "PendingCrashReport"; }

// What a field expects when it meets the wrong kind of value.
const char* expected_of(Kind kind, std::size_t field) {
  if (kind == Kind::Recovery) return field == kRecoveryReport ? "struct PendingCrashReport" : "a string";
  return field == 2 || field == 7 ? "i64" : "a string";
}

// SAX reader of one PersistedCrashRecovery; builds no document tree but the editor payload's.
class RecoveryReader {
 public:
  // `seen` is the address of the caller's read pointer, which moves on during the parse, so
  // `*seen_` is current whenever an error is built. The text and that pointer must outlive the
  // reader.
  RecoveryReader(std::string_view text, const char** seen) : text_(text), seen_(seen) {}

  bool null() { return scalar(Value(nullptr)); }
  bool boolean(bool b) { return scalar(Value(b)); }
  bool number_integer(std::int64_t n) { return scalar(Value(n)); }
  // The parser sends non-negative integers here and negative ones to `number_integer`, so a
  // `lagMs` of 7 and one of -20 take different handlers; the range check is left to `read_i64`.
  bool number_unsigned(std::uint64_t n) { return scalar(Value(n)); }
  bool number_float(double d, const std::string&) { return scalar(Value(d)); }
  bool string(std::string& s) { return scalar(Value(std::move(s))); }
  bool binary(Value::binary_t&) { return fail("invalid type: byte array"); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    if (skip_ > 0) return true;
    if (!capture_.empty()) {
      capture_key_ = std::move(key);
      return true;
    }
    Frame& frame = frames_.back();
    const auto keys = keys_of(frame.kind);
    frame.field = keys.size();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) frame.field = i;
    }
    // Refused at the key, before its value is read, so the column reported is that of the second
    // key's closing quote. Repeats of unknown keys pass.
    if (frame.field < keys.size() && frame.seen[frame.field]) return fail(fmt::format("duplicate field `{}`", key));
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    if (error_.empty()) error_ = json::describe_syntax_error(error.what());
    return false;
  }

  // Call once, after the parse, since the record is moved out. The error is looked at first
  // because text after a complete record fails only when `recovery_` is already filled.
  std::expected<PersistedCrashRecovery, std::string> result() {
    if (!error_.empty()) return std::unexpected(error_);
    return std::move(recovery_);
  }

 private:
  struct Frame {
    Kind kind;
    bool object;
    std::size_t field = 0;  // object: the field of the current key (keys.size(): unknown); array: position
    // Eight is the length of `kReportKeys`, the longer table; a ninth field needs a wider array.
    std::array<bool, 8> seen{};
  };

  // Answers false so that a handler can return it directly, which makes the parser stop. The
  // position is taken now, so call it while the event is being handled.
  bool fail(std::string message) {
    error_ = json::with_position(message, text_, *seen_);
    return false;
  }

  // The field a value at this point belongs to; keys.size() for an unknown key; nothing past an array's end.
  std::optional<std::size_t> target() {
    // Moves an array on by one place, so it has to be called exactly once per value. In `["l"]`
    // the string gets 0 and leaves `field` at 1; a third element would find 2, the number of keys,
    // and get nothing.
    Frame& frame = frames_.back();
    if (frame.object) return frame.field;
    if (frame.field >= keys_of(frame.kind).size()) return std::nullopt;
    return frame.field++;
  }

  bool scalar(Value v) {
    if (skip_ > 0) return true;
    if (!capture_.empty()) return add_captured(std::move(v));
    if (frames_.empty()) return fail(json::invalid_type(v, "struct PersistedCrashRecovery"));
    auto field = target();
    if (!field) return fail("trailing characters");
    if (*field == keys_of(frames_.back().kind).size()) return true;
    return store(*field, std::move(v));
  }

  bool open(bool object) {
    if (skip_ > 0) {
      // Only the depth matters inside an unknown value: for `"more": {"x": [1, 2]}` the count goes
      // 1, 2, 1, 0 and normal reading resumes.
      ++skip_;
      return true;
    }
    if (!capture_.empty()) {
      Value container = object ? Value::object() : Value::array();
      // The container takes along the key it will be stored under, because keys read inside it
      // overwrite `capture_key_`.
      capture_.push_back({std::move(container), std::move(capture_key_)});
      return true;
    }
    if (frames_.empty()) {
      frames_.push_back({Kind::Recovery, object});
      return true;
    }
    const Kind kind = frames_.back().kind;
    auto field = target();
    if (!field) return fail("trailing characters");
    if (*field == keys_of(kind).size()) {
      skip_ = 1;
      return true;
    }
    if (kind == Kind::Recovery && *field == kRecoveryReport) {
      // A nested report does not pass through `store`, so it is marked here, before the push puts
      // its own frame on top. Its form is independent of the outer one: an object may hold an
      // array report.
      frames_.back().seen[*field] = true;
      frames_.push_back({Kind::Report, object});
      return true;
    }
    if (kind == Kind::Report && *field == kReportPayload) {
      capture_.push_back({object ? Value::object() : Value::array(), {}});
      return true;
    }
    return fail(fmt::format("invalid type: {}, expected {}", object ? "map" : "sequence", expected_of(kind, *field)));
  }

  bool close() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    if (!capture_.empty()) {
      Captured done = std::move(capture_.back());
      capture_.pop_back();
      if (capture_.empty()) return store(kReportPayload, std::move(done.value));
      // Brings back the key saved at the opening: in `{"b": [1, {"c": null}]}` the key `c` has
      // replaced `b`, and closing the array restores it.
      capture_key_ = std::move(done.key);
      return add_captured(std::move(done.value));
    }
    Frame frame = frames_.back();
    frames_.pop_back();
    const auto keys = keys_of(frame.kind);
    if (frame.object) {
      // Goes in table order, so with several fields missing the first of the table is named; an
      // empty report names `targetWindowLabel`.
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const bool optional = frame.kind == Kind::Report && kReportOptional[i];
        if (!frame.seen[i] && !optional) return fail(fmt::format("missing field `{}`", keys[i]));
      }
    } else if (frame.field < keys.size()) {
      // Here `field` is the number of elements read, so seven of eight give `invalid length 7`.
      // Too many were refused earlier, when `target` had no field left.
      return fail(fmt::format("invalid length {}, expected struct {} with {} elements", frame.field,
                              name_of(frame.kind), keys.size()));
    }
    return true;
  }

  bool add_captured(Value v) {
    Value& into = capture_.back().value;
    if (into.is_object()) {
      // A key repeated inside the payload replaces the earlier value, unlike a repeated record
      // field, which is an error.
      into[capture_key_] = std::move(v);
    } else {
      into.push_back(std::move(v));
    }
    return true;
  }

  template <class T>
  bool assign(T& out, json::Read<T> read) {
    if (!read) return fail(std::move(read.error()));
    out = std::move(*read);
    return true;
  }

  bool store(std::size_t field, Value v) {
    Frame& frame = frames_.back();
    frame.seen[field] = true;
    if (frame.kind == Kind::Recovery) {
      // Only a scalar gets here, null included, since `open` pushes a frame for an object or
      // array.
      if (field == kRecoveryReport) return fail(json::invalid_type(v, "struct PendingCrashReport"));
      return assign(recovery_.report_label, json::read_string(v));
    }
    PendingCrashReport& r = recovery_.report;
    switch (field) {
      case 0: return assign(r.target_window_label, json::read_string(v));
      case 1: return assign(r.reason, json::read_string(v));
      case 2: return assign(r.lag_ms, json::optional_of<std::int64_t>(json::read_i64)(v));
      case 3: return assign(r.report_text, json::read_string(v));
      case 4: return assign(r.report_path, json::optional_of<std::string>(json::read_string)(v));
      case 5: r.editor_payload = std::move(v); return true;
      case 6: return assign(r.editor_title, json::optional_of<std::string>(json::read_string)(v));
      default: return assign(r.created_at_ms, json::read_i64(v));
    }
  }

  struct Captured {
    Value value;
    std::string key;  // its key in the enclosing object
  };

  std::string_view text_;
  const char** seen_;
  std::vector<Frame> frames_;
  std::vector<Captured> capture_;  // the editor payload being built
  std::string capture_key_;
  int skip_ = 0;
  PersistedCrashRecovery recovery_;
  std::string error_;
};

json::OrderedValue optional_json(const auto& value) {
  if (!value) return nullptr;
  return *value;
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

json::OrderedValue pending_crash_report_json(const PendingCrashReport& r) {
  json::OrderedValue out = json::OrderedValue::object();
  out["targetWindowLabel"] = r.target_window_label;
  out["reason"] = r.reason;
  out["lagMs"] = optional_json(r.lag_ms);
  out["reportText"] = r.report_text;
  out["reportPath"] = optional_json(r.report_path);
  // The payload's objects keep the dynamic value's byte order of keys.
  out["editorPayload"] = r.editor_payload.is_null() ? json::OrderedValue(nullptr)
                                                    : json::parse_ordered(json::write(r.editor_payload)).value();
  out["editorTitle"] = optional_json(r.editor_title);
  out["createdAtMs"] = r.created_at_ms;
  return out;
}

std::string write_persisted_crash_recovery(const PersistedCrashRecovery& recovery) {
  json::OrderedValue out = json::OrderedValue::object();
  out["reportLabel"] = recovery.report_label;
  out["report"] = pending_crash_report_json(recovery.report);
  return json::write(out, json::Style::Pretty);
}

std::expected<PersistedCrashRecovery, std::string> read_persisted_crash_recovery(std::string_view bytes) {
  const char* seen = bytes.data();
  RecoveryReader reader(bytes, &seen);
  try {
    // The parse result can be ignored: a stop by a handler or a syntax error leaves its text in
    // the reader.
    Value::sax_parse(json::TrackedIterator(bytes.data(), &seen),
                     json::TrackedIterator(bytes.data() + bytes.size(), &seen), &reader);
  } catch (const std::exception& error) {  // allocation failure
    return std::unexpected(fmt::format("reading JSON failed: {}", error.what()));
  }
  return reader.result();
}

fs::path pending_crash_recovery_path() { return crash_reports_dir() / "pending-recovery.json"; }

std::expected<void, std::string> create_crash_reports_dir() {
  const fs::path dir = crash_reports_dir();
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", dir.parent_path().string(), ec.message()));
  // Made with its final mode in one call rather than narrowed afterwards. An existing folder is
  // accepted and keeps the mode it has.
  if (::mkdir(dir.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("{}: {}", dir.string(), std::generic_category().message(errno)));
  }
  // `mkdir` also answers `EEXIST` for a plain file, so the kind has to be checked.
  if (!fs::is_directory(dir, ec)) return std::unexpected(fmt::format("{}: not a folder", dir.string()));
  return {};
}

std::optional<fs::path> write_crash_report_snapshot(std::string_view label, std::string_view text) {
  if (!create_crash_reports_dir()) return std::nullopt;
  const fs::path file = crash_reports_dir() / (sanitize_label(label) + ".txt");
  if (auto written = write_file_atomic(file, text, kFileMode); !written) {
    write_native_log_line("error", label, "Failed to write crash report snapshot: " + written.error());
    return std::nullopt;
  }
  return file;
}

void persist_pending_crash_recovery(const PersistedCrashRecovery& recovery) {
  const std::string& label = recovery.report_label;
  if (auto dir = create_crash_reports_dir(); !dir) {
    write_native_log_line("error", label, "Failed to create pending crash recovery dir: " + dir.error());
    return;
  }
  std::string bytes;
  // Serializing can throw, for one from `.value()` when the payload's text does not parse back;
  // that ends as a log line and does not reach the caller.
  try {
    bytes = write_persisted_crash_recovery(recovery);
  } catch (const std::exception& error) {
    write_native_log_line("error", label, fmt::format("Failed to serialize pending crash recovery: {}", error.what()));
    return;
  }
  if (auto written = write_file_atomic(pending_crash_recovery_path(), bytes, kFileMode); !written) {
    write_native_log_line("error", label, "Failed to persist pending crash recovery: " + written.error());
  }
}

// Leaves the file in place, so the same record is found again until `clear_pending_crash_recovery`
// removes it.
std::optional<PersistedCrashRecovery> read_pending_crash_recovery() {
  auto text = read_file(pending_crash_recovery_path());
  if (!text) return std::nullopt;
  auto recovery = read_persisted_crash_recovery(*text);
  if (!recovery) {
    write_native_log_line("error", std::nullopt, "Failed to parse pending crash recovery: " + recovery.error());
    return std::nullopt;
  }
  return std::move(*recovery);
}

void clear_pending_crash_recovery(std::string_view report_label) {
  const fs::path file = pending_crash_recovery_path();
  auto text = read_file(file);
  if (!text) return;
  auto recovery = read_persisted_crash_recovery(*text);
  // The label check keeps the closing of one report's window from deleting the record of another.
  // A file that does not parse stays as well.
  if (!recovery || recovery->report_label != report_label) return;
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace fw::diagnostics
