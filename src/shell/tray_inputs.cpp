/*
 * Holds process-wide state for the tray and passes on refresh requests. An editor change is stored
 * under its lock, and the refresh is requested only after that lock is released, so a refresher
 * may read the names back without deadlock.
 */
#include "shell/tray_inputs.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace fw::shell {
namespace {

struct Capturing {
  std::mutex mutex;
  std::map<std::string, std::string> names;
};
// Built on first use, so callers do not depend on static initialisation order.
Capturing& capturing() {
  static Capturing c;
  return c;
}

std::atomic<bool> g_preview_minimized{false};

struct Refresher {
  std::mutex mutex;
  std::shared_ptr<const std::function<void()>> fn;
};
Refresher& refresher() {
  static Refresher r;
  return r;
}

}  // namespace

void add_capturing_editor(const std::string& label, const std::string& display_name) {
  {
    std::lock_guard lock(capturing().mutex);
    capturing().names[label] = display_name;
  }
  request_tray_refresh();
}

void remove_capturing_editor(const std::string& label) {
  {
    std::lock_guard lock(capturing().mutex);
    capturing().names.erase(label);
  }
  request_tray_refresh();
}

std::vector<std::string> capturing_editor_names() {
  std::lock_guard lock(capturing().mutex);
  std::vector<std::string> names;
  for (const auto& [label, name] : capturing().names) names.push_back(name);
  return names;
}

// Unlike the editor calls, this does not request a refresh.
void set_agent_preview_minimized(bool minimized) { g_preview_minimized.store(minimized); }
bool agent_preview_minimized() { return g_preview_minimized.load(); }

void set_tray_refresher(std::function<void()> fn) {
  std::lock_guard lock(refresher().mutex);
  refresher().fn = std::make_shared<const std::function<void()>>(std::move(fn));
}

// The function is called outside the lock, and the copied pointer keeps it alive even if another
// is installed meanwhile.
void request_tray_refresh() {
  std::shared_ptr<const std::function<void()>> fn;
  {
    std::lock_guard lock(refresher().mutex);
    fn = refresher().fn;
  }
  if (fn && *fn) (*fn)();
}

}  // namespace fw::shell
