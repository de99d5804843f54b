#include "export/render_encoder_end.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "export/composition_session.h"
#include "export/render_session.h"

namespace fw::exports {

std::optional<encoder::Ack> await_frame_reply(encoder::OneShotReceiver<encoder::Ack>& reply,
                                              std::chrono::milliseconds limit) {
  return reply.wait(limit);
}

bool finish_render_encoder(std::optional<encoder::EncoderCommandSender>& sender, std::chrono::milliseconds limit) {
  if (!sender) return false;
  auto [reply, answer] = encoder::make_oneshot<std::expected<std::string, std::string>>();
  const bool sent = !encoder::send_encoder_command(*sender, encoder::Finish{std::move(reply)});
  sender.reset();
  if (!sent) return false;
  auto finished = answer.wait(limit);
  return finished && finished->has_value();
}

void end_render_encoder(RenderEncoderEnd end, std::uint64_t session,
                        std::optional<encoder::EncoderCommandSender>& sender, const std::string& output_path,
                        std::chrono::milliseconds limit) {
  bool remove = end != RenderEncoderEnd::Cancelled;
  {
    // Under the start lock no newer export can install its sender between the check and the take;
    // a newer start clears the cancel flag, so a raised flag means the slot is still this export's.
    std::lock_guard start(export_start_lock());
    const bool slot_is_ours = end == RenderEncoderEnd::Cancelled ? render_cancel_requested()
                              : end == RenderEncoderEnd::Failed  ? is_current_render_session(session)
                                                                 : false;
    if (slot_is_ours) (void)take_composition_encoder_sender();
    if (!slot_is_ours) {
      const auto record = composition_session();
      if (record && record->output_path == output_path) {
        // A newer export writes this very file: neither finish nor remove what is now its own.
        remove = false;
        if (end == RenderEncoderEnd::Cancelled) end = RenderEncoderEnd::Superseded;
      }
    }
  }
  if (end == RenderEncoderEnd::Cancelled) {
    finish_render_encoder(sender, limit);
    return;
  }
  // The last sender gone closes the channel: the thread abandons the file unfinished and ends.
  sender.reset();
  if (!remove || output_path.empty()) return;
  // Under the start lock, so that a newer export of the same name cannot have made its file yet.
  std::lock_guard start(export_start_lock());
  const auto record = composition_session();
  if (!is_current_render_session(session) && record && record->output_path == output_path) return;
  std::error_code ignored;
  std::filesystem::remove(output_path, ignored);
}

}  // namespace fw::exports
