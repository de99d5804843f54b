// The virtual capture display's portable layer over a DisplayServer: the process-wide state, the
// attestation, creation, placement checks, start, stop and status with their codes and texts. One
// object per process in the application (exports.cpp); tests make their own over the fake server.
// Every member may be called on any thread; one lock serialises them, and the waits between checks
// run without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "framewell_virtual_capture_display.h"
#include "virtual_capture_display/display_server.h"

namespace fw::native::virtual_display {

// The display's identity numbers, fixed for the application; the first serial of a process is
// kSerialBase + 1.
inline constexpr std::uint32_t kVendorNumber = 0x4657;      // "FW"
inline constexpr std::uint32_t kProductNumber = 0x5643;     // "VC"
inline constexpr std::uint32_t kSerialBase = 0x46570000;
inline constexpr std::uint32_t kDefaultWidth = 1400, kDefaultHeight = 900;
inline constexpr int kMaxChecks = 200;

class CaptureDisplayLayer {
 public:
  // `wait_step` waits 20 ms (the caller's thread; called without the lock).
  CaptureDisplayLayer(DisplayServer& server, std::function<void()> wait_step);

  int start_sized(std::uint32_t width, std::uint32_t height, VirtualCaptureDisplayStatus* status);
  int start(VirtualCaptureDisplayStatus* status);
  int stop(VirtualCaptureDisplayStatus* status);
  int status(VirtualCaptureDisplayStatus* status);
  const char* last_error() const { return last_error_; }
  // Deletes the held monitor, if any (the process is ending). Any thread.
  void release_at_exit();

 private:
  // All below hold lock_.
  void attest(bool with_display, VirtualCaptureDisplayStatus& status);
  int create(VirtualCaptureDisplayStatus& status);
  bool check_placement(VirtualCaptureDisplayStatus& status);
  bool is_online(std::uint32_t id);
  void release_retained();
  void set_error(const char* text);

  DisplayServer& server_;
  std::function<void()> wait_step_;
  std::mutex lock_;
  // Written by start_sized before it takes the lock; read under it.
  std::atomic<std::uint32_t> requested_width_{kDefaultWidth}, requested_height_{kDefaultHeight};
  std::uint32_t retained_id_ = 0;  // the held monitor's name atom; 0 when none is held
  std::uint32_t last_display_id_ = 0;
  std::uint32_t serial_counter_ = kSerialBase;
  std::uint32_t held_serial_ = 0;
  std::uint32_t saved_main_ = 0;  // the primary monitor's name atom at the last creation
  bool termination_ = false;
  char last_error_[768] = {};
};

}  // namespace fw::native::virtual_display
