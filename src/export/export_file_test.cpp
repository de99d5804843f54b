#include "export/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "export/image_encoding.h"
#include "export/image_test_support.h"

namespace fw::exports {
namespace {

using testing::Bytes;
using testing::ScratchFolder;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool descriptor_is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Guards the temporary name and the one process-wide counter behind it.
TEST(TempExportFileName, IsAHiddenSiblingNumberedByOneProcessWideCounter) {
  EXPECT_EQ(sibling_temp_path("/tmp/Exports/cover.png", 0),
            fmt::format("/tmp/Exports/.cover.png.framewell-{}-0.tmp", ::getpid()));
  EXPECT_EQ(sibling_temp_path("/tmp/Exports/a\xFF.png", 7).filename(),
            fmt::format(".a\xEF\xBF\xBD.png.framewell-{}-7.tmp", ::getpid()));

  ScratchFolder folder;
  auto first = create_sibling_temp_file(folder.path() / "cover.png");
  ASSERT_TRUE(first) << first.error();
  const std::string prefix = fmt::format(".cover.png.framewell-{}-", ::getpid());
  const std::string name = first->path().filename();
  ASSERT_TRUE(name.starts_with(prefix) && name.ends_with(".tmp")) << name;
  const std::uint64_t n = std::stoull(name.substr(prefix.size()));
  auto second = create_sibling_temp_file(folder.path() / "other.webp");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->path(), sibling_temp_path(folder.path() / "other.webp", n + 1));
}

// Guards create-new: an existing name is refused and left alone; a missing folder creates nothing.
TEST(TempExportFileCreate, RefusesAnExistingNameAndAMissingFolder) {
  ScratchFolder folder;
  const auto destination = folder.path() / "cover.png";
  auto probe = create_sibling_temp_file(destination);
  ASSERT_TRUE(probe);
  const std::string probe_name = probe->path().filename();
  const std::uint64_t n = std::stoull(probe_name.substr(probe_name.rfind('-') + 1));
  const auto squatter = sibling_temp_path(destination, n + 1);
  std::ofstream(squatter) << "someone else's";
  const auto refused = create_sibling_temp_file(destination);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "File exists");
  EXPECT_EQ(testing::read_bytes(squatter), Bytes(as_bytes("someone else's").begin(), as_bytes("someone else's").end()));

  const auto missing = create_sibling_temp_file(folder.path() / "no-such-folder" / "x.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// Guards the permission bits: 0666 less the umask, like any file the user saves.
TEST(TempExportFileCreate, ModeIs0666LessTheUmask) {
  ScratchFolder folder;
  const mode_t previous = ::umask(022);
  auto file = create_sibling_temp_file(folder.path() / "cover.png");
  ::umask(previous);
  ASSERT_TRUE(file);
  struct stat info {};
  ASSERT_EQ(::stat(file->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(::fcntl(file->descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

// Guards the whole road of an export: the destination appears complete, marked, and replaces the
// old file without a backup; no temporary remains and the descriptor is closed.
TEST(PersistTempFile, ReplacesTheDestinationWithTheMarkedCompleteFile) {
  ScratchFolder folder;
  const auto destination = folder.path() / "cover.png";
  std::ofstream(destination) << "old export";

  const Bytes pixels = testing::test_pattern(64, 48);
  auto file = create_sibling_temp_file(destination);
  ASSERT_TRUE(file) << file.error();
  const int fd = file->descriptor();
  ASSERT_TRUE(encode_image({pixels, 64, 48}, ImageFormat::png, ColorSpace::display_p3, std::nullopt, *file));
  const auto temporary = file->path();
  mark_image_export(temporary);
  // Until the rename, readers of the destination still see the old file.
  EXPECT_EQ(testing::read_bytes(destination), Bytes(as_bytes("old export").begin(), as_bytes("old export").end()));
  ASSERT_TRUE(persist_temp_file(std::move(*file), destination));

  EXPECT_EQ(folder.names(), std::vector<std::string>{"cover.png"});
  EXPECT_FALSE(descriptor_is_open(fd));
  const auto read = testing::decode_png(testing::read_bytes(destination));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->pixels, pixels);
  ASSERT_TRUE(read->icc);
  EXPECT_TRUE(testing::is_profile_of(*read->icc, testing::kKnownDisplayP3));
  if (!testing::supports_user_xattrs(folder.path())) GTEST_SKIP() << "file system refuses user extended attributes";
  EXPECT_EQ(testing::read_xattr(destination, kExportMarkAttribute), std::string(1, '\x01'));
}

// Guards atomic replacement under a concurrent reader: every read sees one complete version, never
// an empty or partial file.
TEST(PersistTempFile, AReaderOnlyEverSeesCompleteFiles) {
  ScratchFolder folder;
  const auto destination = folder.path() / "frame.png";
  std::vector<Bytes> versions;
  for (int v = 0; v < 3; ++v) {
    Bytes content(std::size_t{2} << 20);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * (v + 3) + (i >> 12));
    versions.push_back(std::move(content));
  }
  const auto export_version = [&](const Bytes& content) {
    auto file = create_sibling_temp_file(destination);
    ASSERT_TRUE(file) << file.error();
    // Written in two halves so that a reader of a non-atomic writer would catch the gap.
    ASSERT_TRUE(file->write(std::span(content).first(content.size() / 2)));
    ASSERT_TRUE(file->write(std::span(content).subspan(content.size() / 2)));
    ASSERT_TRUE(persist_temp_file(std::move(*file), destination));
  };
  export_version(versions[0]);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const Bytes seen = testing::read_bytes(destination);
      ++reads;
      if (std::find(versions.begin(), versions.end(), seen) == versions.end()) ++torn;
    }
  });
  for (int round = 1; round <= 40; ++round) export_version(versions[round % versions.size()]);
  done = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"frame.png"});
}

// Guards the failure paths: a failed flush or rename leaves the destination as it was, no temporary
// and no open descriptor.
TEST(PersistTempFile, FailedFlushOrRenameLeavesNothingBehind) {
  ScratchFolder folder;
  {  // fsync fails on a pipe (EINVAL): a real flush failure of the kernel
    const auto destination = folder.path() / "flush.png";
    const auto temporary = sibling_temp_path(destination, 999999);
    std::ofstream(temporary) << "partial";
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const auto failed = persist_temp_file(TempExportFile{temporary, pipe_ends[1]}, destination);
    ::close(pipe_ends[0]);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Invalid argument");
    EXPECT_FALSE(descriptor_is_open(pipe_ends[1]));
    EXPECT_TRUE(folder.names().empty());
  }
  {  // rename over a folder fails (EISDIR): the folder and its content stay
    const auto destination = folder.path() / "taken.png";
    std::filesystem::create_directory(destination);
    std::ofstream(destination / "inside") << "kept";
    auto file = create_sibling_temp_file(destination);
    ASSERT_TRUE(file);
    const int fd = file->descriptor();
    ASSERT_TRUE(file->write(as_bytes("new export")));
    const auto failed = persist_temp_file(std::move(*file), destination);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Is a directory");
    EXPECT_FALSE(descriptor_is_open(fd));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"taken.png"});
    EXPECT_TRUE(std::filesystem::exists(destination / "inside"));
  }
}

// Guards that a failed export leaves no file and no temporary, whether discarded or just dropped.
TEST(DiscardTempFile, AFailedEncodeLeavesTheFolderAsItWas) {
  ScratchFolder folder;
  const auto destination = folder.path() / "too-wide.webp";
  const Bytes pixels(std::size_t{20000} * 2 * 4, 0);
  {
    auto file = create_sibling_temp_file(destination);
    ASSERT_TRUE(file);
    const int fd = file->descriptor();
    const auto failed = encode_image({pixels, 20000, 2}, ImageFormat::webp, ColorSpace::srgb, std::nullopt, *file);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("WEBP encode failed: ")) << failed.error();
    discard_temp_file(std::move(*file));
    EXPECT_FALSE(descriptor_is_open(fd));
    EXPECT_TRUE(folder.names().empty());
  }
  {
    auto file = create_sibling_temp_file(destination);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(as_bytes("half an image")));
    EXPECT_EQ(folder.names().size(), 1u);
  }  // dropped without persist
  EXPECT_TRUE(folder.names().empty());
}

// Guards the mark's failure path: one warning line, no failure for the caller.
TEST(MarkImageExport, AFailureOnlyPrintsOneWarningLine) {
  ScratchFolder folder;
  ::testing::internal::CaptureStderr();
  mark_image_export(folder.path() / "gone.png");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not mark image export: No such file or directory\n");
}

// Guards the EINTR rule of the flush: an interrupted call is repeated, any other failure is final.
TEST(RetryOnInterrupt, RepeatsOnlyInterruptedCalls) {
  int calls = 0;
  EXPECT_EQ(retry_on_interrupt([&] {
              ++calls;
              if (calls < 3) {
                errno = EINTR;
                return -1;
              }
              return 0;
            }),
            0);
  EXPECT_EQ(calls, 3);
  calls = 0;
  EXPECT_EQ(retry_on_interrupt([&] {
              ++calls;
              errno = EIO;
              return -1;
            }),
            -1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace fw::exports
