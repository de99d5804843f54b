// The loopback media relay over real sockets, answering with the asset protocol on real files.
#include "webview/media_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "webview/asset_protocol.h"
#include "webview/uri.h"

namespace webview {
namespace {

namespace fs = std::filesystem;
// Passed to serve_asset and expected back in Access-Control-Allow-Origin.
constexpr const char* kOrigin = "framewell://localhost";

// Sends `raw` on a fresh connection and reads until the relay closes it.
std::string exchange(int port, const std::string& raw) {
  // Works only for input that makes the relay close: a request with "Connection: close" or one it
  // refuses. With a keep-alive request alone, the loop would sit until a time-out. The text
  // returned on a failed connect has no blank line, so split_answers makes no answer of it and the
  // callers' size checks fail.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "<no connection>";
  }
  const timeval limit{30, 0};  // a hung relay fails the test instead of blocking it
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string out;
  char buffer[65536];
  for (;;) {
    // End of stream, an error and the receive time-out all end the loop, and what arrived until
    // then is returned.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// One parsed answer. `head` runs from the status line through the CRLF of the last header, without
// the blank line.
struct Answer {
  std::string status_line;
  std::string head;
  std::string body;
};

// Splits one or more answers read from a connection, using their Content-Length.
std::vector<Answer> split_answers(std::string raw, bool bodiless = false) {
  // Each round cuts one answer off the front of `raw`. For "HTTP/1.1 200 OK\r\nContent-Length:
  // 2\r\n\r\nhi" the blank line is found at 34, the head is 36 characters, the body starts at 38
  // and 40 characters are erased. Leftover text without a blank line is dropped.
  std::vector<Answer> out;
  while (!raw.empty()) {
    const auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos) break;
    Answer a;
    // Keeping the last CRLF lets the tests search for "Name: value\r\n" whichever header comes
    // last.
    a.head = raw.substr(0, end + 2);
    a.status_line = a.head.substr(0, a.head.find("\r\n"));
    // An answer without Content-Length counts as having no body.
    std::size_t length = 0;
    if (const auto at = a.head.find("Content-Length: "); at != std::string::npos)
      length = std::stoul(a.head.substr(at + 16));
    // The answer to a HEAD request names the length of a body that does not follow, so the header
    // must not be used to cut `raw`.
    if (bodiless) length = 0;
    a.body = raw.substr(end + 4, length);
    raw.erase(0, end + 4 + length);
    out.push_back(std::move(a));
  }
  return out;
}

class MediaRelayTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory;
    // whatever an earlier process with the same id left is removed first.
    root_ = fs::temp_directory_path() / ("webview-relay-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "granted");
    fs::create_directories(root_ / "other");
    // Byte i is i * 13 modulo 256, so byte 20 is 260 - 256 = 4, and neighbouring bytes differ,
    // which shows a range that is off by one. 300000 bytes also exceed the relay's 256 KiB chunk,
    // so the whole file takes more than one read.
    for (int i = 0; i < 300000; ++i) data_.push_back(static_cast<char>((i * 13) & 0xff));
    std::ofstream(root_ / "granted/clip.mp4", std::ios::binary) << data_;
    std::ofstream(root_ / "other/secret.txt") << "secret";
    // Resolves symbolic links in the temporary path before the scope pattern and the request
    // targets are built from it. canonical() needs an existing path, hence the place after the
    // directories are made.
    root_ = fs::canonical(root_);
    scope_.allow((root_ / "granted/**").string());
    // Runs on the relay's connection threads and reads `scope_` through `this`, so the scope is
    // filled before the relay starts and must stay unchanged while it runs.
    auto relay = MediaRelay::start([this](const SchemeRequest& r) { return serve_asset(r, scope_, kOrigin); });
    ASSERT_TRUE(relay) << relay.error();
    relay_ = std::move(*relay);
  }
  void TearDown() override {
    // Goes first: the relay's destructor waits for the connection threads, which may still be
    // reading the scope and the files.
    relay_.reset();
    fs::remove_all(root_);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(relay_->port()); }
  // The request target of a file: the relay base's path plus the encoded path.
  std::string target(const fs::path& file) const {
    const std::string base = relay_->base();
    return base.substr(base.find('/', 7)) + percent_encode_component(file.string());
  }
  std::string request(const std::string& method, const std::string& target, const std::string& extra,
                      const std::string& host_line) const {
    // `host_line` and `extra` bring their own CRLF, so an empty string leaves that header out.
    // "Connection: close" is what lets exchange() see an end of stream after the answer.
    return method + " " + target + " HTTP/1.1\r\n" + host_line + extra + "Connection: close\r\n\r\n";
  }

  fs::path root_;
  std::string data_;
  AssetScope scope_;
  std::unique_ptr<MediaRelay> relay_;
};

TEST_F(MediaRelayTest, BaseIsLoopbackWithALongToken) {
  const std::string base = relay_->base();
  const std::string prefix = "http://" + host() + "/";
  ASSERT_TRUE(base.starts_with(prefix)) << base;
  // Cuts off the prefix and, with the final - 1, the closing slash.
  const std::string token = base.substr(prefix.size(), base.size() - prefix.size() - 1);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_TRUE(base.ends_with("/"));
  // A second relay, alive at the same time, has to draw a token of its own. Comparing the whole
  // bases would prove nothing, as their ports differ anyway.
  auto other = MediaRelay::start([](const SchemeRequest&) { return Response{}; });
  ASSERT_TRUE(other);
  EXPECT_NE((*other)->base().substr((*other)->base().rfind('/', base.size() - 2)),
            base.substr(base.rfind('/', base.size() - 2)));
}

TEST_F(MediaRelayTest, AnswersLikeTheAssetProtocol) {
  const fs::path clip = root_ / "granted/clip.mp4";
  const std::string size = std::to_string(data_.size());
  // An empty `content_range` means that header is not checked.
  struct Case {
    std::string name, method, target, extra;
    std::string status_line, content_range, body;
  };
  // Both ends of a range are included, so 0-99 is 100 bytes. "299000-" gives the last 1000 bytes,
  // and "-10" counts from the end: 299990 to 299999. The "climbing out" path still contains its
  // ".." when sent, so it begins like a granted path and must be refused all the same.
  const Case cases[] = {
      {"whole", "GET", target(clip), "", "HTTP/1.1 200 OK", "", data_},
      {"first bytes", "GET", target(clip), "Range: bytes=0-99\r\n", "HTTP/1.1 206 Partial Content",
       "bytes 0-99/" + size, data_.substr(0, 100)},
      {"open end", "GET", target(clip), "Range: bytes=299000-\r\n", "HTTP/1.1 206 Partial Content",
       "bytes 299000-299999/" + size, data_.substr(299000)},
      {"suffix", "GET", target(clip), "Range: bytes=-10\r\n", "HTTP/1.1 206 Partial Content",
       "bytes 299990-299999/" + size, data_.substr(299990)},
      {"past the end", "GET", target(clip), "Range: bytes=400000-\r\n", "HTTP/1.1 416 Range Not Satisfiable",
       "bytes */" + size, ""},
      {"outside the scope", "GET", target(root_ / "other/secret.txt"), "", "HTTP/1.1 403 Forbidden", "", ""},
      {"climbing out", "GET", target(root_ / "granted/../other/secret.txt"), "", "HTTP/1.1 403 Forbidden", "", ""},
      {"missing", "GET", target(root_ / "granted/none.mp4"), "", "HTTP/1.1 404 Not Found", "", ""},
      {"query dropped", "GET", target(clip) + "?t=1", "Range: bytes=0-0\r\n", "HTTP/1.1 206 Partial Content",
       "bytes 0-0/" + size, data_.substr(0, 1)},
      {"post refused", "POST", target(clip), "", "HTTP/1.1 405 Method Not Allowed", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answers = split_answers(exchange(relay_->port(), request(c.method, c.target, c.extra, "Host: " + host() + "\r\n")));
    ASSERT_EQ(answers.size(), 1u);
    const Answer& a = answers[0];
    EXPECT_EQ(a.status_line, c.status_line);
    // Sizes are compared first and contents through a plain bool, so that a mismatch does not
    // print 300000 bytes of binary data.
    EXPECT_EQ(a.body.size(), c.body.size());
    EXPECT_TRUE(a.body == c.body);
    if (!c.content_range.empty()) {
      EXPECT_NE(a.head.find("Content-Range: " + c.content_range + "\r\n"), std::string::npos) << a.head;
    }
    // Expected for the error statuses too. It also tells the asset protocol's own 404 from the
    // relay's refusal, which carries no such header.
    EXPECT_NE(a.head.find("Access-Control-Allow-Origin: framewell://localhost\r\n"), std::string::npos) << a.head;
    EXPECT_NE(a.head.find("Accept-Ranges: bytes\r\n"), std::string::npos) << a.head;
    EXPECT_NE(a.head.find("Connection: close\r\n"), std::string::npos) << a.head;
  }
  // The type comes from the name, as on the asset scheme.
  const auto typed = split_answers(exchange(relay_->port(), request("GET", target(clip), "Range: bytes=0-0\r\n", "Host: " + host() + "\r\n")));
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_NE(typed[0].head.find("Content-Type: video/mp4\r\n"), std::string::npos);
}

TEST_F(MediaRelayTest, HeadAndPreflightAnswerWithoutBodies) {
  const fs::path clip = root_ / "granted/clip.mp4";
  // The `true` makes split_answers ignore Content-Length, which here gives the file's size
  // although no body follows.
  auto answers = split_answers(exchange(relay_->port(), request("HEAD", target(clip), "", "Host: " + host() + "\r\n")), true);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status_line, "HTTP/1.1 200 OK");
  EXPECT_NE(answers[0].head.find("Content-Length: " + std::to_string(data_.size()) + "\r\n"), std::string::npos);

  answers = split_answers(exchange(relay_->port(),
                                   request("OPTIONS", target(clip), "Origin: framewell://localhost\r\nAccess-Control-Request-Headers: range\r\n",
                                           "Host: " + host() + "\r\n")));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status_line, "HTTP/1.1 204 No Content");
  // The header name asked for in the preflight comes back as allowed.
  EXPECT_NE(answers[0].head.find("Access-Control-Allow-Headers: range\r\n"), std::string::npos) << answers[0].head;
}

TEST_F(MediaRelayTest, OneConnectionCarriesSeveralRequests) {
  const fs::path clip = root_ / "granted/clip.mp4";
  // Has no Connection header, so the relay keeps the connection open after it; the second request,
  // built by request(), ends it.
  const std::string first = "GET " + target(clip) + " HTTP/1.1\r\nHost: " + host() + "\r\nRange: bytes=0-9\r\n\r\n";
  const std::string second = request("GET", target(clip), "Range: bytes=10-19\r\n", "Host: " + host() + "\r\n");
  // Both requests leave in one send, so the relay may read the second head together with the first
  // and has to keep it for its next round.
  const auto answers = split_answers(exchange(relay_->port(), first + second));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NE(answers[0].head.find("Connection: keep-alive\r\n"), std::string::npos);
  EXPECT_EQ(answers[0].body, data_.substr(0, 10));
  EXPECT_EQ(answers[1].body, data_.substr(10, 10));
}

TEST_F(MediaRelayTest, RefusesWrongTokensHostsAndMalformedRequests) {
  const fs::path clip = root_ / "granted/clip.mp4";
  std::string wrong_token = target(clip);
  // Index 0 is the slash, so this changes the token's fifth digit to another hex digit. The length
  // stays right and only the comparison of the token can fail.
  wrong_token[5] = wrong_token[5] == 'a' ? 'b' : 'a';
  const std::string encoded = percent_encode_component(clip.string());
  struct Case {
    std::string name, raw, status_line;
  };
  // The cases stop at different checks. The 20-character target is shorter than the 66 that a
  // 64-digit token with its two slashes needs; the body is refused before token and host are
  // looked at; the 20000-byte header passes the limit of 16384 and gets its 431 without being
  // parsed.
  const Case cases[] = {
      {"wrong token", request("GET", wrong_token, "", "Host: " + host() + "\r\n"), "HTTP/1.1 404 Not Found"},
      {"no token", request("GET", "/" + encoded, "", "Host: " + host() + "\r\n"), "HTTP/1.1 404 Not Found"},
      {"token prefix only", request("GET", target(clip).substr(0, 20), "", "Host: " + host() + "\r\n"),
       "HTTP/1.1 404 Not Found"},
      {"rebound name", request("GET", target(clip), "", "Host: attacker.example:" + std::to_string(relay_->port()) + "\r\n"),
       "HTTP/1.1 404 Not Found"},
      {"localhost name", request("GET", target(clip), "", "Host: localhost:" + std::to_string(relay_->port()) + "\r\n"),
       "HTTP/1.1 404 Not Found"},
      {"no host", request("GET", target(clip), "", ""), "HTTP/1.1 404 Not Found"},
      {"not http", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"absolute target", request("GET", "http://" + host() + target(clip), "", "Host: " + host() + "\r\n"),
       "HTTP/1.1 400 Bad Request"},
      {"a body", request("GET", target(clip), "Content-Length: 5\r\n", "Host: " + host() + "\r\n") + "hello",
       "HTTP/1.1 400 Bad Request"},
      {"oversized head", "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answers = split_answers(exchange(relay_->port(), c.raw));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status_line, c.status_line);
    EXPECT_TRUE(answers[0].body.empty());
    // A refusal is made by the relay itself and never reaches the asset protocol, so no CORS
    // header may show up.
    EXPECT_EQ(answers[0].head.find("Access-Control-Allow-Origin"), std::string::npos);
  }
}

TEST_F(MediaRelayTest, StoppingEndsOpenConnections) {
  // A connection left open mid-head must not keep the relay from stopping.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(relay_->port()));
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Lacks the blank line, so a thread that has read it goes on waiting for the rest of the head
  // until the relay shuts the socket down.
  const std::string partial = "GET / HTTP/1.1\r\n";
  ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
  // Set before the relay stops, so that a connection left open by mistake shows as a time-out,
  // which the check below rejects.
  const timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  relay_.reset();  // returns only once the connection's thread has ended
  char c;
  // Cleared so that the check sees only an error set by this recv().
  errno = 0;
  const ssize_t n = ::recv(fd, &c, 1, 0);
  // Closed (end of stream, or reset when the request was still unread), never timed out.
  EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << std::strerror(errno);
  ::close(fd);
}

}  // namespace
}  // namespace webview
