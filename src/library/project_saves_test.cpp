/*
 * Runs write_project_save against real temporary folders and compares the resulting files byte for
 * byte, so a change of key order, number form or file name fails here. A fixed clock sets the
 * millisecond that becomes both the "timestamp" field and the stem of the file name, which lets a
 * test provoke name collisions on purpose. Refused saves are checked for their error text and for
 * leaving nothing behind. The last test makes threads, then two processes, compete for one name.
 */
#include "library/project_saves.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/latest_save_cache.h"
#include "library/library_test_support.h"

namespace fw::library {
namespace {

using testing::read_file;
using testing::names_in;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

// The clock stands still at `ms`, which the lambda holds by value, so it stays usable after this
// call returns.
UnixMsClock fixed(std::int64_t ms) {
  return [ms] { return ms; };
}

// The document's exact bytes: compact, keys in byte order at every depth, integers kept to 64 bits
// either side, other numbers in their shortest form, UTF-8 raw; and the entry that describes it.
TEST(ProjectSaves, GoldenDocument) {
  TempFolder bundle;
  const std::string data = R"( { "z": {"b": [1, {"d": 1, "c": 2}], "a": "\u00e9"},
      "big": 18446744073709551615, "neg": -9223372036854775808, "tiny": 0.0000001, "f": 1.0,
      "huge": 18446744073709551616, "u": "caf\u00e9\n" } )";
  auto entry = write_project_save(bundle.path().string(), data, true, "Mine", fixed(1700000000123));
  ASSERT_TRUE(entry) << entry.error();
  // The escaped é comes out as its two raw UTF-8 bytes c3 a9, while the newline stays escaped, as
  // JSON does not allow a bare control character in a string.
  const std::string expected =
      "{\"data\":{\"big\":18446744073709551615,\"f\":1.0,\"huge\":1.8446744073709552e19,"
      "\"neg\":-9223372036854775808,\"tiny\":1e-7,\"u\":\"caf\xc3\xa9\\n\",\"z\":{\"a\":\"\xc3\xa9\",\"b\":[1,{\"c\":2,\"d\":1}]}},"
      "\"label\":\"Mine\",\"manual\":true,\"timestamp\":1700000000123}";
  EXPECT_EQ(read_file(bundle / "saves/1700000000123.json"), expected);
  // sizeBytes is the length of the document as written, not of the looser input text.
  EXPECT_EQ(json::write(entry_json(*entry)),
            R"({"timestamp":1700000000123,"manual":true,"sizeBytes":)" + std::to_string(expected.size()) +
                R"(,"label":"Mine"})");
  EXPECT_EQ(names_in(bundle / "saves"), std::set<std::string>{"1700000000123.json"});
}

// Saves of one millisecond take the next counter; labels are kept as given; refusals write nothing.
TEST(ProjectSaves, NamesLabelsAndRefusals) {
  TempFolder root;
  const std::string b = (root / "b.framewell").string();
  fs::create_directory(b);
  // nullptr stands for no label and must become nullopt, since a std::string cannot be built from
  // a null pointer. The three files below show that "" stays "" while no label is written as null.
  for (const char* label : std::initializer_list<const char*>{"one", "", nullptr}) {
    auto entry = write_project_save(b, "[]", false, label ? std::optional<std::string>(label) : std::nullopt, fixed(42));
    ASSERT_TRUE(entry) << entry.error();
  }
  EXPECT_EQ(names_in(root / "b.framewell/saves"), (std::set<std::string>{"42.json", "42-1.json", "42-2.json"}));
  EXPECT_EQ(read_file(root / "b.framewell/saves/42.json"), R"({"data":[],"label":"one","manual":false,"timestamp":42})");
  EXPECT_EQ(read_file(root / "b.framewell/saves/42-1.json"), R"({"data":[],"label":"","manual":false,"timestamp":42})");
  EXPECT_EQ(read_file(root / "b.framewell/saves/42-2.json"), R"({"data":[],"label":null,"manual":false,"timestamp":42})");

  // A negative timestamp keeps its sign in the name.
  ASSERT_TRUE(write_project_save(b, "1", false, std::nullopt, fixed(-5)));
  EXPECT_TRUE(fs::exists(root / "b.framewell/saves/-5.json"));

  auto invalid = write_project_save(b, "", false, std::nullopt, fixed(43));
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().starts_with("Invalid JSON payload: ")) << invalid.error();
  EXPECT_FALSE(write_project_save(b, "{\"a\": 1} x", false, std::nullopt, fixed(43)));
  // Four files are the three of 42 and the one of -5; a refused payload that still wrote something
  // for 43 would make five.
  EXPECT_EQ(names_in(root / "b.framewell/saves").size(), 4u);

  // A path that does not exist and a path that is a regular file get the same refusal, and the
  // first must not be created on the way.
  for (const fs::path& project : {root / "none", root / "b.framewell/saves/42.json"}) {
    auto refused = write_project_save(project.string(), "{}", false, std::nullopt, fixed(44));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Project path is not a directory: " + project.string());
  }
  EXPECT_FALSE(fs::exists(root / "none"));

  // "blocked" itself is a directory, so the project check passes and the failure comes from
  // creating the saves folder.
  const std::string blocked = (root / "blocked").string();
  write_file(root / "blocked/saves", "a file where the folder goes");
  auto no_folder = write_project_save(blocked, "{}", false, std::nullopt, fixed(45));
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "Failed to create saves dir: Not a directory (os error 20)");
}

// A save replaces the project's entry of the cache, under its canonical path.
TEST(ProjectSaves, FillsTheLatestSaveCache) {
  TempFolder root;
  fs::create_directory(root / "b");
  // The save goes in through a roundabout path and is looked up by the plain one, so both must
  // reduce to the same key.
  ASSERT_TRUE(write_project_save((root / "b/../b/.").string(), R"({"v": 1})", false, std::nullopt, fixed(7)));
  auto cached = LatestSaveCache::instance().find(save_cache_key((root / "b").string()));
  ASSERT_TRUE(cached);
  EXPECT_EQ(json::write(*cached), R"({"data":{"v":1},"label":null,"manual":false,"timestamp":7})");
  EXPECT_EQ(save_cache_key((root / "b/./").string()), (root / "b").string());
  // A path that does not exist is used as its own key, unchanged.
  EXPECT_EQ(save_cache_key("relative/none"), "relative/none");
}

// Every writer of one millisecond keeps its save: threads of one process, and two processes.
TEST(ProjectSaves, ConcurrentSavesOfOneMillisecondAreAllKept) {
  TempFolder bundle;
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // `i` is copied because the loop goes on changing it; `bundle` can be a reference because the
    // threads are joined before it is destroyed.
    threads.emplace_back([&bundle, i] {
      auto entry = write_project_save(bundle.path().string(), std::to_string(i), false, std::nullopt, fixed(1000));
      EXPECT_TRUE(entry) << entry.error();
    });
  }
  for (auto& t : threads) t.join();
  // Each thread saved its own number, so eight distinct payloads show that no save replaced
  // another.
  std::set<std::string> data;
  for (const auto& entry : fs::directory_iterator(bundle / "saves")) {
    auto document = json::parse(read_file(entry.path()));
    ASSERT_TRUE(document) << entry.path();
    data.insert(json::write((*document)["data"]));
  }
  EXPECT_EQ(data.size(), static_cast<std::size_t>(kThreads));

  // The stamps run from 2000 to 2009, clear of the 1000 used by the threads, so each round starts
  // with its names free.
  for (std::int64_t round = 0; round < 10; ++round) {
    // The pipe is a starting signal: the child blocks in read until the parent writes one byte,
    // which brings the two saves close together in time.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char byte;
      ::close(go[1]);
      // With the child's own write end closed, a parent that dies early gives it an end of file
      // instead of an endless wait.
      const bool read_ok = ::read(go[0], &byte, 1) == 1;
      const bool saved = read_ok && write_project_save(bundle.path().string(), "\"child\"", true, std::nullopt,
                                                       fixed(2000 + round)).has_value();
      ::_exit(saved ? 0 : 1);
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    auto mine = write_project_save(bundle.path().string(), "\"parent\"", true, std::nullopt, fixed(2000 + round));
    int status = 0;
    // The child is reaped before the parent's result is asserted, so a failed save does not leave
    // it behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(mine) << mine.error();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string stamp = std::to_string(2000 + round);
    // Either process may win the plain name and the other gets "-1", hence a set. Two equal
    // documents would collapse into one element and fail the comparison.
    std::set<std::string> both{read_file(bundle / ("saves/" + stamp + ".json")),
                               read_file(bundle / ("saves/" + stamp + "-1.json"))};
    EXPECT_EQ(both, (std::set<std::string>{R"({"data":"child","label":null,"manual":true,"timestamp":)" + stamp + "}",
                                           R"({"data":"parent","label":null,"manual":true,"timestamp":)" + stamp + "}"}));
  }
  // No temporary is left behind.
  for (const auto& entry : fs::directory_iterator(bundle / "saves")) {
    EXPECT_TRUE(entry.path().extension() == ".json") << entry.path();
  }
}

}  // namespace
}  // namespace fw::library
