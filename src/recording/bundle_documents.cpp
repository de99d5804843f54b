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
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(error)));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

std::string format_bundle_time(std::int64_t unix_ms) {
  return fw::time::format_utc(unix_ms, "%Y-%m-%d %H-%M-%S").value_or("0000-00-00 00-00-00");
}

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

std::string cursor_data_bytes(std::vector<CursorPosition>& positions) {
  std::stable_sort(positions.begin(), positions.end(),
                   [](const CursorPosition& a, const CursorPosition& b) { return a.timestamp < b.timestamp; });
  return json_to_vec_pretty(cursor_positions_json(positions));
}

std::string human_input_bytes(const std::vector<CursorPosition>& positions,
                              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans) {
  json::Value doc = json::Value::object();
  json::Value list = json::Value::array();
  for (const CursorPosition& p : positions) {
    json::Value o = json::Value::object();
    if (p.cursor_type) o["cursor_type"] = *p.cursor_type;
    o["event_type"] = p.event_type;
    o["timestamp"] = p.timestamp;
    o["x"] = p.x;  // the writer turns a non-finite value into null
    o["y"] = p.y;
    list.push_back(std::move(o));
  }
  json::Value span_list = json::Value::array();
  for (const auto& [start, end] : spans) span_list.push_back(json::Value::array({start, end}));
  doc["positions"] = std::move(list);
  doc["spans"] = std::move(span_list);
  return json_to_vec_pretty(doc);
}

std::string key_data_bytes(const std::vector<KeyEvent>& events) { return json_to_vec_pretty(key_events_json(events)); }

std::string project_meta_bytes(std::int64_t now_unix_ms) {
  json::Value inner = json::Value::object();
  inner["createdAt"] = format_bundle_time(now_unix_ms);
  inner["requiredVersion"] = "0.2.0";
  inner["version"] = "0.2.0";
  json::Value doc = json::Value::object();
  doc["json"] = std::move(inner);
  return json_to_vec_pretty(doc);
}

std::expected<void, std::string> write_cursor_data(const path& recording_dir, std::vector<CursorPosition> positions) {
  const std::string bytes = cursor_data_bytes(positions);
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

std::expected<void, std::string> write_project_meta(const path& bundle_dir) {
  const auto now = static_cast<std::int64_t>(fw::time::now_unix_ms());
  auto written = write_file_bytes(bundle_dir / "meta.json", project_meta_bytes(now));
  if (!written) return std::unexpected(fmt::format("Failed to write project meta: {}", written.error()));
  return {};
}

}  // namespace fw::recording
