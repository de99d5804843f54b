// The folder watchers on real inotify: request files written as outside tools write them reach the
// host as events, other files never do, sync calibration emits only new canonical texts, and a
// document written just after an accepted read is not lost. Waits are bounded, never fixed sleeps.
#include "debug_bridge/request_watchers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/ranges.h>

#include "debug_bridge/bridge_test_support.h"

namespace fw::debug_bridge {
namespace {

namespace fs = std::filesystem;
using testing::RecordingHost;
using testing::TempFolder;
using testing::write_by_rename;
using Emission = RecordingHost::Emission;

// value() throws on text that does not parse, so a mistyped literal fails its test instead of
// being compared as some other document.
json::Value doc(std::string_view text) { return json::parse(text).value(); }

// The pid is fixed at 42, the number the bench test expects in the opening log line and in the
// emitted payload. A null watcher is reported here with its tag.
std::unique_ptr<RunningWatcher> start(RecordingHost& host, std::string_view tag, const fs::path& folder,
                                      std::string_view name) {
  auto watcher = start_request_watcher(host, tag, folder, folder / name, 42);
  EXPECT_TRUE(watcher) << tag;
  return watcher;
}

// Searches the whole history, so a wait built on it holds however many emissions came before or
// after the wanted one.
bool has_payload(const std::vector<Emission>& emissions, const json::Value& payload) {
  return std::any_of(emissions.begin(), emissions.end(), [&](const Emission& e) { return e.payload == payload; });
}

// Sorting must reach objects inside arrays, where d and c change places, while the array keeps its
// own order. The second check takes two spellings of one document, differing in order and line
// feeds, to the same text; sync calibration relies on this to tell a changed document from a
// rewritten one.
TEST(CanonicalText, IsCompactWithSortedKeys) {
  EXPECT_EQ(canonical_text(doc("{ \"b\" : [1, {\"d\":1, \"c\":2}], \"a\": null }")), R"({"a":null,"b":[1,{"c":2,"d":1}]})");
  EXPECT_EQ(canonical_text(doc(R"({"a":1,"b":2})")), canonical_text(doc("{\n\"b\": 2,\n\"a\": 1}")));
}

TEST(RequestWatchers, BroadcastTheirRequestFiles) {
  TempFolder temp;
  const auto folder = temp.root();
  // Present before the start: not read until an event names it.
  std::ofstream(folder / "editor-state.json") << R"({"before":true})";
  const struct {
    std::string_view tag, file, event;
  } watchers[] = {
      {"editor-state-watcher", "editor-state.json", "editor-state-loaded"},
      {"perf-capture-watcher", "perf-capture-request.json", "perf-capture-request"},
  };
  // Each round has its own host, so the emissions of one watcher cannot be taken for the other's.
  // The folder is shared, so files of the first round are still there in the second.
  for (const auto& w : watchers) {
    RecordingHost host;
    auto watcher = start(host, w.tag, folder, w.file);
    // Nothing is waited for here: the line must have been printed by the time the start call
    // returns.
    EXPECT_EQ(host.lines(), (std::vector<std::string>{fmt::format("[{}] watching {}", w.tag, fmt::format("\"{}\"", (folder / w.file).string()))}));
    // Other files of the folder, temporary names among them, trigger nothing.
    std::ofstream(folder / "bench-result.json") << "{}";
    // The name begins with the watched name, so a watcher comparing only the beginning would read
    // it. Its content {} is what the closing loop looks for.
    std::ofstream(folder / fmt::format("{}.tmp", w.file)) << "{}";
    write_by_rename(folder / w.file, R"({"z":1,"a":[true]})");
    // Each wait comes before the next write because the file holds just one document: a rename
    // made too early could replace this one before it is read. The expected members stand in
    // another order than the written ones, as values are compared and not texts.
    ASSERT_TRUE(host.wait_for([&](auto& e, auto&) { return has_payload(e, doc(R"({"a":[true],"z":1})")); })) << w.tag;
    // A non-object is emitted as parsed.
    write_by_rename(folder / w.file, "[3]");
    ASSERT_TRUE(host.wait_for([&](auto& e, auto&) { return has_payload(e, doc("[3]")); })) << w.tag;
    // Malformed: its line; removed: nothing.
    write_by_rename(folder / w.file, "{oops");
    // Waiting for the log line proves the malformed text was read before the file is removed.
    ASSERT_TRUE(host.wait_for([&](auto&, auto& lines) {
      return std::any_of(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.starts_with(fmt::format("[{}] JSON parse failed: ", w.tag)); });
    })) << w.tag;
    fs::remove(folder / w.file);
    write_by_rename(folder / w.file, R"({"last":1})");
    ASSERT_TRUE(host.wait_for([&](auto& e, auto&) { return has_payload(e, doc(R"({"last":1})")); })) << w.tag;
    // Ending the watcher joins its thread, so the emissions and lines examined below can no longer
    // grow.
    watcher.reset();
    for (const auto& e : host.emissions()) {
      EXPECT_EQ(e.target, "*");
      EXPECT_EQ(e.event, w.event);
      EXPECT_NE(e.payload, doc("{}")) << "another file was read";
      EXPECT_NE(e.payload, doc(R"({"before":true})"));
    }
    // Covers the removal above: a file that is gone when the watcher looks must be passed over
    // without a line.
    for (const auto& line : host.lines()) EXPECT_FALSE(line.find("read failed") != std::string::npos) << line;
  }
}

TEST(RequestWatchers, TheNewestEditorStateIsNeverLost) {
  TempFolder temp;
  const auto folder = temp.root();
  RecordingHost host;
  auto watcher = start(host, "editor-state-watcher", folder, "editor-state.json");
  // Rewritten at once after each accepted read: the late read brings the last document.
  for (int round = 0; round < 5; ++round) {
    // If step 1 is read at 0 ms and step 2 arrives at 1 ms, step 2 falls within the 100 ms spacing
    // and has to be picked up once that has passed. Step 1 itself may go unread, so nothing below
    // asks for it.
    write_by_rename(folder / "editor-state.json", fmt::format(R"({{"round":{},"step":1}})", round));
    write_by_rename(folder / "editor-state.json", fmt::format(R"({{"round":{},"step":2}})", round));
    const auto last = doc(fmt::format(R"({{"round":{},"step":2}})", round));
    // Looks at the last emission, not at the whole history: the newest document must also be the
    // one that arrives last. The round number makes each document different, so an earlier round
    // cannot satisfy the wait.
    ASSERT_TRUE(host.wait_for([&](auto& e, auto&) { return !e.empty() && e.back().payload == last; })) << round;
  }
}

TEST(RequestWatchers, SyncCalibrationEmitsNewCanonicalTextsOnly) {
  TempFolder temp;
  const auto folder = temp.root();
  const auto file = folder / "sync-calibration-request.json";
  std::ofstream(file) << R"({"b":1,"a":2})";
  RecordingHost host;
  auto watcher = start(host, "sync-calibration-watcher", folder, "sync-calibration-request.json");
  // Present at start: emitted at the first idle check.
  ASSERT_TRUE(host.wait_for([&](auto& e, auto&) { return e.size() == 1; }));
  EXPECT_EQ(host.emissions()[0].payload, doc(R"({"a":2,"b":1})"));
  EXPECT_EQ(host.emissions()[0].event, "sync-calibration-request");
  // Other order and spacing, then removed and written again: nothing new; one value changed: once.
  write_by_rename(file, "{ \"a\" : 2,\n \"b\" : 1 }");
  // The text last emitted must be remembered across the removal, or the same document written
  // again would count as new.
  fs::remove(file);
  write_by_rename(file, R"({"b":1,"a":2})");
  write_by_rename(file, R"({"b":1,"a":3})");
  // The wait accepts more than two so that a surplus emission does not hang it; the exact count
  // and payloads are checked once the watcher has ended.
  ASSERT_TRUE(host.wait_for([&](auto& e, auto&) { return e.size() >= 2; }));
  // A malformed document comes back at each idle check until it is mended.
  write_by_rename(file, "[");
  // One line would only show that the text was read. Three show that it is read again without a
  // further write.
  ASSERT_TRUE(host.wait_for([&](auto&, auto& lines) {
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
             return l.starts_with("[sync-calibration-watcher] JSON parse failed: ");
           }) >= 3;
  }));
  // A parse failure must not make the watcher forget the text last emitted. The next rename may
  // replace this document before it is read; the final count is the same in both cases.
  write_by_rename(file, R"({"a":3,"b":1})");  // the text last emitted
  write_by_rename(file, R"({"done":true})");
  ASSERT_TRUE(host.wait_for([&](auto& e, auto&) { return e.size() >= 3; }));
  watcher.reset();
  const auto emissions = host.emissions();
  // The three are a=2 from the start, a=3 from the changed value, and the closing document. A
  // repeat of any earlier text would make it four.
  ASSERT_EQ(emissions.size(), 3u);
  EXPECT_EQ(emissions[1].payload, doc(R"({"a":3,"b":1})"));
  EXPECT_EQ(emissions[2].payload, doc(R"({"done":true})"));
}

TEST(RequestWatchers, BenchWatcherHandsChangesToTheBenchHandler) {
  TempFolder temp;
  const auto folder = temp.root();
  const auto file = folder / "bench-request.json";
  std::ofstream(file) << R"({"mode":"load","request_id":"present"})";
  RecordingHost host;
  auto watcher = start(host, "bench-watcher", folder, "bench-request.json");
  EXPECT_EQ(host.lines()[0], fmt::format("[bench-watcher] watching {} (app_pid=42, optional target_app_pid)",
                                         fmt::format("\"{}\"", file.string())));
  write_by_rename(file, R"({"mode":"load","request_id":"new"})");
  ASSERT_TRUE(host.wait_for([&](auto& e, auto&) { return e.size() == 1; })) << fmt::format("{}", fmt::join(host.lines(), "\n"));
  watcher.reset();
  // The handler adds handling_app_pid, which carries the 42 given at the start; the other members
  // are passed on as written.
  EXPECT_EQ(host.emissions()[0].payload, doc(R"({"mode":"load","request_id":"new","handling_app_pid":42})"));
  // The word "present" is the request id of the file written before the start, so finding it in no
  // line shows that the old request was not even mentioned.
  const auto lines = host.lines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("present") != std::string::npos; }))
      << "the request present at start is not handled";
  // Just the beginning of the line is compared; what follows "via" is left open.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("[bench-watcher] emitting request mode=load request_id=new via ");
  }));
}

TEST(RequestWatchers, AFolderThatCannotBeWatchedEndsTheWatcher) {
  TempFolder temp;
  RecordingHost host;
  EXPECT_FALSE(start_request_watcher(host, "perf-capture-watcher", temp.root() / "absent",
                                     temp.root() / "absent" / "perf-capture-request.json", 1));
  // Exactly one line: the "watching" line must not be printed for a folder that could not be
  // watched. The cause after the prefix is left unchecked.
  ASSERT_EQ(host.lines().size(), 1u);
  EXPECT_TRUE(host.lines()[0].starts_with("[perf-capture-watcher] watch failed: ")) << host.lines()[0];
}

}  // namespace
}  // namespace fw::debug_bridge
