// The encoder thread of one screen recording: waits for the first captured sample, creates the H.264
// writer at that sample's size, appends every later sample re-timed against the first, pads a final
// static frame at the stop time and finalises the file. Runs on a dedicated thread; owns its writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "encoder/captured_video_sample.h"
#include "encoder/video_writer_api.h"

namespace fw::encoder {

// Never fails to the caller: the outcome is the file and `progress` (frames_encoded 0 and no
// first_frame_ms when no usable file was written; `finalized` and `error` say how it ended).
void run_screen_encoder_thread(VideoSampleReceiver receiver, std::string output_path,
                               std::shared_ptr<VideoEncoderProgress> progress, std::uint32_t fps,
                               const VideoWriterApi& api = native_video_writer());

}  // namespace fw::encoder
