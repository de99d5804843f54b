/*
 * Checks request parsing, the keep-alive decision and the response head against fixed texts. The
 * first two run through tables of cases, and the last compares whole heads, so header order and
 * line ends count too.
 */
#include "webview/http_message.h"

#include <gtest/gtest.h>

namespace webview {
namespace {

// Accepted rows are compared by method, target and number of headers; for refused rows only `ok`
// matters and the other fields are fillers.
TEST(ParseRequestHead, Table) {
  struct Case {
    const char* text;
    bool ok;
    const char* method;
    const char* target;
    std::size_t headers;
  };
  const Case cases[] = {
      {"GET /a/b HTTP/1.1\r\nHost: 127.0.0.1:9\r\nRange:  bytes=0-1 \r\n", true, "GET", "/a/b", 2},
      {"HEAD /x?y=1 HTTP/1.0", true, "HEAD", "/x?y=1", 0},
      {"GET / HTTP/1.1\nHost: h\n", true, "GET", "/", 1},  // bare line feeds
      {"GET / HTTP/1.1\r\nX-Empty:\r\n", true, "GET", "/", 1},
      {"", false, "", "", 0},
      {"GET /", false, "", "", 0},
      {"GET / HTTP/2.0", false, "", "", 0},
      {"GET  / HTTP/1.1", false, "", "", 0},             // two spaces
      {"GET / HTTP/1.1 extra", false, "", "", 0},
      {"GET http://h/ HTTP/1.1", false, "", "", 0},      // absolute form
      {"G(T / HTTP/1.1", false, "", "", 0},
      {"GET / HTTP/1.1\r\nNoColon\r\n", false, "", "", 0},
      {"GET / HTTP/1.1\r\n: value\r\n", false, "", "", 0},
      {"GET / HTTP/1.1\r\nBad Name: v\r\n", false, "", "", 0},
      {"GET / HTTP/1.1\r\nX: a\rb\r\n", false, "", "", 0},  // a lone CR inside a value
      {"GET /a\x01 HTTP/1.1", false, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto head = parse_request_head(c.text);
    ASSERT_EQ(head.has_value(), c.ok);
    // Refused rows end here, since there is no head to look into.
    if (!head) continue;
    EXPECT_EQ(head->method, c.method);
    EXPECT_EQ(head->target, c.target);
    EXPECT_EQ(head->headers.size(), c.headers);
  }
  // The table only counts headers, so this checks a value: the blanks around "bytes=0-1" are
  // trimmed, and "range" finds "Range".
  const auto head = parse_request_head("GET / HTTP/1.1\r\nRange:  bytes=0-1 \r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(find_header(head->headers, "range").value_or(""), "bytes=0-1");
}

// Covers each version's default and the header that overrides it; "Close" shows that case is
// ignored.
TEST(KeepsAlive, ByVersionAndConnectionHeader) {
  struct Case {
    const char* text;
    bool keep;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1", true},
      {"GET / HTTP/1.1\r\nConnection: Close", false},
      {"GET / HTTP/1.0", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive", true},
  };
  for (const auto& c : cases) {
    const auto head = parse_request_head(c.text);
    ASSERT_TRUE(head) << c.text;
    EXPECT_EQ(keeps_alive(*head), c.keep) << c.text;
  }
}

TEST(ResponseHead, StatusTypeLengthAndConnection) {
  Response r;
  r.status = 206;
  r.mime = "video/mp4";
  // The given length of 10 must survive although the body is empty, while "upgrade" must give way
  // to the `keep_alive` flag.
  r.headers = {{"Content-Range", "bytes 0-9/100"}, {"Content-Length", "10"}, {"Connection", "upgrade"}};
  EXPECT_EQ(response_head(r, true),
            "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-9/100\r\n"
            "Content-Length: 10\r\nConnection: keep-alive\r\n\r\n");
  // With no length header, no file and no body, the head must still state a length of 0.
  Response empty;
  empty.status = 404;
  empty.mime = "text/plain";
  EXPECT_EQ(response_head(empty, false),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace webview
