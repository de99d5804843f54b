// A scripted ParkingHost for unit tests over a FakeEditorShell: shells are plain windows of that
// shell (so both see one window list), focus is one label, native freeze frames are names of the
// pictures each window shows, and each reading can be made to fail. Single-threaded.
#pragma once

#include <map>
#include <set>

#include "editor/editor_resume.h"
#include "editor/fake_editor_shell.h"
#include "editor/parking_host.h"

namespace fw::editor {

// Which windows are open is decided by the shell alone; this class adds focus, event handlers,
// native references and pictures, keyed by the same labels. Closing and destroying go through the
// shell's destroy(), whose on_destroyed tasks come back here to clear the handler and the focus.
// The shell is held by reference and must outlive this object.
class FakeParkingHost final : public ParkingHost {
 public:
  explicit FakeParkingHost(FakeEditorShell& shell) : shell_(shell) {}

  // Not owned. While null, request_parked_editor_resume() does nothing.
  EditorSystem* system = nullptr;  // resume requests go here
  std::optional<std::string> focused;  // the window with the focus
  std::set<std::string> focusable;     // shells armed for the focus
  std::map<std::string, std::string> pictures;  // window → the freeze frame it shows
  std::vector<std::string> stderr_lines;
  std::optional<std::string> capture_error, geometry_error, active_error, arm_error, native_error;
  std::set<std::string> refuse_close;  // shells whose close request fails
  std::optional<std::string> destroy_error;
  // Zero makes the call fail; with another value the call goes on and reports 1 when it succeeds,
  // not the value set here.
  std::int32_t copy_result = 1, remove_result = 1;
  bool app_active = false;
  FreezeFrame frame{std::vector<std::uint8_t>(64 * 32 * 4, 200), 64, 32};
  EditorGeometry geometry{100, 80, 1400, 900, false};
  std::optional<std::pair<double, double>> click_point = std::pair{120.5, 40.0};

  // A click on `label`: a shell that refuses the focus takes none; one that takes it reports it.
  void click(const std::string& label) {
    // Just a plain window can refuse, and make_focusable() lifts that. Windows with a web view
    // take the focus without it.
    if (shell_.windows.contains(label) && !shell_.windows.at(label).web_view && !focusable.contains(label)) return;
    focus(label);
  }
  void focus(const std::string& label) {
    focused = label;
    if (auto it = handlers_.find(label); it != handlers_.end()) {
      // Copied before the call because the handler may close its own window, which erases the map
      // entry and would destroy the function while it runs.
      auto handler = it->second;
      handler(ShellEvent::FocusGained);
    }
  }

  bool is_window_open(std::string_view label) override { return shell_.windows.contains(std::string(label)); }
  std::expected<void, std::string> create_plain_window(const ParkedShellSpec& spec) override {
    auto& w = shell_.add_window(spec.label, false);
    // add_window() marks the window visible, but a parked shell starts hidden until show_window().
    w.visible = false;
    w.spec.title = spec.title;
    w.spec.x = spec.x;
    w.spec.y = spec.y;
    w.spec.width = spec.width;
    w.spec.height = spec.height;
    return {};
  }
  std::expected<FwWindowRef, std::string> native_window(std::string_view label) override {
    if (native_error) return std::unexpected(*native_error);
    if (!is_window_open(label)) return std::unexpected(fmt::format("window '{}' is not open", label));
    // A label keeps the reference it first got, even after its window is closed and opened again.
    // Entries are not removed, so the size plus one is unused: the first label gets 1, the second
    // 2.
    auto [it, added] = refs_.try_emplace(std::string(label), refs_.size() + 1);
    return it->second;
  }
  std::int32_t install_freeze_frame(FwWindowRef window, const std::uint8_t*, std::int32_t w, std::int32_t h,
                                    std::int32_t) override {
    // The pixels are ignored; the size serves as the picture's name, such as "64x32".
    pictures[label_of(window)] = fmt::format("{}x{}", w, h);
    return 1;
  }
  std::int32_t clear_freeze_frame(FwWindowRef window) override {
    // Clearing also hides the window, which remove_freeze_frame() does not do.
    shell_.hide_window(label_of(window));
    pictures.erase(label_of(window));
    return 1;
  }
  std::int32_t capture_activation_click(FwWindowRef, double* x, double* y) override {
    // With no click point set, `x` and `y` are left unwritten, so the caller must check the result
    // before it reads them.
    if (!click_point) return 0;
    *x = click_point->first, *y = click_point->second;
    return 1;
  }
  bool on_window_event(std::string_view label, std::function<void(ShellEvent)> handler) override {
    if (!is_window_open(label)) return false;
    handlers_[std::string(label)] = handler;
    // The task holds its own copy of the handler, so Destroyed can still be delivered after the
    // map entry is erased. The focus is cleared first, so the handler sees the final state. The
    // task uses `this`, so the host must still exist when the window is destroyed.
    shell_.on_destroyed(label, [this, handler, label = std::string(label)] {
      handlers_.erase(label);
      if (focused == label) focused.reset();
      handler(ShellEvent::Destroyed);
    });
    return true;
  }
  std::expected<void, std::string> show_window(std::string_view label) override {
    shell_.show_window(label);
    return {};
  }
  std::expected<void, std::string> close_window(std::string_view label) override {
    const std::string l(label);
    shell_.log.push_back("close " + l);
    if (refuse_close.contains(l)) return std::unexpected(std::string("close refused"));
    if (!is_window_open(l)) return std::unexpected(fmt::format("window '{}' is not open", l));
    // The handler hears CloseRequested while the window is still open, then Destroyed from within
    // destroy(). It returns nothing and so cannot hold the close, and the shell's `closes` flag
    // and close filter are not consulted on this path.
    if (auto it = handlers_.find(l); it != handlers_.end()) it->second(ShellEvent::CloseRequested);
    shell_.destroy(l);
    return {};
  }
  void show_main_if_no_editors_left(std::string_view) override {}
  void request_parked_editor_resume(std::string_view label) override {
    if (system) (void)editor::request_parked_editor_resume(*system, label);
  }
  void write_error_line(std::string_view line) override { stderr_lines.emplace_back(line); }

  std::optional<bool> is_window_focused(std::string_view label) override {
    // No answer for a closed window, as distinct from false for an open one without the focus.
    if (!is_window_open(label)) return std::nullopt;
    return focused == label;
  }
  std::expected<void, std::string> make_focusable(std::string_view label) override {
    if (arm_error) return std::unexpected(*arm_error);
    focusable.insert(std::string(label));
    return {};
  }
  std::expected<void, std::string> focus_window(std::string_view label) override {
    shell_.log.push_back(fmt::format("focus {}", label));
    // Skips the `focusable` test that click() makes, since this is a request by the program and
    // not by the user.
    focus(std::string(label));
    return {};
  }
  std::expected<void, std::string> destroy_window(std::string_view label) override {
    if (destroy_error) return std::unexpected(*destroy_error);
    // Sends no CloseRequested and ignores `refuse_close`; a registered handler hears Destroyed
    // alone.
    shell_.destroy(std::string(label));
    return {};
  }
  std::expected<FreezeFrame, std::string> capture_freeze_frame(std::string_view) override {
    if (capture_error) return std::unexpected(*capture_error);
    return frame;
  }
  std::expected<EditorGeometry, std::string> read_geometry(std::string_view) override {
    if (geometry_error) return std::unexpected(*geometry_error);
    return geometry;
  }
  std::expected<bool, std::string> application_active() override {
    if (active_error) return std::unexpected(*active_error);
    return app_active;
  }
  std::int32_t copy_freeze_frame(FwWindowRef source, FwWindowRef target) override {
    // Copying fails when the source shows no picture, and the target then keeps what it had.
    if (copy_result == 0 || !pictures.contains(label_of(source))) return 0;
    pictures[label_of(target)] = pictures[label_of(source)];
    return 1;
  }
  std::int32_t remove_freeze_frame(FwWindowRef window) override {
    if (remove_result == 0) return 0;
    // Succeeds even when the window showed no picture.
    pictures.erase(label_of(window));
    return 1;
  }

 private:
  // Searches the table backwards; a reference that native_window() did not hand out gives an empty
  // label.
  std::string label_of(FwWindowRef ref) const {
    for (const auto& [label, r] : refs_)
      if (r == ref) return label;
    return {};
  }

  FakeEditorShell& shell_;
  std::map<std::string, FwWindowRef> refs_;
  std::map<std::string, std::function<void(ShellEvent)>> handlers_;
};

}  // namespace fw::editor
