/*
 * Reads request heads into their parts and writes response heads as text, for HTTP/1.0 and 1.1.
 * The functions keep no state: `parse_request_head` checks and splits the head, `keeps_alive`
 * decides from the result whether the connection stays open, and `response_head` takes such a
 * decision as a flag. Parsing is strict, and one bad line rejects the whole head.
 */
#include "webview/http_message.h"

#include <strings.h>

#include <algorithm>

#include <fmt/format.h>

namespace webview {
namespace {

// Bytes from 128 up may be negative as plain char, so the range test runs on the unsigned value.
bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 32 || u >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// Tab passes here because header values may hold it; the request target is checked for tabs
// separately.
bool has_control(std::string_view s) {
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 32 && c != '\t') || u == 127) return true;
  }
  return false;
}

bool equals_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// `first` forces one pass even on empty text, which then fails as a request line instead of
// yielding an empty head. A final line feed leaves no text and ends the loop, but an empty line in
// between has no colon and is refused.
std::optional<HttpRequestHead> parse_request_head(std::string_view text) {
  HttpRequestHead head;
  bool first = true;
  while (!text.empty() || first) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      first = false;
      // Exactly two spaces are allowed. In "GET /a HTTP/1.1" they are at 3 and 6, so the target is
      // the two characters from 4.
      const auto sp1 = line.find(' ');
      const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
      if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return std::nullopt;
      const auto method = line.substr(0, sp1);
      const auto target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      const auto version = line.substr(sp2 + 1);
      if (method.empty() || !std::all_of(method.begin(), method.end(), is_token_char)) return std::nullopt;
      if (!target.starts_with('/') || has_control(target) || target.find('\t') != std::string_view::npos)
        return std::nullopt;
      if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
      head.method = method;
      head.target = target;
      head.version = version;
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto name = line.substr(0, colon);
    // A space is no token character, so a blank before the colon and a continuation line starting
    // with a blank are both refused.
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return std::nullopt;
    const auto value = trim_blanks(line.substr(colon + 1));
    if (has_control(value)) return std::nullopt;
    head.headers.emplace_back(std::string(name), std::string(value));
  }
  return head;
}

bool keeps_alive(const HttpRequestHead& head) {
  const auto connection = find_header(head.headers, "Connection");
  if (head.version == "HTTP/1.0") return connection && equals_nocase(trim_blanks(*connection), "keep-alive");
  return !(connection && equals_nocase(trim_blanks(*connection), "close"));
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

std::string response_head(const Response& response, bool keep_alive) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n", response.status,
                                reason_phrase(response.status), response.mime);
  for (const auto& [name, value] : response.headers) {
    // Both were settled by `mime` and `keep_alive`; copying them would send the header twice.
    if (equals_nocase(name, "Content-Type") || equals_nocase(name, "Connection")) continue;
    out += fmt::format("{}: {}\r\n", name, value);
  }
  // A length set by the response wins over the real body size. Otherwise a file slice counts
  // before the body, and an empty body gives 0.
  if (!find_header(response.headers, "Content-Length")) {
    const std::uint64_t length = response.file ? response.file->length : response.body.size();
    out += fmt::format("Content-Length: {}\r\n", length);
  }
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return out;
}

}  // namespace webview
