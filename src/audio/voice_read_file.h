// The voice caches read whole files through the shared reader.
#pragma once

#include "common/file_read.h"

namespace fw::audio {

using fw::read_whole_file;

}  // namespace fw::audio
