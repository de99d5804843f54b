// The take's input on X11: XTest motion, buttons 1 and 3, the left button held through drags, wheel
// lines as buttons 4 and 5 and keys through the session route of the external-action group (one X
// connection, each event flushed). X has no click state: a double click is two press/release pairs.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "driven_take/take_input.h"

namespace fw::driven_take {

// Writes one click edge into the running recording's pointer samples, unless the recording's input
// tap runs (it sees the posted buttons itself): the point relative to the capture space, the time
// since the start kept strictly increasing. Nothing without a recording.
void record_take_click_event(bool is_down, double x, double y);

// The held-button service: posting an edge that is recorded as held, and the record update alone.
struct HeldButtonPorts {
  std::function<std::expected<void, std::string>(std::uint8_t, bool, int, double, double)> post;
  std::function<void(std::uint8_t, bool, double, double)> track;
  std::function<int()> release_all;
};

class XTestTakeSink final : public TakeInputSink {
 public:
  explicit XTestTakeSink(HeldButtonPorts buttons);

  std::optional<std::pair<double, double>> pointer_location() override;
  std::expected<void, std::string> move(double x, double y) override;
  std::expected<void, std::string> button(std::uint8_t button, bool down, int click_count, double x,
                                          double y) override;
  std::expected<void, std::string> drag(double x, double y) override;
  void track_held(std::uint8_t button, bool down, double x, double y) override;
  std::expected<void, std::string> scroll(std::int32_t line_delta) override;
  std::expected<void, std::string> key(std::uint16_t key_code, bool down, std::uint64_t flags) override;
  std::expected<void, std::string> type_units(const std::vector<std::uint16_t>& units) override;
  std::int32_t frontmost_pid() override;
  std::optional<std::string> blocking_alert(std::int32_t pid) override;
  void record_click(bool down, double x, double y) override;
  void pause_after_key() override;
  void release_held_buttons() override;

 private:
  HeldButtonPorts buttons_;
};

}  // namespace fw::driven_take
