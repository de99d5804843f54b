/*
 * Runs the file commands on real files in temporary folders and compares exact error texts and
 * what is left on disk. Hard links to an old file tell a replacement from a rewrite in place, and
 * folder listings reveal forgotten temporary files. The deletion tests pass a callback that
 * records the resolved path instead of using the Trash, so the items stay where they are.
 */
#include "library/file_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "export/export_file.h"
#include "library/storage_test_support.h"

namespace fw::library {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;
using testing::attribute;
using testing::entries;
using testing::read_file;
using testing::set_attribute;
using testing::TempDir;
using testing::write_file;

constexpr const char* kMark = exports::kExportMarkAttribute;

// A dangling link counts as missing because its target is what is tested. A path below a plain
// file is likewise answered with false, not an error.
TEST(LocalPathExists, FollowsLinksAndNeverFails) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_symlink(dir / "gone", dir / "dangling");
  fs::create_symlink(dir / "file", dir / "link");
  // The last path is built with an explicit length; from the bare literal the string would end
  // before the NUL.
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {(dir / "file").string(), true},     {dir.path().string(), true},         {(dir / "link").string(), true},
      {(dir / "dangling").string(), false}, {(dir / "missing").string(), false}, {"", false},
      {(dir / "file/below").string(), false}, {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(local_path_exists(c.path), c.exists) << c.path;
}

// A plain decoder of padded Base64, to check the answers independently of the encoder.
std::string decode_base64(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Collects six bits per character. Old bits move out at the top, which does no harm because just
  // the lowest `count` of them are still needed.
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    // Padding ends the data; the two or four bits still held are filler.
    if (c == '=') break;
    bits = (bits << 6) | static_cast<std::uint32_t>(kAlphabet.find(c));
    // A byte is taken as soon as eight bits are there. For "eA==" the values are 30 and 0: after
    // two characters there are 12 bits, 1920, and 1920 >> 4 = 120, which is 'x'.
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

// Checks the prefix and strips it by length, so a wrong prefix also spoils the decoded bytes.
std::string decoded(const std::string& url) {
  const std::string prefix = "data:video/mp4;base64,";
  EXPECT_TRUE(url.starts_with(prefix));
  return decode_base64(url.substr(prefix.size()));
}

TEST(ReadVideoFile, AnswersTheWholeFileAsAnMp4DataUrl) {
  TempDir dir;
  // Sizes around the 3 MiB read chunk and the 3-byte Base64 groups.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{3 << 20},
                           (std::size_t{3} << 20) + 1, (std::size_t{7} << 20) + 2}) {
    std::string content(size, '\0');
    // i * 7 alone repeats every 256 bytes; i / 251 breaks that rhythm, so a lost, repeated or
    // shifted chunk shows. Byte 0 is 0, for example, while the first byte after 3 MiB is 244.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
    write_file(dir / "clip.mov", content);
    ::testing::internal::CaptureStdout();
    auto url = read_video_data_url("file://" + (dir / "clip.mov").string());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(url) << url.error();
    // The prefix has 22 characters, and each started group of three bytes adds four: one byte
    // gives 26, an empty file 22.
    EXPECT_EQ(url->size(), 22 + (size + 2) / 3 * 4);
    EXPECT_EQ(decoded(*url), content) << size;
    // The printed path is the one after the scheme was removed, and the media type stays mp4
    // although the file is a .mov.
    EXPECT_EQ(printed, "Reading video file: " + (dir / "clip.mov").string() + "\nVideo file read successfully: " +
                           std::to_string(size) + " bytes\n");
  }
  write_file(dir / "empty.mp4", "");
  EXPECT_EQ(read_video_data_url((dir / "empty.mp4").string()).value(), "data:video/mp4;base64,");
}

TEST(ReadVideoFile, RemovesEveryFileSchemeAndDecodesNothing) {
  TempDir dir;
  write_file(dir / "a b.mp4", "ab");
  const std::string folder = dir.path().string();
  // Two schemes stand in front and one inside the name; with all three gone the path is that of "a
  // b.mp4".
  EXPECT_EQ(decoded(read_video_data_url("file://file://" + folder + "/a bfile://.mp4").value()), "ab");
  // "%20" is taken literally, so the lookup is for a file of that very name, which does not exist.
  auto escaped = read_video_data_url("file://" + folder + "/a%20b.mp4");
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error(), "Failed to read video file: No such file or directory (os error 2)");
}

TEST(ReadVideoFile, RefusesAFileAboveTheLimit) {
  TempDir dir;
  write_file(dir / "big.mp4", std::string(11, 'x'));
  // Eleven bytes against a limit of 10 are refused, and against 11 accepted below: the limit
  // itself is still allowed.
  auto refused = read_video_data_url((dir / "big.mp4").string(), 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to read video file: " + (dir / "big.mp4").string() + " is larger than 10 bytes");
  EXPECT_TRUE(read_video_data_url((dir / "big.mp4").string(), 11));
  // A folder must be refused by its kind, before any read is tried.
  EXPECT_EQ(read_video_data_url(dir.path().string()).error(),
            "Failed to read video file: " + dir.path().string() + " is not a regular file");
}

// No entry but the named ones may remain in `folder` (no temporary sibling).
void expect_only(const fs::path& folder, std::vector<std::string> names) {
  // Sorted here, so callers may name the entries in any order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(entries(folder), names);
}

// "render.png" has neither an export name nor the mark, so the request must fail before the
// destination is touched.
TEST(CopyFile, CleanupOfAnythingButAnImageExportIsRefusedUntouched) {
  TempDir dir;
  write_file(dir / "render.png", "src");
  write_file(dir / "dest.png", "old");
  auto refused = copy_export_file(dir / "render.png", dir / "dest.png", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Only a rendered image export can be removed after copying");
  EXPECT_EQ(read_file(dir / "dest.png"), "old");
  EXPECT_EQ(read_file(dir / "render.png"), "src");
}

TEST(CopyFile, SameFileIsLeftAloneEvenWithCleanup) {
  TempDir dir;
  write_file(dir / "out/export_0001.png", "img");
  fs::create_symlink(dir / "out", dir / "linked");
  // The same file by its plain path, through "..", and through a linked folder. Cleanup is
  // requested each time, so a missed match would delete the image.
  for (const auto& dest : {dir / "out/export_0001.png", dir / "out/../out/export_0001.png", dir / "linked/export_0001.png"}) {
    ASSERT_TRUE(copy_export_file(dir / "out/export_0001.png", dest, true)) << dest;
    EXPECT_EQ(read_file(dir / "out/export_0001.png"), "img");
    // The name alone makes this file an image export, so a copy that went ahead would have left
    // the mark on it.
    EXPECT_FALSE(attribute(dir / "out/export_0001.png", kMark)) << "marked by a self-copy";
  }
  expect_only(dir / "out", {"export_0001.png"});
}

TEST(CopyFile, FailuresLeaveNoTemporaryFile) {
  TempDir dir;
  write_file(dir / "a.mp4", "a");
  // The first of the failing steps: no temporary file can be made in a folder that does not exist.
  auto no_folder = copy_export_file(dir / "a.mp4", dir / "missing/b.mp4", false);
  ASSERT_FALSE(no_folder);
  EXPECT_THAT(no_folder.error(), ::testing::StartsWith("Could not prepare export destination: "));

  fs::create_directories(dir / "out");
  write_file(dir / "out/b.mp4", "old");
  // By now the temporary file exists beside the destination, so this failure and the next depend
  // on its being discarded.
  auto no_source = copy_export_file(dir / "gone.mp4", dir / "out/b.mp4", false);
  ASSERT_FALSE(no_source);
  EXPECT_EQ(no_source.error(), "Failed to copy file: No such file or directory (os error 2)");
  auto folder_source = copy_export_file(dir / "out", dir / "out/b.mp4", false);
  ASSERT_FALSE(folder_source);
  EXPECT_EQ(folder_source.error(), "Failed to copy file: " + (dir / "out").string() + " is not a regular file");

  // The rename over a folder fails after the flush.
  fs::create_directories(dir / "out/folder.mp4/inside");
  auto over_folder = copy_export_file(dir / "a.mp4", dir / "out/folder.mp4", false);
  ASSERT_FALSE(over_folder);
  EXPECT_THAT(over_folder.error(), ::testing::StartsWith("Failed to save export: "));
  // One listing covers the failures above that had "out" as their target folder.
  expect_only(dir / "out", {"b.mp4", "folder.mp4"});
  EXPECT_EQ(read_file(dir / "out/b.mp4"), "old");
}

TEST(CopyFile, MarksImageExportsByNameOrAttributeOnly) {
  TempDir dir;
  write_file(dir / "frame_export_2024-x.png", "by name");
  write_file(dir / "picked.png", "by mark");
  // A name that does not match, so that this case depends on the attribute alone. The test needs a
  // file system that keeps user attributes.
  ASSERT_TRUE(set_attribute(dir / "picked.png", kMark, "\x01"));
  write_file(dir / "plain.png", "plain");
  write_file(dir / "wrong-mark.png", "wrong");
  ASSERT_TRUE(set_attribute(dir / "wrong-mark.png", kMark, "\x02"));
  const struct {
    const char* source;
    bool marked;
  } cases[] = {{"frame_export_2024-x.png", true}, {"picked.png", true}, {"plain.png", false}, {"wrong-mark.png", false}};
  fs::create_directories(dir / "dest");
  for (const auto& c : cases) {
    const auto dest = dir / "dest" / c.source;
    ASSERT_TRUE(copy_export_file(dir / c.source, dest, false)) << c.source;
    EXPECT_EQ(read_file(dest), read_file(dir / c.source));
    // Compares the attribute itself, since a copied name such as "frame_export_2024-x.png" would
    // pass the export check even without a mark. An absent or different value counts as unmarked.
    EXPECT_EQ(attribute(dest, kMark) == std::optional<std::string>("\x01"), c.marked) << c.source;
    // Without cleanup the source stays, image export or not.
    EXPECT_TRUE(fs::exists(dir / c.source));
  }
}

TEST(CopyFile, ReplacesTheDestinationWholeAndRemovesAnExportAfterwards) {
  TempDir dir;
  write_file(dir / "snapshot_1234.png", "new content");
  ::chmod((dir / "snapshot_1234.png").c_str(), 0640);
  fs::create_directories(dir / "dest");
  // Far longer than the new 11 bytes, so a rewrite that did not cut the file would leave a visible
  // tail.
  write_file(dir / "dest/final.png", std::string(100000, 'o'));
  // A second name for the old file, which keeps its content within reach after the replacement.
  fs::create_hard_link(dir / "dest/final.png", dir / "dest/old-link.png");
  ASSERT_TRUE(copy_export_file(dir / "snapshot_1234.png", dir / "dest/final.png", true));
  EXPECT_EQ(read_file(dir / "dest/final.png"), "new content");
  // The old file was replaced by a rename, not rewritten: its other name still holds it whole.
  EXPECT_EQ(read_file(dir / "dest/old-link.png"), std::string(100000, 'o'));
  // The new file takes the source's permissions, not those of the file it replaces.
  EXPECT_EQ(fs::status(dir / "dest/final.png").permissions() & fs::perms::all, fs::perms(0640));
  // The source had no mark; it is set because "snapshot_1234.png" matches by name.
  EXPECT_EQ(attribute(dir / "dest/final.png", kMark), "\x01");
  EXPECT_FALSE(fs::exists(dir / "snapshot_1234.png"));
  expect_only(dir / "dest", {"final.png", "old-link.png"});
}

TEST(SaveFile, RefusesNamesThatAreNoPlainFileName) {
  TempDir dir;
  const std::vector<std::uint8_t> data = {1, 2};
  // Separators, folder names, the empty name and an embedded NUL; the NUL again needs an explicit
  // length to be part of the string.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b.png", "../x", "/etc/x", std::string("a\0b", 3)}) {
    auto refused = save_to_downloads(data, name, dir.path());
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "Invalid file name: " + name);
  }
  // Checked after all the refusals: none of them may have started a file.
  expect_only(dir.path(), {});
  // The name is good here, so the missing folder is the one reason to refuse.
  EXPECT_EQ(save_to_downloads(data, "a.png", std::nullopt).error(), "Could not find Downloads directory");
}

TEST(SaveFile, WritesThroughATemporaryAndReplacesAnExistingFile) {
  TempDir dir;
  write_file(dir / "notes.txt", "old and long");
  // Shows below whether "notes.txt" was replaced or overwritten in place.
  fs::create_hard_link(dir / "notes.txt", dir / "other-name.txt");
  auto saved = save_to_downloads(std::vector<std::uint8_t>{'n', 'e', 'w'}, "notes.txt", dir.path());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, dir / "notes.txt");
  EXPECT_EQ(read_file(dir / "notes.txt"), "new");
  EXPECT_EQ(read_file(dir / "other-name.txt"), "old and long");
  // Saved bytes are not marked as an export, unlike the copy of an image export.
  EXPECT_FALSE(attribute(dir / "notes.txt", kMark));

  // No bytes at all is valid input and gives an empty file.
  ASSERT_TRUE(save_to_downloads({}, "empty.bin", dir.path()));
  EXPECT_EQ(read_file(dir / "empty.bin"), "");
  expect_only(dir.path(), {"empty.bin", "notes.txt", "other-name.txt"});

  auto missing = save_to_downloads({}, "a.bin", dir / "Downloads");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), ::testing::StartsWith("Failed to save file: "));
  // The failed save must not have created the folder on the way.
  EXPECT_FALSE(fs::exists(dir / "Downloads"));

  fs::create_directories(dir / "taken/inside");
  // The data can be written, but a file cannot be renamed over a folder; the listing below shows
  // that the temporary file is gone.
  auto over_folder = save_to_downloads({}, "taken", dir.path());
  ASSERT_FALSE(over_folder);
  EXPECT_THAT(over_folder.error(), ::testing::StartsWith("Failed to save file: "));
  expect_only(dir.path(), {"empty.bin", "notes.txt", "other-name.txt", "taken"});
}

// Builds a small home folder with the library folders inside it, documents outside the library,
// and links crossing that border both ways. Tests call remove() and then look at `trashed`, which
// holds what got past the checks.
class DeleteBrowserItem : public ::testing::Test {
 protected:
  DeleteBrowserItem() {
    write_file(dir / "home/Videos/Framewell/Projects/Demo.framewell/recording/metadata.json", "{}");
    write_file(dir / "home/Pictures/Framewell/shot.png", "png");
    write_file(dir / "home/Documents/letter.txt", "keep");
    // One link stands outside the library and leads in; the next stands inside and leads out. They
    // show that the target's place decides, not the link's.
    fs::create_symlink(dir / "home/Pictures/Framewell/shot.png", dir / "home/shot-link.png");
    fs::create_symlink(dir / "home/Documents", dir / "home/Pictures/Framewell/docs-link");
    library = {dir / "home/Videos/Framewell", dir / "home/Videos/Framewell/Projects", dir / "home/Pictures/Framewell",
               dir / "home/Pictures/Framewell/Projects"};
    // Has to exist: a missing path would be refused as nonexistent, and a missing library folder
    // would be left out of the comparison.
    fs::create_directories(library[3]);
  }

  // The item is recorded before the error is returned, so a failing callback leaves its entry too.
  std::expected<void, std::string> remove(const std::string& path) {
    return delete_browser_item(path, dir / "home", library, [this](const fs::path& item) -> std::expected<void, std::string> {
      trashed.push_back(item);
      if (trash_error) return std::unexpected(*trash_error);
      return {};
    });
  }

  TempDir dir;
  std::vector<fs::path> library;
  std::vector<fs::path> trashed;
  // When set, the callback answers with this error, playing a Trash that refuses.
  std::optional<std::string> trash_error;
};

TEST_F(DeleteBrowserItem, RefusesInOrderBeforeAnythingMoves) {
  const std::string home = (dir / "home").string();
  // Expected texts use the canonical form because the command prints the resolved path, which
  // differs when the temporary folder itself is reached through a link.
  const std::string documents = fs::canonical(dir / "home/Documents").string();
  // The order of the checks shows in the texts: home also lies outside the library but is refused
  // as home. "docs-link" stands in the library and is refused for its target, and both Projects
  // cases name a library folder itself.
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {home + "/gone", "Path does not exist: " + home + "/gone"},
      {"", "Path does not exist: "},
      {"/", "Refusing to trash a filesystem root"},
      {"/..", "Refusing to trash a filesystem root"},
      {home, "Refusing to trash the home directory"},
      {home + "/", "Refusing to trash the home directory"},
      {home + "/Documents/..", "Refusing to trash the home directory"},
      {home + "/Documents", "Refusing to trash an item outside the library: " + documents},
      {home + "/Documents/letter.txt", "Refusing to trash an item outside the library: " + documents + "/letter.txt"},
      {home + "/Pictures/Framewell/docs-link", "Refusing to trash an item outside the library: " + documents},
      {home + "/Videos/Framewell/Projects/..", "Refusing to trash an item outside the library: " +
                                                   fs::canonical(dir / "home/Videos/Framewell").string()},
      {home + "/Pictures/Framewell/Projects", "Refusing to trash an item outside the library: " +
                                                  fs::canonical(library[3]).string()},
  };
  for (const auto& c : cases) {
    auto refused = remove(c.path);
    ASSERT_FALSE(refused) << c.path;
    EXPECT_EQ(refused.error(), c.error) << c.path;
  }
  // No case may get as far as the callback.
  EXPECT_TRUE(trashed.empty());
}

TEST_F(DeleteBrowserItem, MovesResolvedLibraryItemsAndPassesTheTrashError) {
  // The trailing slash must be gone from the recorded path.
  ASSERT_TRUE(remove((dir / "home/Videos/Framewell/Projects/Demo.framewell/").string()));
  // The link lies outside the library, but its target inside is accepted, and the target is what
  // gets passed on.
  ASSERT_TRUE(remove((dir / "home/shot-link.png").string()));
  EXPECT_EQ(trashed, (std::vector<fs::path>{fs::canonical(dir / "home/Videos/Framewell/Projects/Demo.framewell"),
                                            fs::canonical(dir / "home/Pictures/Framewell/shot.png")}));
  trash_error = "Unable to find or create trash directory";
  // The file is still there because the callback moves nothing, so this call reaches the callback
  // again and gets its error back with the prefix.
  auto failed = remove((dir / "home/Pictures/Framewell/shot.png").string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to move to Trash: Unable to find or create trash directory");
}

}  // namespace
}  // namespace fw::library
