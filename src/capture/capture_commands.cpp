/*
 * Binds command names to the capture functions and turns their results into router answers. A
 * handler decodes its arguments by name, calls one function and passes on either its JSON or its
 * error text. The event commands build an ordered payload and hand it to the emitter given at
 * registration, so they reach the web views only through that callback. No state is kept here
 * apart from the copies of the emitter held by the handlers.
 */
#include "capture/capture_commands.h"

#include <fmt/format.h>

#include <cstdlib>
#include <vector>

#include "capture/base64.h"
#include "capture/capture_targets.h"
#include "capture/displays.h"
#include "capture/screenshot.h"
#include "capture/screenshot_bundle.h"
#include "framewell_app_icon.h"

namespace fw::capture {
namespace {

using shell::Answer;
using shell::Call;
using shell::Reply;

// Converts by writing the value to text and parsing it again, so the keys take the order in which
// json::write puts them. If the text does not parse, the result is JSON null rather than an error.
json::OrderedValue ordered(const json::Value& value) {
  auto out = json::parse_ordered(json::write(value));
  return out ? std::move(*out) : json::OrderedValue(nullptr);
}

// Gives commands without a result their answer: a null reply on success, the unchanged error text
// otherwise.
Answer from(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(done.error());
  return shell::answer_null();
}

Answer screenshot_answer(std::expected<ScreenshotResult, std::string> result) {
  if (!result) return std::unexpected(result.error());
  return Reply(screenshot_result_json(*result));
}

}  // namespace

// The payload holds "result" first and "selection" second. A failed emit is returned with a prefix
// in front of the emitter's cause, and the closing success message is then skipped.
std::expected<void, std::string> send_screenshot_result(const ScreenshotResult& result, const SelectionResult& selection,
                                                        const EmitToAll& emit) {
  say(fmt::format("Sending screenshot result to main window: {}x{}", result.width, result.height));
  json::OrderedValue payload = json::OrderedValue::object();
  // The keys are listed in the order they are to be sent, because an ordered value keeps insertion
  // order: data, height, width.
  payload["result"] = json::OrderedValue{{"data", result.data}, {"height", result.height}, {"width", result.width}};
  payload["selection"] = selection_result_json(selection);
  if (auto sent = emit("screenshot-captured", payload); !sent) return std::unexpected("Failed to emit event: " + sent.error());
  say("Screenshot result event emitted successfully");
  return {};
}

std::expected<void, std::string> send_video_selection(const SelectionResult& selection, const EmitToAll& emit) {
  say(fmt::format("Sending video selection to main window: {}", describe(selection)));
  json::OrderedValue payload = json::OrderedValue::object();
  payload["selection"] = selection_result_json(selection);
  if (auto sent = emit("video-selection-made", payload); !sent) {
    return std::unexpected("Failed to emit video selection event: " + sent.error());
  }
  say("Video selection event emitted successfully");
  return {};
}

// Here "selection" precedes "name" in the payload; swapping the two assignments would change the
// order in the emitted event.
std::expected<void, std::string> add_video_source(const SelectionResult& selection, const std::string& name,
                                                  const EmitToAll& emit) {
  say(fmt::format("Adding video source: {} {}", name, describe(selection)));
  json::OrderedValue payload = json::OrderedValue::object();
  payload["selection"] = selection_result_json(selection);
  payload["name"] = name;
  if (auto sent = emit("video-source-added", payload); !sent) {
    return std::unexpected("Failed to emit video-source-added event: " + sent.error());
  }
  return {};
}

// The source is forwarded as the page sent it, with no check of its fields. It has to pass through
// ordered() because the payload type differs from the type of decoded arguments.
std::expected<void, std::string> overlay_record_now(const json::Value& source, const EmitToAll& emit) {
  say(fmt::format("Overlay record now: {}", json::write(source)));
  json::OrderedValue payload = json::OrderedValue::object();
  payload["source"] = ordered(source);
  if (auto sent = emit("overlay-record-now", payload); !sent) {
    return std::unexpected("Failed to emit overlay-record-now event: " + sent.error());
  }
  return {};
}

// The icon function hands over a buffer that this function must release with std::free on every
// path. A non-zero status, a null pointer and a zero length all end in the same error text.
std::expected<std::string, std::string> get_app_icon(std::int32_t pid) {
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  const int status = get_app_icon_png_for_pid(pid, &bytes, &length);
  if (status != 0 || !bytes || length == 0) {
    // Needed even on failure, as a buffer may have been set along with a bad status or a zero
    // length; freeing null does nothing.
    std::free(bytes);
    return std::unexpected(std::string("Failed to get app icon"));
  }
  // The bytes are copied before the buffer is released, so the encoding below reads only memory
  // owned by the vector.
  std::vector<std::uint8_t> png(bytes, bytes + length);
  std::free(bytes);
  return "data:image/png;base64," + encode_base64(png);
}

// Registers the record readers first, then the handlers in list order. The event handlers capture
// the emitter by value, since the parameter is gone once this function returns while the handlers
// live on in the router.
std::expected<void, std::string> register_commands(shell::Router& router, EmitToAll emit) {
  router.register_record<CaptureArea>("CaptureArea", json::reader_for<CaptureArea>());
  router.register_record<SelectionResult>("SelectionResult", json::reader_for<SelectionResult>());
  router.register_record<ScreenshotResult>("ScreenshotResult", json::reader_for<ScreenshotResult>());

  struct Registration {
    std::string_view name;
    shell::Handler handler;
  };
  std::vector<Registration> handlers = {
      {"get_display_info", [](Call&) -> Answer { return Reply(display_bounds_json()); }},
      {"get_capture_targets",
       [](Call&) -> Answer {
         auto targets = get_capture_targets();
         if (!targets) return std::unexpected(targets.error());
         return Reply(capture_targets_json(*targets));
       }},
      {"get_window_under_cursor",
       [](Call& call) -> Answer {
         auto found = get_window_under_cursor(call.args.get<double>("x"), call.args.get<double>("y"));
         // No window under the point is a normal outcome, answered with JSON null and not with an
         // error.
         return Reply(found ? capture_target_json(*found) : json::OrderedValue(nullptr));
       }},
      {"get_app_icon",
       [](Call& call) -> Answer {
         auto icon = get_app_icon(call.args.get<std::int32_t>("pid"));
         if (!icon) return std::unexpected(icon.error());
         return Reply(json::Value(*icon));
       }},
      {"take_screenshot",
       [](Call& call) -> Answer {
         // Both arguments are optional and are passed on as they are; the choice between target
         // and area is left to take_screenshot_core.
         return screenshot_answer(take_screenshot_core(call.args.get_optional<std::uint32_t>("targetId"),
                                                       call.args.get_optional<CaptureArea>("area")));
       }},
      {"capture_selection",
       [](Call& call) -> Answer {
         return screenshot_answer(capture_selection_core(call.args.get<SelectionResult>("selection")));
       }},
      {"capture_multiple_selections",
       [](Call& call) -> Answer {
         return screenshot_answer(capture_multiple_selections(call.args.get<std::vector<SelectionResult>>("selections")));
       }},
      {"save_screenshot_bundle",
       [](Call& call) -> Answer {
         // The page's camelCase argument names are mapped to the request's fields here, so
         // renaming either side means changing these lines. The extras and areas stay undecoded
         // JSON for the bundle writer to interpret.
         BundleRequest request;
         request.primary = call.args.get<std::string>("primaryPngBase64");
         request.primary_width = call.args.get<std::uint32_t>("primaryWidth");
         request.primary_height = call.args.get<std::uint32_t>("primaryHeight");
         request.extras = call.args.get<std::vector<json::Value>>("extras");
         request.source_areas = call.args.get<json::Value>("sourceAreas");
         request.recording_area = call.args.get<json::Value>("recordingArea");
         // An absent box becomes JSON null, so the request field is always set.
         request.cursor_union_box = call.args.get_optional<json::Value>("cursorUnionBox").value_or(json::Value(nullptr));
         auto answer = write_screenshot_bundle(request);
         if (!answer) return std::unexpected(answer.error());
         return Reply(*answer);
       }},
      {"send_screenshot_result",
       [emit](Call& call) -> Answer {
         return from(send_screenshot_result(call.args.get<ScreenshotResult>("result"),
                                            call.args.get<SelectionResult>("selection"), emit));
       }},
      {"send_video_selection",
       [emit](Call& call) -> Answer { return from(send_video_selection(call.args.get<SelectionResult>("selection"), emit)); }},
      {"add_video_source",
       [emit](Call& call) -> Answer {
         return from(add_video_source(call.args.get<SelectionResult>("selection"), call.args.get<std::string>("name"), emit));
       }},
      {"overlay_record_now",
       [emit](Call& call) -> Answer { return from(overlay_record_now(call.args.get<json::Value>("source"), emit)); }},
  };
  // Stops at the first registration the router refuses and returns its error; handlers registered
  // before it are not taken back. The loop variable is a non-const reference so that each handler
  // can be moved out of the list.
  for (auto& r : handlers) {
    if (auto done = router.register_handler(r.name, std::move(r.handler)); !done) return done;
  }
  return {};
}

}  // namespace fw::capture
