#include "lib/native_stdio_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>

#include "lib/test_child.h"

namespace fw {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::eventually;
using testing::read_file;
using testing::TempHome;

// A file of exactly the limit survives start-up; one byte more and it is started afresh.
TEST(NativeStdioLog, OversizedLogIsDeletedAtStartup) {
  struct Case {
    std::uintmax_t size;
    bool kept;
  };
  for (auto [size, kept] : {Case{8'388'608, true}, Case{8'388'609, false}}) {
    SCOPED_TRACE(size);
    TempHome home;
    fs::create_directories(home.log_path().parent_path());
    {
      std::ofstream(home.log_path()) << "OLD";
    }
    fs::resize_file(home.log_path(), size);
    Child child([](const Child&) {
      prepare_native_stdio_log();
      return 0;
    });
    ASSERT_TRUE(child.finish().exited_with(0));
    std::string log = read_file(home.log_path());
    if (kept) {
      EXPECT_GT(log.size(), size);
      EXPECT_TRUE(log.starts_with("OLD"));
    } else {
      EXPECT_TRUE(log.starts_with("[")) << log.substr(0, 40);
      EXPECT_LT(log.size(), 4096u);
    }
  }
}

// What the process prints reaches both the earlier destination and the log, byte for byte, also a
// partial line printed right before exit.
TEST(NativeStdioLog, StreamsAreTeedIntoLogUntilExit) {
  TempHome home;
  Child child([](const Child&) {
    prepare_native_stdio_log();
    std::printf("out line\n");
    std::fprintf(stderr, "err partial");
    std::printf("last words");
    return 0;
  });
  auto result = child.finish();
  ASSERT_TRUE(result.exited_with(0));
  EXPECT_EQ(result.out, "out line\nlast words");
  EXPECT_EQ(result.err, "err partial");

  std::string log = read_file(home.log_path());
  const std::string announced = "] [core] [info] Native stdout/stderr log: " + home.log_path().string() + "\n";
  EXPECT_NE(log.find(announced), std::string::npos) << log;
  EXPECT_NE(log.find("out line\n"), std::string::npos) << log;
  EXPECT_NE(log.find("err partial"), std::string::npos) << log;
  EXPECT_NE(log.find("last words"), std::string::npos) << log;
}

// stdout is a pipe after start-up; a whole line must not wait in a stdio buffer until exit.
TEST(NativeStdioLog, LinesReachLogWhileTheProcessRuns) {
  TempHome home;
  Child child([](const Child& self) {
    prepare_native_stdio_log();
    std::printf("while running\n");
    std::fprintf(stderr, "err while running\n");
    self.wait_for_release();
    return 0;
  });
  EXPECT_TRUE(eventually([&] {
    std::string log = read_file(home.log_path());
    return log.find("while running\n") != std::string::npos &&
           log.find("err while running\n") != std::string::npos;
  }));
  EXPECT_TRUE(child.finish().exited_with(0));
}

bool has_thread_named(const std::string& name) {
  for (auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string comm = read_file(task.path() / "comm");
    if (comm == name + "\n") return true;
  }
  return false;
}

// Linux keeps 15 bytes of a thread name: the tee threads' names fit, so both streams are teed.
TEST(NativeStdioLog, TeeThreadsCarryShortNames) {
  TempHome home;
  Child child([](const Child&) {
    prepare_native_stdio_log();
    return has_thread_named("stdout-log-tee") && has_thread_named("stderr-log-tee") ? 0 : 3;
  });
  EXPECT_TRUE(child.finish().exited_with(0));
}

// A reader of stdout that went away must not kill the process through SIGPIPE.
TEST(NativeStdioLog, VanishedReaderDoesNotKillTheProcess) {
  TempHome home;
  Child child(
      [](const Child& self) {
        prepare_native_stdio_log();
        self.wait_for_release();
        for (int i = 0; i < 100; ++i) std::printf("into the void %d\n", i);
        return 0;
      },
      /*close_out=*/true);
  auto result = child.finish();
  EXPECT_TRUE(result.exited_with(0)) << result.status;
  EXPECT_NE(read_file(home.log_path()).find("into the void 99\n"), std::string::npos);
}

// Without a log folder nothing is teed: the streams keep their destinations.
TEST(NativeStdioLog, UncreatableFolderLeavesStreamsAlone) {
  TempHome home;
  std::ofstream(home.root() / "state") << "a file, not a folder";
  Child child([](const Child&) {
    struct stat before {}, after {};
    ::fstat(STDOUT_FILENO, &before);
    prepare_native_stdio_log();
    ::fstat(STDOUT_FILENO, &after);
    std::printf("direct\n");
    return before.st_ino == after.st_ino ? 0 : 3;
  });
  auto result = child.finish();
  EXPECT_TRUE(result.exited_with(0));
  EXPECT_EQ(result.out, "direct\n");
  EXPECT_FALSE(fs::exists(home.log_path()));
}

}  // namespace
}  // namespace fw
