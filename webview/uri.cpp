/*
 * Takes URLs apart and codes percent escapes by scanning the text, without a full URL parser.
 * scheme_length finds where the scheme ends, and scheme_of, origin_of and path_of all cut from
 * that offset; is_same_origin compares what origin_of returns. Nothing is kept between calls.
 */
#include "webview/uri.h"

#include <algorithm>
#include <cctype>

#include "common/percent_coding.h"

namespace webview {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, so bytes above 127 must arrive as
  // unsigned char.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Length of the scheme including its ':' when `url` begins with one, otherwise 0.
std::size_t scheme_length(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const unsigned char c = url[i];
    if (c == ':') return i + 1;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must exist: "%4" has size 2, so at i = 0 the test 2 >= 2 refuses it before
      // text[2] is read.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = fw::hex_digit_value(text[i + 1]);
      const int lo = fw::hex_digit_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so a raw NUL is refused as well as "%00".
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // '/' is 0x2F: its halves 2 and 15 give "%2F".
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string scheme_of(std::string_view url) {
  const std::size_t n = scheme_length(url);
  return n == 0 ? std::string() : lower(url.substr(0, n - 1));
}

std::string origin_of(std::string_view url) {
  const std::size_t n = scheme_length(url);
  if (n == 0 || url.substr(n, 2) != "//") return {};
  const std::string_view rest = url.substr(n + 2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  return lower(url.substr(0, n)) + "//" + lower(authority);
}

bool is_same_origin(std::string_view url, std::string_view origin) {
  const std::string own = origin_of(url);
  // An empty origin matches nothing, so "about:blank" is not the same origin as "".
  return !own.empty() && own == lower(origin);
}

std::string path_of(std::string_view url) {
  const std::size_t n = scheme_length(url);
  std::string_view rest = url.substr(n);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find_first_of("/?#");
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string("/") : std::string(rest);
}

}  // namespace webview
