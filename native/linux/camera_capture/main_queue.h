// The native layer's serial queue onto the GTK main thread (the thread that runs the default GLib
// main context's loop). Work posted here runs in posting order; any thread may post.
#pragma once

#include <chrono>
#include <functional>

namespace fw::native {

// True on the thread that owns the default main context (the main loop's thread while it runs).
bool on_main_thread();

// Queues `work` for the main loop without waiting. Any thread.
void post_to_main(std::function<void()> work);

// Runs `work` at once on the main thread, or queues it behind earlier posts and waits for it at
// most `timeout`. False when it timed out (it still runs later). Any thread.
bool run_on_main(std::function<void()> work, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace fw::native
