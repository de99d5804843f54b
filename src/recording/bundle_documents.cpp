/*
 * Turns a take's cursor samples, key events and human-input spans into pretty-printed JSON and
 * writes them into the recording bundle. There are two routes to the text: small documents and the
 * *_json functions build a value tree, while the long sample lists are appended straight to a
 * string through RecordList. The write_* functions assemble the whole document in memory, hand it
 * to write_file_bytes, and put their own prefix before the system's error text.
 */
#include "recording/bundle_documents.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/time.h"

namespace fw::recording {

std::string json_to_vec_pretty(const json::Value& value) { return json::write(value, json::Style::Pretty); }
std::string json_to_vec_pretty(const json::OrderedValue& value) { return json::write(value, json::Style::Pretty); }

std::expected<void, std::string> write_file_bytes(const path& file, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::size_t done = 0;
  // A write may take fewer bytes than offered. If 60 of 100 go out, the next call starts at byte
  // 60 with the remaining 40; an interrupted call is repeated from the same place.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(error)));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so success is not returned before this.
  if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

std::string format_bundle_time(std::int64_t unix_ms) {
  return fw::time::format_utc(unix_ms, "%Y-%m-%d %H-%M-%S").value_or("0000-00-00 00-00-00");
}

// Has the same members in the same order as append_cursor_list, so a change to one belongs in the
// other. A sample without a cursor type gets no such member, rather than a null.
json::OrderedValue cursor_positions_json(const std::vector<CursorPosition>& positions) {
  json::OrderedValue list = json::OrderedValue::array();
  for (const CursorPosition& p : positions) {
    json::OrderedValue o = json::OrderedValue::object();
    o["x"] = p.x;
    o["y"] = p.y;
    o["timestamp"] = p.timestamp;
    o["event_type"] = p.event_type;
    if (p.cursor_type) o["cursor_type"] = *p.cursor_type;
    list.push_back(std::move(o));
  }
  return list;
}

// The tree counterpart of key_data_bytes, with the same members in the same order.
json::OrderedValue key_events_json(const std::vector<KeyEvent>& events) {
  json::OrderedValue list = json::OrderedValue::array();
  for (const KeyEvent& e : events) {
    json::OrderedValue o = json::OrderedValue::object();
    o["timestamp"] = e.timestamp;
    o["event_type"] = e.event_type;
    o["key_code"] = e.key_code;
    if (e.key_char) o["key_char"] = *e.key_char;
    o["modifiers"] = e.modifiers;
    list.push_back(std::move(o));
  }
  return list;
}

namespace {

// Lays out a list of records at `depth` (0: the document itself) exactly as the pretty writer does
// for the same value, straight into `out` without building a tree. Member keys are plain ASCII.
class RecordList {
 public:
  // Keeps a reference to `out`, which must outlive the list. For each record call begin_record,
  // then member followed by its value as often as needed, then end_record; call end once after the
  // last record. At depth 0 records are indented by 2 spaces and members by 4, at depth 1 by 4 and
  // 6.
  RecordList(std::string& out, int depth) : out_(out), depth_(depth) {}

  void begin_record() {
    // The first record opens the array and later ones write the comma that separates them from the
    // one before, so no record needs to know whether it is the last.
    out_.push_back(records_ == 0 ? '[' : ',');
    newline(depth_ + 1);
    out_.push_back('{');
    members_ = 0;
    ++records_;
  }
  // Starts a member of the current record; its value is appended next.
  std::string& member(std::string_view key) {
    if (members_++ != 0) out_.push_back(',');
    newline(depth_ + 2);
    out_.push_back('"');
    // The key is copied without escaping, so it must hold no quote or backslash.
    out_ += key;
    out_ += "\": ";
    return out_;
  }
  void end_record() {
    if (members_ != 0) newline(depth_ + 1);
    out_.push_back('}');
  }
  void end() {
    // No record has written the opening bracket yet, so both brackets are written here.
    if (records_ == 0) {
      out_ += "[]";
      return;
    }
    newline(depth_);
    out_.push_back(']');
  }

 private:
  void newline(int depth) {
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  std::string& out_;
  int depth_;
  std::size_t records_ = 0;
  std::size_t members_ = 0;
};

// Bytes per written sample, about, so that the document grows without reallocating.
constexpr std::size_t kCursorRecordBytes = 110;
constexpr std::size_t kKeyRecordBytes = 120;

void append_cursor_list(std::string& out, const std::vector<CursorPosition>& positions) {
  RecordList list(out, 0);
  for (const CursorPosition& p : positions) {
    list.begin_record();
    json::append_float(list.member("x"), p.x);
    json::append_float(list.member("y"), p.y);
    json::append_integer(list.member("timestamp"), p.timestamp);
    json::append_string(list.member("event_type"), p.event_type);
    if (p.cursor_type) json::append_string(list.member("cursor_type"), *p.cursor_type);
    list.end_record();
  }
  list.end();
}

}  // namespace

// Sorts the caller's vector in place when it is out of order, then lays it out.
std::string cursor_data_bytes(std::vector<CursorPosition>& positions) {
  // Compares time alone. Samples with equal times keep their arrival order through the stable
  // sort: 10, 30, 20a, 20b becomes 10, 20a, 20b, 30.
  const auto earlier = [](const CursorPosition& a, const CursorPosition& b) { return a.timestamp < b.timestamp; };
  // Polled samples arrive in order; only authored ones can fall behind.
  if (!std::is_sorted(positions.begin(), positions.end(), earlier))
    std::stable_sort(positions.begin(), positions.end(), earlier);
  std::string out;
  out.reserve(positions.size() * kCursorRecordBytes + 2);
  append_cursor_list(out, positions);
  return out;
}

std::string human_input_bytes(const std::vector<CursorPosition>& positions,
                              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans) {
  // An assembled document: members in ascending key order at every level.
  std::string out;
  // The extra 20 bytes per sample make room for the deeper nesting: up to seven lines per record,
  // each indented by two more spaces, is 14 bytes.
  out.reserve(positions.size() * (kCursorRecordBytes + 20) + spans.size() * 40 + 32);
  out += "{\n  \"positions\": ";
  // Depth 1 places the list inside the object opened by hand above. The member order differs from
  // cursors.json, which begins with x, so append_cursor_list cannot serve here. The samples are
  // written in the order given, without sorting.
  RecordList list(out, 1);
  for (const CursorPosition& p : positions) {
    list.begin_record();
    if (p.cursor_type) json::append_string(list.member("cursor_type"), *p.cursor_type);
    json::append_string(list.member("event_type"), p.event_type);
    json::append_integer(list.member("timestamp"), p.timestamp);
    json::append_float(list.member("x"), p.x);  // a non-finite value is written null
    json::append_float(list.member("y"), p.y);
    list.end_record();
  }
  list.end();
  out += ",\n  \"spans\": ";
  if (spans.empty()) {
    out += "[]";
  } else {
    out.push_back('[');
    // Each span becomes a two-number array, start first. The span (100, 250) takes four lines: the
    // bracket, 100 with a comma, 250, and the closing bracket.
    for (std::size_t i = 0; i < spans.size(); ++i) {
      out += i == 0 ? "\n    [\n      " : ",\n    [\n      ";
      json::append_integer(out, spans[i].first);
      out += ",\n      ";
      json::append_integer(out, spans[i].second);
      out += "\n    ]";
    }
    out += "\n  ]";
  }
  out += "\n}";
  return out;
}

std::string key_data_bytes(const std::vector<KeyEvent>& events) {
  std::string out;
  out.reserve(events.size() * kKeyRecordBytes + 2);
  RecordList list(out, 0);
  for (const KeyEvent& e : events) {
    list.begin_record();
    json::append_integer(list.member("timestamp"), e.timestamp);
    json::append_string(list.member("event_type"), e.event_type);
    // The braces widen the value to 64 bits and refuse to compile if the field's type could lose
    // information in the conversion.
    json::append_integer(list.member("key_code"), std::uint64_t{e.key_code});
    if (e.key_char) json::append_string(list.member("key_char"), *e.key_char);
    json::append_integer(list.member("modifiers"), std::uint64_t{e.modifiers});
    list.end_record();
  }
  list.end();
  return out;
}

// Takes the time as an argument, so the text does not depend on the clock; write_project_meta
// supplies the current time.
std::string project_meta_bytes(std::int64_t now_unix_ms) {
  json::Value inner = json::Value::object();
  inner["createdAt"] = format_bundle_time(now_unix_ms);
  inner["requiredVersion"] = "0.2.0";
  inner["version"] = "0.2.0";
  json::Value doc = json::Value::object();
  doc["json"] = std::move(inner);
  return json_to_vec_pretty(doc);
}

// Takes the samples by value because cursor_data_bytes may reorder them; a caller that still needs
// its list passes a copy, and one that is done with it can move it in.
std::expected<void, std::string> write_cursor_data(const path& recording_dir, std::vector<CursorPosition> positions) {
  std::string bytes = cursor_data_bytes(positions);
  positions = {};  // the samples go before the write
  auto written = write_file_bytes(recording_dir / "cursors.json", bytes);
  if (!written) return std::unexpected(fmt::format("Failed to write cursor data: {}", written.error()));
  return {};
}

std::expected<void, std::string> write_human_input_provenance(
    const path& recording_dir, const std::vector<CursorPosition>& positions,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans) {
  auto written = write_file_bytes(recording_dir / "human-input.json", human_input_bytes(positions, spans));
  if (!written) return std::unexpected(fmt::format("Failed to save human input provenance: {}", written.error()));
  return {};
}

std::expected<void, std::string> write_key_data(const path& recording_dir, const std::vector<KeyEvent>& events) {
  auto written = write_file_bytes(recording_dir / "keys.json", key_data_bytes(events));
  if (!written) return std::unexpected(fmt::format("Failed to write key data: {}", written.error()));
  return {};
}

// Expects the bundle's root, unlike the other writers, which take the recording directory.
std::expected<void, std::string> write_project_meta(const path& bundle_dir) {
  const auto now = static_cast<std::int64_t>(fw::time::now_unix_ms());
  auto written = write_file_bytes(bundle_dir / "meta.json", project_meta_bytes(now));
  if (!written) return std::unexpected(fmt::format("Failed to write project meta: {}", written.error()));
  return {};
}

}  // namespace fw::recording
