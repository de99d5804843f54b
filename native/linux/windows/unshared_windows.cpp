/*
 * Holds one process-wide list of X window ids behind a mutex. Readers get a copy or a yes/no
 * answer, never a reference, so nothing points into the list once the lock is released. Ids are
 * not checked against the X server, so an entry stays until it is removed.
 */
#include "windows/unshared_windows.h"

#include <algorithm>
#include <mutex>

namespace fw::native {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<::Window> windows;  // guarded by mutex
};

Registry& registry() {
  static Registry* instance = new Registry();  // used by capture threads until the process ends
  return *instance;
}

}  // namespace

void add_unshared_window(::Window window) {
  if (window == 0) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Adding an id twice keeps one entry and its first position.
  if (std::find(r.windows.begin(), r.windows.end(), window) == r.windows.end()) r.windows.push_back(window);
}

void remove_unshared_window(::Window window) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase(r.windows, window);
}

std::vector<::Window> unshared_windows() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.windows;
}

bool is_unshared_window(::Window window) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return std::find(r.windows.begin(), r.windows.end(), window) != r.windows.end();
}

}  // namespace fw::native
