/*
 * Turns JSON into the option records of a recording, and those records back into diagnostic text.
 * Each record has one field table, built on first use, and its read_json hands the value to that
 * table, which takes an object with named keys or an array of positions. The order of entries in a
 * table is therefore part of the format, since it decides which array element fills which field.
 * The describe functions go the other way, nesting the text of inner records through the debug_
 * helpers.
 */
#include "recording/recording_options.h"

#include <cmath>

#include <fmt/format.h>

namespace fw::recording {
namespace {

using json::RecordReader;
using json::UnknownKeys;
using json::Value;

// Both entries are required, so the array form needs two elements: [1] stops with "invalid length
// 1, expected struct CameraPosition with 2 elements".
const RecordReader<CameraPosition>& camera_position_reader() {
  using P = CameraPosition;
  // A function-local static is initialised once even when several threads arrive together, so the
  // returned reference can be shared.
  static const auto r =
      RecordReader<P>("CameraPosition", UnknownKeys::Ignore).required("x", &P::x).required("y", &P::y);
  return r;
}

const RecordReader<SourceAreaMetadata>& source_area_reader() {
  using S = SourceAreaMetadata;
  // recordingIndex names json::read_usize, so its refusals say "usize"; leaving it out gives 0,
  // but null is refused. absX and its neighbours fill std::optional members, where null means
  // empty.
  static const auto r = RecordReader<S>("SourceAreaMetadata", UnknownKeys::Ignore)
                            .required("name", &S::name)
                            .required("x", &S::x)
                            .required("y", &S::y)
                            .required("width", &S::width)
                            .required("height", &S::height)
                            .defaulted("recordingIndex", &S::recording_index, json::read_usize)
                            .defaulted("absX", &S::abs_x)
                            .defaulted("absY", &S::abs_y)
                            .defaulted("fullDisplay", &S::full_display);
  return r;
}

const RecordReader<RecordingOptions>& recording_options_reader() {
  using O = RecordingOptions;
  // The kind of entry matters in the array form. A required or optional entry must have its
  // element, while a defaulted one may be cut off and keeps the member's initial value. So [null,
  // null, 30, true, null] is enough, area being the last entry that isn't defaulted, and [null]
  // reports length 2, the index of the missing fps, because index 1 is defaulted. Inserting an
  // entry in the middle shifts the later array positions.
  static const auto r =
      RecordReader<O>("RecordingOptions", UnknownKeys::Ignore)
          .optional("target_id", &O::target_id)
          .defaulted("expected_isolated_display_id", &O::expected_isolated_display_id)
          .required("fps", &O::fps)
          .required("show_cursor", &O::show_cursor)
          .optional("area", &O::area)
          .defaulted("audio_source", &O::audio_source, read_audio_source)
          .defaulted("camera_enabled", &O::camera_enabled)
          .defaulted("camera_device_id", &O::camera_device_id)
          .defaulted("camera_device_ids", &O::camera_device_ids)
          .defaulted("camera_size", &O::camera_size)
          .defaulted("camera_position", &O::camera_position)
          .defaulted("extra_areas", &O::extra_areas)
          .defaulted("source_areas", &O::source_areas)
          .defaulted("mic_voice_processing", &O::mic_voice_processing)
          .defaulted("mic_device_id", &O::mic_device_id)
          .defaulted("record_other_instances", &O::record_other_instances)
          .defaulted("record_self", &O::record_self)
          .defaulted("isolate_physical_input_telemetry", &O::isolate_physical_input_telemetry)
          .defaulted("computer_use_cursor_telemetry", &O::computer_use_cursor_telemetry);
  return r;
}

const RecordReader<AgentRecordingStartArgs>& agent_args_reader() {
  using G = AgentRecordingStartArgs;
  // No entry here is defaulted, so the array form needs all its elements, even if they are null.
  // Where a reader is named, json::optional_of wraps it to match the std::optional member.
  static const auto r =
      RecordReader<G>("AgentRecordingStartArgs", UnknownKeys::Ignore)
          .optional("displayIndex", &G::display_index, json::optional_of<std::uint64_t>(json::read_usize))
          .optional("targetId", &G::target_id)
          .optional("expectedIsolatedDisplayId", &G::expected_isolated_display_id)
          .optional("area", &G::area)
          .optional("fps", &G::fps)
          .optional("audioSource", &G::audio_source, json::optional_of<AudioSource>(read_audio_source))
          .optional("showCursor", &G::show_cursor)
          .optional("microphoneDeviceId", &G::microphone_device_id)
          .optional("microphoneVoiceProcessing", &G::microphone_voice_processing)
          .optional("cameraEnabled", &G::camera_enabled)
          .optional("cameraDeviceId", &G::camera_device_id)
          .optional("cameraDeviceIds", &G::camera_device_ids)
          .optional("recordOtherFramewellInstances", &G::record_other_framewell_instances)
          .optional("recordSelf", &G::record_self)
          .optional("isolatePhysicalInputTelemetry", &G::isolate_physical_input_telemetry)
          .optional("computerUseCursorTelemetry", &G::computer_use_cursor_telemetry);
  return r;
}

// Refusal texts list the variants in this order, and audio_source_name searches the same table, so
// changing a string alters both the accepted input and the diagnostic text.
constexpr json::Variant<AudioSource> kAudioSources[] = {
    {"None", AudioSource::None},
    {"SystemAudio", AudioSource::SystemAudio},
    {"Microphone", AudioSource::Microphone},
    {"Both", AudioSource::Both},
};

std::string debug_text(const std::string& text) { return json::debug_quoted(text); }

template <class T, class F>
std::string debug_optional(const std::optional<T>& value, F show) {
  return value ? "Some(" + show(*value) + ")" : std::string("None");
}

template <class T, class F>
std::string debug_list(const std::vector<T>& items, F show) {
  std::string out = "[";
  // The separator goes before each item but the first, so an empty list gives "[]".
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + show(items[i]);
  return out + "]";
}

std::string debug_bool(bool b) { return b ? "true" : "false"; }

}  // namespace

json::Read<CameraPosition> CameraPosition::read_json(const Value& value) { return camera_position_reader().read(value); }
json::Read<SourceAreaMetadata> SourceAreaMetadata::read_json(const Value& value) {
  return source_area_reader().read(value);
}
json::Read<RecordingOptions> RecordingOptions::read_json(const Value& value) {
  return recording_options_reader().read(value);
}
json::Read<AgentRecordingStartArgs> AgentRecordingStartArgs::read_json(const Value& value) {
  return agent_args_reader().read(value);
}

json::Read<AudioSource> read_audio_source(const Value& value) { return json::read_unit_variant(value, kAudioSources); }

const char* audio_source_name(AudioSource source) {
  for (const auto& v : kAudioSources) {
    // data() works as a C string because the table's names are string literals, null-terminated
    // and alive for the whole program.
    if (v.value == source) return v.name.data();
  }
  // Reached only for a value outside the enumerators; the text matches the default of
  // RecordingOptions::audio_source.
  return "SystemAudio";
}

json::Read<std::optional<CaptureArea>> read_optional_capture_area(const Value& value) {
  return json::read_as<std::optional<CaptureArea>>(value);
}
json::Read<std::vector<CaptureArea>> read_capture_areas(const Value& value) {
  return json::read_as<std::vector<CaptureArea>>(value);
}
json::Read<std::optional<CameraPosition>> read_optional_camera_position(const Value& value) {
  return json::read_as<std::optional<CameraPosition>>(value);
}
json::Read<std::vector<SourceAreaMetadata>> read_source_areas(const Value& value) {
  return json::read_as<std::vector<SourceAreaMetadata>>(value);
}

std::string display_float(double value) {
  // fmt would spell this "nan", so it is caught first.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // 1920.0 becomes "1920" here, where debug_float gives "1920.0"; 20.5 fails the trunc test and
  // goes on to the shortest form.
  if (value == std::trunc(value) && std::fabs(value) < 1e17) return fmt::format("{:.0f}", value);
  std::string text = fmt::format("{}", value);
  if (text.find('e') != std::string::npos) text = fmt::format("{:f}", value);
  return text;
}

std::string describe(const CameraPosition& p) { return fmt::format("CameraPosition {{ x: {}, y: {} }}", p.x, p.y); }

// Shows the member names, not the JSON keys, so recordingIndex appears as recording_index. Doubled
// braces are fmt's escape for a literal brace.
std::string describe(const SourceAreaMetadata& s) {
  return fmt::format(
      "SourceAreaMetadata {{ name: {}, x: {}, y: {}, width: {}, height: {}, recording_index: {}, abs_x: {}, "
      "abs_y: {}, full_display: {} }}",
      debug_text(s.name), debug_float(s.x), debug_float(s.y), debug_float(s.width), debug_float(s.height),
      s.recording_index, debug_optional(s.abs_x, debug_float), debug_optional(s.abs_y, debug_float),
      debug_optional(s.full_display, debug_bool));
}

std::string describe(const RecordingOptions& o) {
  // std::to_string and describe are overloaded, so their bare names can't be passed where a
  // template deduces the callable's type; each lambda settles on one overload.
  const auto u32 = [](std::uint32_t v) { return std::to_string(v); };
  const auto area = [](const CaptureArea& a) { return describe(a); };
  const auto source = [](const SourceAreaMetadata& s) { return describe(s); };
  const auto position = [](const CameraPosition& p) { return describe(p); };
  std::string out = "RecordingOptions { ";
  out += "target_id: " + debug_optional(o.target_id, u32);
  out += ", expected_isolated_display_id: " + debug_optional(o.expected_isolated_display_id, u32);
  out += ", fps: " + std::to_string(o.fps);
  out += ", show_cursor: " + debug_bool(o.show_cursor);
  out += ", area: " + debug_optional(o.area, area);
  // Unlike the device ids, the name is unquoted. The std::string wrapper is needed because two
  // character pointers can't be added.
  out += ", audio_source: " + std::string(audio_source_name(o.audio_source));
  out += ", camera_enabled: " + debug_bool(o.camera_enabled);
  out += ", camera_device_id: " + debug_optional(o.camera_device_id, debug_text);
  out += ", camera_device_ids: " + debug_list(o.camera_device_ids, debug_text);
  out += ", camera_size: " + std::to_string(o.camera_size);
  out += ", camera_position: " + debug_optional(o.camera_position, position);
  out += ", extra_areas: " + debug_list(o.extra_areas, area);
  out += ", source_areas: " + debug_list(o.source_areas, source);
  out += ", mic_voice_processing: " + debug_bool(o.mic_voice_processing);
  out += ", mic_device_id: " + debug_optional(o.mic_device_id, debug_text);
  out += ", record_other_instances: " + debug_bool(o.record_other_instances);
  out += ", record_self: " + debug_bool(o.record_self);
  out += ", isolate_physical_input_telemetry: " + debug_bool(o.isolate_physical_input_telemetry);
  out += ", computer_use_cursor_telemetry: " + debug_bool(o.computer_use_cursor_telemetry);
  return out + " }";
}

}  // namespace fw::recording
