// The options of one screen recording and the small records inside them, their JSON readers (exact
// refusal texts of the shared record reader) and their diagnostic text form. Plain values; the
// readers are immutable and any thread may use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/capture_area.h"
#include "common/record_reader.h"

namespace fw::recording {

using fw::CaptureArea;

// Audio of a take, in declaration order.
enum class AudioSource { None, SystemAudio, Microphone, Both };
json::Read<AudioSource> read_audio_source(const json::Value& value);
const char* audio_source_name(AudioSource source);
// Whether the screen-capture stream must deliver system audio.
inline bool captures_system_audio(AudioSource s) { return s == AudioSource::SystemAudio || s == AudioSource::Both; }
inline bool captures_microphone(AudioSource s) { return s == AudioSource::Microphone || s == AudioSource::Both; }

// The camera overlay's position in the interface; read and kept, not used by the recording.
struct CameraPosition {
  std::int32_t x = 0, y = 0;

  static json::Read<CameraPosition> read_json(const json::Value& value);
  friend bool operator==(const CameraPosition&, const CameraPosition&) = default;
};

// The interface's description of one captured source area (camelCase keys), stored unchanged.
struct SourceAreaMetadata {
  std::string name;
  double x = 0, y = 0, width = 0, height = 0;
  std::uint64_t recording_index = 0;
  std::optional<double> abs_x;
  std::optional<double> abs_y;
  std::optional<bool> full_display;

  static json::Read<SourceAreaMetadata> read_json(const json::Value& value);
  friend bool operator==(const SourceAreaMetadata&, const SourceAreaMetadata&) = default;
};

struct RecordingOptions {
  std::optional<std::uint32_t> target_id;
  std::optional<std::uint32_t> expected_isolated_display_id;
  std::uint32_t fps = 0;
  bool show_cursor = false;
  std::optional<CaptureArea> area;
  AudioSource audio_source = AudioSource::SystemAudio;
  bool camera_enabled = false;
  std::optional<std::string> camera_device_id;
  std::vector<std::string> camera_device_ids;
  std::int32_t camera_size = 200;
  std::optional<CameraPosition> camera_position;
  std::vector<CaptureArea> extra_areas;
  std::vector<SourceAreaMetadata> source_areas;
  bool mic_voice_processing = false;
  std::optional<std::string> mic_device_id;
  bool record_other_instances = false;
  bool record_self = false;
  bool isolate_physical_input_telemetry = false;
  bool computer_use_cursor_telemetry = false;

  static json::Read<RecordingOptions> read_json(const json::Value& value);
  friend bool operator==(const RecordingOptions&, const RecordingOptions&) = default;
};

// The agent bridge's "recording-start" arguments (camelCase; every field optional, null = absent).
struct AgentRecordingStartArgs {
  std::optional<std::uint64_t> display_index;
  std::optional<std::uint32_t> target_id;
  std::optional<std::uint32_t> expected_isolated_display_id;
  std::optional<CaptureArea> area;
  std::optional<std::uint32_t> fps;
  std::optional<AudioSource> audio_source;
  std::optional<bool> show_cursor;
  std::optional<std::string> microphone_device_id;
  std::optional<bool> microphone_voice_processing;
  std::optional<bool> camera_enabled;
  std::optional<std::string> camera_device_id;
  std::optional<std::vector<std::string>> camera_device_ids;
  std::optional<bool> record_other_framewell_instances;
  std::optional<bool> record_self;
  std::optional<bool> isolate_physical_input_telemetry;
  std::optional<bool> computer_use_cursor_telemetry;

  static json::Read<AgentRecordingStartArgs> read_json(const json::Value& value);
  friend bool operator==(const AgentRecordingStartArgs&, const AgentRecordingStartArgs&) = default;
};

// The remaining readers of the set: an optional area (null = absent), a list of areas, an optional
// camera position and a list of source areas.
json::Read<std::optional<CaptureArea>> read_optional_capture_area(const json::Value& value);
json::Read<std::vector<CaptureArea>> read_capture_areas(const json::Value& value);
json::Read<std::optional<CameraPosition>> read_optional_camera_position(const json::Value& value);
json::Read<std::vector<SourceAreaMetadata>> read_source_areas(const json::Value& value);

// Diagnostic text: "RecordingOptions { target_id: None, …, computer_use_cursor_telemetry: false }".
std::string describe(const CameraPosition& position);
std::string describe(const SourceAreaMetadata& area);
std::string describe(const RecordingOptions& options);

using fw::debug_float;
using fw::describe;
// A float as a progress line shows it: shortest round trip, whole values without a fraction.
std::string display_float(double value);

}  // namespace fw::recording
