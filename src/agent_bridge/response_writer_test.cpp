// The reply file: exact bytes, escapes, private modes, a re-created folder, concurrent writers.
#include "agent_bridge/response_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "agent_bridge/bridge_paths.h"
#include "agent_bridge/temp_data_home.h"

namespace fw::agent_bridge {
namespace {

using testing::mode_of;
using testing::read_text;

TEST(ResponseWriter, ReplyDocumentsAreCompactWithSortedKeys) {
  EXPECT_EQ(success_response_text("agent-key", "r-1", nullptr), R"({"command":"agent-key","id":"r-1","ok":true,"result":null})");
  // Keys given as z, a come back sorted at both levels, while 1.0 keeps its decimal point and é is
  // not escaped.
  EXPECT_EQ(success_response_text("c", "i", *json::parse(R"({"z": 1, "a": {"y": "é", "b": [1.0, -2]}})")),
            R"({"command":"c","id":"i","ok":true,"result":{"a":{"b":[1.0,-2],"y":"é"},"z":1}})");
  EXPECT_EQ(failure_response_text("c", "i", "bad \"quote\"\nnext\\"),
            R"({"command":"c","error":"bad \"quote\"\nnext\\","id":"i","ok":false})");
}

TEST(ResponseWriter, WritesTextUnchangedPrivatelyAndRecreatesTheFolder) {
  testing::TempDataHome home;
  const auto folder = *agent_bridge_instance_dir();
  // Text that is no JSON goes through byte for byte, final newline included.
  ASSERT_TRUE(write_agent_bridge_response("not json at all\n"));
  EXPECT_EQ(read_text(folder / "response.json"), "not json at all\n");
  EXPECT_EQ(mode_of(folder / "response.json"), 0600u);
  // Climbs from the instance folder to the temporary root, leaving the root out, since each folder
  // made on the way must be private.
  for (auto p = folder; p != home.root(); p = p.parent_path()) EXPECT_EQ(mode_of(p), 0700u) << p;
  EXPECT_FALSE(std::filesystem::exists(folder / "response.json.tmp"));

  // The second write has to make the folder again itself.
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(write_agent_bridge_response("{}"));
  EXPECT_EQ(read_text(folder / "response.json"), "{}");
}

TEST(ResponseWriter, FailuresNameTheirStep) {
  testing::TempDataHome home;
  // A file where the folder must be: mkdir fails.
  ::setenv("XDG_DATA_HOME", (home.root() / "plain").c_str(), 1);
  { std::ofstream(home.root() / "plain") << "x"; }
  auto blocked = write_agent_bridge_response("{}");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("mkdir: ")) << blocked.error();
  // A folder where the reply must be: rename fails, nothing else changes.
  ::setenv("XDG_DATA_HOME", home.root().c_str(), 1);
  const auto folder = *agent_bridge_instance_dir();
  // A plain file cannot be renamed over a directory, and the inner folder shows afterwards that
  // the old content was left alone.
  std::filesystem::create_directories(folder / "response.json" / "inner");
  auto renamed = write_agent_bridge_response("{}");
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(renamed.error().starts_with("rename: ")) << renamed.error();
  EXPECT_TRUE(std::filesystem::is_directory(folder / "response.json" / "inner"));
}

TEST(ResponseWriter, ConcurrentWritersNeverMixTheirReplies) {
  testing::TempDataHome home;
  const auto target = *agent_bridge_instance_dir() / "response.json";
  std::vector<std::string> texts;
  // Each text repeats one letter 200000 times, so a mixed or cut-off reply equals none of the
  // eight.
  for (char c : std::string("abcdefgh")) texts.push_back(std::string(200000, c));
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (const auto& text : texts) {
    // Capturing by reference works because texts no longer grows and outlives the joined threads.
    writers.emplace_back([&text, &failures] {
      for (int i = 0; i < 10; ++i) {
        if (!write_agent_bridge_response(text)) ++failures;
      }
    });
  }
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = read_text(target);
      // Empty is let through, as the reader may look before the first reply is in place.
      if (!seen.empty() && std::find(texts.begin(), texts.end(), seen) == texts.end()) ++mixed;
    }
  });
  for (auto& w : writers) w.join();
  // Set after the writers are joined, so the reader keeps looking until all 80 writes are over.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mixed, 0);
  // Which writer comes last is open, so any whole text passes.
  EXPECT_NE(std::find(texts.begin(), texts.end(), read_text(target)), texts.end());
}

}  // namespace
}  // namespace fw::agent_bridge
