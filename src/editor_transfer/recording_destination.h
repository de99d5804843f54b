// The "Recording saved" window: `open_recording_destination` opens a saved recording at once in a
// new editor (no editor to offer, or background-agent mode) or opens a destination window
// "recording-destination-<uuid>" whose page lists the editors (`recording_destination_details`) and
// ends the choice (`finish_recording_destination`): a new editor, or the chosen editor brought
// forward and handed the recording with "editor-add-recording" through the confirmed hand-over.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "editor_transfer/transfer_system.h"

namespace fw::editor_transfer {

inline constexpr std::string_view kDestinationPrefix = "recording-destination-";
inline constexpr std::string_view kDestinationUrl = "index.html?window=recording-destination";
inline constexpr std::string_view kDestinationTitle = "Recording saved";
inline constexpr double kDestinationWidth = 520, kDestinationHeight = 470;
inline constexpr double kDestinationMinWidth = 440, kDestinationMinHeight = 350;
inline constexpr std::string_view kAddRecordingEvent = "editor-add-recording";
inline constexpr std::string_view kChoiceGone = "This recording choice is no longer available";

using LabelDone = std::function<void(std::expected<std::string, std::string>)>;

// "recording-destination-" and a random version-4 UUID, lowercase and hyphenated.
std::string make_destination_label();

// Task pool. `done` gets the label of the window opened (the new editor's or the destination
// window's) or the error text, exactly once.
void open_recording_destination(TransferSystem& system, json::Value payload, std::optional<std::string> title,
                                LabelDone done);

// Main thread. {"title": text or null, "editors": the editor targets}; `caller` is the destination
// window's label.
std::expected<json::Value, std::string> recording_destination_details(TransferSystem& system,
                                                                      std::string_view caller);

// Task pool. `done` gets the label of the editor that received the recording, or the error text
// (the window and its entry then stay).
void finish_recording_destination(TransferSystem& system, std::string caller, std::optional<std::string> target,
                                  LabelDone done);

}  // namespace fw::editor_transfer
