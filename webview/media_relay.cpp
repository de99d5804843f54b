/*
 * Answers HTTP requests on a loopback socket by turning an accepted target into an asset address
 * and sending back what the `answer` callback returns. `start` binds the socket and starts the
 * accept thread, which gives each admitted connection a detached thread of its own. That thread
 * repeats reading a head, checking it, calling `answer` and writing the result until a refusal, an
 * error, a time-out or a close ends it. All threads share one `State`, whose mutex guards the open
 * descriptors and the stopping flag. Destruction sets the flag, shuts the sockets down to wake
 * blocked calls, joins the accept thread and waits for the set to empty.
 */
#include "webview/media_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "webview/http_message.h"
#include "webview/invoke.h"
#include "webview/main_queue.h"

namespace webview {

// Held by shared_ptr in the relay and in its threads, so a detached thread can still use it while
// finishing. `answer`, `token`, `host` and `listen_fd` are filled before the accept thread starts
// and only read afterwards, hence need no lock.
struct MediaRelay::State {
  Answer answer;
  std::string token;
  std::string host;  // "127.0.0.1:<port>"
  int listen_fd = -1;
  std::thread acceptor;

  std::mutex mutex;
  std::condition_variable drained;
  std::set<int> connections;  // guarded by mutex
  bool stopping = false;      // guarded by mutex
};

namespace {

constexpr std::size_t kMaxHeadBytes = 16 * 1024;
constexpr std::size_t kChunkBytes = 256 * 1024;

// One send() may take only part of the data, so this advances until all is gone. MSG_NOSIGNAL
// turns a closed peer into a false result instead of a SIGPIPE that would end the process.
bool send_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_slice(int fd, const FileSlice& slice) {
  // A slice of 300000 bytes goes out as 262144 and then 37856; a small slice gets a buffer of just
  // its own length, and an empty one skips the loop.
  std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, slice.length)));
  std::uint64_t done = 0;
  while (done < slice.length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), slice.length - done));
    const ssize_t n = ::pread(slice.file->fd(), chunk.data(), want, static_cast<off_t>(slice.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the file shrank or failed: the page sees a short answer
    if (!send_all(fd, chunk.data(), static_cast<std::size_t>(n))) return false;
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool send_response(int fd, const Response& r, bool keep_alive) {
  const std::string head = response_head(r, keep_alive);
  // After a false result the connection must not be reused: the client would take the next head
  // for the missing bytes of this answer.
  if (!send_all(fd, head.data(), head.size())) return false;
  if (r.file) return send_slice(fd, *r.file);
  return r.body.empty() || send_all(fd, r.body.data(), r.body.size());
}

void send_refusal(int fd, int status) {
  Response r;
  r.status = status;
  r.mime = "text/plain";
  send_response(fd, r, false);
}

// Reads until `pending` holds a whole request head; its length (with the ending empty line) and the
// length of the head text itself. Nothing on close, time-out or an oversized head (431 sent).
std::optional<std::pair<std::size_t, std::size_t>> read_head(int fd, std::string& pending) {
  for (;;) {
    std::optional<std::pair<std::size_t, std::size_t>> found;
    // For "GET / HTTP/1.1\r\n\r\n" the blank line is found at 14, giving {18, 14}: 18 bytes to
    // consume, 14 to parse.
    if (auto at = pending.find("\r\n\r\n"); at != std::string::npos) found = std::pair{at + 4, at};
    else if (auto lf = pending.find("\n\n"); lf != std::string::npos) found = std::pair{lf + 2, lf};
    // Looked for before polling, because bytes kept from an earlier read may already hold the next
    // request, and waiting for more would stall it.
    if (found && found->second <= kMaxHeadBytes) return found;
    if (found || pending.size() > kMaxHeadBytes) {
      send_refusal(fd, 431);
      return std::nullopt;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(MediaRelay::kIdleTimeout).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

// Ends the answer and reads what the peer still sends for a moment, so that closing with unread
// data does not reset the connection before the peer has read the answer.
void close_gently(int fd) {
  ::shutdown(fd, SHUT_WR);
  char buffer[8192];
  // Bounded twice: by 256 KiB in total and by one second of silence per wait, so a peer that keeps
  // sending cannot hold the thread for ever.
  for (std::size_t drained = 0; drained < 256 * 1024;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    drained += static_cast<std::size_t>(n);
  }
}

// The asset address a relay target names, or nothing when its token is not `token`.
std::optional<std::string> asset_address(std::string_view target, std::string_view token) {
  if (target.size() < token.size() + 2 || target[0] != '/' || target[token.size() + 1] != '/') return std::nullopt;
  if (!keys_equal(target.substr(1, token.size()), token)) return std::nullopt;
  return "asset://localhost/" + std::string(target.substr(token.size() + 2));
}

void serve_connection(const std::shared_ptr<MediaRelay::State>& state, int fd) {
  std::string pending;
  for (;;) {
    const auto lengths = read_head(fd, pending);
    if (!lengths) break;
    const auto head = parse_request_head(std::string_view(pending).substr(0, lengths->second));
    // Drops the head with its blank line and keeps what follows for the next round. The parse
    // reads a view of `pending`, so it has to come first.
    pending.erase(0, lengths->first);
    if (!head) {
      send_refusal(fd, 400);
      break;
    }
    // Media loads send no bodies; refusing them keeps the connection's framing simple.
    const auto length = find_header(head->headers, "Content-Length");
    if ((length && *length != "0") || find_header(head->headers, "Transfer-Encoding")) {
      send_refusal(fd, 400);
      break;
    }
    const auto host = find_header(head->headers, "Host");
    const auto address = asset_address(head->target, state->token);
    if (!host || *host != state->host || !address) {
      send_refusal(fd, 404);
      break;
    }
    SchemeRequest request{*address, head->method, head->headers, ""};
    Response response;
    // Stands as the answer if the callback leaves by an exception before the assignment.
    response.status = 500;
    response.mime = "text/plain";
    run_guarded("media relay request", [&] { response = state->answer(request); });
    bool keep = keeps_alive(*head);
    {
      std::lock_guard lock(state->mutex);
      keep = keep && !state->stopping;
    }
    if (!send_response(fd, response, keep) || !keep) break;
  }
  close_gently(fd);
  // Taken only after close_gently, which can block. Erasing and closing under one lock keeps the
  // destructor from shutting down a descriptor number that was closed and given to something else.
  std::lock_guard lock(state->mutex);
  state->connections.erase(fd);
  ::close(fd);
  state->drained.notify_all();
}

void accept_loop(const std::shared_ptr<MediaRelay::State>& state) {
  for (;;) {
    const int fd = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    std::unique_lock lock(state->mutex);
    // Tested under the same lock that covers the insert below, so a connection arriving during a
    // stop is either closed here or in the set the destructor walks.
    if (state->stopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Released before the pause, since connection threads need the mutex to close their
      // descriptors.
      lock.unlock();
      log_line(fmt::format("media relay: accepting: {}", std::strerror(errno)));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // out of descriptors: let some close
      continue;
    }
    if (static_cast<int>(state->connections.size()) >= MediaRelay::kMaxConnections) {
      ::close(fd);
      continue;
    }
    // Makes a send to a client that has stopped reading fail after kIdleTimeout instead of
    // blocking its thread.
    const timeval send_limit{static_cast<time_t>(MediaRelay::kIdleTimeout.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    // Inserted before the thread exists, so the thread's own erase finds the entry.
    state->connections.insert(fd);
    std::thread([state, fd] { serve_connection(state, fd); }).detach();
  }
}

}  // namespace

std::expected<std::unique_ptr<MediaRelay>, std::string> MediaRelay::start(Answer answer) {
  auto token = generate_url_token();
  if (!token) return std::unexpected(token.error());
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(fmt::format("media relay: socket: {}", std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // Saved before close(), which may change errno.
    const std::string why = std::strerror(errno);
    ::close(fd);
    return std::unexpected("media relay: listening on 127.0.0.1: " + why);
  }
  std::unique_ptr<MediaRelay> relay(new MediaRelay);
  relay->port_ = ntohs(address.sin_port);
  relay->base_ = fmt::format("http://127.0.0.1:{}/{}/", relay->port_, *token);
  auto state = std::make_shared<State>();
  state->answer = std::move(answer);
  state->token = std::move(*token);
  state->host = fmt::format("127.0.0.1:{}", relay->port_);
  state->listen_fd = fd;
  state->acceptor = std::thread([state] { accept_loop(state); });
  relay->state_ = std::move(state);
  return relay;
}

MediaRelay::~MediaRelay() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    ::shutdown(state_->listen_fd, SHUT_RDWR);  // wakes accept()
    for (const int fd : state_->connections) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the mutex, which the accept thread needs in order to see the flag, and before
  // the wait below, so that no connection can join the set once it has been found empty.
  state_->acceptor.join();
  ::close(state_->listen_fd);
  std::unique_lock lock(state_->mutex);
  state_->drained.wait(lock, [&] { return state_->connections.empty(); });
}

}  // namespace webview
