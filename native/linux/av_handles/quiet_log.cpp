#include "av_handles/quiet_log.h"

#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace fw::native::av {
namespace {

thread_local int silenced_depth = 0;

void filtered_log(void* object, int level, const char* format, va_list arguments) {
  if (silenced_depth > 0) return;
  av_log_default_callback(object, level, format, arguments);
}

}  // namespace

ThreadLogSilence::ThreadLogSilence() {
  // The filter replaces FFmpeg's default callback once for the process; unsilenced lines pass on to it.
  static std::once_flag installed;
  std::call_once(installed, [] { av_log_set_callback(filtered_log); });
  ++silenced_depth;
}

ThreadLogSilence::~ThreadLogSilence() { --silenced_depth; }

}  // namespace fw::native::av
