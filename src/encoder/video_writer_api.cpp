/*
 * Binds the writer's function table to the native library and reads a writer's failure text
 * through any such table.
 */
#include "encoder/video_writer_api.h"

namespace fw::encoder {

const VideoWriterApi& native_video_writer() {
  // Entries match the struct's fields by position, so both lists must keep the same order. Built
  // once, on the first call.
  static const VideoWriterApi api{
      video_encoder_create,
      video_encoder_create_with_bitrate,
      video_encoder_add_audio_track,
      video_encoder_add_audio_samples,
      video_encoder_add_frame_with_timestamp,
      video_encoder_append_video_sample,
      video_encoder_add_frame_from_webview_snapshot_with_timestamp,
      video_encoder_finish,
      video_encoder_copy_error,
      video_encoder_use_offline_form,
      video_encoder_destroy,
      sck_cache_invalidate,
      video_encoder_set_thread_count,
      video_encoder_keep_late_frames,
  };
  return api;
}

std::optional<std::string> writer_error(const VideoWriterApi& api, VideoEncoder* encoder) {
  if (!encoder || !api.copy_error) return std::nullopt;
  char text[512] = {};
  // Only an answer of 1 means a failure; its text is limited to 511 characters and the NUL.
  if (api.copy_error(encoder, text, sizeof text) != 1) return std::nullopt;
  return std::string(text);
}

}  // namespace fw::encoder
