// A fake render window layer for the export tests, on a virtual clock: its page answers like the
// render test card (it signals its address's frame some virtual milliseconds after creation and each
// set-frame frame after each evaluation, for the session of its address), and every call is kept
// as a step. Tests only.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export/render_progress.h"
#include "export/render_window_host.h"

namespace fw::exports::testing {

// The number that `pattern`'s group captures in `text`; 0 when there is none.
inline std::uint64_t number_in(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return 0;
  return std::stoull(match[1]);
}

// `on_step` sees every step as it happens (the place to supersede, cancel or lock).
class FakeRenderWindows final : public RenderWindowHost {
 public:
  enum class Page { Plain, Never, Once, Error };
  Page page = Page::Plain;
  std::set<std::string> open;
  std::vector<std::string> steps;
  std::function<void(const std::string& step)> on_step;
  std::int64_t now_ms = 0;
  std::uint32_t pixel = 0x80204060;  // B, G, R, A as bytes from the lowest: 0x60, 0x40, 0x20, 0x80
  std::optional<std::string> create_error, prepare_error, evaluate_error, snapshot_error, destroy_error;
  std::string snapshot_color;
  std::string last_url;
  int closes_until_gone = 0;  // a window being closed disappears after this many lookups
  FwWindowRef next_native = 0x4200001;  // each created window takes the next number

  bool window_exists(const std::string& label) override {
    if (closing_ > 0 && --closing_ == 0) open.erase(label);
    return open.contains(label);
  }
  void request_close(const std::string& label) override {
    step("close " + label);
    gone(label);
  }
  std::expected<void, std::string> destroy_window(const std::string& label, std::optional<FwWindowRef> only) override {
    step(only ? fmt::format("destroy {} {:x}", label, *only) : "destroy " + label);
    if (destroy_error) return std::unexpected(*destroy_error);
    if (only && (!open.contains(label) || *only != native_)) return {};
    gone(label);
    return {};
  }
  std::optional<std::string> page_url(const std::string& label) override {
    if (!open.contains(label)) return std::nullopt;
    return last_url;
  }
  std::expected<void, std::string> create_window(const RenderWindowSpec& spec) override {
    step(fmt::format("create {} '{}' {}x{} debug {} {}", spec.label, spec.title, spec.width, spec.height, spec.debug,
                     spec.url));
    if (create_error) return std::unexpected(*create_error);
    open.insert(spec.label);
    native_ = next_native++;
    last_url = spec.url;
    session_ = number_in(spec.url, "renderSession=(\\d+)");
    signals_ = 0;
    if (page == Page::Error) {
      later(40, [this] { signal_render_ready(0, session_, std::nullopt, std::string("page exploded")); });
    } else if (page != Page::Never) {
      later(40, [this, frame = number_in(spec.url, "[?&]frame=(\\d+)")] { signal(static_cast<std::uint32_t>(frame)); });
    }
    return {};
  }
  std::expected<FwWindowRef, std::string> native_window(const std::string& label) override {
    if (!open.contains(label)) return std::unexpected("window '" + label + "' is not open");
    return native_;
  }
  std::expected<void, std::string> prepare_window(const std::string& label, bool debug) override {
    step(fmt::format("prepare {} debug {}", label, debug));
    if (prepare_error) return std::unexpected(*prepare_error);
    return {};
  }
  void ignore_mouse_and_place(const std::string& label) override { step("place " + label); }
  std::expected<void, std::string> evaluate(const std::string& label, const std::string& script) override {
    const std::uint64_t frame = number_in(script, "SET_FRAME\\((\\d+)\\)");
    step(fmt::format("set frame {}", script.find("__FRAMEWELL_SET_FRAME(") != std::string::npos ? frame : 999999));
    if (evaluate_error) return std::unexpected(*evaluate_error);
    if (!open.contains(label)) return std::unexpected(std::string("window gone"));
    if (page == Page::Plain) later(20, [this, frame] { signal(static_cast<std::uint32_t>(frame)); });
    return {};
  }
  bool blank_page(const std::string& label, std::optional<FwWindowRef> only) override {
    if (only && *only != native_) return false;
    step("blank " + label);
    return open.contains(label);
  }
  void close_web_view(const std::string& label, std::optional<FwWindowRef> only) override {
    if (only && *only != native_) return;
    step("close web view " + label);
  }
  bool snapshot_bgra(FwWindowRef, std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> out,
                     const char* color_space, std::string& error) override {
    snapshot_color = color_space;
    step(fmt::format("snapshot {}x{} {}", width, height, color_space));
    if (snapshot_error) {
      error = *snapshot_error;
      return false;
    }
    for (std::size_t at = 0; at + 4 <= out.size(); at += 4) std::memcpy(&out[at], &pixel, 4);
    return true;
  }
  void teardown_stream(FwWindowRef window) override { step(fmt::format("teardown {:x}", window)); }
  void sleep(std::chrono::milliseconds duration) override {
    now_ms += duration.count();
    while (!timers_.empty() && timers_.begin()->first <= now_ms) {
      auto fire = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      fire();
    }
  }
  std::chrono::steady_clock::time_point now() override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms));
  }

  // Runs `fire` once the virtual clock is `ms` later.
  void later(std::int64_t ms, std::function<void()> fire) { timers_.emplace(now_ms + ms, std::move(fire)); }

 private:
  void step(const std::string& text) {
    steps.push_back(text);
    if (on_step) on_step(text);
  }
  void gone(const std::string& label) {
    if (!open.contains(label)) return;
    if (closes_until_gone == 0) {
      open.erase(label);
    } else {
      closing_ = closes_until_gone;
    }
  }
  void signal(std::uint32_t frame) {
    if (page == Page::Once && signals_++ > 0) return;
    signal_render_ready(frame, session_, std::nullopt, std::nullopt);
  }

  std::multimap<std::int64_t, std::function<void()>> timers_;
  std::uint64_t session_ = 0;
  FwWindowRef native_ = 0;
  int signals_ = 0;
  int closing_ = 0;
};

}  // namespace fw::exports::testing
