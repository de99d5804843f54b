/*
 * Opens editors from a JSON payload and lists the ones that are open. A request becomes one shared
 * PendingOpen, which each step hands to the next: activate the application if needed, close
 * existing windows if asked, poll until they are gone, then build under the open lock. Timers and
 * lock jobs keep that object alive, so no thread waits for it. Every step that ends the open does
 * so through finish, which gives the caller the label or the error.
 */
#include "editor/editor_open.h"

#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "editor/editor_window_build.h"
#include "shell/editor_labels.h"

namespace fw::editor {
namespace {

// The number must be in its plain form: "editor-4" counts, "editor-04" does not.
bool is_editor_label(std::string_view label) {
  return shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix).has_value();
}
bool is_parked_label(std::string_view label) {
  return shell::parse_label_number_suffix(label, shell::kParkedEditorLabelPrefix).has_value();
}

struct PayloadFlags {
  bool background = false;      // "backgroundOnly" is true
  bool bench = false;           // "benchOpenRequestId" is a text that is not empty
  bool close_existing = false;  // "benchCloseExistingEditors" is true
};

// A missing key or a value of the wrong type reads as false and is no error: {"backgroundOnly": 1}
// is a foreground open. A payload that is not an object has no flags at all.
PayloadFlags read_flags(const json::Value& payload) {
  PayloadFlags flags;
  if (!payload.is_object()) return flags;
  const auto is_true = [&](const char* key) {
    const auto it = payload.find(key);
    return it != payload.end() && it->is_boolean() && it->get<bool>();
  };
  flags.background = is_true("backgroundOnly");
  flags.close_existing = is_true("benchCloseExistingEditors");
  const auto request = payload.find("benchOpenRequestId");
  flags.bench = request != payload.end() && request->is_string() && !request->get<std::string>().empty();
  return flags;
}

// One count of EDITOR_OPENS_IN_FLIGHT, given back when the open ends or is dropped.
class InFlight {
 public:
  explicit InFlight(std::atomic<std::uint64_t>& count) : count_(count) { count_.fetch_add(1); }
  ~InFlight() { count_.fetch_sub(1); }
  // A copy would give the same count back twice, and the unsigned counter would wrap below zero.
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  std::atomic<std::uint64_t>& count_;
};

// One open on its way; shared by the steps that continue it on timers and on the open lock.
struct PendingOpen {
  // If the last holder drops this object before finish, `counted` still gives its count back, but
  // `done` is not called.
  EditorSystem& system;
  json::Value payload;
  std::optional<std::string> title;
  OpenDone done;
  std::unique_ptr<InFlight> counted;  // set for a counted open

  // The count goes back before the answer is given.
  void finish(Opened result) {
    counted.reset();
    // The exchange empties `done`, so a second finish would answer nobody.
    if (OpenDone answer = std::exchange(done, nullptr)) answer(std::move(result));
  }
};
using Pending = std::shared_ptr<PendingOpen>;

void open_under_lock(const Pending& open) {
  // The payload and title are moved out, so this step can run only once for an open. The captured
  // pointer keeps the open alive until its turn at the lock.
  open->system.open_lock.run_locked([open] {
    auto built = open_next_editor_window(open->system, std::move(open->payload), std::move(open->title));
    open->finish(std::move(built));
  });
}

// The editor windows, then the parked shells, that are still open.
std::vector<std::string> still_open(EditorShell& shell) {
  // Two lists are needed because an editor with a page is a web view, while a parked shell is only
  // a window.
  std::vector<std::string> labels;
  for (auto& label : shell.web_view_labels())
    if (is_editor_label(label)) labels.push_back(std::move(label));
  for (auto& label : shell.window_labels())
    if (is_parked_label(label)) labels.push_back(std::move(label));
  return labels;
}

void after_close(const Pending& open) {
  // Payloads can remain for editors that have no window any more; they go before the new editor
  // stores its own. The payload of "main" is not touched.
  open->system.registries.payloads.remove_all_editors();
  open_under_lock(open);
}

// One more look after the last interval, so a window that closed during it still lets the open
// succeed.
void collect_still_open(const Pending& open) {
  const auto left = still_open(open->system.shell);
  if (left.empty()) return after_close(open);
  open->finish(std::unexpected(
      fmt::format("Timed out closing existing editor windows before benchmark open: {}", fmt::join(left, ", "))));
}

// Check n runs n * 25 ms after the start: check 0 at once, check 519 at 12975 ms. The final look
// follows at 13000 ms.
void check_closed(const Pending& open, int check) {
  if (still_open(open->system.shell).empty()) return after_close(open);
  open->system.shell.run_after(kCloseExistingInterval, [open, check] {
    if (check + 1 < kCloseExistingChecks) check_closed(open, check + 1);
    else collect_still_open(open);
  });
}

// The results of the close calls are ignored on purpose: a window that did not close is found by
// the polling, which names it in the error.
void close_existing_then_open(const Pending& open) {
  EditorShell& shell = open->system.shell;
  for (const auto& label : shell.web_view_labels())
    if (is_editor_label(label)) (void)shell.close_window(label);
  // Parked shells hold no page: closing the window is the whole of their close.
  for (const auto& label : shell.window_labels())
    if (is_parked_label(label)) (void)shell.close_window(label);
  check_closed(open, 0);
}

}  // namespace

void open_editor_from_payload(EditorSystem& system, json::Value payload, std::optional<std::string> title,
                              OpenDone done) {
  // This must come before the flags are read, because it overwrites even an explicit
  // "backgroundOnly": false.
  if (system.shell.background_agent_mode()) {
    if (!payload.is_object()) {
      done(std::unexpected(std::string("background-agent editor payload must be an object")));
      return;
    }
    payload["backgroundOnly"] = true;
  }
  // Read now, since the payload is moved away in the next statement.
  const PayloadFlags flags = read_flags(payload);
  auto open = std::make_shared<PendingOpen>(PendingOpen{system, std::move(payload), std::move(title), std::move(done), nullptr});
  if (flags.background && flags.close_existing) {
    // Counted before the first close, because show_main_if_no_editors_left reads the count when an
    // editor is destroyed. Foreground opens are not counted.
    open->counted = std::make_unique<InFlight>(system.registries.opens_in_flight);
    return close_existing_then_open(open);
  }
  // Activation comes before any close, so a failure here leaves the existing editors open.
  if (!flags.background && flags.bench) {
    if (auto active = system.shell.activate_app_with_timeout(); !active) return open->finish(std::unexpected(active.error()));
  }
  if (flags.close_existing) return close_existing_then_open(open);
  open_under_lock(open);
}

std::size_t count_live_editor_windows(EditorSystem& system) {
  std::size_t count = 0;
  for (const auto& label : system.shell.web_view_labels())
    if (is_editor_label(label)) ++count;
  return count;
}

json::Value list_editor_targets(EditorSystem& system) {
  EditorShell& shell = system.shell;
  // The map sorts by number, so editor-9 comes before editor-10; sorted as text they would be the
  // other way round.
  std::map<std::uint64_t, json::Value> by_number;
  const auto add = [&](std::uint64_t number, const std::string& window) {
    // The first entry for a number wins. Web views are added first, so a live editor hides a
    // parked shell of the same number.
    if (by_number.contains(number)) return;
    // A parked shell is listed under its editor label, parked-editor-4 as "editor-4". Without a
    // title, however, its parked label is shown as the title.
    by_number.emplace(number, json::Value{{"label", fmt::format("editor-{}", number)},
                                          {"title", shell.window_title(window).value_or(window)}});
  };
  for (const auto& label : shell.web_view_labels()) {
    const auto number = shell::parse_label_number_suffix(label, shell::kEditorLabelPrefix);
    if (number && !is_background_only_window(system.registries.payloads, label)) add(*number, label);
  }
  for (const auto& label : shell.window_labels()) {
    const auto number = shell::parse_label_number_suffix(label, shell::kParkedEditorLabelPrefix);
    // The payload is stored under the editor label also while the editor is parked, so the lookup
    // rebuilds that label from the number.
    if (number && !is_background_only_window(system.registries.payloads, fmt::format("editor-{}", *number))) {
      add(*number, label);
    }
  }
  json::Value list = json::Value::array();
  for (auto& [number, entry] : by_number) list.push_back(std::move(entry));
  return list;
}

}  // namespace fw::editor
