#include "recording/session_state.h"

#include <barrier>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recording/neighbour_state.h"

namespace fw::recording {
namespace {

ActiveRecording take_of(LockToken token) {
  ActiveRecording take;
  take.lock_generation = token.generation;
  take.output_path = "/b/recording/recording.mp4";
  return take;
}

// Starts racing for the lock: exactly one owns it.
TEST(RecordingLock, SimultaneousStartsHaveOneOwner) {
  RecordingLock lock;
  constexpr int kThreads = 8;
  std::barrier ready(kThreads);
  std::vector<std::optional<LockToken>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();
      got[i] = lock.try_acquire();
    });
  }
  for (auto& t : threads) t.join();
  int owners = 0;
  for (const auto& g : got) owners += g.has_value();
  EXPECT_EQ(owners, 1);
  EXPECT_EQ(lock.phase(), LockPhase::Starting);
}

// A stop between the start's lock and its store finds no take: it refuses and leaves the start's lock.
TEST(RecordingLock, StopDuringStartLeavesTheStartsLock) {
  RecordingLock lock;
  SessionSlot slot;
  const LockToken start = *lock.try_acquire();

  auto early = take_recording_for_stop(slot, lock);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "No recording in progress");
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(lock.phase(), LockPhase::Starting);
  EXPECT_FALSE(lock.try_acquire()) << "a second start must still be refused";

  slot.store(take_of(start));
  EXPECT_TRUE(lock.mark_recording(start));
  auto stop = take_recording_for_stop(slot, lock);
  ASSERT_TRUE(stop);
  EXPECT_EQ(lock.phase(), LockPhase::Finalising);
  EXPECT_TRUE(lock.release(stop->lock));
  EXPECT_FALSE(lock.held());
}

// A second stop while the first is still finalising must not free the lock early; stale tokens never
// free a later take's lock.
TEST(RecordingLock, SecondStopLeavesTheFinalisingStopsLock) {
  RecordingLock lock;
  SessionSlot slot;
  const LockToken start = *lock.try_acquire();
  slot.store(take_of(start));
  ASSERT_TRUE(lock.mark_recording(start));
  auto first = take_recording_for_stop(slot, lock);
  ASSERT_TRUE(first);

  auto second = take_recording_for_stop(slot, lock);
  EXPECT_EQ(second.error(), "No recording in progress");
  EXPECT_TRUE(lock.held());
  EXPECT_FALSE(lock.release(LockToken{first->lock.generation + 1}));
  EXPECT_TRUE(lock.held());

  EXPECT_TRUE(lock.release(first->lock));
  const LockToken next = *lock.try_acquire();
  EXPECT_FALSE(lock.release(start)) << "the old take's token must not free the next take";
  EXPECT_FALSE(lock.mark_recording(start));
  EXPECT_TRUE(lock.release(next));
}

// A stop that takes the take before the start marked it recording owns the lock; the start then
// learns that its take was taken over.
TEST(RecordingLock, StopTakesOverAStartingTake) {
  RecordingLock lock;
  SessionSlot slot;
  const LockToken start = *lock.try_acquire();
  slot.store(take_of(start));
  auto stop = take_recording_for_stop(slot, lock);
  ASSERT_TRUE(stop);
  EXPECT_FALSE(lock.mark_recording(start));
  EXPECT_TRUE(lock.release(stop->lock));
}

TEST(SessionSlot, StoreReplacesAndTakeEmpties) {
  SessionSlot slot;
  ActiveRecording a;
  a.fps = 30;
  slot.store(std::move(a));
  ActiveRecording b;
  b.fps = 60;
  slot.store(std::move(b));
  EXPECT_EQ(slot.with([](auto& take) { return take->fps; }), 60u);
  EXPECT_TRUE(slot.take());
  EXPECT_FALSE(slot.take());
  // A writer of samples after the stop finds nothing and adds nothing.
  EXPECT_FALSE(slot.with([](auto& take) { return take.has_value(); }));
}

TEST(SessionState, EditorGuardAndTrayStatus) {
  EXPECT_FALSE(editor_window_recording_active());
  EDITOR_RECORDING_FINALIZING = true;
  EXPECT_TRUE(editor_window_recording_active());
  EDITOR_RECORDING_FINALIZING = false;
  set_active_editor_recording_label_source([] { return std::optional<std::string>("editor-2"); });
  EXPECT_TRUE(editor_window_recording_active());
  set_active_editor_recording_label_source(nullptr);
  EXPECT_FALSE(editor_window_recording_active());

  int cleared = 0;
  set_clear_agent_preparing_hook([&] { ++cleared; });
  set_tray_recording_status("Display 1", false);
  update_tray_recording_status([](auto& s) {
    s->subject = "docs";
    s->beat = "1/2 · open";
  });
  set_tray_recording_status("Window", true);
  auto status = tray_recording_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->label, "Window");
  EXPECT_FALSE(status->subject);
  EXPECT_FALSE(status->beat);
  EXPECT_TRUE(status->agent_holds_mouse);
  EXPECT_EQ(cleared, 2);
  clear_tray_recording_status();
  EXPECT_FALSE(tray_recording_status());
  set_clear_agent_preparing_hook(nullptr);
}

}  // namespace
}  // namespace fw::recording
