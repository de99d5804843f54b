// The benches' target window: build/fw_paint_window (beside the bench folder) started as a child
// with an 800×600 window at (100, 100), waited for until it has mapped.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

// The child's pid once its window is up; -1 (after a line on standard error) when it did not come up.
inline pid_t start_paint_window(const char* bench) {
  const auto painter = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "fw_paint_window";
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ready[1], 1);
    ::execl(painter.c_str(), painter.c_str(), "--title", "drag bench", "--color", "336699", "--geometry",
            "800x600+100+100", nullptr);
    ::_exit(127);
  }
  ::close(ready[1]);
  char line[128] = {};
  const bool mapped = ::read(ready[0], line, sizeof line - 1) > 0;
  ::close(ready[0]);
  if (!mapped) {
    std::fprintf(stderr, "%s: %s did not map its window\n", bench, painter.c_str());
    return -1;
  }
  return child;
}
