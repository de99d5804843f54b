// Windows whose contents are never shared: the X ids (client windows) that screenshots and display
// recordings leave out of the picture, such as the camera previews. Any thread.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace fw::native {

void add_unshared_window(::Window window);
void remove_unshared_window(::Window window);
// A snapshot, in the order the windows were added.
std::vector<::Window> unshared_windows();
bool is_unshared_window(::Window window);

}  // namespace fw::native
