// Native window properties of GTK toplevels on X11, one guarded call per property: each runs inside
// an X error trap (and catches C++ exceptions) and answers "Uncaught exception <description>" on a
// failure. Main thread only; callers on other threads post to it first.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace fw {

using GuardedResult = std::expected<void, std::string>;

// How a window level maps onto X11 stacking: 3 and above (floating) keep-above, below 0 keep-below,
// else neither. Among floating windows a higher level stays above a lower one (window_stacking.h).
enum class Stacking { Normal, KeepAbove, KeepBelow };
Stacking stacking_for_level(std::int64_t level);

// Collection behaviour 88 (transient 8 + stationary 16 + ignores-cycle 64).
inline constexpr std::uint64_t kStationaryCollectionBehavior = 88;

// Runs `send`; a C++ exception becomes "Uncaught exception <what>" ("nil" when it carries no text).
GuardedResult catch_uncaught(const std::function<void()>& send);

// Runs `send` guarded: an X error or a C++ exception becomes "Uncaught exception <description>".
// `window` null answers "Uncaught exception nil" without calling `send`.
GuardedResult guarded_window_call(GtkWidget* window, const std::function<void()>& send);

// Empty input shape (pointer passes through) or the full one again.
GuardedResult set_window_ignores_mouse(GtkWidget* window, bool ignore);
// _NET_WM_WINDOW_OPACITY, 0..1.
GuardedResult set_window_alpha(GtkWidget* window, double alpha);
GuardedResult set_window_level(GtkWidget* window, std::int64_t level);
// _MOTIF_WM_HINTS functions with or without "move".
GuardedResult set_window_movable(GtkWidget* window, bool movable);
// Behaviour 88: skip taskbar, skip pager, sticky; other values clear them.
GuardedResult set_window_collection_behavior(GtkWidget* window, std::uint64_t behavior);
// No window menu and no background dragging on X11: these succeed without a change.
GuardedResult set_window_movable_by_background(GtkWidget* window, bool movable);
GuardedResult set_window_excluded_from_windows_menu(GtkWidget* window, bool excluded);
// Raises the window and maps it without taking the focus.
GuardedResult order_window_front_regardless(GtkWidget* window);

// The messages of make_window_stationary, in order: one without `lock_in_place`, four with it.
using WindowMessage = std::function<GuardedResult()>;
std::vector<WindowMessage> stationary_messages(GtkWidget* window, bool lock_in_place);
// Sends `messages` in order and stops at the first failure, answering it.
GuardedResult send_in_order(const std::vector<WindowMessage>& messages);
// Sends the stationary messages; a failure ends the process with a fatal error carrying its text.
void make_window_stationary(GtkWidget* window, bool lock_in_place);

}  // namespace fw
