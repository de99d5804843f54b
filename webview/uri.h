// Small URL helpers of the shell: percent coding, origins and paths. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webview {

// Decodes every "%XX" escape. Nothing when an escape is malformed ("%", "%4", "%zz") or when the
// result would hold a NUL byte. "+" stays "+".
std::optional<std::string> percent_decode(std::string_view text);

// Encodes every byte except A-Z a-z 0-9 and "-_.!~*'()", like the page's encodeURIComponent.
std::string percent_encode_component(std::string_view text);

// "scheme://host[:port]" of an absolute URL, scheme and host in lower case; "" when the text has
// no scheme or no authority ("about:blank", "mailto:x@y", "index.html").
std::string origin_of(std::string_view url);

// True when `url` is served from `origin` (as origin_of gives it).
bool is_same_origin(std::string_view url, std::string_view origin);

// The scheme of an absolute URL in lower case, "" when there is none.
std::string scheme_of(std::string_view url);

// The path of an absolute URL with query and fragment dropped, still percent-encoded; "/" when the
// URL has an authority and no path.
std::string path_of(std::string_view url);

}  // namespace webview
