/*
 * Holds the flags and counters that exports and page signals share, each in its own atomic. One
 * call is one atomic step, but a series of calls is not; export starts and cancels hold
 * export_start_lock around theirs.
 */
#include "export/render_session.h"

#include <atomic>

namespace fw::exports {
namespace {

std::atomic<std::uint64_t> session_number{0};
std::atomic<bool> cancel_flag{false};
std::atomic<std::int32_t> ready_frames[kMaxRenderWorkers + 1] = {
    kNoReadyFrame, kNoReadyFrame, kNoReadyFrame, kNoReadyFrame, kNoReadyFrame,
    kNoReadyFrame, kNoReadyFrame, kNoReadyFrame, kNoReadyFrame};
// A slot without an initialiser would start at 0, which reads as frame 0 being ready.
static_assert(kMaxRenderWorkers == 8, "one initialiser per slot");
std::atomic<bool> audio_complete{false};

}  // namespace

std::uint64_t render_session_number() { return session_number.load(); }
// fetch_add answers the old value, hence the + 1; two racing starts get different numbers.
std::uint64_t advance_render_session() { return session_number.fetch_add(1) + 1; }
bool is_current_render_session(std::uint64_t session) { return session == session_number.load(); }

bool render_cancel_requested() { return cancel_flag.load(); }
void set_render_cancel_flag(bool on) { cancel_flag.store(on); }

std::int32_t render_ready_frame(std::uint32_t worker) {
  return worker <= kMaxRenderWorkers ? ready_frames[worker].load() : kNoReadyFrame;
}
std::int32_t exchange_render_ready_frame(std::int32_t frame, std::uint32_t worker) {
  return worker <= kMaxRenderWorkers ? ready_frames[worker].exchange(frame) : kNoReadyFrame;
}

bool render_audio_complete() { return audio_complete.load(); }
void set_render_audio_complete(bool on) { audio_complete.store(on); }

std::mutex& export_start_lock() {
  static auto* shared = new std::mutex();  // lives for the whole process
  return *shared;
}

}  // namespace fw::exports
