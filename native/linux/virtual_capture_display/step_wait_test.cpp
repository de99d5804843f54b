// The wait between checks keeps the owner's main context dispatching and lasts its 20 ms.
#include "virtual_capture_display/step_wait.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fw::native::virtual_display {
namespace {

TEST(VirtualDisplayStepWait, TheMainContextsOwnerDispatchesWhileItWaits) {
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  bool dispatched = false;
  g_idle_add(
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &dispatched);
  const auto start = std::chrono::steady_clock::now();
  wait_one_step();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  EXPECT_TRUE(dispatched);
  g_main_context_release(context);
}

TEST(VirtualDisplayStepWait, OtherThreadsSleepAndLeaveTheContextAlone) {
  bool dispatched = false;
  const guint source = g_idle_add(
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &dispatched);
  std::thread([] { wait_one_step(); }).join();
  EXPECT_FALSE(dispatched);
  g_source_remove(source);
}

}  // namespace
}  // namespace fw::native::virtual_display
