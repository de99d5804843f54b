/*
 * Reads a run-take request from one flat JSON object and estimates how long its steps last. The
 * parser walks the members once: read_own_key takes the take's own keys, and those it declines are
 * gathered into a second object for the recording-start reader. Faults therefore surface in a
 * fixed order: own keys, then missing steps, then recording keys. The estimate works on the parsed
 * steps alone.
 */
#include "driven_take/take_args.h"

#include <string_view>
#include <utility>

namespace fw::driven_take {
namespace {

constexpr std::string_view kArgumentError = "invalid recording_run_take arguments: ";

const json::RecordReader<DrivenTakeStep>& step_reader() {
  using S = DrivenTakeStep;
  // Built on the first call and reused after that. The order of the fields is also the order of
  // the array form, so moving a line changes what array steps mean.
  static const auto r = json::RecordReader<S>("DrivenTakeStep", json::UnknownKeys::Ignore)
                            .required("action", &S::action)
                            .optional("x", &S::x)
                            .optional("y", &S::y)
                            .optional("toX", &S::to_x)
                            .optional("toY", &S::to_y)
                            .optional("durationMs", &S::duration_ms)
                            .optional("dwellMs", &S::dwell_ms)
                            .optional("key", &S::key)
                            .optional("text", &S::text)
                            .optional("scrollY", &S::scroll_y)
                            .optional("label", &S::label);
  return r;
}

// Reads one of the take's own keys; false when `key` is not one of them.
bool read_own_key(const std::string& key, const json::Value& value, AgentRecordingRunTakeArgs& args,
                  std::optional<std::string>& error, bool& saw_steps) {
  // Stores the value or passes on the reader's error; on error the field keeps its old value.
  const auto assign = [&](auto& field, auto read) {
    auto parsed = read(value);
    if (parsed) {
      field = std::move(*parsed);
    } else {
      error = std::move(parsed.error());
    }
  };
  using json::optional_of;
  if (key == "steps") {
    saw_steps = true;
    // Not wrapped in optional_of like the keys below, so a null is an error here and not an absent
    // value.
    assign(args.steps, json::list_of<DrivenTakeStep>(&DrivenTakeStep::read_json));
  } else if (key == "inputTargetId") {
    assign(args.input_target_id, optional_of<std::uint32_t>(json::read_u32));
  } else if (key == "leadInMs") {
    assign(args.lead_in_ms, optional_of<std::uint64_t>(json::read_u64));
  } else if (key == "tailMs") {
    assign(args.tail_ms, optional_of<std::uint64_t>(json::read_u64));
  } else if (key == "suppressNotifications") {
    assign(args.suppress_notifications, optional_of<bool>(json::read_bool));
  } else if (key == "quietMachine") {
    assign(args.quiet_machine, optional_of<bool>(json::read_bool));
  } else if (key == "openEditor") {
    assign(args.open_editor, optional_of<bool>(json::read_bool));
  } else if (key == "allowNonRetinaCapture") {
    assign(args.allow_non_retina_capture, optional_of<bool>(json::read_bool));
  } else {
    return false;
  }
  // Also true when the value was bad: the key was recognised, and the caller finds the fault in
  // `error`.
  return true;
}

// Characters of a UTF-8 text: bytes that do not continue a sequence.
std::uint64_t character_count(const std::string& text) {
  std::uint64_t n = 0;
  // Continuation bytes have the form 10xxxxxx, so the mask leaves 0x80 for them. A two-byte "é"
  // adds 1.
  for (const unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

json::Read<DrivenTakeStep> DrivenTakeStep::read_json(const json::Value& value) { return step_reader().read(value); }

std::expected<AgentRecordingRunTakeArgs, std::string> parse_run_take_args(const json::Value& args) {
  const auto fail = [](std::string cause) { return std::unexpected(std::string(kArgumentError) + cause); };
  if (!args.is_object()) return fail(json::invalid_type(args, "struct AgentRecordingRunTakeArgs"));
  AgentRecordingRunTakeArgs parsed;
  // Begins as an empty object, not null, so the recording reader gets an object even when no key
  // is left over.
  json::Value recording_members = json::Value::object();
  bool saw_steps = false;
  for (const auto& [key, value] : args.items()) {
    std::optional<std::string> error;
    if (!read_own_key(key, value, parsed, error, saw_steps)) recording_members[key] = value;
    if (error) return fail(std::move(*error));
  }
  // Checked after the loop because the key may stand anywhere. An empty list passes.
  if (!saw_steps) return fail("missing field `steps`");
  auto recording = recording::AgentRecordingStartArgs::read_json(recording_members);
  if (!recording) return fail(std::move(recording.error()));
  parsed.recording_fields = std::move(*recording);
  return parsed;
}

std::uint64_t estimate_steps_ms(const std::vector<DrivenTakeStep>& steps) {
  std::uint64_t total = 0;
  for (const DrivenTakeStep& step : steps) {
    // An action without a branch below, such as "wait", costs its dwell alone.
    std::uint64_t ms = step.dwell_ms.value_or(kDefaultDwellMs);
    const std::string& a = step.action;
    if (a == "move" || a == "click" || a == "rightClick" || a == "doubleClick") {
      ms += step.duration_ms.value_or(420);
      if (a == "click" || a == "rightClick") ms += 90;
      if (a == "doubleClick") ms += 240;
    } else if (a == "drag") {
      // A given duration counts twice, and the default 840 matches 2 * 420.
      ms += step.duration_ms ? 2 * *step.duration_ms : 840;
    } else if (a == "scroll") {
      // The default 1220 equals a duration of 800 plus the fixed 420.
      ms += step.duration_ms ? *step.duration_ms + 420 : 1220;
    } else if (a == "type" && step.text) {
      ms += 45 * character_count(*step.text);
    }
    total += ms;
  }
  return total;
}

}  // namespace fw::driven_take
