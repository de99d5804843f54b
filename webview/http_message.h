// The little of HTTP/1.1 the loopback media relay speaks: request heads in, response heads out.
// Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webview/response.h"

namespace webview {

struct HttpRequestHead {
  std::string method;   // "GET", "HEAD", …
  std::string target;   // the request target as sent ("/token/path?query")
  std::string version;  // "HTTP/1.1" or "HTTP/1.0"
  Headers headers;      // names as sent; values trimmed of spaces and tabs
};

// Parses a request line and its header lines, separated by CRLF (or bare LF), without the empty
// line that ends them. Nothing when the line is not "<method> <target> HTTP/1.<0|1>", the target
// does not start with "/", or a header line has no name or holds a control character.
std::optional<HttpRequestHead> parse_request_head(std::string_view text);

// True when the connection stays open after answering `head`: HTTP/1.1 unless "Connection: close",
// HTTP/1.0 only with "Connection: keep-alive".
bool keeps_alive(const HttpRequestHead& head);

// Status line and headers of `response` up to and including the empty line: "Content-Type" from its
// mime, its own headers, "Content-Length" (from the body or file slice unless a header gives it) and
// "Connection: keep-alive" or "close".
std::string response_head(const Response& response, bool keep_alive);

// The reason phrase of the statuses the shell answers with; "Unknown" for others.
std::string_view reason_phrase(int status);

}  // namespace webview
