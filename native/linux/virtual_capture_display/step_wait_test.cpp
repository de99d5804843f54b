// The wait between checks keeps its owner's main context dispatching and lasts its 20 ms; on other
// threads it only sleeps. A private context stands in for the shell's default one.
#include "virtual_capture_display/step_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fw::native::virtual_display {
namespace {

// An idle source on `context` that sets `flag`.
void add_flag_source(GMainContext* context, bool* flag) {
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      flag, nullptr);
  g_source_attach(idle, context);
  g_source_unref(idle);
}

TEST(VirtualDisplayStepWait, TheOwnerDispatchesWhileItWaitsAndOthersOnlySleep) {
  GMainContext* context = g_main_context_new();
  bool dispatched = false;
  add_flag_source(context, &dispatched);
  std::thread([context] { wait_one_step_on(context); }).join();
  EXPECT_FALSE(dispatched) << "a thread that does not own the context dispatched it";

  ASSERT_TRUE(g_main_context_acquire(context));
  const auto start = std::chrono::steady_clock::now();
  wait_one_step_on(context);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  EXPECT_TRUE(dispatched);
  g_main_context_release(context);
  g_main_context_unref(context);
}

}  // namespace
}  // namespace fw::native::virtual_display
