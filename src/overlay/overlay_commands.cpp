/*
 * Binds the router's overlay commands to one shared OverlayHost and keeps a further reference for
 * callers outside the router. register_commands stores the host, installs the hook that clears
 * overlays for a take, then registers handlers whose lambdas share ownership of it. Errors from
 * the overlay functions come back as unexpected answers, and success answers null.
 * close_registered_overlay_windows reaches the same host later through the mutex-guarded pointer.
 */
#include "overlay/overlay_commands.h"

#include <memory>
#include <mutex>

#include "recording/neighbour_state.h"

namespace fw::overlay {
namespace {

std::mutex registered_mutex;
std::shared_ptr<const OverlayHost> registered;

}  // namespace

void close_registered_overlay_windows() {
  // The pointer is copied under the lock and used after it, so window work never runs while
  // registered_mutex is held, and the copy keeps the host alive even if another registration
  // replaces it.
  std::shared_ptr<const OverlayHost> host;
  {
    std::lock_guard lock(registered_mutex);
    host = registered;
  }
  if (host) close_overlay_windows(*host);
}

void register_commands(shell::Router& router, OverlayHost given) {
  auto host = std::make_shared<const OverlayHost>(std::move(given));
  {
    std::lock_guard lock(registered_mutex);
    registered = host;
  }
  recording::set_clear_screen_for_take_hook([host] { clear_overlays_for_take(*host); });
  using shell::Answer;
  using shell::Call;
  auto add = [&](std::string_view name, shell::Handler handler) { (void)router.register_handler(name, std::move(handler)); };
  auto build = [host](std::string_view mode) -> Answer {
    if (auto built = build_selection_overlays(*host, mode); !built) return std::unexpected(built.error());
    return shell::answer_null();
  };
  add("start_interactive_selection", [build](Call&) { return build("photo"); });
  add("start_interactive_selection_video", [build](Call&) { return build("video"); });
  add("focus_selection_overlay", [host](Call&) -> Answer {
    focus_overlay_under_pointer(*host);
    return shell::answer_null();
  });
  add("set_overlay_click_through", [host](Call& call) -> Answer {
    if (auto set = set_overlay_click_through(*host, call.args.get<bool>("enabled"), call.args.get_optional<std::string>("label"));
        !set)
      return std::unexpected(set.error());
    return shell::answer_null();
  });
  add("close_overlay", [host](Call&) -> Answer {
    close_overlay_windows(*host);
    return shell::answer_null();
  });
}

}  // namespace fw::overlay
