// Scripted window geometry for unit tests: per label a scale, content area and outer frame in
// physical pixels, visibility, focus and stacking place, with failures to inject; events to every
// page and the windows built are recorded. Pairs with editor::FakeEditorShell, which holds the
// window list.
#pragma once

#include <map>
#include <vector>

#include <fmt/format.h>

#include "editor/fake_editor_shell.h"
#include "editor_transfer/transfer_windows.h"

namespace fw::editor_transfer {

class FakeTransferWindows final : public TransferWindows {
 public:
  struct Geometry {
    double scale = 1;
    PhysicalRect content;
    PhysicalRect frame;
    bool visible = true;
    bool focused = false;
    // none: no native window; else the stacking place or the guarded query's failure.
    std::optional<std::expected<std::int64_t, std::string>> index = std::int64_t{0};
    std::optional<std::string> geometry_error;  // fails scale, content and frame queries
    std::optional<std::string> visibility_error;
    std::optional<std::string> focus_error;
  };

  explicit FakeTransferWindows(editor::FakeEditorShell& shell) : shell_(shell) {}

  // A window `label` in the shell with a 1-pixel frame border around its content and a title bar
  // of `bar` physical pixels above it.
  Geometry& place(const std::string& label, PhysicalRect content, double scale = 1, bool web_view = true,
                  std::uint32_t bar = 30) {
    shell_.add_window(label, web_view);
    Geometry& g = geometry[label];
    g.scale = scale;
    g.content = content;
    g.frame = PhysicalRect{content.x - 1, content.y - static_cast<std::int32_t>(bar) - 1, content.width + 2,
                           content.height + bar + 2};
    return g;
  }

  std::map<std::string, Geometry> geometry;
  std::vector<std::string> broadcasts;  // "<event> <payload JSON>"
  std::vector<PlainWindowSpec> built;
  std::optional<std::string> create_error;
  bool built_windows_vanish = false;  // a built window is gone at once (closed as it appeared)

  std::expected<double, std::string> scale_factor(std::string_view label) override {
    auto g = find(label);
    if (!g) return std::unexpected(g.error());
    return (*g)->scale;
  }
  std::expected<PhysicalRect, std::string> content_area(std::string_view label) override {
    auto g = find(label);
    if (!g) return std::unexpected(g.error());
    return (*g)->content;
  }
  std::expected<PhysicalRect, std::string> outer_frame(std::string_view label) override {
    auto g = find(label);
    if (!g) return std::unexpected(g.error());
    return (*g)->frame;
  }
  std::expected<bool, std::string> is_visible(std::string_view label) override {
    auto it = geometry.find(std::string(label));
    if (it == geometry.end()) return std::unexpected(std::string("no geometry"));
    if (it->second.visibility_error) return std::unexpected(*it->second.visibility_error);
    auto w = shell_.windows.find(std::string(label));
    return it->second.visible && w != shell_.windows.end() && w->second.visible;
  }
  std::expected<bool, std::string> is_focused(std::string_view label) override {
    auto it = geometry.find(std::string(label));
    if (it == geometry.end()) return std::unexpected(std::string("no geometry"));
    if (it->second.focus_error) return std::unexpected(*it->second.focus_error);
    return it->second.focused;
  }
  std::optional<std::expected<std::int64_t, std::string>> ordered_index(std::string_view label) override {
    auto it = geometry.find(std::string(label));
    if (it == geometry.end()) return std::nullopt;
    return it->second.index;
  }
  std::expected<void, std::string> emit_to_all(std::string_view event, const json::Value& payload) override {
    broadcasts.push_back(fmt::format("{} {}", event, json::write(payload)));
    return {};
  }
  std::expected<void, std::string> create_window(const PlainWindowSpec& spec) override {
    if (create_error) return std::unexpected(*create_error);
    built.push_back(spec);
    if (built_windows_vanish) return {};
    editor::EditorWindowSpec window;
    window.label = spec.label;
    window.title = spec.title;
    window.url = spec.url;
    shell_.windows[spec.label] = editor::FakeEditorShell::Window{window, true, false, true, {}};
    return {};
  }

 private:
  std::expected<Geometry*, std::string> find(std::string_view label) {
    auto it = geometry.find(std::string(label));
    if (it == geometry.end()) return std::unexpected(fmt::format("no window with label '{}'", label));
    if (it->second.geometry_error) return std::unexpected(*it->second.geometry_error);
    return &it->second;
  }
  editor::FakeEditorShell& shell_;
};

}  // namespace fw::editor_transfer
