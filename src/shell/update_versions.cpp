/*
 * Turns dotted version texts into lists of numbers, orders them, builds the update check's answer
 * from the service's JSON and derives the download's names and addresses. Comparison is lenient
 * and skips pieces it cannot read, while `validate_update_version` refuses them. The naming
 * functions join text without checking it, so a version should pass the strict check before it
 * reaches them. Nothing here keeps state between calls.
 */
#include "shell/update_versions.h"

#include <algorithm>
#include <utility>

namespace fw::shell {
namespace {

std::optional<std::uint32_t> read_part(std::string_view piece) {
  // One plus sign is dropped; a second one fails the digit test below, and a lone "+" leaves an
  // empty piece, which is refused.
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit value from overflowing, since it is at most
    // 4294967295 before the next multiplication. "4294967296" is refused at its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Keeps empty pieces: "1..2" gives "1", "" and "2", and an empty text gives one empty piece, so
// the result has at least one element. The pieces are views into `text` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    pieces.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return pieces;
    // After a final dot `start` equals the text's length, which `substr` accepts, giving a last
    // empty piece.
    start = dot + 1;
  }
}

// The view points into the entry's own string, so the entry must stay alive and unchanged while it
// is used.
std::string_view entry_version(const json::Value& entry) {
  const auto it = entry.find("version");
  return it != entry.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view("0");
}

}  // namespace

// A skipped piece leaves no gap, so later numbers move up: "1.2.0-beta.4" gives 1, 2, 4 because
// "0-beta" is dropped.
std::vector<std::uint32_t> parse_version_parts(std::string_view text) {
  std::vector<std::uint32_t> parts;
  for (std::string_view piece : split_dots(text)) {
    if (auto v = read_part(piece)) parts.push_back(*v);
  }
  return parts;
}

// Numbers are compared, not text, so 0.10 is above 0.9. When the shared positions are equal the
// length decides: {1, 0} is above {1}.
int compare_version_parts(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Equal versions are not newer. A candidate without a readable number becomes an empty list, which
// is above no other list.
bool is_newer_version(std::string_view candidate, std::string_view running) {
  return compare_version_parts(parse_version_parts(candidate), parse_version_parts(running)) > 0;
}

void sort_changelog_by_version(std::vector<json::Value>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const json::Value& a, const json::Value& b) {
    // The strict "> 0" gives descending order and is needed: the sort requires that equal entries
    // compare false both ways.
    return compare_version_parts(parse_version_parts(entry_version(a)), parse_version_parts(entry_version(b))) > 0;
  });
}

std::expected<json::Value, std::string> check_result_from_body(std::string_view body, std::string_view running) {
  auto answer = json::parse(body);
  if (!answer) return std::unexpected("json parse failed: " + answer.error());
  const auto version = answer->is_object() ? answer->find("version") : answer->end();
  // The object test comes first, so the iterator is not examined when the body is an array or a
  // plain value.
  if (!answer->is_object() || version == answer->end() || !version->is_string()) {
    return std::unexpected(std::string("missing version field"));
  }
  const std::string& newest = version->get_ref<const std::string&>();
  // Null is a successful answer meaning there is nothing newer, and is distinct from the errors
  // above.
  if (!is_newer_version(newest, running)) return json::Value(nullptr);
  std::vector<json::Value> entries;
  if (const auto log = answer->find("changelog"); log != answer->end() && log->is_object()) {
    for (const auto& [name, value] : log->items()) {
      // Keeps the entries above the running version: with 0.3.1 running, "0.3.0" is dropped while
      // "0.3.2" and "0.4.0" stay.
      if (!is_newer_version(name, running)) continue;
      json::Value entry = json::Value::object();
      entry["version"] = name;
      const bool object = value.is_object();
      const auto date = object ? value.find("date") : value.end();
      // An entry whose value is not an object is still listed, with an empty date and null
      // changes. A date must be text, while changes are copied in whatever JSON form they have.
      entry["date"] = object && date != value.end() && date->is_string() ? *date : json::Value("");
      const auto changes = object ? value.find("changes") : value.end();
      entry["changes"] = object && changes != value.end() ? *changes : json::Value(nullptr);
      entries.push_back(std::move(entry));
    }
  }
  // Text order would put "0.10.0" before "0.4.0" and "0.3.2"; the numeric sort puts the newest
  // first.
  if (entries.size() > 1) sort_changelog_by_version(entries);
  json::Value result = json::Value::object();
  // Created before the loop so that an answer without entries carries an empty array.
  result["changelog"] = json::Value::array();
  for (auto& e : entries) result["changelog"].push_back(std::move(e));
  result["version"] = newest;
  return result;
}

// Letting through just digits and single dots keeps slashes and ".." out of the file names and
// URLs built from the version. The digit runs have no length limit here.
std::expected<void, std::string> validate_update_version(std::string_view version) {
  const auto refuse = [&] { return std::unexpected("Invalid version: " + std::string(version)); };
  const auto pieces = split_dots(version);
  if (pieces.size() > 4) return refuse();
  for (std::string_view piece : pieces) {
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return refuse();
    }
  }
  return {};
}

// The architecture is the one the program was built for, chosen by the preprocessor and not by
// asking the machine.
std::string disk_image_name(std::string_view version) {
#if defined(__x86_64__)
  constexpr std::string_view arch = "x64";
#elif defined(__aarch64__)
  constexpr std::string_view arch = "aarch64";
#else
  constexpr std::string_view arch = "unknown";
#endif
  return "Framewell_" + std::string(version) + "_" + std::string(arch) + ".dmg";
}

std::string download_folder_segment(std::string_view version) {
  std::string segment = "v" + std::string(version);
  std::replace(segment.begin(), segment.end(), '.', '_');
  return segment;
}

std::string download_url(std::string_view base, std::string_view version) {
  return std::string(base) + "/" + download_folder_segment(version) + "/" + disk_image_name(version);
}

std::string download_page_address(std::string_view base) {
  std::string_view rest = base;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest) + "/download";
}

// The views point at string literals, so a result stays valid for the whole run.
std::string_view http_reason_phrase(long status) {
  static constexpr std::pair<long, std::string_view> kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  return "<unknown status code>";
}

}  // namespace fw::shell
