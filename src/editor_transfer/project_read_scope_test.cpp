/*
 * Runs the read scope against real files in a temporary directory that each test builds and
 * removes. A test feeds the scope an open answer, then compares the text or error of a read with
 * the exact string expected. The refusal cases change one thing at a time: the window, the answer,
 * the path, the link target, or the size, bytes or kind of the file.
 */
#include "editor_transfer/project_read_scope.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "common/hostile_files_test_support.h"

namespace fw::editor_transfer {
namespace {

namespace fs = std::filesystem;

class ProjectRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/fw-project-read-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    project = root / "Take.screenstudio";
    fs::create_directories(project / "recording");
    write(project / "project.json", R"({"json":{"scenes":[]}})");
    write(project / "recording" / "metadata.json", R"({"recorders":[]})");
    write(project / "recording" / "other.json", "{}");
    write(root / "secret.txt", "secret");
    // The link's own name carries the suffix and its target is Take.screenstudio, so choosing it
    // grants the same canonical folder.
    fs::create_directory_symlink(project, root / "Link.screenstudio");
    // A project whose project.json leads out of it.
    fs::create_directories(root / "Trap.screenstudio" / "recording");
    fs::create_symlink(root / "secret.txt", root / "Trap.screenstudio" / "project.json");
    // This folder exists, so a refusal after choosing it comes from its name and not from a
    // missing directory.
    fs::create_directories(root / "Plain.framewell");
  }
  void TearDown() override { fs::remove_all(root); }
  static void write(const fs::path& file, std::string_view text) { std::ofstream(file) << text; }
  // Folds text and error into one string, so that one comparison checks both the outcome and the
  // wording.
  std::string read(const std::string& path, std::string_view label = "editor-1") {
    auto text = scope.read_text_file(label, path);
    return text ? *text : "error: " + text.error();
  }
  // The message repeats the path as it was asked for, not as it resolved.
  std::string refused(const std::string& path) {
    return "error: fs read refused: " + path + " is not a file of the project chosen in this window";
  }

  fs::path root, project;
  ProjectReadScope scope;
};

TEST_F(ProjectRead, OnlyTheTwoFilesOfTheChosenProjectAreRead) {
  EXPECT_EQ(read(project / "project.json"), refused(project / "project.json"));  // nothing chosen yet
  // The project is chosen through the link; the cases below then read by the real path and by the
  // link.
  scope.on_open_answer("editor-1", (root / "Link.screenstudio").string());
  const std::string via_link = root / "Link.screenstudio" / "project.json";
  struct Case {
    std::string path;
    std::string expected;
  };
  // "recording/../project.json" resolves to a granted file and is read. The bare "project.json"
  // resolves against the working directory, not the project, and the empty path is refused before
  // any resolving.
  const Case cases[] = {
      {project / "project.json", R"({"json":{"scenes":[]}})"},
      {via_link, R"({"json":{"scenes":[]}})"},
      {project / "recording" / "metadata.json", R"({"recorders":[]})"},
      {project / "recording" / ".." / "project.json", R"({"json":{"scenes":[]}})"},
      {project / "recording" / "other.json", refused(project / "recording" / "other.json")},
      {root / "secret.txt", refused(root / "secret.txt")},
      {project / "recording", refused(project / "recording")},
      {"project.json", refused("project.json")},
      {project / "missing.json", refused(project / "missing.json")},
      {"", refused("")},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.path), c.expected) << c.path;
  // The grant belongs to editor-1; another window still has none.
  EXPECT_EQ(read(project / "project.json", "editor-2"), refused(project / "project.json"));
}

TEST_F(ProjectRead, TheNextAnswerReplacesTheScopeAndClosingClearsIt) {
  const std::string file = project / "project.json";
  scope.on_open_answer("editor-1", project.string());
  EXPECT_EQ(read(file), R"({"json":{"scenes":[]}})");
  // Each answer follows a fresh grant, so the refusal shows that this answer dropped it. The array
  // holds a valid project path but is not itself a text.
  for (const json::Value& answer : {json::Value((root / "Plain.framewell").string()), json::Value(nullptr),
                                    json::Value(json::Value::array({project.string()}))}) {
    scope.on_open_answer("editor-1", project.string());
    scope.on_open_answer("editor-1", answer);
    EXPECT_EQ(read(file), refused(file)) << answer;
  }
  scope.on_open_answer("editor-1", project.string());
  scope.clear("editor-1");
  EXPECT_EQ(read(file), refused(file));
}

// A link inside the chosen project that leads elsewhere is no file of the project.
TEST_F(ProjectRead, LinksOutOfTheProjectAreRefused) {
  // The folder itself is accepted; the refusal comes later, when its project.json resolves to
  // secret.txt.
  scope.on_open_answer("editor-1", (root / "Trap.screenstudio").string());
  const std::string trap = root / "Trap.screenstudio" / "project.json";
  EXPECT_EQ(read(trap), refused(trap));
}

TEST_F(ProjectRead, TooLargeAndNonUtf8FilesAreRefused) {
  scope.on_open_answer("editor-1", project.string());
  const fs::path big = project / "project.json";
  // One byte over the cap: 67108865 against 67108864.
  fs::resize_file(big, kMaxProjectTextBytes + 1);
  EXPECT_EQ(read(big), "error: fs read refused: " + big.string() + " is larger than 67108864 bytes");
  fs::resize_file(big, kMaxProjectTextBytes);  // exactly the limit: zero bytes are UTF-8
  EXPECT_EQ(read(big).size(), kMaxProjectTextBytes);
  // Opening the stream truncates the file, so these four bytes are its whole content; 0xff occurs
  // nowhere in UTF-8.
  write(big, "\xff\xfe{}");
  EXPECT_EQ(read(big), "error: fs read failed: " + big.string() + " is not UTF-8 text");
}

// The import reader's two files as a link to /dev/zero, a FIFO, a folder or a sparse file above
// 64 MiB: refused promptly and without memory to show for it. The link resolves outside the project
// and a FIFO or folder is no file of it; the sparse file is refused by its size.
TEST_F(ProjectRead, HostileEntriesAreRefusedUnread) {
  using fw::testing::Hostile;
  scope.on_open_answer("editor-1", project.string());
  for (Hostile kind : fw::testing::kHostileEntries) {
    for (const fs::path& file : {project / "project.json", project / "recording" / "metadata.json"}) {
      fw::testing::make_hostile(file, kind, kMaxProjectTextBytes);
      // Taken after the entry is made, so the difference below covers the read alone.
      const std::uint64_t before = fw::testing::peak_resident_bytes();
      const std::string answer =
          fw::testing::returns_within(std::chrono::seconds(10), fw::testing::hostile_name(kind), [&] { return read(file); });
      // The oversized file passes the path check and fails on its size; the other kinds end in the
      // general refusal.
      EXPECT_EQ(answer, kind == Hostile::Oversized
                            ? "error: fs read refused: " + file.string() + " is larger than 67108864 bytes"
                            : refused(file))
          << fw::testing::hostile_name(kind);
      EXPECT_LT(fw::testing::peak_resident_bytes() - before, fw::testing::kRefusalMemoryBytes);
    }
  }
}

}  // namespace
}  // namespace fw::editor_transfer
