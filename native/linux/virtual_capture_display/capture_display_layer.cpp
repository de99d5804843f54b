/*
 * Keeps at most one virtual monitor on a DisplayServer and describes it in a status record.
 * Starting creates the monitor and then repeats a placement check until three pass in a row;
 * stopping deletes it and polls until the server no longer lists it. Reports begin with attest,
 * which reads the server afresh and compares what it finds with the requested size and the serial
 * of the latest creation. The held id, the last released id, the serials and the termination flag
 * carry over between calls under lock_, which is free during the waits, so another thread may
 * change them between two checks.
 */
#include "virtual_capture_display/capture_display_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace fw::native::virtual_display {
namespace {

constexpr double kPixelsPerInch = 220.0;
constexpr double kRefreshHz = 60.0;

// The tests compare these texts word for word, so a change of wording has to be made there too.
const char* const kReplacementText =
    "a retained virtual capture display exists but no longer passes its exact-mode attestation; stop it before "
    "starting a replacement";
const char* const kStillListedText = "CoreGraphics has not yet removed the released virtual display";
const char* const kUnsupportedText = "this macOS release does not expose the required CGVirtualDisplay runtime classes";
const char* const kNoDisplayText = "CGVirtualDisplay could not initialize from the fixed Framewell descriptor";
const char* const kRejectedText = "CoreGraphics rejected the fixed 1400x900 HiDPI virtual display settings";

void log_line(const std::string& text) {
  std::fprintf(stderr, "[VirtualCaptureDisplay] %s\n", text.c_str());
  std::fflush(stderr);
}

// The result points into the caller's vector and is valid only as long as that vector lives
// unchanged; null means the atom is not listed.
const points::Monitor* find_monitor(const std::vector<points::Monitor>& monitors, std::uint32_t atom) {
  for (const points::Monitor& m : monitors) {
    if (m.atom == atom) return &m;
  }
  return nullptr;
}

// The smallest root x of the listed monitors other than the virtual one; the root width when there
// are none.
std::int64_t leftmost_other_x(const std::vector<points::Monitor>& monitors, std::uint32_t virtual_atom,
                              RootSize root) {
  std::int64_t left = root.width;
  for (const points::Monitor& m : points::listed_monitors(monitors)) {
    if (m.atom != virtual_atom) left = std::min(left, m.x);
  }
  return left;
}

// 0 stands for no primary monitor.
std::uint32_t primary_atom(const std::vector<points::Monitor>& monitors) {
  for (const points::Monitor& m : monitors) {
    if (m.primary) return m.atom;
  }
  return 0;
}

}  // namespace

CaptureDisplayLayer::CaptureDisplayLayer(DisplayServer& server, std::function<void()> wait_step)
    : server_(server), wait_step_(std::move(wait_step)) {}

// Keeps at most 767 bytes plus the terminator; longer texts are cut.
void CaptureDisplayLayer::set_error(const char* text) {
  std::size_t length = std::min(std::strlen(text), sizeof last_error_ - 1);
  // Never cut a UTF-8 sequence in two.
  while (length > 0 && length < std::strlen(text) && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  std::memcpy(last_error_, text, length);
  last_error_[length] = '\0';
}

bool CaptureDisplayLayer::is_online(std::uint32_t id) {
  // 0 is the mark for no monitor, so it is never online, even when the list cannot be read.
  if (id == 0) return false;
  auto monitors = server_.monitors();
  if (!monitors) return true;  // unreadable: not known to be gone
  return find_monitor(*monitors, id) != nullptr;
}

// Fills the record from the requested values first and overwrites them with measured ones if the
// held monitor is found. Passing false for with_display describes the state as if nothing were
// held. The caller holds lock_.
void CaptureDisplayLayer::attest(bool with_display, VirtualCaptureDisplayStatus& s) {
  s = VirtualCaptureDisplayStatus{};
  s.supported = server_.supported() ? 1 : 0;
  s.logicalWidth = requested_width_.load();
  s.logicalHeight = requested_height_.load();
  s.physicalWidth = s.logicalWidth * 2;
  s.physicalHeight = s.logicalHeight * 2;
  s.scale = 2.0;
  s.refreshHz = kRefreshHz;
  s.vendorId = kVendorNumber;
  s.productId = kProductNumber;
  s.serialNumber = kSerialBase;
  s.retainedByProcess = with_display && retained_id_ != 0 ? 1 : 0;
  if (!s.retainedByProcess) {
    s.terminationObserved = termination_ ? 1 : 0;
    return;
  }
  s.displayId = retained_id_;
  auto monitors = server_.monitors();
  // An unreadable list also gives null here, but only a list that was read and lacks the monitor
  // counts as termination below.
  const points::Monitor* monitor = monitors ? find_monitor(*monitors, retained_id_) : nullptr;
  // A held monitor that another client removed has ended without this process.
  if (monitors && !monitor) termination_ = true;
  // The flag stays set until create makes a new monitor or stop clears it, so a monitor that
  // reappears still counts as ended.
  s.terminationObserved = termination_ ? 1 : 0;
  if (monitor) {
    s.online = 1;
    s.displayActive = monitor->width > 0 && monitor->height > 0 ? 1 : 0;
    s.main = monitor->primary ? 1 : 0;
    for (const points::Monitor& other : *monitors) {
      // Only an identical rectangle counts as mirroring; a partial overlap does not.
      if (other.atom != monitor->atom && other.x == monitor->x && other.y == monitor->y &&
          other.width == monitor->width && other.height == monitor->height) {
        s.mirrored = 1;
      }
    }
    // The frame is in points while the monitor is in pixels: on the tests' wide desktop pixel x 80
    // becomes point x -1400.
    const points::Rect frame = points::PointMapping(*monitors).point_frame(*monitor);
    s.frameX = frame.x;
    s.frameY = frame.y;
    s.frameWidth = frame.width;
    s.frameHeight = frame.height;
    s.physicalWidth = monitor->width;
    s.physicalHeight = monitor->height;
    s.logicalWidth = monitor->width / 2;
    s.logicalHeight = monitor->height / 2;
    // A monitor one pixel wide has a logical width of 0; the guard avoids dividing by it and
    // leaves scale at 2 and hiDPI unset.
    if (s.logicalWidth != 0 && s.logicalHeight != 0) {
      const double across = static_cast<double>(s.physicalWidth) / s.logicalWidth;
      const double down = static_cast<double>(s.physicalHeight) / s.logicalHeight;
      s.scale = (across + down) / 2;
      s.hiDPI = std::fabs(across - 2) <= 0.001 && std::fabs(down - 2) <= 0.001 ? 1 : 0;
    }
    // Set only when the monitor was found. Otherwise the record keeps kSerialBase, which differs
    // from the counter once a creation has advanced it, so stableIdentity fails.
    s.serialNumber = held_serial_;
  }
  s.active = s.online && s.displayActive && !s.terminationObserved ? 1 : 0;
  s.stableIdentity = (!monitor || monitor->name == points::kVirtualMonitorName) && s.vendorId == kVendorNumber &&
                             s.productId == kProductNumber && s.serialNumber == serial_counter_
                         ? 1
                         : 0;
  s.nonReference = s.online && !s.main && !s.builtIn && !s.mirrored ? 1 : 0;
  // The comparison with twice the logical size catches odd sizes that the ratio lets through: 2801
  // pixels halve to 1400, the ratio 2.0007 is within 0.001, but 2801 is not 2800.
  s.exactMode = s.active && s.stableIdentity && s.nonReference && s.hiDPI &&
                        s.logicalWidth == requested_width_.load() && s.logicalHeight == requested_height_.load() &&
                        s.physicalWidth == 2 * s.logicalWidth && s.physicalHeight == 2 * s.logicalHeight &&
                        std::fabs(s.frameWidth - s.logicalWidth) < 0.5 &&
                        std::fabs(s.frameHeight - s.logicalHeight) < 0.5 && std::fabs(s.refreshHz - 60) < 0.5
                    ? 1
                    : 0;
}

// Returns 0 both for a new monitor and for a held one that is still exact, which makes a repeated
// start harmless. On failure the record keeps the attestation taken at the top. The caller holds
// lock_.
int CaptureDisplayLayer::create(VirtualCaptureDisplayStatus& status) {
  last_error_[0] = '\0';
  attest(true, status);
  if (status.exactMode) return 0;
  // Something is held but not exact, for example after a different size was requested; it is left
  // in place until stop is called.
  if (retained_id_ != 0) {
    set_error(kReplacementText);
    return -2;
  }
  if (!server_.supported()) {
    set_error(kUnsupportedText);
    return -3;
  }
  auto monitors = server_.monitors();
  const std::uint32_t atom = server_.virtual_monitor_atom();
  if (!monitors || atom == 0) {
    set_error(kNoDisplayText);
    return -5;
  }
  // Taken before the change, so that check_placement can give the primary role back if it moves.
  saved_main_ = primary_atom(*monitors);
  // Advanced before the area is checked and the change applied, so a failure there uses up a
  // number and serials may have gaps.
  ++serial_counter_;
  termination_ = false;
  const std::uint32_t width = requested_width_.load(), height = requested_height_.load();
  std::vector<MonitorChange> changes;
  if (const points::Monitor* stale = find_monitor(*monitors, atom)) {
    log_line(std::string("deleting a stale \"") + std::string(points::kVirtualMonitorName) +
             "\" monitor that this process does not hold");
    // The deletion goes in front of the Set in the same list, because both use the same atom.
    changes.push_back({MonitorChange::Kind::Delete, *stale});
  }
  const RootSize root = server_.root_size();
  // The monitor ends where the leftmost other one begins: 2880 - 2 * 1400 = 80. Signed 64-bit
  // arithmetic lets a lack of room show as a negative x.
  const std::int64_t x = leftmost_other_x(*monitors, atom, root) - 2 * static_cast<std::int64_t>(width);
  if (x < 0 || 2ull * height > root.height) {
    log_line("the root window has no free " + std::to_string(2ull * width) + "x" + std::to_string(2ull * height) +
             " area left of the leftmost monitor (root " + std::to_string(root.width) + "x" +
             std::to_string(root.height) + "); this X server cannot grow its framebuffer");
    // The stale monitor is removed even though no new one can be placed.
    if (!changes.empty()) (void)server_.apply(changes);
    set_error(kRejectedText);
    return -8;
  }
  points::Monitor monitor;
  monitor.name = std::string(points::kVirtualMonitorName);
  monitor.atom = atom;
  monitor.x = x;
  monitor.y = 0;
  monitor.width = 2 * width;
  monitor.height = 2 * height;
  // 2800 pixels at 220 per inch are 2800 * 25.4 / 220 = 323.3, rounded to 323 mm.
  monitor.mm_width = static_cast<std::uint32_t>(std::lround(2.0 * width * 25.4 / kPixelsPerInch));
  monitor.mm_height = static_cast<std::uint32_t>(std::lround(2.0 * height * 25.4 / kPixelsPerInch));
  changes.push_back({MonitorChange::Kind::Set, monitor});
  if (auto applied = server_.apply(changes); !applied) {
    log_line("setting the monitor failed: " + applied.error());
    set_error(kRejectedText);
    return -8;
  }
  // Recorded only after the server accepted the change, so a refused creation leaves nothing to
  // release, and before attest, which looks the monitor up by this id.
  retained_id_ = atom;
  held_serial_ = serial_counter_;
  attest(true, status);
  return 0;
}

// Answers true only if nothing had to be moved and the mode is exact. A repair answers false even
// when it works, so the next check has to confirm it from a fresh reading. The caller holds lock_.
bool CaptureDisplayLayer::check_placement(VirtualCaptureDisplayStatus& status) {
  attest(true, status);
  if (!status.online) return false;
  auto monitors = server_.monitors();
  if (!monitors) return false;
  // This is a second reading after the one in attest, and the monitor may have gone in between.
  const points::Monitor* monitor = find_monitor(*monitors, retained_id_);
  if (!monitor) return false;
  // Worked out anew at each check, so the target follows the other monitors if they move.
  const std::int64_t target = leftmost_other_x(*monitors, retained_id_, server_.root_size()) -
                              2 * static_cast<std::int64_t>(requested_width_.load());
  const std::uint32_t main = primary_atom(*monitors);
  if (monitor->x != target || monitor->y != 0 || main != saved_main_) {
    std::vector<MonitorChange> changes;
    if (main != saved_main_) {
      if (const points::Monitor* saved = find_monitor(*monitors, saved_main_)) {
        changes.push_back({MonitorChange::Kind::Primary, *saved});
      }
    }
    // With no room on the left the monitor stays where it is, and the check fails.
    if (target >= 0) {
      points::Monitor moved = *monitor;
      moved.x = target;
      moved.y = 0;
      moved.primary = false;
      changes.push_back({MonitorChange::Kind::Delete, *monitor});
      changes.push_back({MonitorChange::Kind::Set, moved});
    }
    if (!changes.empty()) (void)server_.apply(changes);
    return false;
  }
  return status.exactMode != 0;
}

// The id moves to last_display_id_ even if the deletion failed, so stop and status can go on
// watching for it. The caller holds lock_.
void CaptureDisplayLayer::release_retained() {
  if (retained_id_ == 0) return;
  points::Monitor held;
  held.atom = retained_id_;
  held.name = std::string(points::kVirtualMonitorName);
  const MonitorChange change{MonitorChange::Kind::Delete, held};
  if (auto deleted = server_.apply({&change, 1}); !deleted) log_line("deleting the monitor failed: " + deleted.error());
  last_display_id_ = retained_id_;
  retained_id_ = 0;
}

int CaptureDisplayLayer::start_sized(std::uint32_t width, std::uint32_t height, VirtualCaptureDisplayStatus* status) {
  // The size stays in force for later start calls, and attest measures a held monitor against it.
  requested_width_.store(width == 0 ? kDefaultWidth : width);
  requested_height_.store(height == 0 ? kDefaultHeight : height);
  return start(status);
}

int CaptureDisplayLayer::start(VirtualCaptureDisplayStatus* status) {
  if (!status) return -1;
  {
    std::lock_guard guard(lock_);
    if (const int code = create(*status); code != 0) return code;
  }
  int passes = 0;
  for (int check = 0; check < kMaxChecks; ++check) {
    {
      // Locked for each check separately, so that other threads can get in during the waits.
      std::lock_guard guard(lock_);
      passes = check_placement(*status) ? passes + 1 : 0;
    }
    // Three passes in a row are needed. Undisturbed that takes two waits; if the second check
    // fails, checks three to five must pass, which takes four.
    if (passes > 2) return 0;
    if (check + 1 < kMaxChecks) wait_step_();  // between checks
  }
  std::lock_guard guard(lock_);
  char text[768];
  // The text has to be built before attest below overwrites the record it describes.
  std::snprintf(text, sizeof text,
                "the virtual display appeared but failed mode or placement attestation (displayID=%u online=%d "
                "active=%d main=%d builtIn=%d mirrored=%d terminated=%d logical=%ux%u physical=%ux%u frame=%.0fx%.0f "
                "scale=%.3f refresh=%.3f vendor=%u product=%u serial=%u name=%s hidpi=%d identity=%d "
                "nonReference=%d)",
                status->displayId, status->online, status->displayActive, status->main, status->builtIn,
                status->mirrored, status->terminationObserved, status->logicalWidth, status->logicalHeight,
                status->physicalWidth, status->physicalHeight, status->frameWidth, status->frameHeight, status->scale,
                status->refreshHz, status->vendorId, status->productId, status->serialNumber,
                status->online ? std::string(points::kVirtualMonitorName).c_str() : "<unavailable>", status->hiDPI,
                status->stableIdentity, status->nonReference);
  set_error(text);
  release_retained();
  attest(false, *status);
  // attest(false) has cleared the id; it is put back so the caller learns which monitor failed.
  status->displayId = last_display_id_;
  return -9;
}

int CaptureDisplayLayer::stop(VirtualCaptureDisplayStatus* status) {
  if (!status) return -1;
  std::uint32_t id = 0;
  {
    std::lock_guard guard(lock_);
    last_error_[0] = '\0';
    // With nothing held, this takes up the id of an earlier release that may still be listed.
    id = retained_id_ != 0 ? retained_id_ : last_display_id_;
    release_retained();
    last_display_id_ = id;
    termination_ = false;
    attest(false, *status);
    status->displayId = id;
    status->online = is_online(id) ? 1 : 0;
  }
  if (id != 0) {
    // Each unsuccessful check is followed by a wait, the last one too, because the list is read
    // once more after the loop.
    for (int check = 0; check < kMaxChecks; ++check) {
      {
        std::lock_guard guard(lock_);
        if (!is_online(id)) break;
      }
      wait_step_();
    }
  }
  std::lock_guard guard(lock_);
  attest(false, *status);
  status->displayId = id;
  if (id == 0) {
    status->online = 0;
    last_display_id_ = 0;
    return 0;
  }
  status->online = is_online(id) ? 1 : 0;
  // last_display_id_ is kept here, so status goes on reporting the monitor and another stop
  // resumes the wait.
  if (status->online) {
    set_error(kStillListedText);
    return -2;
  }
  last_display_id_ = 0;
  return 0;
}

int CaptureDisplayLayer::status(VirtualCaptureDisplayStatus* status) {
  if (!status) return -1;
  std::lock_guard guard(lock_);
  last_error_[0] = '\0';
  attest(true, *status);
  if (retained_id_ == 0 && last_display_id_ != 0) {
    status->displayId = last_display_id_;
    status->online = status->active = is_online(last_display_id_) ? 1 : 0;
    // Forgotten only after this record has named it: the first status after the removal still
    // gives the id with online 0, the next gives 0.
    if (!status->online) last_display_id_ = 0;
  }
  return 0;
}

// Deletes without polling for the removal, unlike stop.
void CaptureDisplayLayer::release_at_exit() {
  std::lock_guard guard(lock_);
  release_retained();
}

}  // namespace fw::native::virtual_display
