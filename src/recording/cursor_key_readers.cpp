/*
 * Loads the pointer and key side files of a recording folder and turns the results back into JSON
 * text. A load reads the file as bounded UTF-8, streams it through one SAX state machine that a
 * field table adapts to the record type, then shifts the timestamps by the first video frame found
 * in the metadata.json beside it. Pointer samples are also thinned and given the size of the
 * captured area. Errors travel as text in std::expected, and the first one ends the parse, so a
 * caller gets the whole list or none of it.
 */
#include "recording/cursor_key_readers.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "common/file_read.h"
#include "common/json.h"
#include "common/json_position.h"
#include "common/read_limits.h"
#include "common/record_reader.h"
#include "common/utf8.h"
#include "recording/bundle_documents.h"

namespace fw::recording {
namespace {

using json::Value;

using json::describe_syntax_error;
using json::TrackedIterator;
using json::with_position;

// The field table of one record type: names in declared order, how many array elements are required,
// and how a scalar value is stored.
struct CursorFields {
  using Record = CursorPosition;
  static constexpr const char* kName = "CursorPosition";
  // The index into this table is the field's identity: kOptional, expected() and the switch in
  // set() must keep the same order.
  static constexpr std::string_view kKeys[] = {"x", "y", "timestamp", "event_type", "cursor_type"};
  static constexpr std::size_t kRequired = 4;  // the array form may leave off cursor_type
  static constexpr bool kOptional[] = {false, false, false, false, true};
  // Names the wanted type when an object or array arrives where field i needs a scalar; a scalar
  // of the wrong type gets its message from set() instead.
  static const char* expected(std::size_t i) {
    static constexpr const char* kExpected[] = {"f64", "f64", "a non-negative millisecond timestamp", "a string",
                                                "a string"};
    return kExpected[i];
  }
  // Stores v into field i and returns nothing on success, or the error text. It may move the
  // string out of v.
  static std::optional<std::string> set(Record& r, std::size_t i, Value& v);
};

struct KeyFields {
  using Record = KeyEvent;
  static constexpr const char* kName = "KeyEvent";
  static constexpr std::string_view kKeys[] = {"timestamp", "event_type", "key_code", "key_char", "modifiers"};
  // All five are needed in array form, because the optional key_char sits before modifiers: a
  // record without a character has to hold null there. In object form key_char may simply be
  // absent.
  static constexpr std::size_t kRequired = 5;
  static constexpr bool kOptional[] = {false, false, false, true, false};
  static const char* expected(std::size_t i) {
    static constexpr const char* kExpected[] = {"u64", "a string", "u16", "a string", "u32"};
    return kExpected[i];
  }
  static std::optional<std::string> set(Record& r, std::size_t i, Value& v);
};

// Turns a read result into the error convention of set(): on failure `out` keeps its value and the
// text is returned.
template <class T>
std::optional<std::string> assign(T& out, json::Read<T> read) {
  if (!read) return std::move(read.error());
  out = std::move(*read);
  return std::nullopt;
}

std::optional<std::string> assign_text(std::string& out, Value& v) {
  if (!v.is_string()) return json::invalid_type(v, "a string");
  out = std::move(v.get_ref<std::string&>());
  return std::nullopt;
}

// An explicit null gives the same result as an absent member, an empty optional.
std::optional<std::string> assign_optional_text(std::optional<std::string>& out, Value& v) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (!v.is_string()) return json::invalid_type(v, "a string");
  out = std::move(v.get_ref<std::string&>());
  return std::nullopt;
}

// Milliseconds of a pointer sample: integers as they are; other numbers rounded half away from zero.
json::Read<std::uint64_t> read_millisecond_timestamp(const Value& v) {
  // Unsigned comes first because is_number_integer() is also true for unsigned values, and one
  // above the int64 range would look negative in the branch below.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    if (v.get<std::int64_t>() < 0) return std::unexpected(std::string("millisecond timestamp cannot be negative"));
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The sign is checked before rounding, so -0.4 is refused although it would round to zero;
    // -0.0 passes and becomes 0.
    if (!std::isfinite(d) || (d < 0 && d != 0)) {
      return std::unexpected(std::string("millisecond timestamp must be finite and non-negative"));
    }
    const double rounded = std::round(d);
    // The bound is 2^64, the first double that does not fit; casting it or anything larger would
    // be undefined. In range, 12.5 becomes 13.
    if (rounded >= 18446744073709551616.0) return std::unexpected(std::string("millisecond timestamp exceeds u64 range"));
    return static_cast<std::uint64_t>(rounded);
  }
  return std::unexpected(json::invalid_type(v, "a non-negative millisecond timestamp"));
}

std::optional<std::string> CursorFields::set(Record& r, std::size_t i, Value& v) {
  switch (i) {
    case 0: return assign(r.x, json::read_f64(v));
    case 1: return assign(r.y, json::read_f64(v));
    case 2: return assign(r.timestamp, read_millisecond_timestamp(v));
    case 3: return assign_text(r.event_type, v);
    default: return assign_optional_text(r.cursor_type, v);
  }
}

std::optional<std::string> KeyFields::set(Record& r, std::size_t i, Value& v) {
  switch (i) {
    case 0: return assign(r.timestamp, json::read_u64(v));
    case 1: return assign_text(r.event_type, v);
    case 2: return assign(r.key_code, json::read_u16(v));
    case 3: return assign_optional_text(r.key_char, v);
    default: return assign(r.modifiers, json::read_u32(v));
  }
}

// SAX reader of one JSON array of records, streaming: no document tree is built.
template <class Fields>
class RecordListReader {
 public:
  using Record = typename Fields::Record;
  static constexpr std::size_t kCount = std::size(Fields::kKeys);

  explicit RecordListReader(std::string_view text, const char** seen) : text_(text), seen_(seen) {}

  bool null() { return scalar(Value(nullptr)); }
  bool boolean(bool b) { return scalar(Value(b)); }
  // The parser calls this only for integers written with a minus sign, so a zero here is kept as
  // floating-point -0.0 and its sign survives.
  bool number_integer(std::int64_t n) { return scalar(n == 0 ? Value(-0.0) : Value(n)); }  // only "-0" is 0 here
  bool number_unsigned(std::uint64_t n) { return scalar(Value(n)); }
  bool number_float(double d, const std::string&) { return scalar(Value(d)); }
  bool string(std::string& s) { return scalar(Value(std::move(s))); }
  bool binary(Value::binary_t&) { return fail("invalid type: byte array"); }

  bool start_object(std::size_t) { return open(Value::value_t::object); }
  bool start_array(std::size_t) { return open(Value::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Selects the field for the value that follows; kCount marks an unknown name, whose value is
  // then ignored. Keys inside a skipped container must not touch field_. A known field given twice
  // is an error, while unknown names may repeat.
  bool key(std::string& key) {
    if (skip_ > 0) return true;
    field_ = kCount;
    for (std::size_t i = 0; i < kCount; ++i) {
      if (Fields::kKeys[i] == key) field_ = i;
    }
    if (field_ < kCount && seen_fields_[field_]) return fail(fmt::format("duplicate field `{}`", key));
    return true;
  }

  // Keeps an error that is already recorded, since that one carries the real reason.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    if (error_.empty()) error_ = describe_syntax_error(error.what());
    return false;
  }

  // Moves the records out, so call it once, after the parse. An error hides the records read
  // before it; an empty array gives an empty list.
  std::expected<std::vector<Record>, std::string> result() {
    if (!error_.empty()) return std::unexpected(error_);
    return std::move(records_);
  }

 private:
  // Top waits for the outer array, List stands between records, Object and Array are inside a
  // record of that form, and Done follows the outer closing bracket.
  enum class State { Top, List, Object, Array, Done };

  // Returning false from a callback makes the parser stop. The position comes from *seen_, which
  // the tracked iterators move along as the text is consumed.
  bool fail(std::string message) {
    error_ = with_position(message, text_, *seen_);
    return false;
  }

  // A value that is ignored (an unknown member), or the excess elements of an array record.
  bool skipping() const { return skip_ > 0; }

  bool scalar(Value v) {
    if (skipping()) return true;
    switch (state_) {
      case State::Top: return fail(json::invalid_type(v, "a sequence"));
      case State::List: return fail(json::invalid_type(v, fmt::format("struct {}", Fields::kName)));
      case State::Object:
        if (field_ == kCount) return true;  // unknown member
        return store(field_, v);
      case State::Array:
        // Excess elements are counted rather than refused at once, so that close() can report the
        // full length: seven elements give "invalid length 7".
        if (position_ >= kCount) {
          ++position_;
          return true;
        }
        return store(position_++, v);
      case State::Done: return true;
    }
    return true;
  }

  // A field counts as seen only once its value was accepted; key() and close() rely on this for
  // duplicates and missing members.
  bool store(std::size_t i, Value& v) {
    if (auto error = Fields::set(record_, i, v)) return fail(std::move(*error));
    seen_fields_[i] = true;
    return true;
  }

  bool open(Value::value_t kind) {
    // Inside a skipped container only the depth matters. For {"extra":{"a":[1]}} the inner brace
    // sets skip_ to 1, the bracket raises it to 2, and the two closings bring it back to 0 without
    // touching state_.
    if (skipping()) {
      ++skip_;
      return true;
    }
    const char* found = kind == Value::value_t::object ? "map" : "sequence";
    switch (state_) {
      case State::Top:
        if (kind != Value::value_t::array) return fail(fmt::format("invalid type: {}, expected a sequence", found));
        state_ = State::List;
        return true;
      case State::List:
        // Everything per record is reset here, because close() moved the previous record away and
        // an absent optional field must not inherit an old value.
        record_ = Record{};
        seen_fields_.fill(false);
        position_ = 0;
        field_ = kCount;
        state_ = kind == Value::value_t::object ? State::Object : State::Array;
        return true;
      case State::Object:
        if (field_ == kCount) {
          skip_ = 1;
          return true;
        }
        return fail(fmt::format("invalid type: {}, expected {}", found, Fields::expected(field_)));
      case State::Array:
        // A nested container past the last field counts as one excess element; its contents are
        // skipped and not counted.
        if (position_ >= kCount) {
          ++position_;
          skip_ = 1;
          return true;
        }
        return fail(fmt::format("invalid type: {}, expected {}", found, Fields::expected(position_)));
      case State::Done: return true;
    }
    return true;
  }

  bool close() {
    if (skipping()) {
      --skip_;
      return true;
    }
    switch (state_) {
      case State::List:
        state_ = State::Done;
        return true;
      case State::Object:
        // Reports the first missing field in declared order, whatever the order in the text.
        for (std::size_t i = 0; i < kCount; ++i) {
          if (!seen_fields_[i] && !Fields::kOptional[i]) return fail(fmt::format("missing field `{}`", Fields::kKeys[i]));
        }
        break;
      case State::Array:
        // A pointer sample of four elements passes with no cursor_type; one of three fails with
        // "invalid length 3, expected struct CursorPosition with 5 elements".
        if (position_ < Fields::kRequired) {
          return fail(fmt::format("invalid length {}, expected struct {} with {} elements", position_, Fields::kName,
                                  kCount));
        }
        if (position_ > kCount) {
          return fail(fmt::format("invalid length {}, expected fewer elements in array", position_));
        }
        break;
      default: return true;
    }
    records_.push_back(std::move(record_));
    state_ = State::List;
    return true;
  }

  std::string_view text_;
  // Points at a variable of parse_records, which has to outlive this reader.
  const char** seen_;
  State state_ = State::Top;
  Record record_{};
  std::array<bool, kCount> seen_fields_{};
  std::size_t field_ = kCount;  // member being read in object form; kCount: unknown
  std::size_t position_ = 0;    // element being read in array form
  int skip_ = 0;                // depth of containers being skipped
  std::vector<Record> records_;
  std::string error_;
};

// `seen` is shared: both iterators hold its address to record progress, and the reader looks
// through it when it builds an error. The parser's own bool result can be dropped because the
// reader keeps the error text.
template <class Fields>
std::expected<std::vector<typename Fields::Record>, std::string> parse_records(std::string_view text) {
  const char* seen = text.data();
  RecordListReader<Fields> reader(text, &seen);
  try {
    Value::sax_parse(TrackedIterator(text.data(), &seen), TrackedIterator(text.data() + text.size(), &seen), &reader);
  } catch (const std::exception& error) {  // allocation failure
    return std::unexpected(fmt::format("reading JSON failed: {}", error.what()));
  }
  return reader.result();
}

// The whole regular file, at most `max_bytes`, as UTF-8 text; or the bounded reader's (or the
// decoder's) error text.
std::expected<std::string, std::string> read_text(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto text = read_whole_file(path, max_bytes);
  if (!text) return text;
  if (!utf8::is_valid(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

// Does not follow links, so a dangling link counts as present and then fails on reading instead of
// passing for a missing file. A lookup error counts as no entry.
bool has_entry(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

std::filesystem::path metadata_beside(const std::filesystem::path& side_file) {
  const auto parent = side_file.parent_path();
  return parent.empty() ? std::filesystem::path("metadata.json") : parent / "metadata.json";
}

std::optional<double> number_of(const Value& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Accepts only a non-negative integer: 120 is used, while 120.0, -5 or "120" count as absent.
std::optional<std::uint64_t> first_video_frame_ms(const Value& metadata) {
  if (!metadata.is_object()) return std::nullopt;
  auto timing = metadata.find("timing");
  if (timing == metadata.end() || !timing->is_object()) return std::nullopt;
  auto first = timing->find("first_video_frame_ms");
  if (first == timing->end() || !first->is_number_unsigned()) return std::nullopt;
  return first->get<std::uint64_t>();
}

std::string text_json(const std::string& s) { return json::write(Value(s)); }

}  // namespace

std::expected<std::vector<CursorPosition>, std::string> parse_cursor_positions(std::string_view text) {
  return parse_records<CursorFields>(text);
}

std::expected<std::vector<KeyEvent>, std::string> parse_key_events(std::string_view text) {
  return parse_records<KeyFields>(text);
}

// Keeps each sample that is not a "position", and a position at least 4 ms and 0.25 points away
// from the last kept one. The newest rejected position is held and written before the next kept
// sample, so rests survive: x = 0 at 0 ms, x = 0 at 100 ms and x = 5 at 104 ms all stay, showing
// that the pointer moved only after 100 ms.
std::vector<CursorPosition> thin_cursor_positions(const std::vector<CursorPosition>& samples) {
  std::vector<CursorPosition> out;
  out.reserve(samples.size() / 2 + 1);
  // An index rather than a pointer, since appending may reallocate `out`. It marks the sample that
  // distances are measured from; a held sample written out does not become that reference.
  std::optional<std::size_t> last;  // index into out
  std::optional<CursorPosition> held;
  for (const CursorPosition& s : samples) {
    if (s.event_type != "position") {
      // The held position goes out first to keep the order of the input, here even if its
      // timestamp equals that of the last kept sample.
      if (held) out.push_back(std::move(*held));
      held.reset();
      out.push_back(s);
      last = out.size() - 1;
      continue;
    }
    if (!last) {
      out.push_back(s);
      last = out.size() - 1;
      continue;
    }
    // This reference dies with the first push_back below that reallocates, so it must not be read
    // after one.
    const CursorPosition& l = out[*last];
    // A timestamp that runs backwards gives 0 instead of wrapping to a huge difference, so such a
    // sample is held.
    const std::uint64_t dt = s.timestamp > l.timestamp ? s.timestamp - l.timestamp : 0;
    const double d = std::hypot(s.x - l.x, s.y - l.y);
    if (dt >= 4 && d >= 0.25) {
      if (held && held->timestamp != l.timestamp) out.push_back(std::move(*held));
      held.reset();
      out.push_back(s);
      last = out.size() - 1;
    } else {
      held = s;
    }
  }
  // Keeps the pointer's final resting place, unless the last kept sample already has that
  // timestamp.
  if (held && !(last && out[*last].timestamp == held->timestamp)) out.push_back(std::move(*held));
  return out;
}

// A missing side file is an error here, whereas load_key_data returns an empty list. Metadata may
// be absent, leaving offset 0 and the default size of CursorData, but if present it must be
// readable and valid JSON.
std::expected<CursorData, std::string> load_cursor_data(const std::filesystem::path& path) {
  if (!has_entry(path)) return std::unexpected(fmt::format("Cursor data file not found: {}", path.string()));
  auto text = read_text(path, kCursorDataReadBytes);
  if (!text) return std::unexpected(fmt::format("Failed to read cursor data: {}", text.error()));
  auto samples = parse_cursor_positions(*text);
  if (!samples) return std::unexpected(fmt::format("Failed to parse cursor data: {}", samples.error()));

  CursorData data;
  std::uint64_t offset = 0;
  const auto metadata_path = metadata_beside(path);
  if (has_entry(metadata_path)) {
    auto metadata_text = read_text(metadata_path, kProjectDocumentReadBytes);
    if (!metadata_text) return std::unexpected(fmt::format("Failed to read metadata: {}", metadata_text.error()));
    auto metadata = json::parse(*metadata_text);
    if (!metadata) return std::unexpected(fmt::format("Failed to parse metadata: {}", metadata.error()));
    const Value* box = nullptr;
    if (metadata->is_object()) {
      auto it = metadata->find("cursor_union_box");
      if (it != metadata->end() && !it->is_null()) box = &*it;
    }
    const auto box_width = box ? number_of(*box, "width") : std::nullopt;
    const auto box_height = box ? number_of(*box, "height") : std::nullopt;
    // The box counts only as a pair: 800 by 0 is dropped whole. The fallback then takes the
    // document's width and height, each with its own default.
    if (box_width && box_height && *box_width > 0 && *box_height > 0) {
      data.width = *box_width;
      data.height = *box_height;
    } else {
      data.width = number_of(*metadata, "width").value_or(1920.0);
      data.height = number_of(*metadata, "height").value_or(1080.0);
    }
    // A value above the signed 64-bit maximum is ignored and leaves the offset at 0.
    if (auto first = first_video_frame_ms(*metadata); first && *first <= 9223372036854775807ull) offset = *first;
  }

  rebase_samples(*samples, offset);
  // Counted after rebasing and before thinning, so the ratio below measures the thinning alone:
  // 1000 samples down to 250 print 4.0x.
  data.rebased_count = samples->size();
  data.positions = thin_cursor_positions(*samples);
  const double ratio = data.positions.empty()
                           ? 0.0
                           : static_cast<double>(data.rebased_count) / static_cast<double>(data.positions.size());
  std::fputs(fmt::format("[load_cursor_data] decimated {} -> {} samples ({:.1f}x reduction)\n", data.rebased_count,
                         data.positions.size(), ratio)
                 .c_str(),
             stderr);
  return data;
}

std::expected<std::vector<KeyEvent>, std::string> load_key_data(const std::filesystem::path& path) {
  if (!has_entry(path)) return std::vector<KeyEvent>();
  auto text = read_text(path, kKeyDataReadBytes);
  if (!text) return std::unexpected(fmt::format("Failed to read key data: {}", text.error()));
  auto events = parse_key_events(*text);
  if (!events) return std::unexpected(fmt::format("Failed to parse key data: {}", events.error()));
  std::uint64_t offset = 0;
  const auto metadata_path = metadata_beside(path);
  if (has_entry(metadata_path)) {
    // An unreadable or unparsable metadata document counts as one without members.
    if (auto metadata_text = read_text(metadata_path, kProjectDocumentReadBytes)) {
      if (auto metadata = json::parse(*metadata_text)) offset = first_video_frame_ms(*metadata).value_or(0);
    }
  }
  rebase_samples(*events, offset);
  return std::move(*events);
}

// Builds the text by hand, one append at a time, without a document tree. The result is an object
// around the positions, so parse_cursor_positions, which wants a bare array, does not read it
// back.
std::string cursor_data_json(const CursorData& data) {
  std::string out = "{\"positions\":[";
  // A size estimate that saves reallocations; longer samples still fit because the string grows.
  out.reserve(data.positions.size() * 72 + 64);
  bool first = true;
  for (const CursorPosition& p : data.positions) {
    if (!first) out += ',';
    first = false;
    out += "{\"x\":";
    out += json::format_float(p.x);
    out += ",\"y\":";
    out += json::format_float(p.y);
    out += ",\"timestamp\":";
    out += std::to_string(p.timestamp);
    out += ",\"event_type\":";
    // The common type is written directly; other text goes through the JSON writer, which escapes
    // quotes and control characters.
    out += p.event_type == "position" ? std::string("\"position\"") : text_json(p.event_type);
    if (p.cursor_type) {
      out += ",\"cursor_type\":";
      out += text_json(*p.cursor_type);
    }
    out += '}';
  }
  out += "],\"width\":";
  out += json::format_float(data.width);
  out += ",\"height\":";
  out += json::format_float(data.height);
  out += '}';
  return out;
}

// Wraps the list in an object with the member "events", while parse_key_events expects the array
// itself at the top level.
std::string key_data_json(const std::vector<KeyEvent>& events) {
  json::OrderedValue o = json::OrderedValue::object();
  o["events"] = key_events_json(events);
  return json::write(o, json::Style::Compact);
}

}  // namespace fw::recording
