// The editor that a "recording-stop" has just opened, until its page listens for agent requests:
// the request watcher holds the next editor request for it (bounded) instead of losing it to a page
// that is still loading. Process-wide; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace fw::agent_bridge {

inline constexpr std::chrono::seconds kEditorArrivalWait{20};

// Marks `label` as awaited for `wait` from now.
void expect_editor(const std::string& label, std::chrono::milliseconds wait = kEditorArrivalWait);
// The awaited editor and when waiting for it ends; none when nothing is awaited any more.
struct AwaitedEditor {
  std::string label;
  std::chrono::steady_clock::time_point deadline;
};
std::optional<AwaitedEditor> awaited_editor();
// Ends the wait for `label` (its page listens, or the wait ran out).
void editor_arrived(const std::string& label);

}  // namespace fw::agent_bridge
