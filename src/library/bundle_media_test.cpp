/*
 * Checks how page media are named, stored and deleted. The naming and path functions are driven by
 * tables of input and expected output, while saving and deleting run against a temporary folder
 * and are judged by both the answer and what is left on disk. The saving tests share one fixed
 * time and one fixed byte sequence, so expected file names and contents can be written out
 * literally. Table loops add the input or a label to their messages, because the line number alone
 * would not tell which row failed.
 */
#include "library/bundle_media.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "library/storage_test_support.h"

namespace fw::library {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using testing::entries;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The 42 nanoseconds must appear as "000000042" in names, so a tag that lost its zero padding
// would fail.
const system_clock::time_point kNow = system_clock::time_point(seconds(1700000000) + nanoseconds(42));
// The zero byte shows up a writer that stops at a NUL, and 255 one that treats the bytes as text.
const std::vector<std::uint8_t> kBytes = {'a', 0, 255};

// The epoch itself still gets the long form, "0-000000000". One nanosecond earlier gives a bare
// "0", which a division rounding towards zero would miss, as it also yields second 0 there.
TEST(BundleMedia, TimeTagIsSecondsAndNineDigitNanoseconds) {
  const struct {
    system_clock::time_point at;
    const char* tag;
  } cases[] = {
      {system_clock::time_point{}, "0-000000000"},
      {kNow, "1700000000-000000042"},
      {system_clock::time_point(seconds(5) + nanoseconds(999999999)), "5-999999999"},
      {system_clock::time_point(-nanoseconds(1)), "0"},
      {system_clock::time_point(-hours(24 * 365)), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(time_tag(c.at), c.tag);
}

// Characters are dropped, not replaced: "audio/webm;codecs=opus" loses "/", ";" and "=". The
// letter "é" is outside ASCII, so nothing is left and the default applies.
TEST(BundleMedia, InlineExtensionKeepsAsciiLettersAndDigits) {
  const struct {
    std::optional<std::string> given;
    const char* cleaned;
  } cases[] = {
      {std::nullopt, "webm"}, {"", "webm"}, {".", "webm"}, {".mp3", "mp3"}, {"MP3", "MP3"},
      {"audio/webm;codecs=opus", "audiowebmcodecsopus"}, {"é", "webm"}, {"m4a ", "m4a"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_inline_extension(c.given), c.cleaned) << c.given.value_or("(none)");
}

// In a stem each unwanted character becomes one "_", and underscores at the ends are trimmed: "My
// Clip (1)" turns into "My_Clip__1_" and then "My_Clip__1". "résumé" gives "r_sum", one underscore
// for a two-byte letter. Extensions drop such characters instead, so "W-E bM" becomes "webm". A
// leading dot starts no extension, which makes ".mp4" a stem.
TEST(BundleMedia, UploadNamesCleanStemAndExtension) {
  const struct {
    const char* file_name;
    const char* stored;
  } cases[] = {
      {"My Clip (1).MOV", "My_Clip__1-T.mov"},
      {".mp4", "mp4-T.bin"},
      {"___.txt", "upload-T.txt"},
      {"résumé.PDF", "r_sum-T.pdf"},
      {"a/b/c.png", "c-T.png"},
      {"clip.tar.gz", "clip_tar-T.gz"},
      {"notes", "notes-T.bin"},
      {"", "upload-T.bin"},
      {"..", "upload-T.bin"},
      {"dir/", "dir-T.bin"},
      {"a-b_c.W-E bM", "a-b_c-T.webm"},
      {"日本.jpg", "upload-T.jpg"},
      {"x.", "x-T.bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload_file_name(c.file_name, "T"), c.stored) << c.file_name;
}

// U+3000 is white space outside ASCII, so trimming must decode UTF-8. A trailing slash is accepted
// and kept in the result, although std::filesystem reports no extension for such a path. With
// "/.." at the end, the last component is no longer the bundle's name.
TEST(BundleMedia, BundleRecognitionTrimsAndComparesTheExtensionExactly) {
  const struct {
    std::optional<std::string> given;
    std::optional<std::string> bundle;
  } cases[] = {
      {"/x/Demo.framewell", "/x/Demo.framewell"},
      {" \t/x/Demo.framewell\u3000\n", "/x/Demo.framewell"},
      {"/x/Demo.FRAMEWELL", std::nullopt},
      {"/x/Demo", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
      {"/x/.framewell", std::nullopt},
      {"/x.framewell/Demo", std::nullopt},
      {"Rel.framewell", "Rel.framewell"},
      {"/x/Demo.framewell/", "/x/Demo.framewell/"},
      {"/x/Demo.framewell/..", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = recognised_bundle(c.given);
    // Turning the path into optional text lets one comparison cover both a wrong path and a
    // wrongly present or absent one.
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.bundle) << c.given.value_or("(none)");
  }
}

TEST(BundleMedia, InlineAudioCreatesTheFolderAndWritesTheBytes) {
  TempDir dir;
  const auto folder = dir / "a/b/recording";
  auto saved = save_inline_audio(folder, kBytes, std::string("MP3"), kNow);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, folder / "inline-audio-1700000000-000000042.MP3");
  // The length is given because the literal holds a NUL, at which a plain C string would end after
  // "a".
  EXPECT_EQ(read_file(*saved), std::string("a\0\xff", 3));

  // A second write with the same tag replaces the file; no existence test is made.
  ASSERT_TRUE(save_inline_audio(folder, {}, std::string("MP3"), kNow));
  EXPECT_EQ(read_file(*saved), "");

  // A regular file stands where a parent folder is needed, so creating "file/rec" fails before
  // anything is written.
  write_file(dir / "file", "x");
  auto refused = save_inline_audio(dir / "file/rec", kBytes, std::nullopt, kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "mkdir: Not a directory (os error 20)");
}

TEST(BundleMedia, UploadsGoToTheBundleOrTheLocalFolder) {
  TempDir dir;
  const auto local = dir / "data/app.framewell/local-uploads";
  // Neither the bundle nor its uploads folder exists yet, and the spaces around the path must be
  // trimmed before its extension is compared.
  auto in_bundle = save_upload_media("My Clip (1).MOV", kBytes, " " + (dir / "Demo.framewell").string() + " ", local, kNow);
  ASSERT_TRUE(in_bundle) << in_bundle.error();
  EXPECT_EQ(*in_bundle, dir / "Demo.framewell/uploads/My_Clip__1-1700000000-000000042.mov");
  EXPECT_EQ(read_file(*in_bundle), std::string("a\0\xff", 3));

  // An upper-case extension names no bundle, so the upload falls back to the local folder without
  // an error.
  auto without = save_upload_media("a.png", kBytes, (dir / "Demo.FRAMEWELL").string(), local, kNow);
  ASSERT_TRUE(without) << without.error();
  EXPECT_EQ(*without, local / "a-1700000000-000000042.png");

  // With neither a bundle nor a local folder there is no place left to write. Only the prefix is
  // compared, which leaves the wording of the cause free.
  auto no_data = save_upload_media("a.png", kBytes, std::nullopt, std::nullopt, kNow);
  ASSERT_FALSE(no_data);
  EXPECT_TRUE(no_data.error().starts_with("resolve app data dir: ")) << no_data.error();

  write_file(dir / "blocked", "");
  auto blocked = save_upload_media("a.png", kBytes, std::nullopt, dir / "blocked/local-uploads", kNow);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "create local uploads dir " + (dir / "blocked/local-uploads").string() +
                                 ": Not a directory (os error 20)");
}

// Containment by canonical path, compared by component; each case starts from a fresh tree.
TEST(BundleMedia, DeleteRemovesOnlyUploads) {
  // Removed means success and the file is gone, Kept means success with the local folder's entries
  // unchanged, and Refused means an error with the file still there.
  enum Outcome { Removed, Kept, Refused };
  const struct {
    const char* what;
    std::string file_path;  // below the test folder; "" = blank
    bool with_bundle;
    Outcome outcome;
    const char* refused_target;  // the canonical path named in the refusal
  } cases[] = {
      {"local upload, no bundle", "local/a.png", false, Removed, nullptr},
      {"local upload, with bundle", "local/a.png", true, Removed, nullptr},
      {"bundle upload with its bundle", "B.framewell/uploads/b.png", true, Removed, nullptr},
      {"bundle upload without its bundle", "B.framewell/uploads/b.png", false, Refused, "B.framewell/uploads/b.png"},
      {"sibling uploads2", "B.framewell/uploads2/c.png", true, Refused, "B.framewell/uploads2/c.png"},
      {"link out of the folder", "local/link.png", false, Refused, "outside.png"},
      {".. out and back", "local/../local/a.png", false, Removed, nullptr},
      {".. out", "local/../outside.png", false, Refused, "outside.png"},
      {"missing", "local/gone.png", false, Kept, nullptr},
      {"blank", "", false, Kept, nullptr},
      {"a folder", "local/sub", false, Kept, nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto local = dir / "local";
    write_file(local / "a.png", "a");
    write_file(dir / "B.framewell/uploads/b.png", "b");
    write_file(dir / "B.framewell/uploads2/c.png", "c");
    write_file(dir / "outside.png", "o");
    fs::create_directories(local / "sub");
    fs::create_symlink(dir / "outside.png", local / "link.png");

    // The path is sent with white space around it, so each case also relies on trimming. The blank
    // case sends two spaces rather than an empty string.
    const std::string sent = c.file_path.empty() ? std::string("  ") : "  " + (dir / c.file_path).string() + "\n";
    const auto bundle = c.with_bundle ? std::optional<std::string>((dir / "B.framewell").string()) : std::nullopt;
    auto result = delete_upload_media(sent, bundle, local);
    const bool existed_before = !c.file_path.empty() && fs::exists(dir / c.file_path);
    switch (c.outcome) {
      case Removed:
        // The message is evaluated only when the expectation fails, so error() is not read from a
        // successful result.
        EXPECT_TRUE(result) << c.what << ": " << result.error();
        EXPECT_FALSE(fs::exists(dir / c.file_path)) << c.what;
        break;
      case Kept:
        EXPECT_TRUE(result) << c.what << ": " << result.error();
        EXPECT_EQ(entries(local), (std::vector<std::string>{"a.png", "link.png", "sub"})) << c.what;
        break;
      case Refused:
        // This must be a fatal assertion, because the next line reads error(), which exists only
        // on failure. It ends the whole test, including the cases still to come.
        ASSERT_FALSE(result) << c.what;
        // The refusal names the resolved target, so "local/link.png" is reported as "outside.png".
        // The expected path is canonicalised too, in case the temporary folder is itself reached
        // through a link.
        EXPECT_EQ(result.error(), "refusing to delete non-upload file " + fs::canonical(dir / c.refused_target).string())
            << c.what;
        EXPECT_TRUE(existed_before && fs::exists(dir / c.file_path)) << c.what;
        EXPECT_TRUE(fs::exists(dir / "outside.png")) << c.what;
        // The link is tested itself, since exists() follows it and would report on its target
        // instead.
        EXPECT_TRUE(fs::is_symlink(local / "link.png")) << c.what;
        break;
    }
  }
}

// A missing file is settled as success before the data folder matters. Only for a file that exists
// must the allowed folders be known, and then their absence is an error and the file stays.
TEST(BundleMedia, DeleteWithoutAppDataFolderIsAnErrorOnlyForAnExistingFile) {
  TempDir dir;
  write_file(dir / "a.png", "a");
  EXPECT_TRUE(delete_upload_media((dir / "gone.png").string(), std::nullopt, std::nullopt));
  auto refused = delete_upload_media((dir / "a.png").string(), std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("resolve app data dir: ")) << refused.error();
  EXPECT_TRUE(fs::exists(dir / "a.png"));
}

// "/a/uploads2/x" begins with the text "/a/uploads", so a plain string prefix test would wrongly
// accept it. The slash ending "/a/uploads/" must not count as a further component.
TEST(BundleMedia, LiesWithinComparesWholeComponents) {
  EXPECT_TRUE(lies_within("/a/uploads/x", "/a/uploads"));
  EXPECT_TRUE(lies_within("/a/uploads", "/a/uploads/"));
  EXPECT_FALSE(lies_within("/a/uploads2/x", "/a/uploads"));
  EXPECT_FALSE(lies_within("/a", "/a/uploads"));
}

}  // namespace
}  // namespace fw::library
