// The commands `start_media_mask_tracking`, `get_media_mask_tracking_status` and
// `cancel_media_mask_tracking` (main thread) and the reader of their request record.
#pragma once

#include <expected>
#include <string>

#include "media_mask_tracker/tracking_jobs.h"
#include "shell/router.h"

namespace fw::media_mask_tracker {

// `registry` must outlive the router.
std::expected<void, std::string> register_commands(shell::Router& router,
                                                   MediaMaskTrackingRegistry& registry = process_tracking_registry());

}  // namespace fw::media_mask_tracker
