// Progress lines of the capture, encoder and recording threads: `say` writes to standard output, `warn`
// to standard error (the native log receives both), each flushed at once so the log keeps the order in
// which they happened. The text carries its own line break. Any thread.
#pragma once

#include <cstdio>
#include <string>

namespace fw {

inline void say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

inline void warn(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace fw
