// The watcher over a real instance folder: requests written the way clients write them (a temporary
// sibling renamed over "request.json"), replies counted by their renames over "response.json".
#include "agent_bridge/request_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/fake_bridge_host.h"
#include "agent_bridge/instance_registration.h"
#include "agent_bridge/temp_data_home.h"

namespace fw::agent_bridge {
namespace {

using namespace std::chrono_literals;
using testing::read_text;

constexpr auto kTimeout = 10s;

// Counts the replies: every rename over "response.json".
class ReplyCounter {
 public:
  explicit ReplyCounter(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
  ~ReplyCounter() { ::close(fd_); }
  int count() {
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name) == "response.json") ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

class RequestWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(register_agent_bridge_instance({"0.3.1", std::nullopt, true}));
    folder_ = *agent_bridge_instance_dir();
    counter_ = std::make_unique<ReplyCounter>(folder_);
  }

  void start() {
    auto started = RequestWatcher::start(host_, folder_);
    ASSERT_TRUE(started) << started.error();
    watcher_ = std::move(*started);
  }

  void send(const std::string& text) {
    const auto temporary = folder_ / ("request.json.tmp-" + std::to_string(sequence_++));
    { std::ofstream(temporary, std::ios::binary) << text; }
    std::filesystem::rename(temporary, folder_ / "request.json");
  }

  template <class F>
  static bool wait_until(F condition) {
    const auto until = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < until) {
      if (condition()) return true;
      std::this_thread::sleep_for(4ms);
    }
    return false;
  }

  // The reply text once one whose "id" is `id` is in place.
  std::string wait_for_reply(const std::string& id) {
    const auto until = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < until) {
      const std::string text = read_text(folder_ / "response.json");
      auto reply = json::parse(text);
      if (reply && reply->is_object() && reply->value("id", "") == id) return text;
      std::this_thread::sleep_for(4ms);
    }
    return "<no reply for " + id + ">";
  }

  testing::TempDataHome home_;
  testing::FakeBridgeHost host_;
  std::filesystem::path folder_;
  std::unique_ptr<ReplyCounter> counter_;
  std::unique_ptr<RequestWatcher> watcher_;
  int sequence_ = 0;
};

TEST_F(RequestWatcherTest, RequestsAreAnsweredThroughTheirFileEvents) {
  start();
  send(R"({"id": "a-1", "command": "agent-key"})");  // no args: an empty object
  EXPECT_EQ(wait_for_reply("a-1"),
            R"({"command":"agent-key","error":"invalid key arguments: missing field `keyCode`","id":"a-1","ok":false})");
  host_.labels = {"main", "editor-3"};
  send(R"({"id": "a-2", "command": "get-state", "args": {"x": [1]}, "extra": true})");
  std::vector<testing::FakeBridgeHost::Emitted> emitted;
  ASSERT_TRUE(wait_until([&] {
    auto more = host_.take_emitted();
    emitted.insert(emitted.end(), more.begin(), more.end());
    return !emitted.empty();
  }));
  EXPECT_EQ(emitted[0].label, "editor-3");
  EXPECT_EQ(emitted[0].event, "agent-request");
  EXPECT_EQ(json::write(emitted[0].payload), R"({"args":{"x":[1]},"command":"get-state","extra":true,"id":"a-2"})");
  send(R"({"id": "a-3", "command": "get-state", "args": {"windowLabel": "editor-9"}})");
  EXPECT_EQ(wait_for_reply("a-3"),
            R"({"command":"get-state","error":"window 'editor-9' is not open in this instance; open windows: editor-3, main","id":"a-3","ok":false})");
  EXPECT_EQ(counter_->count(), 2);  // the routed request left the reply to its page
}

// Rewrites "request.json" through a hard link outside the instance folder: the folder's watch sees
// no event for it, so only the periodic check can find the new request.
class SilentRequestWriter {
 public:
  SilentRequestWriter(const std::filesystem::path& folder, const std::filesystem::path& outside)
      : outside_(outside / "request-link.json") {
    { std::ofstream(folder / "request.json") << "{}"; }
    std::filesystem::create_hard_link(folder / "request.json", outside_);
  }
  void write(const std::string& text) {
    std::ofstream out(outside_, std::ios::binary | std::ios::trunc);  // same inode, no event in the folder
    out << text;
  }

 private:
  std::filesystem::path outside_;
};

TEST_F(RequestWatcherTest, ARequestWithoutAnyFileEventIsFoundByThePeriodicCheck) {
  SilentRequestWriter silent(folder_, home_.root());
  start();
  silent.write(R"({"id": "e-1", "command": "agent-shadow-pointer-clear", "args": 5})");
  EXPECT_EQ(wait_for_reply("e-1"),
            R"({"command":"agent-shadow-pointer-clear","id":"e-1","ok":true,"result":{"acknowledged":true}})");
}

TEST_F(RequestWatcherTest, EventsForOtherFilesDoNotStarveThePeriodicCheck) {
  SilentRequestWriter silent(folder_, home_.root());
  start();
  std::atomic<bool> busy{true};
  std::thread noise([&] {  // an event for another file every 20 ms, far below the 250 ms interval
    for (int i = 0; busy; ++i) {
      std::ofstream(folder_ / "noise.txt") << i;
      std::this_thread::sleep_for(20ms);
    }
  });
  silent.write(R"({"id": "f-1", "command": "recording-status"})");
  const std::string reply = wait_for_reply("f-1");
  busy = false;
  noise.join();
  EXPECT_NE(reply.find("\"id\":\"f-1\""), std::string::npos) << reply;
}

// A folder deleted under the running instance is made again with its registration at once (and so is
// a deleted registration alone), and requests reach the instance as before.
TEST_F(RequestWatcherTest, ADeletedInstanceFolderComesBackWithItsRegistration) {
  std::atomic<int> registrations{0};
  auto started = RequestWatcher::start(host_, folder_, [&registrations]() -> std::expected<void, std::string> {
    ++registrations;
    return register_agent_bridge_instance({"0.3.1", std::nullopt, true});
  });
  ASSERT_TRUE(started) << started.error();
  watcher_ = std::move(*started);
  counter_.reset();  // its watch goes with the folder

  std::filesystem::remove_all(folder_);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(folder_ / "instance.json"); }));
  EXPECT_EQ(json::parse(read_text(folder_ / "instance.json"))->value("instanceId", ""), agent_instance_id());
  send(R"({"id": "g-1", "command": "recording-status"})");
  EXPECT_NE(wait_for_reply("g-1").find("\"id\":\"g-1\""), std::string::npos);

  const int before = registrations.load();
  std::filesystem::remove(folder_ / "instance.json");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(folder_ / "instance.json"); }));
  EXPECT_GT(registrations.load(), before);
  send(R"({"id": "g-2", "command": "recording-status"})");
  EXPECT_NE(wait_for_reply("g-2").find("\"id\":\"g-2\""), std::string::npos);
}

// An event source whose reads fail is dropped and made again after growing pauses, not read in a
// loop; requests are still found meanwhile, and once it reads again, by their events.
TEST_F(RequestWatcherTest, AFailingEventSourceBacksOffInsteadOfSpinning) {
  std::atomic<bool> failing{true};
  std::atomic<int> failed_reads{0};
  auto started = RequestWatcher::start(host_, folder_, {}, [&](int fd, void* buffer, std::size_t size) -> ssize_t {
    if (failing) {
      ++failed_reads;
      errno = EIO;
      return -1;
    }
    return ::read(fd, buffer, size);
  });
  ASSERT_TRUE(started) << started.error();
  watcher_ = std::move(*started);
  // A second of events while every read fails: with pauses of 250, 500 and 1000 ms only a few reads.
  const auto until = std::chrono::steady_clock::now() + 1s;
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    send(R"({"id": "h-)" + std::to_string(i) + R"(", "command": "recording-status"})");
    std::this_thread::sleep_for(20ms);
  }
  failing = false;
  EXPECT_GE(failed_reads.load(), 1);
  EXPECT_LE(failed_reads.load(), 6);
  send(R"({"id": "h-last", "command": "recording-status"})");
  EXPECT_NE(wait_for_reply("h-last").find("\"id\":\"h-last\""), std::string::npos);
}

TEST(RequestWatcherStart, UnwatchableFolderFails) {
  testing::FakeBridgeHost host;
  auto started = RequestWatcher::start(host, "/nonexistent/fw-agent-bridge");
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("No such file or directory"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace fw::agent_bridge
