/*
 * Checks the parsing of registry entry names and the clean-up's decisions, on real folders under
 * the temporary directory but with a scripted process probe. The fixture builds a fresh tree per
 * test, and its run helper returns the logged lines, so a test can compare the exact messages, the
 * probed ids and the folders left on disk. The in-use registry is shared by the whole process and
 * outlives the fixture, so a test that marks a store also releases it.
 */
#include "shell/stale_data_stores.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>

namespace fw::shell {
namespace {

namespace fs = std::filesystem;

// The cases sit on both sides of the 32-bit limit: 4294967295 is accepted and 4294967296 refused.
// Zero parses here; it is the clean-up that skips it.
TEST(InstanceEntryPid, OnlyAnUnsignedIdBeforeADashAndDigitsAfterIt) {
  const struct {
    const char* name;
    std::optional<std::uint32_t> pid;
  } cases[] = {
      {"123-456", 123u},   {"+123-456", 123u}, {"123-", std::nullopt},         {"abc-1", std::nullopt},
      {"4294967296-1", std::nullopt},          {"4294967295-1", 4294967295u},  {"0-1", 0u},
      {"-1", std::nullopt}, {"+-1", std::nullopt}, {"12-3a", std::nullopt},    {"12", std::nullopt},
      {"12-3-4", std::nullopt}, {"\xff-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(instance_entry_pid(c.name), c.pid) << c.name;
}

class StaleStores : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test runs going on at the same time out of each
    // other's folders.
    root_ = fs::temp_directory_path() / ("fw-stale-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a crashed run with the same process id may have left.
    fs::remove_all(root_);
    fs::create_directories(stores());
  }
  void TearDown() override {
    fs::remove_all(root_);
  }
  fs::path instances() const { return root_ / "bridge" / "instances"; }
  fs::path stores() const { return root_ / "stores"; }
  void add_store(const std::string& id) {
    // The nested folder and file mean that a store can only be removed recursively.
    fs::create_directories(stores() / id / "IndexedDB");
    std::ofstream(stores() / id / "IndexedDB" / "db") << "x";
  }
  void add_instance(const std::string& name) { fs::create_directories(instances() / name); }

  // Runs the task with `alive` answering the probe (pid → errno, ESRCH when unlisted).
  std::vector<std::string> run(std::map<std::int32_t, int> alive = {}) {
    StaleStoreCleanup task;
    task.bridge_root = root_ / "bridge";
    task.stores_dir = stores();
    task.own_pid = 77;
    // Unlisted ids answer ESRCH, so a test names only the processes that should look alive or
    // unprobeable. Each probe is recorded in call order.
    task.probe = [alive, this](std::int32_t pid) {
      probed_.push_back(pid);
      auto it = alive.find(pid);
      return it == alive.end() ? ESRCH : it->second;
    };
    std::vector<std::string> lines;
    task.log = [&](const std::string& line) { lines.push_back(line); };
    instance_registry_cleanup(task);
    return lines;
  }
  // Counts direct entries only, whether or not their names are store identifiers.
  std::size_t store_count() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(stores()), fs::directory_iterator()));
  }

  fs::path root_;
  // Grows over every run within a test and is not reset between them.
  std::vector<std::int32_t> probed_;
  const std::string a_ = "0b6e2f8c-4c1d-4f57-9a51-8f0b7d1b2c3d", b_ = "1c7f3a9d-5d2e-4a68-8b62-9a1c8e2c3d4e",
                    c_ = "2d8a4bae-6e3f-4b79-9c73-ab2d9f3d4e5f";
};

TEST_F(StaleStores, WithoutAnInstancesFolderEveryStoreIsRemoved) {
  add_store(a_);
  add_store(b_);
  fs::create_directories(stores() / "not-a-store");
  EXPECT_EQ(run(), std::vector<std::string>{"[editor-lifecycle] removed 2/2 legacy persistent WebKit data stores"});
  EXPECT_EQ(store_count(), 1u);  // the folder that is not a store stays
}

TEST_F(StaleStores, ALiveInstanceDefersAndNamesItsPid) {
  add_store(a_);
  add_instance("abc-123");
  add_instance("4242-1700000000000");
  add_instance("999-");
  EXPECT_EQ(run({{4242, 0}}),
            std::vector<std::string>{"[editor-lifecycle] deferred stale data-store cleanup; Framewell process 4242 is still live"});
  // The entries "abc-123" and "999-" name no process id, so they never reach the probe.
  EXPECT_EQ(probed_, std::vector<std::int32_t>{4242});
  EXPECT_EQ(store_count(), 1u);
}

TEST_F(StaleStores, OwnExitedAndUnprobeableInstances) {
  add_store(a_);
  add_instance("77-1");  // this process: skipped
  add_instance("0-1");   // not positive: skipped
  add_instance("3000000000-1");  // beyond a signed 32-bit pid: skipped
  add_instance("555-1");         // exited
  EXPECT_EQ(run(), std::vector<std::string>{"[editor-lifecycle] removed 1/1 legacy persistent WebKit data stores"});
  // Of the four entries just one is probed; the other three are dropped by their number alone.
  EXPECT_EQ(probed_, std::vector<std::int32_t>{555});

  add_store(b_);
  add_instance("556-1");  // another user's: no permission counts as alive
  // Entry 555 is still registered and may be listed before or after 556. Either way it answers
  // ESRCH and logs nothing, so the first line is about 556.
  EXPECT_EQ(run({{556, EPERM}}).at(0),
            "[editor-lifecycle] deferred stale data-store cleanup; Framewell process 556 is still live");
}

TEST_F(StaleStores, StoresInUseStayAndNoStoresWriteNothing) {
  // An empty stores folder ends the run without a line, not with "removed 0/0".
  EXPECT_TRUE(run().empty());
  add_store(a_);
  add_store(b_);
  mark_data_store_in_use(a_);
  EXPECT_EQ(run(), std::vector<std::string>{"[editor-lifecycle] removed 1/1 legacy persistent WebKit data stores"});
  EXPECT_TRUE(fs::exists(stores() / a_ / "IndexedDB" / "db"));
  // Without this the mark would stay in the process-wide registry for later tests that use the
  // same identifier.
  release_data_store(a_);
  EXPECT_FALSE(data_store_in_use(a_));
}

TEST_F(StaleStores, AnUnlistableRegistryDefers) {
  add_store(a_);
  fs::create_directories(instances().parent_path());
  // A plain file where the folder should be makes listing fail whatever the user's rights, whereas
  // root would get past permission bits.
  std::ofstream(instances()) << "not a folder";  // listing fails even for root
  const auto lines = run();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[editor-lifecycle] deferred stale data-store cleanup: failed to inspect Framewell "
                                   "instance registry at " + instances().string() + ": "))
      << lines[0];
  EXPECT_EQ(store_count(), 1u);
}

// No probe is set: the clean-up has to return before it needs one, as calling an empty
// std::function throws.
TEST(StaleStoresNoHome, DefersWithoutAnApplicationDataFolder) {
  StaleStoreCleanup task;
  std::vector<std::string> lines;
  task.log = [&](const std::string& line) { lines.push_back(line); };
  instance_registry_cleanup(task);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[editor-lifecycle] deferred stale data-store cleanup: application data directory is unavailable"});
}

}  // namespace
}  // namespace fw::shell
