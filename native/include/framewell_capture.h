// Displays, top-level windows and one-shot frames of the X server, for the core's capture targets,
// display list and screenshots. Every call opens its own X connection (DISPLAY), so any thread may
// call any function; nothing is cached between calls. X errors on these connections are trapped and
// reported as failures, never as the end of the process.
#pragma once

#include <stdint.h>

#include "framewell_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// One active display as the X server reports it. Global points: the primary monitor's top-left is
// (0, 0), y downwards; a point is one root pixel except on the virtual capture display (two).
typedef struct FwDisplayRecord {
  double x, y, width, height;  // global points
  uint32_t display_id;         // never 0
  uint32_t mode_pixel_width;   // width in pixels of the display's mode; 0 when unknown
  uint32_t mode_point_width;   // width in points of that mode; 0 when unknown
  int32_t is_builtin;          // 1 for a laptop panel output (eDP, LVDS, DSI)
} FwDisplayRecord;

// Writes up to `capacity` records in display order (primary first) and answers how many displays
// there are (possibly more than `capacity`); 0 when no X server can be reached. RandR 1.5 monitors
// when there are several, else Xinerama heads, else the root window.
FW_NATIVE_EXPORT uint64_t framewell_display_list(FwDisplayRecord* records, uint64_t capacity);

// The mapping between global points and root pixels: the primary monitor's top-left is (0, 0) and
// every ordinary monitor is scale 1; the virtual capture display's monitor is scale 2. The identity
// (all zero) without a primary monitor and a virtual one.
typedef struct FwPointMapping {
  double offset_x, offset_y;  // root pixels of the point (0, 0)
  int32_t has_virtual;        // 1 while the virtual capture display's monitor is listed
  double virtual_root_x, virtual_root_y, virtual_root_width, virtual_root_height;  // root pixels
  double virtual_x, virtual_y, virtual_width, virtual_height;                      // global points
} FwPointMapping;

// Reads the X server's current mapping (its own connection): 1, or 0 with the identity when RandR
// monitors cannot be read.
FW_NATIVE_EXPORT int32_t framewell_point_mapping(FwPointMapping* mapping);

static inline int fw_point_mapping_on_virtual_root(const FwPointMapping* m, double x, double y) {
  return m->has_virtual && x >= m->virtual_root_x && y >= m->virtual_root_y &&
         x < m->virtual_root_x + m->virtual_root_width && y < m->virtual_root_y + m->virtual_root_height;
}
static inline int fw_point_mapping_on_virtual_points(const FwPointMapping* m, double x, double y) {
  return m->has_virtual && x >= m->virtual_x && y >= m->virtual_y && x < m->virtual_x + m->virtual_width &&
         y < m->virtual_y + m->virtual_height;
}
// Root pixel (x, y) to global points, in place.
static inline void fw_root_to_points(const FwPointMapping* m, double* x, double* y) {
  if (fw_point_mapping_on_virtual_root(m, *x, *y)) {
    *x = m->virtual_x + (*x - m->virtual_root_x) / 2;
    *y = m->virtual_y + (*y - m->virtual_root_y) / 2;
  } else {
    *x -= m->offset_x;
    *y -= m->offset_y;
  }
}
// Global points (x, y) to root pixels, in place.
static inline void fw_points_to_root(const FwPointMapping* m, double* x, double* y) {
  if (fw_point_mapping_on_virtual_points(m, *x, *y)) {
    *x = m->virtual_root_x + (*x - m->virtual_x) * 2;
    *y = m->virtual_root_y + (*y - m->virtual_y) * 2;
  } else {
    *x += m->offset_x;
    *y += m->offset_y;
  }
}

// Which window list framewell_window_list_copy_json reads.
enum {
  FW_WINDOW_LIST_STACKING = 0,    // viewable top-level windows in stacking order, clients inside frames
  FW_WINDOW_LIST_CLIENT_LIST = 1, // the window manager's _NET_CLIENT_LIST_STACKING
  // every top-level, mapped or not, in stacking order, clients inside frames; "pid" falls back to
  // the X client's pid (X-Resource), "app_name" to the executable's name
  FW_WINDOW_LIST_ALL_TOP_LEVELS = 2,
};

// A newly allocated JSON array of windows, front to back, each
// {"window","frame","title","x","y","width","height","pid","app_name","exe_name","layer"}: client
// window and top-level frame XIDs, bounds in root coordinates, _NET_WM_PID (0 unknown), WM_CLASS
// class, executable name from the command line, layer from the EWMH type and state. NULL when no X
// server can be reached. Release with framewell_capture_free_string.
FW_NATIVE_EXPORT char* framewell_window_list_copy_json(int32_t which);
FW_NATIVE_EXPORT void framewell_capture_free_string(char* text);

// One frame request: a root rectangle (window == 0) or one window, optionally cropped (relative to
// the rectangle's or window's top-left corner, clamped to it), with client windows left out of the
// picture.
typedef struct FwCaptureRequest {
  uint64_t window;  // client window XID, or 0 for the rectangle below
  double x, y, width, height;
  int32_t has_crop;
  double crop_x, crop_y, crop_width, crop_height;
  const uint64_t* excluded_windows;  // client window XIDs; may be NULL when excluded_count is 0
  uint64_t excluded_count;
} FwCaptureRequest;

// A frame: BGRA, 4 bytes per pixel, rows packed, alpha always 255. Owned by the caller; release with
// framewell_capture_free_frame.
typedef struct FwCapturedFrame {
  uint32_t width, height;
  uint8_t* bgra;
  uint64_t length;
} FwCapturedFrame;

typedef struct FwCapturer FwCapturer;

// Creates a capturer on its own X connection. NULL on failure with *error (when error is not NULL)
// set to a text released with framewell_capture_free_string.
FW_NATIVE_EXPORT FwCapturer* framewell_capturer_create(const FwCaptureRequest* request, char** error);
// Starts it: redirects the top-level windows offscreen when windows are to be left out. 0 or -1.
FW_NATIVE_EXPORT int32_t framewell_capturer_start(FwCapturer* capturer, char** error);
// Grabs the frame. 0 on success; -1 with *error set.
FW_NATIVE_EXPORT int32_t framewell_capturer_next_frame(FwCapturer* capturer, FwCapturedFrame* frame, char** error);
FW_NATIVE_EXPORT void framewell_capturer_destroy(FwCapturer* capturer);
FW_NATIVE_EXPORT void framewell_capture_free_frame(FwCapturedFrame* frame);

#ifdef __cplusplus
}
#endif
