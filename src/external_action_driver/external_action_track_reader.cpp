/*
 * Turns parsed JSON into a track or into the arguments of a choreography command. Each record has
 * a table-like reader that binds JSON keys to struct fields; the track's reader calls the target
 * reader and the action reader for its lists, and the preflight and start arguments call the
 * track's reader in turn. A fault at any depth comes back as the message alone. The readers are
 * function-local statics, built on first use and only read afterwards.
 */
#include "external_action_driver/external_action_track_reader.h"

#include "common/record_reader.h"
#include "external_action_driver/external_action_reader.h"

namespace fw::external_action {

namespace {

using json::IfAbsent;
using json::Read;
using json::RecordReader;
using json::UnknownKeys;
using json::Value;

// The names match exactly, case included, and are listed in this order when a refusal names the
// choices.
constexpr json::Variant<ExternalFailurePolicy> kFailurePolicies[] = {
    {"stop", ExternalFailurePolicy::Stop}, {"continue", ExternalFailurePolicy::Continue}};
constexpr json::Variant<ExternalPointerControl> kPointerControls[] = {
    {"background", ExternalPointerControl::Background},
    {"exclusive", ExternalPointerControl::Exclusive}};

// The order of the calls is also the order of the array form, so moving one changes which arrays
// are accepted. An optional key may be left out of an object, but its place in an array must be
// filled, with null if need be.
const RecordReader<ExternalTarget>& target_reader() {
  using T = ExternalTarget;
  static const auto reader =
      RecordReader<T>("ExternalTarget", UnknownKeys::Refuse)
          .required("id", &T::id)
          // The array form may end before it: no window number.
          .defaulted("windowId", &T::window_id)
          .optional("expectedOwnerPid", &T::expected_owner_pid)
          .optional("expectedAppName", &T::expected_app_name)
          .optional("expectedTitleContains", &T::expected_title_contains);
  return reader;
}

// Eight fields in array order. The three defaulted ones sit before the required lists, so an array
// has to spell them out to reach `targets`.
const RecordReader<ExternalActionTrack>& track_reader() {
  using T = ExternalActionTrack;
  static const auto reader =
      RecordReader<T>("ExternalActionTrack", UnknownKeys::Refuse)
          .required("schemaVersion", &T::schema_version)
          .required("id", &T::id)
          .required("durationMs", &T::duration_ms)
          .defaulted("failurePolicy", &T::failure_policy,
                     [](const Value& v) { return json::read_unit_variant(v, kFailurePolicies); })
          .defaulted("pointerControl", &T::pointer_control,
                     [](const Value& v) { return json::read_unit_variant(v, kPointerControls); })
          .defaulted("allowPointerTakeover", &T::allow_pointer_takeover)
          .required("targets", &T::targets,
                    json::list_of<ExternalTarget>([](const Value& v) { return target_reader().read(v); }))
          .required("actions", &T::actions, json::list_of<ExternalAction>(deserialize_external_action));
  return reader;
}

// Gives the track reader the plain function form that the `track` field of the argument records
// takes.
Read<ExternalActionTrack> read_track(const Value& value) { return track_reader().read(value); }

}  // namespace

std::expected<ExternalActionTrack, std::string> deserialize_external_action_track(const Value& value) {
  return track_reader().read(value);
}

std::expected<PreflightArgs, std::string> read_preflight_args(const Value& args) {
  using T = PreflightArgs;
  static const auto reader =
      RecordReader<T>("PreflightArgs", UnknownKeys::Refuse).required("track", &T::track, read_track);
  return reader.read(args);
}

// Faults follow the key order of the JSON value rather than the order here: a bad
// `expectedTrackHash` is reported before a bad `startEpochMs`.
std::expected<StartArgs, std::string> read_start_args(const Value& args) {
  using T = StartArgs;
  static const auto reader = RecordReader<T>("StartArgs", UnknownKeys::Refuse)
                                 .required("startEpochMs", &T::start_epoch_ms)
                                 .required("expectedTrackHash", &T::expected_track_hash)
                                 .required("track", &T::track, read_track);
  return reader.read(args);
}

std::expected<JobArgs, std::string> read_job_args(const Value& args) {
  using T = JobArgs;
  static const auto reader = RecordReader<T>("JobArgs", UnknownKeys::Refuse).required("jobId", &T::job_id);
  return reader.read(args);
}

}  // namespace fw::external_action
