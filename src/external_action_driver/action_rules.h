// The rules a compiled track's identifiers, texts and actions must follow, with the refusal texts
// agents see. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "external_action_driver/external_action_track.h"

namespace fw::external_action {

// 1..128 bytes of ASCII letters, digits, '-', '.', ':' and '_', first and last a letter or digit.
bool is_stable_identifier(std::string_view text);

// 1..240 Unicode scalar values, none of U+0000..U+001F or U+007F..U+009F. The refusal names
// `field`: "<field> must contain 1..240 printable characters".
std::expected<void, std::string> check_printable_text(std::string_view text, std::string_view field);

// Milliseconds from the action's atMs to its end; saturates at the largest u64.
std::uint64_t action_span_ms(const ExternalAction& action);

// The sample offsets of a drag of `duration_ms` (ms from the press): 0, ..., duration_ms, never
// more than 8 ms apart. Meant for durations the drag rules accept (140..5000 ms).
std::vector<std::uint64_t> drag_sample_offsets(std::uint64_t duration_ms);

// The first rule the action breaks for a track of `track_duration_ms`, or nothing.
std::expected<void, std::string> validate_external_action(const ExternalAction& action,
                                                          std::uint64_t track_duration_ms);

}  // namespace fw::external_action
