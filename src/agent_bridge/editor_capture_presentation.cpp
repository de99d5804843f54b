/*
 * Stores one process-wide handler and forwards requests to it; installing another replaces the
 * first.
 */
#include "agent_bridge/editor_capture_presentation.h"

#include <mutex>

namespace fw::agent_bridge {
namespace {

std::mutex handler_mutex;
EditorCapturePresentationHandler installed;  // guarded by handler_mutex

}  // namespace

void set_editor_capture_presentation_handler(EditorCapturePresentationHandler handler) {
  const std::lock_guard hold(handler_mutex);
  installed = std::move(handler);
}

std::optional<std::expected<json::Value, std::string>> serve_editor_capture_presentation(const json::Value& args) {
  EditorCapturePresentationHandler handler;
  {
    const std::lock_guard hold(handler_mutex);
    // Copied so that the handler runs without the mutex: it may take long, or install another
    // handler, without blocking or deadlocking here.
    handler = installed;
  }
  if (!handler) return std::nullopt;
  return handler(args);
}

}  // namespace fw::agent_bridge
