/*
 * Checks how a recording folder without metadata is turned into a project. The first test feeds
 * hand-built box files straight to has_moov_box; the other two go through load_project_bundle, so
 * they also cover the way from the bundle to the recording folder. File contents are tiny, since
 * the code under test reads box headers and names, not pictures or sound.
 */
#include "library/recording_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/library_test_support.h"
#include "library/project_bundle.h"

namespace fw::library {
namespace {

using testing::TempFolder;
using testing::write_file;

// A box header: 32-bit size and type, and for size 1 the 64-bit size after it.
std::string box(std::uint32_t size, const char* type, std::uint64_t large = 0) {
  std::string out;
  // Writes the highest byte first: size 32 becomes 00 00 00 20.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(size >> shift));
  out.append(type, 4);
  // `large` goes into the file for size 1 alone; with another size it is ignored.
  if (size == 1) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(large >> shift));
  }
  return out;
}

// A whole box of `size` bytes (header and zero body).
std::string whole_box(std::uint32_t size, const char* type) { return box(size, type) + std::string(size - 8, '\0'); }

// Box files built here, each with its walk's verdict.
TEST(RecordingFolder, MoovWalk) {
  struct Case {
    const char* what;
    std::string bytes;
    bool has_moov;
  };
  // A well-formed 32-byte box to put in front, so that the box under test starts at offset 32 and
  // not at 0.
  const std::string ftyp = whole_box(32, "ftyp");
  // In the 64-bit "mdat" case the walk goes from 0 to 32, reads size 116, steps to 148 and meets
  // "moov" there. In the "within 16 bytes" case it reaches 40 with 11 bytes left: enough for the
  // short header, not for the long one. In the wrapping case the size is 2^64-9 at offset 0, so
  // the sum does not overflow yet but lies far past the end. Literals with embedded zero bytes are
  // given a length where the zeros must count.
  const Case cases[] = {
      {"7 bytes", std::string("\0\0\0\x08moo", 7), false},
      {"first header moov, size 0", box(0, "moov"), true},
      {"first header moov, size 4", box(4, "moov"), true},
      {"first header moov, size past the end", box(0xFFFFFFF0u, "moov"), true},
      {"ftyp, 64-bit mdat, moov", ftyp + box(1, "mdat", 16 + 100) + std::string(100, 'x') + box(8, "moov"), true},
      {"ftyp, 64-bit mdat, moov header cut", ftyp + box(1, "mdat", 16 + 100) + std::string(100, 'x') + "\0\0\0", false},
      {"size 0 before moov", ftyp + box(0, "mdat") + box(8, "moov"), false},
      {"size 4 before moov", ftyp + box(4, "free") + box(8, "moov"), false},
      {"12-byte free file", whole_box(8, "free") + "abcd", false},
      {"64-bit box within 16 bytes of the end", ftyp + box(8, "free") + std::string("\0\0\0\x01mdat\0\0\0", 11), false},
      {"64-bit size below its header", box(1, "mdat", 15) + box(8, "moov"), false},
      {"64-bit size wraps the offset", ftyp + box(1, "mdat", ~std::uint64_t{0} - 8) + box(8, "moov"), false},
      {"moov bytes inside an mdat that runs to the end", ftyp + box(8 + 24, "mdat") + box(8, "moov") + std::string(16, 0), false},
      {"box past the end", ftyp + box(1000, "mdat") + box(8, "moov"), false},
      {"fragmented: ftyp, moov, moof, mdat", ftyp + box(16, "moov") + std::string(8, 0) + whole_box(24, "moof"), true},
  };
  TempFolder root;
  for (const Case& c : cases) {
    write_file(root / "v.mp4", c.bytes);
    auto found = has_moov_box(root / "v.mp4");
    // This asks whether the walk gave a verdict at all; a damaged file must yield false, not an
    // error. The verdict itself is compared on the next line.
    ASSERT_TRUE(found) << c.what << ": " << found.error();
    EXPECT_EQ(*found, c.has_moov) << c.what;
  }
  auto missing = has_moov_box(root / "none.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to open video file: No such file or directory (os error 2)");
}

// Which video a folder without metadata opens: fixed names first, then the bytewise first by extension.
TEST(RecordingFolder, ChoosesTheVideo) {
  struct Case {
    std::vector<const char*> files;
    std::vector<const char*> folders;
    const char* chosen;  // nullptr: none found
  };
  // Eight bytes are a complete "moov" box, enough for any file here that is walked; the same bytes
  // do no harm in the others.
  const std::string moov = box(8, "moov");
  // A folder called "recording.mp4" does not block the later name "video.mp4". "Z.mp4" comes
  // before "a.mp4" because Z is byte 5a and a is 61. ".mp4" has a leading dot and no extension, so
  // together with a text file and a folder it leaves nothing to open.
  const Case cases[] = {
      {{"screen.mp4", "recording.mov"}, {}, "screen.mp4"},
      {{"video.mp4"}, {"recording.mp4"}, "video.mp4"},
      {{"b.webm", "a.MKV"}, {}, "a.MKV"},
      {{"Z.mp4", "a.mp4"}, {}, "Z.mp4"},
      {{".mp4", "notes.txt"}, {"sub.mp4"}, nullptr},
      {{"clip.M4V"}, {}, "clip.M4V"},
  };
  for (const Case& c : cases) {
    TempFolder root;
    const std::string b = (root / "b.framewell").string();
    std::filesystem::create_directories(root / "b.framewell/recording");
    for (const char* file : c.files) write_file(root / "b.framewell/recording" / file, moov);
    for (const char* folder : c.folders) std::filesystem::create_directories(root / "b.framewell/recording" / folder);
    auto project = load_project_bundle(b);
    if (!c.chosen) {
      ASSERT_FALSE(project);
      EXPECT_EQ(project.error(), "No recording/metadata.json or recording video found in " + b);
      continue;
    }
    ASSERT_TRUE(project) << c.chosen << ": " << project.error();
    EXPECT_EQ((*project)["filePath"].get<std::string>(), b + "/recording/" + c.chosen);
  }
}

// The answer's exact keys and bytes; webm and mkv are taken without a walk, MP4s only with a "moov".
TEST(RecordingFolder, AnswerAndDamage) {
  TempFolder root;
  const std::string b = (root / "b.framewell").string();
  // These bytes would fail a box walk, so success shows that webm is not walked.
  write_file(root / "b.framewell/recording/take.webm", "not a box at all");
  // The last of the audio names and the third of the microphone names: the search must go past the
  // missing ones before them.
  write_file(root / "b.framewell/recording/audio-system-raw.wav", "x");
  write_file(root / "b.framewell/recording/mic.wav", "x");
  auto project = load_project_bundle(b);
  ASSERT_TRUE(project) << project.error();
  EXPECT_EQ(json::write(*project),
            R"({"cursorUnionBox":null,"duration":0.0,"extraRecordings":[],"filePath":")" + b +
                R"(/recording/take.webm","hasRecordingMetadata":false,"height":0.0,"kind":"recording",)"
                R"("mediaFiles":{"audioFile":"audio-system-raw.wav","cameraFiles":[],"hasAudioFile":true,)"
                R"("hasCameraFiles":false,"hasMicAudioFile":true,"micAudioFile":"mic.wav"},"projectDir":")" +
                b + R"(","recordingArea":null,"sourceAreas":[],"width":0.0})");

  // "take.webm" is still there and playable by extension, but a fixed name outranks it, and a
  // damaged first choice is reported instead of being replaced by the next candidate. Seven bytes
  // are one short of a header.
  write_file(root / "b.framewell/recording/recording.mp4", "1234567");
  project = load_project_bundle(b);
  ASSERT_FALSE(project);
  EXPECT_EQ(project.error(), "Recording video is incomplete or damaged: " + b +
                                 "/recording/recording.mp4 is missing MP4 metadata (moov atom)");

  ::chmod((root / "b.framewell/recording/recording.mp4").c_str(), 0);
  // Root can open the file despite mode 0, so the check makes sense for other users alone. The
  // file is still chosen, as finding it needs no read permission, and the error then comes from
  // opening it.
  if (::geteuid() != 0) {
    project = load_project_bundle(b);
    ASSERT_FALSE(project);
    EXPECT_EQ(project.error(), "Failed to open video file: Permission denied (os error 13)");
  }
}

}  // namespace
}  // namespace fw::library
