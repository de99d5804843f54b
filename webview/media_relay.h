// Loopback HTTP for media elements. WebKitGTK's media player hands an element's address straight
// to GStreamer, whose web source loads only http, https and blob addresses: a <video> or <audio>
// given a custom-scheme address fails at once (MEDIA_ERR_SRC_NOT_SUPPORTED) and the scheme handler
// is never asked. The page script therefore rewrites "asset://localhost/<encoded path>" on media
// elements to "<base><encoded path>", and the relay answers those addresses exactly as the asset
// scheme answers its own (the same `answer`: scope, statuses, ranges, CORS headers).
//
// It listens on 127.0.0.1 only, on a port the system picks. Every request must name the relay's
// 64-hex-digit token as its first path component and "127.0.0.1:<port>" as its Host (no other
// name can be rebound onto it); anything else gets an empty 404 and the connection is closed.
// Each connection has its own thread; at most kMaxConnections at once, idle ones close after
// kIdleTimeout.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "webview/response.h"

namespace webview {

class MediaRelay {
 public:
  // Answers one request; `request.uri` is the asset address ("asset://localhost/<encoded path>").
  // Runs on connection threads, several at once.
  using Answer = std::function<Response(const SchemeRequest& request)>;

  static constexpr int kMaxConnections = 32;
  static constexpr std::chrono::seconds kIdleTimeout{60};

  // Binds and starts listening; the errno text when the socket cannot be had.
  static std::expected<std::unique_ptr<MediaRelay>, std::string> start(Answer answer);
  // Stops listening, ends every connection and waits for their threads.
  ~MediaRelay();
  MediaRelay(const MediaRelay&) = delete;
  MediaRelay& operator=(const MediaRelay&) = delete;

  // "http://127.0.0.1:<port>/<token>/": the asset address's encoded path goes after it.
  const std::string& base() const { return base_; }
  int port() const { return port_; }

  struct State;

 private:
  MediaRelay() = default;
  std::shared_ptr<State> state_;
  std::string base_;
  int port_ = 0;
};

}  // namespace webview
