#include "lib/panic_log_hook.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <fmt/format.h>

#include "lib/test_child.h"

namespace fw {
namespace {

using testing::Child;
using testing::read_file;
using testing::TempHome;

std::string location_text(const std::source_location& at) {
  return fmt::format("{}:{}:{}", at.file_name(), at.line(), at.column());
}

// The hook's log texts, and the payloads that make it step aside entirely.
TEST(PanicLogHook, LogsPanicThenCallsPrevious) {
  const auto at = std::source_location::current();
  struct Case {
    std::optional<std::string_view> message;
    std::optional<std::string> logged;  // the log's text after "[core] [panic] "; empty: no line
    bool previous_called;
  };
  const Case cases[] = {
      {"boom", fmt::format("panicked at {}:\nboom\n", location_text(at)), true},
      {std::nullopt, fmt::format("panicked at {}\n", location_text(at)), true},
      {"write: failed printing to stdout: Broken pipe", std::nullopt, false},
      {"failed printing to stderr: Bad file descriptor", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.message.value_or("<no text>")));
    TempHome home;
    int previous_calls = 0;
    auto hook = make_panic_log_hook([&](const PanicInfo& info) {
      ++previous_calls;
      EXPECT_EQ(info.message, c.message);
    });
    hook(PanicInfo{c.message, at});
    EXPECT_EQ(previous_calls, c.previous_called ? 1 : 0);
    std::string log = read_file(home.log_path());
    if (c.logged) {
      auto start = log.find("] [core] [panic] ");
      ASSERT_NE(start, std::string::npos) << log;
      EXPECT_EQ(log.substr(start + 17), *c.logged);
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

bool aborted(const testing::ChildResult& r) { return WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGABRT; }

// End to end through an aborting panic: the printing-failure rule prints and logs nothing.
TEST(PanicLogHook, PrintingFailurePanicLeavesNoTrace) {
  TempHome home;
  Child child([](const Child&) -> int {
    install_panic_log_hook();
    panic("failed printing to stdout: Broken pipe (os error 32)");
  });
  auto result = child.finish();
  EXPECT_TRUE(aborted(result));
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(std::filesystem::exists(home.log_path()));
}

// An escaped exception without text is logged with the location line only; the previous reporter
// still writes to stderr.
TEST(PanicLogHook, EscapedNonTextExceptionHasNoSecondLine) {
  TempHome home;
  Child child([](const Child&) {
    install_panic_log_hook();
    std::thread([] { throw 42; }).join();
    return 0;
  });
  auto result = child.finish();
  EXPECT_TRUE(aborted(result));
  EXPECT_NE(result.err.find("' panicked at "), std::string::npos) << result.err;
  std::string log = read_file(home.log_path());
  auto start = log.find("] [core] [panic] panicked at ");
  ASSERT_NE(start, std::string::npos) << log;
  std::string text = log.substr(start);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_FALSE(text.ends_with(":\n")) << text;
}

}  // namespace
}  // namespace fw
