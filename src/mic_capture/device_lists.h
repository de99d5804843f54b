// The camera and microphone lists the interface and agents choose from, parsed from the native
// device-list texts ("<id>\t<name>\n" per device).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "shell/router.h"

namespace fw::mic {

struct DeviceEntry {
  std::string id;    // the device's unique identifier (PulseAudio source name, V4L2 node path)
  std::string name;  // its readable name

  bool operator==(const DeviceEntry&) const = default;
};

// Lines end at "\n" (a "\r" before it is removed); the id is what precedes the first tab; lines
// without a tab or with an empty id are skipped; invalid UTF-8 becomes U+FFFD.
std::vector<DeviceEntry> parse_device_list(std::string_view text);
// Take the native text, parse it and free it; NULL gives an empty list. Any thread.
std::vector<DeviceEntry> list_cameras();
std::vector<DeviceEntry> list_microphones();
json::Value devices_to_json(const std::vector<DeviceEntry>& devices);

// `list_camera_devices` (main thread) and `list_audio_input_devices` (a task: it waits for
// PulseAudio); never an error.
void register_device_list_commands(fw::shell::Router& router);

}  // namespace fw::mic
