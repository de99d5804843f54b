/*
 * Drives opens through a fake shell whose tasks and timers run only when a test asks, so waits of
 * many seconds are checked on a simulated clock. Each open writes its answer to a slot, and an
 * empty slot means that it is still waiting or was dropped. The tests look at labels, stored
 * payloads, the order of shell calls and the in-flight count on each way out. The last test leaves
 * the fake aside and runs the open lock on real threads.
 */
#include "editor/editor_open.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "editor/fake_editor_shell.h"

namespace fw::editor {
namespace {

using json::Value;

class OpenEditor : public testing::Test {
 protected:
  // "main" is there in each test, so closing and counting editors must leave it out.
  void SetUp() override { shell.add_window("main"); }

  // Starts an open; its answer lands in the returned slot once the shell has run it.
  std::shared_ptr<std::optional<Opened>> start(Value payload, std::optional<std::string> title = std::nullopt) {
    // Shared, because the callback can run after this function has returned or be dropped without
    // running.
    auto slot = std::make_shared<std::optional<Opened>>();
    open_editor_from_payload(system, std::move(payload), std::move(title), [slot](Opened opened) {
      ASSERT_FALSE(slot->has_value()) << "answered twice";
      *slot = std::move(opened);
    });
    return slot;
  }
  Opened open(Value payload, std::optional<std::string> title = std::nullopt) {
    auto slot = start(std::move(payload), std::move(title));
    // Runs the timers too, so an open that has to wait has ended by the next line.
    shell.run_all();
    EXPECT_TRUE(slot->has_value());
    // If no answer came, the test gets an error to compare instead of reading an empty slot.
    return slot->value_or(std::unexpected(std::string("no answer")));
  }
  // The bench payload that closes every editor first, in the background.
  static Value background_bench() { return Value{{"backgroundOnly", true}, {"benchCloseExistingEditors", true}}; }

  FakeEditorShell shell;
  EditorSystem system{shell};
};

// Each editor is destroyed before the next open, yet its number is not given out again.
TEST_F(OpenEditor, NumbersNeverComeBack) {
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(*open(Value::object()), fmt::format("editor-{}", i));
    shell.destroy(fmt::format("editor-{}", i));
  }
  EXPECT_EQ(*open(Value::object(), "Clip"), "editor-4");
  EXPECT_EQ(shell.windows.at("editor-4").spec.title, "Clip");
  // The instance token is the same number as in the label.
  EXPECT_EQ(system.registries.instance_tokens.get("editor-4"), 4u);
}

TEST_F(OpenEditor, TheBackgroundAgentRule) {
  EXPECT_EQ(*open(Value{1, 2}), "editor-1");  // outside the mode any value is stored unchanged
  EXPECT_EQ(*system.registries.payloads.copy("editor-1"), (Value{1, 2}));

  shell.background_agent = true;
  // The refusal comes before a number is taken, so the next open still gets editor-2.
  EXPECT_EQ(open(Value{1, 2}).error(), "background-agent editor payload must be an object");
  EXPECT_FALSE(shell.windows.contains("editor-2"));
  // The explicit false is replaced by true, which also shows in the window's address below.
  EXPECT_EQ(*open(Value{{"backgroundOnly", false}, {"type", "recording"}}), "editor-2");
  EXPECT_EQ(*system.registries.payloads.copy("editor-2"), (Value{{"backgroundOnly", true}, {"type", "recording"}}));
  EXPECT_EQ(shell.windows.at("editor-2").spec.url, "index.html?window=editor&editorId=editor-2&background=true");
}

TEST_F(OpenEditor, AForegroundBenchOpenActivatesTheApplicationFirst) {
  // A window the open would close, to show whether the failed activation came first.
  shell.add_window("editor-9");
  shell.activate_error = "timed out activating macOS application: timed out waiting on channel";
  // Without "backgroundOnly" this is a foreground open, the kind that activates the application.
  const Value bench{{"benchOpenRequestId", "r-1"}, {"benchCloseExistingEditors", true}};
  EXPECT_EQ(open(bench).error(), *shell.activate_error);
  EXPECT_EQ(shell.log, (std::vector<std::string>{"activate"}));  // nothing closed
  EXPECT_TRUE(shell.windows.contains("editor-9"));

  shell.activate_error.reset();
  shell.log.clear();
  // The number does not follow the labels of open windows: editor-9 was there, and the first open
  // still gets 1.
  EXPECT_EQ(*open(bench), "editor-1");
  EXPECT_EQ(shell.log.front(), "activate");
  EXPECT_EQ(shell.log.at(1), "close editor-9");

  shell.log.clear();
  // An empty id, an id that is not text, and a background open: none of them may activate the
  // application.
  for (const Value& quiet : {Value{{"benchOpenRequestId", ""}}, Value{{"benchOpenRequestId", 5}},
                             Value{{"backgroundOnly", true}, {"benchOpenRequestId", "r-2"}}}) {
    ASSERT_TRUE(open(quiet)) << quiet.dump();
  }
  EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "activate"), 0);
}

TEST_F(OpenEditor, CloseExistingWithNothingOpenOpensAtOnce) {
  // A payload without a window stands for a leftover. It must go, while the one of "main" stays.
  system.registries.payloads.store("editor-7", 7, Value("stale"));
  system.registries.payloads.store("main", 0, Value("kept"));
  auto slot = start(background_bench());
  // Runs only what is due now. An answer here proves that the first check waits for no interval.
  shell.run_ready();  // no timer is needed
  ASSERT_TRUE(slot->has_value());
  EXPECT_EQ(**slot, "editor-1");
  EXPECT_EQ(shell.now_ms, 0u);
  EXPECT_FALSE(system.registries.payloads.copy("editor-7"));
  EXPECT_TRUE(system.registries.payloads.copy("main"));
  EXPECT_EQ(system.registries.opens_in_flight.load(), 0u);
}

TEST_F(OpenEditor, CloseExistingClosesEditorsAndShellsThenOpensHigher) {
  ASSERT_EQ(*open(Value::object()), "editor-1");
  ASSERT_EQ(*open(Value{{"backgroundOnly", true}}), "editor-2");
  shell.add_window("parked-editor-5", false);
  shell.log.clear();
  // Both pages have acknowledged their teardown: the editors' release takes 60 ms, as does the shell.
  system.registries.teardown_ready.set("editor-1", 1);
  system.registries.teardown_ready.set("editor-2", 2);
  // The shell ignores the close request and goes only through the timer below, at 60 ms.
  shell.windows.at("parked-editor-5").closes = false;
  shell.run_after(std::chrono::milliseconds(60), [&] { shell.destroy("parked-editor-5"); });

  auto slot = start(background_bench());
  // The count is held as soon as the call returns, before any queued task has run.
  EXPECT_EQ(system.registries.opens_in_flight.load(), 1u);
  shell.run_all();
  ASSERT_TRUE(slot->has_value());
  // Closing everything does not restart the numbers: 1 and 2 are used, so 3 follows.
  EXPECT_EQ(**slot, "editor-3");
  // The windows go at 60 ms, after the check at 50 ms; the next check at 75 ms is the first to
  // find nothing open.
  EXPECT_EQ(shell.now_ms, 75u);  // checks at 0, 25, 50 and 75 ms
  for (const char* closed : {"close editor-1", "close editor-2", "close parked-editor-5"}) {
    EXPECT_NE(std::find(shell.log.begin(), shell.log.end(), closed), shell.log.end()) << closed;
  }
  EXPECT_EQ(system.registries.opens_in_flight.load(), 0u);
  // While the count was held, the last editor's destruction did not bring "main" back.
  EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "show main"), 0);
}

TEST_F(OpenEditor, WindowsThatStayOpenTimeTheOpenOut) {
  shell.add_window("editor-1").closes = false;
  shell.add_window("parked-editor-2", false).closes = false;
  auto slot = start(background_bench());
  // One millisecond before the final look, the open must still be waiting and counted.
  shell.run_until(12999);
  EXPECT_FALSE(slot->has_value());
  EXPECT_EQ(system.registries.opens_in_flight.load(), 1u);
  shell.run_all();
  ASSERT_TRUE(slot->has_value());
  EXPECT_EQ(shell.now_ms, 13000u);  // 520 checks, 25 ms apart
  EXPECT_EQ(slot->value().error(),
            "Timed out closing existing editor windows before benchmark open: editor-1, parked-editor-2");
  EXPECT_EQ(system.registries.opens_in_flight.load(), 0u);
  // "main" and the two windows that stayed open.
  EXPECT_EQ(shell.windows.size(), 3u);  // no editor opened
}

TEST_F(OpenEditor, TheInFlightCountComesBackOnEveryPath) {
  // This open fails at the very end, in the build under the lock, and must give its count back
  // there too.
  shell.create_error = "no display";
  EXPECT_EQ(open(background_bench()).error(), "Failed to create editor window: no display");
  EXPECT_EQ(system.registries.opens_in_flight.load(), 0u);
  shell.create_error.reset();

  // An open dropped while it waits gives its count back too.
  shell.add_window("editor-8").closes = false;
  auto slot = start(background_bench());
  shell.run_until(100);
  EXPECT_EQ(system.registries.opens_in_flight.load(), 1u);
  // Dropping the queued timer releases the last pointer to the pending open. Its destructor lowers
  // the count, and since finish never ran, the slot stays empty.
  shell.drop_pending();
  EXPECT_EQ(system.registries.opens_in_flight.load(), 0u);
  EXPECT_FALSE(slot->has_value());

  // Only background opens that close the others are counted.
  auto counted = start(Value{{"benchCloseExistingEditors", true}});
  EXPECT_EQ(system.registries.opens_in_flight.load(), 0u);
  shell.drop_pending();
}

TEST_F(OpenEditor, OpensTakeNumbersInTheOrderTheyTakeTheLock) {
  // Neither open has to close anything, but each still goes through the lock's queue and does not
  // answer within the call.
  auto first = start(Value{{"n", 1}});
  auto second = start(Value{{"n", 2}});
  EXPECT_FALSE(first->has_value());  // both wait for the lock's task
  shell.run_all();
  EXPECT_EQ(**first, "editor-1");
  EXPECT_EQ(**second, "editor-2");
  EXPECT_EQ(*system.registries.payloads.copy("editor-2"), (Value{{"n", 2}}));
}

TEST_F(OpenEditor, CountsAndListings) {
  shell.add_window("editor-10").spec.title = "Ten";
  shell.add_window("editor-9");  // no title: listed by its label
  shell.add_window("editor-2").spec.title = "Background";
  // The background mark is read from the stored payload, not from the window.
  system.registries.payloads.store("editor-2", 2, Value{{"backgroundOnly", true}});
  shell.add_window("parked-editor-4", false).spec.title = "Parked";
  // The leading zero makes this no editor label, so neither the count nor the list includes it.
  shell.add_window("editor-04");
  // Editors 10, 9 and 2: the background one counts, the parked shell does not.
  EXPECT_EQ(count_live_editor_windows(system), 3u);
  // Ordered by number, with the parked shell under its editor label and the background editor-2
  // left out.
  EXPECT_EQ(list_editor_targets(system), (Value{{{"label", "editor-4"}, {"title", "Parked"}},
                                                {{"label", "editor-9"}, {"title", "editor-9"}},
                                                {{"label", "editor-10"}, {"title", "Ten"}}}));
}

// The open lock runs jobs one at a time, on pool threads, in the order they were posted.
TEST(OpenLock, JobsNeverOverlapAndKeepTheirOrder) {
  std::vector<std::thread> pool;
  std::mutex pool_mutex;
  // Each task gets a thread of its own, so only the lock can keep the jobs apart. The mutex guards
  // the vector in case a task is posted from one of those threads.
  OpenLock lock([&](std::function<void()> task) {
    std::lock_guard guard(pool_mutex);
    pool.emplace_back(std::move(task));
  });
  std::atomic<int> inside{0}, overlaps{0}, done{0};
  std::mutex order_mutex;
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) {
    lock.run_locked([&, i] {
      // fetch_add returns the value before the addition, so anything but 0 means another job is
      // inside.
      if (inside.fetch_add(1) != 0) ++overlaps;
      {
        std::lock_guard guard(order_mutex);
        order.push_back(i);
      }
      // Gives other threads a chance to run while this job is inside, which makes a missing lock
      // more likely to show.
      std::this_thread::yield();
      inside.fetch_sub(1);
      ++done;
    });
  }
  while (done.load() < 50) std::this_thread::yield();
  {
    std::lock_guard guard(pool_mutex);
    // The jobs use this function's locals by reference, and a joinable std::thread ends the
    // program when destroyed, so the threads are joined before the checks.
    for (auto& t : pool) t.join();
  }
  EXPECT_EQ(overlaps.load(), 0);
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  // Jobs must have run as 0 to 49, the order in which the loop posted them.
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace fw::editor
