// A PulseAudio server that accepts connections and never answers holds no caller for longer than the
// limit: connecting, listing microphones and the microphone check all give up within it.
#include "mic_capture/pulse_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "media_permissions.h"
#include "mic_capture.h"

namespace fw::native::mic {
namespace {

// A listening socket nobody serves; PULSE_SERVER points at it for the object's life.
class SilentServer {
 public:
  // The pattern is a mutable string because mkdtemp writes the folder's real name over the X's in
  // place.
  SilentServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fw-pulse-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    const std::string socket_path = folder_ + "/native";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the zeroed buffer, so the path stays terminated even when
    // it is cut.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    // Listening without ever calling accept is enough: the kernel completes the client's connect
    // into the backlog, so the client gets through and then waits for a reply.
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 8) == 0;
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("PULSE_SERVER")) old_ = old;
    ::setenv("PULSE_SERVER", ("unix:" + socket_path).c_str(), 1);
  }
  ~SilentServer() {
    if (old_.empty()) ::unsetenv("PULSE_SERVER");
    else ::setenv("PULSE_SERVER", old_.c_str(), 1);
    if (fd_ >= 0) ::close(fd_);
    std::filesystem::remove_all(folder_);
  }
  bool ok() const { return ok_; }

 private:
  std::string folder_;
  std::string old_;
  int fd_ = -1;
  bool ok_ = false;
};

double seconds_of(auto&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(PulseConnection, AServerThatNeverAnswersIsGivenUpAfterTheLimit) {
  SilentServer server;
  ASSERT_TRUE(server.ok());
  std::expected<std::unique_ptr<PulseConnection>, std::string> opened;
  const double connect = seconds_of([&] { opened = PulseConnection::open("Framewell test"); });
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "connect to PulseAudio: PulseAudio did not answer within 3 s");
  // The lower bound shows that the attempt waited out its 3 s limit instead of failing at once;
  // the upper one leaves slack for a slow machine.
  EXPECT_GE(connect, 2.5);
  EXPECT_LT(connect, 6.0);

  char* list = nullptr;
  EXPECT_LT(seconds_of([&] { list = mic_list_devices(); }), 6.0);
  ASSERT_NE(list, nullptr);
  // With no server to ask, the list is an empty string and not null, and it is still the caller's
  // to free.
  EXPECT_STREQ(list, "");
  std::free(list);
  EXPECT_LT(seconds_of([] { EXPECT_EQ(media_permissions_auth_status("audio"), 0); }), 6.0);
}

}  // namespace
}  // namespace fw::native::mic
