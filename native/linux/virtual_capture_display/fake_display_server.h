// A scriptable DisplayServer for tests: a monitor table that apply() edits like RandR does, plus
// hooks that change it behind the layer's back (another client moving or removing monitors).
#pragma once

#include <algorithm>
#include <functional>

#include "virtual_capture_display/display_server.h"

namespace fw::native::virtual_display {

class FakeDisplayServer final : public DisplayServer {
 public:
  static constexpr std::uint32_t kVirtualAtom = 900;

  bool has_randr = true;
  bool monitors_readable = true;
  RootSize root{4320, 1800};
  std::vector<points::Monitor> table;
  std::optional<std::string> fail_apply;  // the next apply fails with this text and changes nothing
  bool ignore_deletes = false;            // the server keeps listing a deleted monitor
  int applies = 0, sets = 0;
  // Runs at every monitors() read, before it answers.
  std::function<void(FakeDisplayServer&)> on_read;

  bool supported() override { return has_randr; }
  std::optional<std::vector<points::Monitor>> monitors() override {
    if (on_read) on_read(*this);
    if (!monitors_readable) return std::nullopt;
    return table;
  }
  RootSize root_size() override { return root; }
  std::uint32_t virtual_monitor_atom() override { return kVirtualAtom; }
  std::expected<void, std::string> apply(std::span<const MonitorChange> changes) override {
    ++applies;
    if (fail_apply) {
      std::string text = std::move(*fail_apply);
      fail_apply.reset();
      return std::unexpected(std::move(text));
    }
    for (const MonitorChange& change : changes) {
      auto same = [&](const points::Monitor& m) { return m.atom == change.monitor.atom; };
      switch (change.kind) {
        case MonitorChange::Kind::Delete:
          if (!ignore_deletes) std::erase_if(table, same);
          break;
        case MonitorChange::Kind::Set: {
          ++sets;
          points::Monitor m = change.monitor;
          m.automatic = false;
          if (auto it = std::find_if(table.begin(), table.end(), same); it != table.end()) {
            *it = m;
          } else {
            table.push_back(m);
          }
          if (m.primary) make_primary(m.atom);
          break;
        }
        case MonitorChange::Kind::Primary:
          make_primary(change.monitor.atom);
          break;
      }
    }
    return {};
  }

  points::Monitor* find(std::uint32_t atom) {
    auto it = std::find_if(table.begin(), table.end(), [&](const points::Monitor& m) { return m.atom == atom; });
    return it == table.end() ? nullptr : &*it;
  }
  void make_primary(std::uint32_t atom) {
    for (points::Monitor& m : table) m.primary = m.atom == atom;
  }

  // The wide test server: Xvfb's automatic whole-screen monitor and a primary 1440 x 900 at x 2880.
  static std::vector<points::Monitor> wide_desktop() {
    return {points::Monitor{"screen", 10, 0, 0, 4320, 1800, false, true, 77, 0, 0},
            points::Monitor{"Main", 11, 2880, 0, 1440, 900, true, false, 0, 0, 0}};
  }
};

}  // namespace fw::native::virtual_display
