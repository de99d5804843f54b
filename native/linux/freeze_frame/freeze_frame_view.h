// The freeze-frame view inside one GTK window: a GtkDrawingArea laid over the window's content
// overlay, found by a data key holding the tag 0x46574652. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "freeze_frame/freeze_picture.h"

typedef struct _GtkWidget GtkWidget;

namespace fw::native {

inline constexpr std::uintptr_t kFreezeFrameTag = 0x46574652;

// The toplevel GtkWindow of this process with X id `xid`; none for another client's window.
GtkWidget* own_toplevel(std::uintptr_t xid);
// The window's content overlay (its only child when that is a GtkOverlay); none otherwise.
GtkWidget* content_overlay(GtkWidget* toplevel);
// The tagged view of the overlay; none without one.
GtkWidget* find_freeze_frame_view(GtkWidget* overlay);
// The picture a tagged view shows; none for a view without one.
std::shared_ptr<const FreezePicture> freeze_frame_picture(GtkWidget* view);
// Adds a tagged view showing `picture` above every other child of the overlay.
void add_freeze_frame_view(GtkWidget* overlay, std::shared_ptr<const FreezePicture> picture);
// Drops the view's picture and takes the view out of its overlay.
void remove_freeze_frame_view(GtkWidget* view);

}  // namespace fw::native
