// Bench requests: the target process rules, claim keys and files, stale claims, the routing table,
// and whole checks of a request file in a real folder, by one instance or two.
#include "debug_bridge/bench_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "debug_bridge/bridge_test_support.h"

namespace fw::debug_bridge {
namespace {

namespace fs = std::filesystem;
using Kind = TargetPid::Kind;
using testing::file_bytes;
using testing::RecordingHost;
using testing::TempFolder;
using Steady = std::chrono::steady_clock;

json::Value doc(std::string_view text) { return json::parse(text).value(); }

TEST(ReadTargetAppPid, AcceptsPositive32BitIdsAsNumbersOrDigitStrings) {
  struct Case {
    std::string document;
    Kind kind;
    std::uint32_t pid;
  };
  // The limit is tested on both sides and in both forms: 4294967295 is taken, 4294967296 is
  // refused as number and as string. The array row has the member only inside an element, so the
  // document itself is untargeted.
  const Case cases[] = {
      {R"({"target_app_pid":1234})", Kind::Targeted, 1234},
      {R"({"target_app_pid":" 1234 "})", Kind::Targeted, 1234},
      {R"({"target_app_pid":"+1234"})", Kind::Targeted, 1234},
      {"{\"target_app_pid\":\"\\u00a01234\\u2003\\n\"}", Kind::Targeted, 1234},  // Unicode white space
      {R"({"target_app_pid":"01234"})", Kind::Targeted, 1234},
      {R"({"target_app_pid":4294967295})", Kind::Targeted, 4294967295u},
      {R"({"target_app_pid":null})", Kind::Untargeted, 0},
      {R"({"mode":"load"})", Kind::Untargeted, 0},
      {R"([{"target_app_pid":5}])", Kind::Untargeted, 0},
      {R"({"target_app_pid":0})", Kind::Unusable, 0},
      {R"({"target_app_pid":-5})", Kind::Unusable, 0},
      {R"({"target_app_pid":1234.5})", Kind::Unusable, 0},
      {R"({"target_app_pid":1234.0})", Kind::Unusable, 0},
      {R"({"target_app_pid":4294967296})", Kind::Unusable, 0},
      {R"({"target_app_pid":"4294967296"})", Kind::Unusable, 0},
      {R"({"target_app_pid":"12a"})", Kind::Unusable, 0},
      {R"({"target_app_pid":""})", Kind::Unusable, 0},
      {R"({"target_app_pid":"+"})", Kind::Unusable, 0},
      {R"({"target_app_pid":"-5"})", Kind::Unusable, 0},
      {R"({"target_app_pid":"0"})", Kind::Unusable, 0},
      {R"({"target_app_pid":true})", Kind::Unusable, 0},
      {R"({"target_app_pid":[1234]})", Kind::Unusable, 0},
  };
  for (const auto& c : cases) {
    const auto read = read_target_app_pid(doc(c.document));
    EXPECT_EQ(read.kind, c.kind) << c.document;
    // The pid must be 0 whenever the kind is not Targeted, so a refused value does not leak out
    // through it.
    EXPECT_EQ(read.pid, c.pid) << c.document;
  }
}

TEST(BenchClaim, IsNamedByTheFnvHashOfItsKey) {
  const auto request = doc(R"({"timestamp":5,"request_id":"r1","mode":"load","extra":1})");
  // The text lists the members in another order and has an extra one; the key has a fixed order
  // and leaves the extra one out.
  EXPECT_EQ(bench_claim_key(request), R"("load"|"r1"|5)");
  // Six characters for "load" with its quotes, four for "r1" with its quotes, one for 5 and two
  // bars: 13.
  EXPECT_EQ(bench_claim_key(request).size(), 13u);
  // The literal fixes the name itself. A change of key format or hash that still agreed with
  // itself would pass the other checks but not this one.
  EXPECT_EQ(bench_claim_name(doc(R"({"mode":"load","request_id":"r1","timestamp":5})")),
            ".bench-request-claim-a2e1eaa623d53ff3");
  // With no bytes to mix in, the result is the starting value.
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ull);
  // The bars stay when "mode" and "timestamp" are absent, so a value cannot slip into another
  // member's place.
  EXPECT_EQ(bench_claim_key(doc(R"({"request_id":"r"})")), R"(|"r"|)");
  // Without request_id and timestamp the whole document is the key, its members sorted.
  EXPECT_EQ(bench_claim_key(doc(R"({"mode":"load","b":1,"a":2})")), R"({"a":2,"b":1,"mode":"load"})");
  // The blank after the comma is gone: the key comes from the parsed value, not from the text of
  // the file.
  EXPECT_EQ(bench_claim_key(doc("[1, 2]")), "[1,2]");
  EXPECT_NE(bench_claim_name(doc(R"({"mode":"load","a":1})")), bench_claim_name(doc(R"({"mode":"load","a":2})")));
}

TEST(BenchClaim, StaleClaimsGoAfter24Hours) {
  TempFolder temp;
  const auto now = fs::file_time_type::clock::now();
  // The first age is one second over the limit of 86400. The last file is older still but lacks
  // the prefix, so its age must not matter.
  const struct {
    const char* name;
    std::chrono::seconds age;
    bool kept;
  } cases[] = {
      {".bench-request-claim-00000000000000aa", std::chrono::seconds(86401), false},
      {".bench-request-claim-00000000000000bb", std::chrono::seconds(60), true},
      {".bench-request-claim-00000000000000cc", std::chrono::seconds(-3600), true},  // dated in the future
      {"bench-request.json", std::chrono::seconds(200000), true},                   // not a claim
  };
  for (const auto& c : cases) {
    std::ofstream(temp.root() / c.name) << "1\n";
    // A negative age is subtracted too, which puts that file's time an hour after `now`.
    fs::last_write_time(temp.root() / c.name, now - c.age);
  }
  // Given the same `now` the file times were computed from, so the time the test takes does not
  // shift the ages.
  remove_stale_claims(temp.root(), now);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(temp.root() / c.name), c.kept) << c.name;
  remove_stale_claims(temp.root() / "absent", now);  // a folder that cannot be listed is ignored
}

TEST(BenchClaim, IsCreatedOnceWithTheClaimantsPid) {
  TempFolder temp;
  const auto claim = temp.root() / ".bench-request-claim-0123456789abcdef";
  // Comparing with true demands a value as well: an error result would be unequal.
  EXPECT_EQ(create_claim(claim, 77), true);
  EXPECT_EQ(file_bytes(claim), "77\n");
  EXPECT_EQ(testing::mode_of(claim), 0600u);
  EXPECT_EQ(create_claim(claim, 78), false);
  // The loser must not have opened the file for writing, or the first pid would be gone.
  EXPECT_EQ(file_bytes(claim), "77\n");
  // The parent folder does not exist, so the failure is not EEXIST and must come back as an error
  // instead of false.
  auto refused = create_claim(temp.root() / "absent" / "claim", 77);
  ASSERT_FALSE(refused);
  // Only the part before the cause is compared, as the cause is the system's own wording.
  EXPECT_TRUE(refused.error().starts_with("failed to create bench claim " + (temp.root() / "absent" / "claim").string() + ": "))
      << refused.error();
}

// One instance's watcher over a real folder, with a clock the test moves.
struct Instance {
  RecordingHost host;
  BenchContext context;
  // Must stay declared before `state`: members are initialised in the order of declaration, and
  // the initialiser of `state` reads `now`.
  Steady::time_point now = Steady::now();
  BenchState state;

  // Takes its picture of the file at construction. A test that wants a request noticed has to
  // write it afterwards.
  Instance(const fs::path& file, std::uint32_t pid) : context{file, pid}, state(initial_bench_state(file, now)) {}
  // The default step of 200 ms exceeds the 100 ms spacing, so successive checks are not held back
  // unless a test passes a shorter one.
  void check(std::string_view reason = "notify", std::chrono::milliseconds later = std::chrono::milliseconds(200)) {
    now += later;
    handle_bench_request(host, context, state, reason, now);
  }
};

TEST(HandleBenchRequest, RoutesEachTakenRequestToItsTarget) {
  struct Case {
    std::string request;
    std::string target;  // the emission's target as the recording host names it
  };
  // Each row needs its own "request_id", because all of them share a folder and a repeated key
  // would find its claim taken. "editor-07" and "editor-0" do not count as editor labels and are
  // emitted directly, without the readiness wait. An empty or numeric "target_editor_id" names no
  // window, so the request goes to every web view.
  const Case cases[] = {
      {R"({"mode":"load","request_id":"a"})", "*"},
      {R"({"mode":"open-project","request_id":"b","target_editor_id":"editor-2"})", "main"},
      {R"({"mode":"window-focus","request_id":"c"})", "main"},
      {R"({"mode":"window-close","request_id":"d"})", "main"},
      {R"({"mode":"parking-diagnostics","request_id":"e"})", "main"},
      {R"({"mode":"recording-codec-matrix","request_id":"f"})", "main"},
      {R"({"mode":"load","request_id":"g","target_editor_id":"editor-7"})", "ready editor-7 focus"},
      {R"({"mode":"load","request_id":"h","target_editor_id":"editor-7","background":true})", "ready editor-7 background"},
      {R"({"mode":"load","request_id":"i","target_editor_id":"editor-9"})", "ready editor-9 background"},
      {R"({"mode":"load","request_id":"j","target_editor_id":"editor-07"})", "editor-07"},
      {R"({"mode":"load","request_id":"k","target_editor_id":"editor-0"})", "editor-0"},
      {R"({"mode":"load","request_id":"l","target_editor_id":"parked-editor-3"})", "parked-editor-3"},
      {R"({"mode":"load","request_id":"m","target_editor_id":""})", "*"},
      {R"({"mode":"load","request_id":"n","target_editor_id":7})", "*"},
  };
  TempFolder temp;
  const auto file = temp.root() / "bench-request.json";
  Instance instance(file, 4321);
  // Makes the "editor-9" row a background one although its request has no "background" member.
  instance.host.background_labels = {"editor-9"};
  for (const auto& c : cases) {
    instance.host.clear();
    testing::write_by_rename(file, c.request);
    instance.check();
    const auto emissions = instance.host.emissions();
    // Stops the test before the first emission is read from an empty list.
    ASSERT_EQ(emissions.size(), 1u) << c.request;
    EXPECT_EQ(emissions[0].target, c.target) << c.request;
    EXPECT_EQ(emissions[0].event, "bench-request");
    // The whole payload is compared, so the other members must arrive unchanged beside the added
    // pid.
    auto tagged = doc(c.request);
    tagged["handling_app_pid"] = 4321;
    EXPECT_EQ(emissions[0].payload, tagged) << c.request;
  }
}

TEST(HandleBenchRequest, TwoInstancesOneClaim) {
  TempFolder temp;
  const auto file = temp.root() / "bench-request.json";
  // Both are built before the request is written, so neither regards it as already seen.
  Instance first(file, 100), second(file, 200);
  const std::string request = R"({"mode":"load","request_id":"r1","timestamp":5})";
  testing::write_by_rename(file, request);
  // The order of these two checks decides who wins the claim; the reasons differ so that the
  // printed line shows which one was passed through.
  first.check("notify");
  second.check("poll");
  EXPECT_EQ(first.host.lines(), (std::vector<std::string>{"[bench-watcher] emitting request mode=load request_id=r1 via notify app_pid=100"}));
  EXPECT_EQ(first.host.emissions().size(), 1u);
  EXPECT_EQ(second.host.lines(), (std::vector<std::string>{
      "[bench-watcher] ignoring already-claimed untargeted request mode=load request_id=r1 (app_pid=200)"}));
  EXPECT_TRUE(second.host.emissions().empty());
  // The same name as in the hash test above, as the key members are the same, holding the winner's
  // pid.
  EXPECT_EQ(file_bytes(temp.root() / ".bench-request-claim-a2e1eaa623d53ff3"), "100\n");

  // The same request rewritten (a new modification time): refused by its claimant too, for 24 hours.
  first.host.clear();
  // The text stays the same and only the time moves, which is enough to get past the comparison
  // with the last request; the existing claim then stops it.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
  first.check();
  EXPECT_EQ(first.host.lines(), (std::vector<std::string>{
      "[bench-watcher] ignoring already-claimed untargeted request mode=load request_id=r1 (app_pid=100)"}));
  // Nothing changed since: an idle check is silent.
  first.host.clear();
  // The refusal recorded the new time, so text and time both match and the check ends early.
  first.check("poll");
  EXPECT_TRUE(first.host.lines().empty());
}

TEST(HandleBenchRequest, TargetedRequestsNeedNoClaim) {
  TempFolder temp;
  const auto file = temp.root() / "bench-request.json";
  const auto stale = temp.root() / ".bench-request-claim-00000000000000aa";
  std::ofstream(stale) << "1\n";
  // 30 hours is past the 24-hour limit, so this file would go if the clean-up ran.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(30));
  Instance mine(file, 1234), other(file, 999);
  testing::write_by_rename(file, R"({"mode":"load","request_id":"t","target_app_pid":" 1234 "})");
  mine.check();
  other.check();
  EXPECT_EQ(mine.host.emissions().size(), 1u);
  EXPECT_EQ(other.host.lines(), (std::vector<std::string>{
      "[bench-watcher] ignoring request mode=load request_id=t targeted to app_pid=1234 (current=999)"}));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp.root())) names.push_back(entry.path().filename());
  // Directory entries come in no fixed order. Sorted by bytes, the leading dot puts the claim
  // first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".bench-request-claim-00000000000000aa", "bench-request.json"}))
      << "no claim made, the stale one left";

  // Without "request_id" the line shows "unknown" in its place. The pid of 0 is unusable, which is
  // reported and neither claimed nor emitted.
  testing::write_by_rename(file, R"({"mode":"load","target_app_pid":0})");
  mine.check();
  EXPECT_EQ(mine.host.lines().back(),
            "[bench-watcher] ignoring request mode=load request_id=unknown: target_app_pid must be a positive "
            "32-bit integer or numeric string");
  // An untargeted request clears the stale claim.
  testing::write_by_rename(file, R"({"mode":"load","request_id":"u"})");
  // This request names no process, so it takes the claiming path, the one that removes old claims
  // first.
  mine.check();
  EXPECT_FALSE(fs::exists(stale));
}

TEST(HandleBenchRequest, SpacingParsingAndStartState) {
  TempFolder temp;
  const auto file = temp.root() / "bench-request.json";
  // Written before the instance exists, unlike in the other tests, so it becomes part of the
  // starting state.
  testing::write_by_rename(file, R"({"mode":"load","request_id":"old"})");
  Instance instance(file, 55);
  instance.check("poll");
  EXPECT_TRUE(instance.host.lines().empty()) << "a request present at start counts as seen";

  testing::write_by_rename(file, R"({"mode":"load","request_id":"one"})");
  instance.check("notify");
  ASSERT_EQ(instance.host.emissions().size(), 1u);
  // Rewritten 50 ms after the accepted one: not taken then, taken at the next check.
  testing::write_by_rename(file, R"({"mode":"load","request_id":"two"})");
  // Only 50 ms after the accepted request, under the limit of 100, and the state must stay as it
  // was.
  instance.check("notify", std::chrono::milliseconds(50));
  EXPECT_EQ(instance.host.emissions().size(), 1u);
  // 50 + 60 = 110 ms since the accepted request: the one left waiting is taken now, although the
  // file has not changed again.
  instance.check("poll", std::chrono::milliseconds(60));
  ASSERT_EQ(instance.host.emissions().size(), 2u);
  EXPECT_EQ(instance.host.emissions()[1].payload.at("request_id"), "two");
  EXPECT_EQ(instance.host.lines().back(), "[bench-watcher] emitting request mode=load request_id=two via poll app_pid=55");

  // A document still being written: the parse line at each check until it is whole.
  instance.host.clear();
  // The temporary stream closes at the end of the statement, so the cut-off text is on disk before
  // the check.
  std::ofstream(file) << R"({"mode":"load",)";
  instance.check("poll");
  instance.check("poll");
  // Two lines from two checks of an unchanged file show that a failed parse is not remembered as
  // seen.
  ASSERT_EQ(instance.host.lines().size(), 2u);
  EXPECT_TRUE(instance.host.lines()[0].starts_with("[bench-watcher] JSON parse failed: ")) << instance.host.lines()[0];
  std::ofstream(file) << R"({"mode":"load","request_id":"three"})";
  instance.check("poll");
  // The recorder was cleared above, so this single emission is request "three".
  EXPECT_EQ(instance.host.emissions().size(), 1u);

  // An array: untargeted, claimed by its text, delivered untagged to every web view.
  instance.host.clear();
  testing::write_by_rename(file, "[1,2]");
  instance.check();
  ASSERT_EQ(instance.host.emissions().size(), 1u);
  // Compared with the bare array: there is no place in it for the pid tag.
  EXPECT_EQ(instance.host.emissions()[0].payload, doc("[1,2]"));
  EXPECT_EQ(instance.host.emissions()[0].target, "*");
  // An array has no members, so mode and id both read "unknown".
  EXPECT_EQ(instance.host.lines().back(), "[bench-watcher] emitting request mode=unknown request_id=unknown via notify app_pid=55");

  // Removed: silent. Unreadable: its line.
  instance.host.clear();
  // A file that has vanished reads as no request, which prints nothing.
  fs::remove(file);
  instance.check();
  EXPECT_TRUE(instance.host.lines().empty());
  // A directory under the request's name exists but cannot be read as a file, so the failure is
  // not the silent "missing" case.
  fs::create_directory(file);
  instance.check();
  ASSERT_EQ(instance.host.lines().size(), 1u);
  EXPECT_TRUE(instance.host.lines()[0].starts_with("[bench-watcher] read failed: ")) << instance.host.lines()[0];
}

}  // namespace
}  // namespace fw::debug_bridge
