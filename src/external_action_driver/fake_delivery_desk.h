// Test helper of the external action driver: delivery ports over a virtual clock that every sleep
// moves forward, and a log of every native call stamped with the virtual time in ms. Calls answer
// 0 unless `status` says otherwise; `at` runs work once the clock reaches a time. Included by
// *_test.cpp only; one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "external_action_driver/action_delivery.h"

namespace fw::external_action::testing {

// The functions made by ports() capture this, so the desk must outlive them and stay at one
// address. Time stands still until sleep_for or advance() is called, which makes the logged times
// exact.
struct FakeDesk {
  struct Call {
    std::uint64_t ms;   // virtual time of the call
    std::string op;     // "post_mouse", "ax_press", ...
    std::string args;   // the arguments, formatted
  };

  std::chrono::nanoseconds elapsed{0};
  std::uint64_t wall_base_ms = 1'800'000'000'000;
  std::int64_t wall_jump_ms = 0;  // added to the wall clock (a user changing the clock)
  std::vector<Call> calls;
  // The status of the nth call (from 0) of an operation; 0 by default.
  std::function<std::int32_t(const std::string& op, int nth)> status;
  // Asked at each alert check with its number from 0; left empty, the check finds no alert.
  std::function<std::optional<std::string>(std::int32_t pid, int nth)> alert;
  // Ordered by due time, so begin() is the earliest; work for the same ms runs in the order it was
  // added.
  std::map<std::uint64_t, std::vector<std::function<void()>>> timed;
  std::map<std::string, int> counts;
  double cursor_x = 5, cursor_y = 7;
  bool cursor_readable = true;

  static RunInstant origin() { return RunInstant(std::chrono::hours(1000)); }
  RunInstant now() const { return origin() + elapsed; }
  // Rounds down: 1'999'999 ns is still ms 1.
  std::uint64_t now_ms() const { return static_cast<std::uint64_t>(elapsed.count() / 1'000'000); }

  void at(std::uint64_t ms, std::function<void()> work) { timed[ms].push_back(std::move(work)); }

  // The clock takes the whole step before any work runs, so work sees the end of the step and not
  // its own due time. With work at 10 and 20, advance(50 ms) from 0 runs both at ms 50, the one
  // for 10 first.
  void advance(std::chrono::nanoseconds span) {
    elapsed += span;
    while (!timed.empty() && timed.begin()->first <= now_ms()) {
      // The entry leaves the map before its work runs, so that work may call at() or advance()
      // itself. Work it adds for a time already reached is picked up by this same loop.
      auto due = std::move(timed.begin()->second);
      timed.erase(timed.begin());
      for (auto& work : due) work();
    }
  }

  std::int32_t record(std::string op, std::string args) {
    // The count is read before it grows, so the first call of an operation is number 0.
    const int nth = counts[op]++;
    // Logged before `status` is asked, so a failing call still appears, and `status` finds its own
    // call at the end of `calls`.
    calls.push_back({now_ms(), op, std::move(args)});
    return status ? status(op, nth) : 0;
  }

  // The calls of one operation.
  std::vector<Call> of(const std::string& op) const {
    std::vector<Call> found;
    for (const Call& call : calls) {
      if (call.op == op) found.push_back(call);
    }
    return found;
  }

  DeliveryPorts ports() {
    DeliveryPorts p;
    p.clock.now = [this] { return now(); };
    p.clock.sleep_for = [this](std::chrono::nanoseconds span) {
      // Each sleep must be above zero and at most kMaxRunSleep. A breach fails the test, but the
      // clock still moves on.
      EXPECT_LE(span, kMaxRunSleep);
      EXPECT_GT(span.count(), 0);
      advance(span);
    };
    p.clock.wall_ms = [this] {
      // Added as signed, so a negative jump sets the clock back: at 250 ms with a jump of -1000 it
      // reads 1'799'999'999'250.
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(wall_base_ms + now_ms()) + wall_jump_ms);
    };
    p.blocking_alert = [this](std::int32_t pid) -> std::optional<std::string> {
      // Alert checks are counted but not logged, so they never show in `calls`.
      const int nth = counts["alert"]++;
      return alert ? alert(pid, nth) : std::nullopt;
    };
    // Four hex digits for each UTF-16 unit: 0x48, 0x69 becomes "0048 0069". A surrogate pair shows
    // as two groups.
    const auto units_text = [](const std::uint16_t* units, std::uint32_t count) {
      std::string text;
      for (std::uint32_t i = 0; i < count; ++i) text += fmt::format("{}{:04x}", i ? " " : "", units[i]);
      return text;
    };
    p.ax_focus = [this](std::int32_t pid, double x, double y) { return record("ax_focus", fmt::format("{} {} {}", pid, x, y)); };
    p.ax_press = [this](std::int32_t pid, double x, double y) { return record("ax_press", fmt::format("{} {} {}", pid, x, y)); };
    p.ax_perform = [this](std::int32_t pid, std::string_view name, double x, double y) {
      return record("ax_perform", fmt::format("{} {} {} {}", pid, name, x, y));
    };
    p.ax_press_exact_option = [this](std::int32_t pid, std::string_view label, double x, double y) {
      return record("ax_press_exact_option", fmt::format("{} {} {} {}", pid, label, x, y));
    };
    p.post_mouse = [this](std::int32_t pid, std::int32_t button, std::int32_t down, std::int32_t count, double x, double y) {
      return record("post_mouse", fmt::format("{} {} {} {} {} {}", pid, button, down ? "down" : "up", count, x, y));
    };
    p.post_mouse_dragged = [this](std::int32_t pid, std::int32_t button, double x, double y) {
      return record("post_mouse_dragged", fmt::format("{} {} {} {}", pid, button, x, y));
    };
    p.post_key = [this](std::int32_t pid, std::uint16_t code, std::uint64_t flags, std::int32_t down) {
      return record("post_key", fmt::format("{} {} {:#x} {}", pid, code, flags, down ? "down" : "up"));
    };
    p.post_unicode = [this, units_text](std::int32_t pid, const std::uint16_t* units, std::uint32_t count) {
      // The units become text during the call, so the log keeps no pointer to the caller's buffer.
      return record("post_unicode", fmt::format("{} {}", pid, units_text(units, count)));
    };
    p.post_scroll = [this](std::int32_t pid, std::int32_t dx, std::int32_t dy, double x, double y) {
      return record("post_scroll", fmt::format("{} {} {} {} {}", pid, dx, dy, x, y));
    };
    p.session_mouse_moved = [this](double x, double y) { return record("session_mouse_moved", fmt::format("{} {}", x, y)); };
    p.session_mouse = [this](std::int32_t button, std::int32_t down, std::int32_t count, double x, double y) {
      return record("session_mouse", fmt::format("{} {} {} {} {}", button, down ? "down" : "up", count, x, y));
    };
    p.session_mouse_dragged = [this](std::int32_t button, double x, double y) {
      return record("session_mouse_dragged", fmt::format("{} {} {}", button, x, y));
    };
    p.session_key = [this](std::uint16_t code, std::uint64_t flags, std::int32_t down) {
      return record("session_key", fmt::format("{} {:#x} {}", code, flags, down ? "down" : "up"));
    };
    p.session_unicode = [this, units_text](const std::uint16_t* units, std::uint32_t count) {
      return record("session_unicode", units_text(units, count));
    };
    p.cursor_position = [this](double* x, double* y) {
      *x = cursor_x;
      *y = cursor_y;
      // record() stands first so that an unreadable cursor is logged too. A nonzero status of any
      // value also ends as -104.
      return record("cursor_position", "") == 0 && cursor_readable ? 0 : -104;
    };
    return p;
  }
};

}  // namespace fw::external_action::testing
