#include "library/save_retention.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "library/library_test_support.h"
#include "library/project_saves.h"

namespace fw::library {
namespace {

using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

constexpr std::int64_t kMinute = 60000;
constexpr std::int64_t kDay = 86400000;
// 9 minutes into a 10-minute bucket of the epoch, so 4 to 8 minutes before it share one bucket.
constexpr std::int64_t kNow = 600000LL * 2833333 + 9 * kMinute;

struct Seed {
  std::string name;
  std::string content;  // empty with `folder`
  std::optional<std::int64_t> mtime_ms;
  bool folder = false;
};

std::string document(std::optional<std::int64_t> timestamp, bool manual) {
  return fmt::format(R"({{"data":null,"label":null,"manual":{}{}}})", manual ? "true" : "false",
                     timestamp ? fmt::format(R"(,"timestamp":{})", *timestamp) : "");
}
Seed automatic(std::int64_t ts) { return {fmt::format("{}.json", ts), document(ts, false)}; }
Seed manual(std::int64_t ts) { return {fmt::format("{}.json", ts), document(ts, true)}; }

// `count` automatic saves, one every `step` ms back from `newest`.
std::vector<Seed> automatic_run(std::int64_t newest, int count, std::int64_t step) {
  std::vector<Seed> seeds;
  for (int i = 0; i < count; ++i) seeds.push_back(automatic(newest - i * step));
  return seeds;
}
std::vector<Seed> operator+(std::vector<Seed> a, const std::vector<Seed>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void set_mtime_ms(const fs::path& file, std::int64_t ms) {
  ASSERT_TRUE(testing::set_mtime(file, ms / 1000, static_cast<long>(ms % 1000) * 1000000));
}

// The rule after one more save at kNow (from the fixed clock): what each seeded folder loses.
TEST(SaveRetention, Table) {
  struct Case {
    const char* what;
    std::vector<Seed> seeds;
    bool final_manual;
    std::set<std::string> deleted;
  };
  const std::int64_t t = kNow;
  std::vector<Case> cases = {
      {"30 automatic and any manual saves: a manual save deletes nothing",
       automatic_run(t - kMinute, 30, 1000) + std::vector<Seed>{manual(t - 30 * kDay), manual(t - 40 * kDay)}, true, {}},
      {"a 31st automatic save: all within 3 minutes, the oldest goes by the cut to 30",
       automatic_run(t - 1, 30, 1000), false, {fmt::format("{}.json", t - 1 - 29 * 1000)}},
      {"4 to 8 minutes old in one 10-minute bucket: the newest of them stays",
       automatic_run(t - 1, 26, 1000) + std::vector<Seed>{automatic(t - 4 * kMinute), automatic(t - 5 * kMinute),
                                                          automatic(t - 6 * kMinute), automatic(t - 7 * kMinute),
                                                          automatic(t - 8 * kMinute)},
       false,
       {fmt::format("{}.json", t - 5 * kMinute), fmt::format("{}.json", t - 6 * kMinute),
        fmt::format("{}.json", t - 7 * kMinute), fmt::format("{}.json", t - 8 * kMinute)}},
      {"one save a day for 40 days: every bucket differs, the cut keeps the newest 30",
       automatic_run(t - kDay, 40, kDay), false,
       [&] {
         std::set<std::string> gone;
         for (int i = 29; i < 40; ++i) gone.insert(fmt::format("{}.json", t - kDay - i * kDay));
         return gone;
       }()},
      {"manual saves are never counted or deleted, whatever their age",
       automatic_run(t - 1, 29, 1000) + std::vector<Seed>{manual(t - 10 * kDay), manual(t - 10 * kDay + 1)}, false, {}},
      {"a timestamp after T stays in the walk; the cut takes the oldest",
       automatic_run(t - 1, 29, 1000) + std::vector<Seed>{automatic(t + 10 * kDay)}, false,
       {fmt::format("{}.json", t - 1 - 28 * 1000)}},
      {".JSON, folders and files that do not parse are neither counted nor deleted",
       automatic_run(t - 1, 29, 1000) +
           std::vector<Seed>{{"x.JSON", document(1, false)}, {"f.json", "", std::nullopt, true},
                             {"bad.json", "{"}, {"latin.json", "\"\xe9\""}, {".json", document(1, false)},
                             {"1.json.tmp-1-1", document(1, false)}},
       false, {}},
      // Without "timestamp": the stem's number when above 0, else the modification time; both old
      // saves then share one day bucket with a third.
      {"stem and mtime fallbacks",
       automatic_run(t - 1, 28, 1000) +
           std::vector<Seed>{{fmt::format("{}-3.json", t - 20 * kDay), document(std::nullopt, false)},
                             {"notanumber.json", document(std::nullopt, false), t - 20 * kDay + 1},
                             {"0.json", document(std::nullopt, false), t - 20 * kDay + 2},
                             automatic(t - 20 * kDay + 3)},
       false, {fmt::format("{}-3.json", t - 20 * kDay), "notanumber.json", "0.json"}},
      // A "timestamp" that is no integer falls back; one that is wins over the name.
      {"timestamp kinds",
       automatic_run(t - 1, 27, 1000) +
           std::vector<Seed>{{"5.json", document(t - 1, false)},
                             {fmt::format("{}.json", t - 30 * kDay), R"({"manual":"yes","timestamp":1.5})"},
                             automatic(t - 30 * kDay + 5)},
       false, {fmt::format("{}.json", t - 30 * kDay)}},
  };
  for (const Case& c : cases) {
    TempFolder bundle;
    for (const Seed& seed : c.seeds) {
      const fs::path file = bundle / "saves" / seed.name;
      if (seed.folder) {
        fs::create_directories(file);
        continue;
      }
      write_file(file, seed.content);
      if (seed.mtime_ms) set_mtime_ms(file, *seed.mtime_ms);
    }
    std::set<std::string> before;
    for (const auto& entry : fs::directory_iterator(bundle / "saves")) before.insert(entry.path().filename());
    auto saved = write_project_save(bundle.path().string(), "{}", c.final_manual, std::nullopt, [] { return kNow; });
    ASSERT_TRUE(saved) << c.what << ": " << saved.error();
    std::set<std::string> deleted = before;
    for (const auto& entry : fs::directory_iterator(bundle / "saves")) deleted.erase(entry.path().filename());
    EXPECT_EQ(deleted, c.deleted) << c.what;
    EXPECT_TRUE(fs::exists(bundle / "saves" / fmt::format("{}.json", kNow)) ||
                fs::exists(bundle / "saves" / fmt::format("{}-1.json", kNow)))
        << c.what;
  }
}

// The rule remembers what it read of each file only for that version of the file: a save rewritten
// as a manual one stops counting.
TEST(SaveRetention, RereadsAFileWhoseVersionChanged) {
  TempFolder bundle;
  for (const Seed& seed : automatic_run(kNow - 10, 30, 1000)) write_file(bundle / "saves" / seed.name, seed.content);
  prune_automatic_saves(bundle / "saves", kNow);  // 30 candidates: read and remembered, nothing deleted
  const auto newest = bundle / "saves" / fmt::format("{}.json", kNow - 10);
  write_file(newest, document(kNow - 10, true));
  set_mtime_ms(newest, kNow - 5);
  auto saved = write_project_save(bundle.path().string(), "{}", false, std::nullopt, [] { return kNow; });
  ASSERT_TRUE(saved) << saved.error();
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(bundle / "saves")) files += entry.is_regular_file();
  EXPECT_EQ(files, 31u);  // 30 automatic candidates and the manual one: nothing to thin
}

// Equal timestamps: the later name wins a shared bucket.
TEST(SaveRetention, TiesGoByNameDescending) {
  std::vector<SaveCandidate> candidates;
  for (int i = 0; i < 30; ++i) candidates.push_back({fmt::format("/s/r{:02}.json", i), kNow - i});
  candidates.push_back({"/s/a.json", kNow - kDay});
  candidates.push_back({"/s/b.json", kNow - kDay});
  // 32 candidates: the two old ones share a bucket, "b" is met first; then the cut to 30 drops it too.
  auto doomed = saves_to_delete(candidates, kNow);
  EXPECT_EQ(std::set<fs::path>(doomed.begin(), doomed.end()), (std::set<fs::path>{"/s/a.json", "/s/b.json"}));
  candidates.resize(29);
  candidates.push_back({"/s/a.json", kNow - kDay});
  candidates.push_back({"/s/b.json", kNow - kDay});
  doomed = saves_to_delete(candidates, kNow);
  EXPECT_EQ(doomed, std::vector<fs::path>{"/s/a.json"});
  // Bucket numbers round toward minus infinity: -1 is in the day before 1 and 2.
  candidates.resize(28);
  candidates.push_back({"/s/one.json", 1});
  candidates.push_back({"/s/two.json", 2});
  candidates.push_back({"/s/minus.json", -1});
  EXPECT_EQ(saves_to_delete(candidates, kNow), std::vector<fs::path>{"/s/one.json"});
}

}  // namespace
}  // namespace fw::library
