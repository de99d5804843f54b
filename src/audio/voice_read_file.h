// The voice caches read whole files through the shared reader.
#pragma once

#include "common/file_read.h"
#include "common/read_limits.h"

namespace fw::audio {

using fw::read_whole_file;
using fw::kProjectDocumentReadBytes;
using fw::kProjectSaveReadBytes;

// A WAV that the voice decoder wrote (48 kHz 16-bit stereo: about 6 hours): 4 GiB.
inline constexpr std::uint64_t kDecodedVoiceReadBytes = 4ull << 30;

}  // namespace fw::audio
