/*
 * Checks the import against real files, links and attributes in a temporary folder that holds one
 * empty bundle. Most cases call copy_timeline_import_assets and then look at two things: the
 * returned map or error text, and the entries left in the bundle's media folder, where a stray
 * temporary file would show up. Expected copy names are worked out from the content with
 * sha256_hex. The later cases cover what must be refused: bad destinations, sources that are not
 * regular files and sources that resolve outside their project.
 */
#include "timeline_import/timeline_import.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/hostile_files_test_support.h"
#include "common/sha256.h"
#include "library/storage_test_support.h"

namespace fw::timeline_import {
namespace {

namespace fs = std::filesystem;
using library::testing::attribute;
using library::testing::entries;
using library::testing::read_file;
using library::testing::set_attribute;
using library::testing::TempDir;
using library::testing::write_file;

// Written out instead of computed, so the zero-byte source is checked against a value that does
// not depend on sha256_hex.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class TimelineImport : public ::testing::Test {
 protected:
  // Creates the bundle folder alone; "media/recordings" is left out so that the import has to make
  // it.
  TimelineImport() { fs::create_directories(bundle); }
  fs::path media() const { return bundle / "media/recordings"; }
  // `extension` comes without its dot: content "x" with "mp4" gives "<digest of x>.mp4" under
  // media().
  std::string copy_of(const std::string& content, const std::string& extension) const {
    return (media() / (sha256_hex(content) + "." + extension)).string();
  }

  // Must stay declared before `bundle`, whose initialiser uses it; members are initialised in
  // declaration order.
  TempDir dir;
  fs::path bundle = dir / "Demo.framewell";
};

TEST_F(TimelineImport, EmptyListCreatesTheFolderAndAnswersEmpty) {
  auto imported = copy_timeline_import_assets(bundle.string(), {});
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_TRUE(imported->empty());
  EXPECT_TRUE(fs::is_directory(media()));
}

// Eight sources give seven keys, because z.mp4 is sent twice, and six files, because z.mp4 and
// y.mp4 share both content and extension. a.MOV and b.mov share a digest but remain two copies,
// since the extension keeps its case.
TEST_F(TimelineImport, NamesCopiesByDigestAndSharesEqualContent) {
  write_file(dir / "src/z.mp4", "same");
  write_file(dir / "src/other/y.mp4", "same");
  write_file(dir / "src/a.MOV", "case");
  write_file(dir / "src/b.mov", "case");
  write_file(dir / "src/notes", "n");
  // A leading dot starts a hidden name and not an extension, so this one is copied as ".bin", like
  // "notes".
  write_file(dir / "src/.hidden", "h");
  write_file(dir / "src/empty.wav", "");
  const std::string s = (dir / "src").string();
  const std::vector<std::string> sources = {s + "/z.mp4", s + "/other/y.mp4", s + "/b.mov", s + "/a.MOV",
                                            s + "/notes", s + "/.hidden", s + "/empty.wav", s + "/z.mp4"};
  // The trailing slash must not be doubled in the answered paths, which are expected to begin with
  // "Demo.framewell/media/recordings/".
  auto imported = copy_timeline_import_assets(bundle.string() + "/", sources);
  ASSERT_TRUE(imported) << imported.error();
  const std::string m = (bundle.string() + "/") + "media/recordings/";
  const ImportMap expected = {
      {s + "/.hidden", m + sha256_hex("h") + ".bin"},
      {s + "/a.MOV", m + sha256_hex("case") + ".MOV"},
      {s + "/b.mov", m + sha256_hex("case") + ".mov"},
      {s + "/empty.wav", m + kEmptyDigest + ".wav"},
      {s + "/notes", m + sha256_hex("n") + ".bin"},
      {s + "/other/y.mp4", m + sha256_hex("same") + ".mp4"},
      {s + "/z.mp4", m + sha256_hex("same") + ".mp4"},
  };
  EXPECT_EQ(*imported, expected);
  // Keys come out in byte order whatever the order sent.
  std::vector<std::string> keys;
  for (const auto& [key, value] : *imported) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(entries(media()).size(), 6u) << "one copy per digest and extension, no temporaries";
  EXPECT_EQ(read_file(m + sha256_hex("same") + ".mp4"), "same");
  EXPECT_EQ(read_file(m + std::string(kEmptyDigest) + ".wav"), "");
}

TEST_F(TimelineImport, ReusesAnExistingCopyAndAFileAlreadyInPlace) {
  write_file(dir / "clip.mp4", "content");
  ASSERT_TRUE(copy_timeline_import_assets(bundle.string(), {(dir / "clip.mp4").string()}));
  const std::string copy = copy_of("content", "mp4");
  struct stat before {};
  ASSERT_EQ(::stat(copy.c_str(), &before), 0);

  // The second source is the copy itself. Its content hashes to its own name, so it maps to itself
  // and no second file appears.
  auto again = copy_timeline_import_assets(bundle.string(), {(dir / "clip.mp4").string(), copy});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->at(copy), copy);
  EXPECT_EQ(again->at((dir / "clip.mp4").string()), copy);
  struct stat after {};
  ASSERT_EQ(::stat(copy.c_str(), &after), 0);
  // A rename over the copy would put a new inode at that name; the same inode shows that the file
  // was left alone.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the existing copy was replaced";
  EXPECT_EQ(entries(media()).size(), 1u);
}

TEST_F(TimelineImport, CarriesModeAndUserAttributes) {
  // Mode 0604 differs from the 0644 that a new file commonly gets, so a copy made with default
  // permissions would fail the check below.
  write_file(dir / "clip.mp4", "x");
  ::chmod((dir / "clip.mp4").c_str(), 0604);
  ASSERT_TRUE(set_attribute(dir / "clip.mp4", "user.app.test", "value"));
  ASSERT_TRUE(copy_timeline_import_assets(bundle.string(), {(dir / "clip.mp4").string()}));
  const std::string copy = copy_of("x", "mp4");
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0604));
  EXPECT_EQ(attribute(copy, "user.app.test"), "value");
}

// A source on tmpfs may hold an attribute larger than the disk file system takes in one block: that
// attribute is skipped and the copy still made.
TEST_F(TimelineImport, SkipsAttributesTheDestinationRefuses) {
  TempDir shm("/dev/shm");
  const fs::path source = shm / "big.mp4";
  write_file(source, "big attrs");
  const std::string big(20000, 'b');
  // The operands run left to right, so nothing is set when the temporary folder has no path. The
  // small attribute is set as well, to show that refusing one does not lose the other.
  if (shm.path().empty() || !set_attribute(source, "user.big", big) || !set_attribute(source, "user.small", "s")) {
    GTEST_SKIP() << "no tmpfs with large user attributes here";
  }
  write_file(dir / "probe", "");
  // If the destination's file system accepts 20000 bytes, nothing would be refused and the test
  // would prove nothing, so it is skipped.
  if (set_attribute(dir / "probe", "user.big", big)) GTEST_SKIP() << "the test folder takes large attributes";
  auto imported = copy_timeline_import_assets(bundle.string(), {source.string()});
  ASSERT_TRUE(imported) << imported.error();
  const std::string copy = copy_of("big attrs", "mp4");
  EXPECT_EQ(read_file(copy), "big attrs");
  EXPECT_EQ(attribute(copy, "user.small"), "s");
  EXPECT_FALSE(attribute(copy, "user.big"));
}

TEST_F(TimelineImport, FirstFailureEndsTheJobAndEarlierCopiesStay) {
  write_file(dir / "a.mp4", "a");
  write_file(dir / "c.mp4", "c");
  const std::string missing = (dir / "gone.mp4").string();
  // The missing file stands between two good ones: a.mp4 is copied before the failure and c.mp4 is
  // not reached, so one entry is expected.
  auto failed = copy_timeline_import_assets(bundle.string(), {(dir / "a.mp4").string(), missing, (dir / "c.mp4").string()});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Cannot import " + missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(entries(media()), (std::vector<std::string>{sha256_hex("a") + ".mp4"}));

  // A folder is no regular file: refused before it is read.
  auto unreadable = copy_timeline_import_assets(bundle.string(), {dir.path().string()});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Cannot import " + dir.path().string() + ": " + dir.path().string() + " is not a regular file");

  // Anything at the copy's name counts as the copy: nothing is written over it.
  write_file(dir / "d", "d");
  // A folder with something in it cannot be replaced by renaming a file over it, so success here
  // means that the existing name was reused without a copy.
  fs::create_directories(media() / (sha256_hex("d") + ".bin") / "inside");
  auto reused = copy_timeline_import_assets(bundle.string(), {(dir / "d").string()});
  ASSERT_TRUE(reused) << reused.error();
  EXPECT_TRUE(fs::is_directory(media() / (sha256_hex("d") + ".bin") / "inside"));
  // The two entries are the copy of a.mp4 from the first call and the folder made above.
  EXPECT_EQ(entries(media()).size(), 2u) << "no temporary file remains";
}

TEST_F(TimelineImport, RefusesAnythingButAnExistingBundle) {
  write_file(dir / "File.framewell", "");
  fs::create_directories(dir / "Plain");
  fs::create_directories(dir / "Upper.FRAMEWELL");
  // The whole name is a leading dot and letters, so it has no extension and the folder is refused.
  fs::create_directories(dir / ".framewell");
  fs::create_symlink(bundle, dir / "Link.framewell");
  // Accepted cases come first and create "media", so "<bundle>/media/.." names an existing folder
  // and is refused for its last name, although it leads back to the bundle. The paths with an
  // added space show that nothing is trimmed.
  const struct {
    std::string path;
    bool accepted;
  } cases[] = {
      {bundle.string(), true},
      {bundle.string() + "/", true},
      {(dir / "Link.framewell").string(), true},
      {(dir / "File.framewell").string(), false},
      {(dir / "Missing.framewell").string(), false},
      {(dir / "Plain").string(), false},
      {(dir / "Upper.FRAMEWELL").string(), false},
      {(dir / ".framewell").string(), false},
      {" " + bundle.string(), false},
      {bundle.string() + " ", false},
      {bundle.string() + "/media/..", false},
      {"/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // With no sources, the outcome depends on the destination alone.
    auto result = copy_timeline_import_assets(c.path, {});
    EXPECT_EQ(result.has_value(), c.accepted) << c.path;
    if (!c.accepted) {
      EXPECT_EQ(result.error(), "Import destination must be an existing Framewell project") << c.path;
    }
  }
  // A refusal must come before the import folder is created, or a plain folder would be left with
  // a "media" inside.
  EXPECT_FALSE(fs::exists(dir / "Plain/media"));
}

TEST(CopyName, KeepsTheExtensionAsIs) {
  EXPECT_EQ(copy_name("ab", "/x/clip.MOV"), "ab.MOV");
  EXPECT_EQ(copy_name("ab", "/x/clip.tar.gz"), "ab.gz");
  // The dot belongs to a folder, and only the last name is searched for an extension, hence "bin".
  EXPECT_EQ(copy_name("ab", "/x.d/notes"), "ab.bin");
  EXPECT_EQ(copy_name("ab", "/x/.hidden"), "ab.bin");
}

// A source that is a link to /dev/zero, a FIFO or a folder is refused before a byte is read or
// copied, promptly and without memory to show for it; the import folder gets nothing.
TEST_F(TimelineImport, RefusesSpecialSourcesUnread) {
  using fw::testing::Hostile;
  for (Hostile kind : {Hostile::DevZeroLink, Hostile::Fifo, Hostile::Folder}) {
    const fs::path source = dir / "src" / "clip.mp4";
    fw::testing::make_hostile(source, kind, 0);
    // The peak does not fall when memory is released, so the difference also catches a large
    // buffer that was already freed.
    const std::uint64_t before = fw::testing::peak_resident_bytes();
    // Reading /dev/zero has no end and opening a FIFO can block until a writer comes, so a time
    // limit turns a hang into a failure.
    auto imported = fw::testing::returns_within(std::chrono::seconds(10), fw::testing::hostile_name(kind), [&] {
      return copy_timeline_import_assets(bundle.string(), {source.string()});
    });
    ASSERT_FALSE(imported) << fw::testing::hostile_name(kind);
    // The path appears twice: once from the "Cannot import" prefix and once from the cause.
    EXPECT_EQ(imported.error(), "Cannot import " + source.string() + ": " + source.string() + " is not a regular file");
    EXPECT_TRUE(entries(media()).empty()) << fw::testing::hostile_name(kind);
    EXPECT_LT(fw::testing::peak_resident_bytes() - before, fw::testing::kRefusalMemoryBytes);
  }
}

// A source inside an imported project (a Screen Studio project or a bundle) must resolve inside it:
// a link that leads out, or ".." that climbs out, is refused and nothing is copied; links that stay
// inside, and files outside any project, are imported.
TEST_F(TimelineImport, SourcesStayInsideTheirProject) {
  const fs::path project = dir / "Take.screenstudio";
  write_file(dir / "outside/secret.txt", "secret");
  write_file(project / "recording/display.mp4", "inside");
  write_file(project / "recording/other.mp4", "other");
  fs::create_symlink(dir / "outside/secret.txt", project / "recording/linked.mp4");
  fs::create_symlink(project / "recording/other.mp4", project / "recording/alias.mp4");
  // Here a folder on the way is the link, so checking just the last part of the path would miss
  // it.
  fs::create_symlink(dir / "outside", project / "media");
  write_file(dir / "Other.framewell/recording/recording.mp4", "bundle");
  fs::create_symlink("/etc/passwd", dir / "Other.framewell/recording/camera.mp4");
  const std::string p = project.string();
  // secret.txt is imported under its own path, which lies in no project, but refused when reached
  // from the project through a file link, a folder link or "..". The same file in all four cases
  // shows that the route decides and not the content.
  const struct {
    std::string source;
    std::string error;  // empty: imported
  } cases[] = {
      {p + "/recording/display.mp4", ""},
      {p + "/recording/alias.mp4", ""},
      {(dir / "outside/secret.txt").string(), ""},
      {(dir / "Other.framewell/recording/recording.mp4").string(), ""},
      {p + "/recording/linked.mp4", "it resolves outside the project " + p},
      {p + "/media/secret.txt", "it resolves outside the project " + p},
      {p + "/recording/../../outside/secret.txt", "it resolves outside the project " + p},
      {(dir / "Other.framewell/recording/camera.mp4").string(),
       "it resolves outside the project " + (dir / "Other.framewell").string()},
  };
  for (const auto& c : cases) {
    // Starting without the media folder ties the entries found afterwards to this case alone.
    fs::remove_all(media());
    auto imported = copy_timeline_import_assets(bundle.string(), {c.source});
    if (c.error.empty()) {
      ASSERT_TRUE(imported) << c.source << ": " << imported.error();
      EXPECT_EQ(imported->size(), 1u);
    } else {
      ASSERT_FALSE(imported) << c.source;
      EXPECT_EQ(imported.error(), "Cannot import " + c.source + ": " + c.error);
      EXPECT_TRUE(entries(media()).empty()) << c.source;
    }
  }
}

}  // namespace
}  // namespace fw::timeline_import
