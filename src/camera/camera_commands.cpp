/*
 * Binds the interface's camera command names to the functions that do the work. Each handler reads
 * its arguments, calls one function and turns the outcome into an answer: functions that can fail
 * pass through a helper that forwards their error text, the others answer null. One window host is
 * shared by the handlers that need it and by the callback that closes shell windows when a take
 * stops.
 */
#include "camera/camera_commands.h"

#include <memory>

#include "camera/camera_previews.h"
#include "camera/camera_shells.h"
#include "camera_capture.h"
#include "recording/camera_sessions.h"

namespace fw::camera {
namespace {

using shell::Answer;
using shell::Call;

// Success carries no value, so the interface gets null; a failure keeps its text unchanged.
Answer null_or(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return shell::answer_null();
}

}  // namespace

void register_commands(shell::Router& router, CameraHost given) {
  // Lives for the process: the stop of a take may close shell windows at any time.
  auto host = std::make_shared<const CameraHost>(std::move(given));
  // Capturing the pointer by value keeps the host alive for this callback even after this function
  // has returned.
  recording::set_camera_preview_windows_closer([host] { close_all_camera_preview_windows(*host); });

  auto add = [&](std::string_view name, shell::Handler handler) { (void)router.register_handler(name, std::move(handler)); };
  // Needs no host: the values go straight to the capture library.
  add("set_camera_capture_config", [](Call& call) -> Answer {
    camera_capture_set_target_config(call.args.get<std::int32_t>("longEdge"), call.args.get<std::int32_t>("fps"));
    return shell::answer_null();
  });
  add("show_camera_preview", [host](Call& call) -> Answer {
    return null_or(show_camera_preview_core(*host, call.args.get<std::string>("deviceId"), call.args.get<std::int32_t>("size"),
                                            call.args.get<std::int32_t>("x"), call.args.get<std::int32_t>("y")));
  });
  // Answers null even when the device has neither a recording nor a preview, in which case nothing
  // moves.
  add("update_camera_preview_layout", [host](Call& call) -> Answer {
    update_camera_preview_layout_core(*host, call.args.get<std::string>("deviceId"), call.args.get<std::int32_t>("size"),
                                      call.args.get<std::int32_t>("x"), call.args.get<std::int32_t>("y"));
    return shell::answer_null();
  });
  // Hiding a device that is not shown is no error either.
  add("hide_camera_preview", [](Call& call) -> Answer {
    hide_camera_preview(call.args.get<std::string>("deviceId"));
    return shell::answer_null();
  });
  // Switches a camera in or out of the running take; without a take the answer is an error.
  add("set_recording_camera_enabled", [host](Call& call) -> Answer {
    return null_or(set_recording_camera_enabled(*host, call.args.get<std::string>("deviceId"), call.args.get<bool>("enabled")));
  });
  add("open_camera_preview", [host](Call& call) -> Answer {
    return null_or(open_camera_preview_window(*host, call.args.get<std::string>("deviceId"),
                                              call.args.get<std::string>("deviceName"), call.args.get<std::uint32_t>("index"),
                                              call.args.get<std::int32_t>("x"), call.args.get<std::int32_t>("y"),
                                              call.args.get<bool>("active")));
  });
  // Shell windows are closed by the index they were opened with, not by device id.
  add("close_camera_preview", [host](Call& call) -> Answer {
    close_camera_preview(*host, call.args.get<std::uint32_t>("index"));
    return shell::answer_null();
  });
  add("toggle_camera_source", [host](Call& call) -> Answer {
    return null_or(toggle_camera_source(*host, call.args.get<std::string>("deviceId")));
  });
}

}  // namespace fw::camera
