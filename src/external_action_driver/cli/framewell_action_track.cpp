// framewell-action-track: the external action track reader, canonical writer and compiler on one
// JSON document from standard input, read through the bridge's value model. A test tool.
//
//   framewell-action-track read track|action|preflight|start|job
//       "ok" (exit 0), or the reader's text (exit 1)
//   framewell-action-track json
//       the track's canonical JSON and a line feed (exit 0), or the reader's text (exit 1)
//   framewell-action-track compile [--untrusted] WINDOWS
//   framewell-action-track compile --live
//       WINDOWS: a file holding a JSON array of live windows {id, title, width, height, is_window,
//       owner_pid, app_name, bounds {x, y, width, height} or null}. The Accessibility trust answers 1,
//       or 0 with --untrusted. With --live, the live window list of the X display and the real trust
//       test. One compact line {"trackHash", "resolvedTargets", "schedule": [{"id",
//       "atMs", "targetId", "screenPoint": {"x", "y"} or null}]} (exit 0), or the refusal (exit 1).
//   framewell-action-track windows
//       the live window list as one compact JSON array of those records, keys in byte order
//       (exit 0), or its error (exit 1); reads no standard input.
//
// A document that is not JSON answers the JSON reader's text (exit 1); a malformed command line
// exits 2; every refusal and error goes to standard output.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "capture/agent_sources.h"
#include "capture/capture_types.h"
#include "common/json.h"
#include "common/record_reader.h"
#include "external_action_driver/external_action_reader.h"
#include "external_action_driver/external_action_track_reader.h"
#include "external_action_driver/track_compiler.h"
#include "external_action_driver/track_hash.h"
#include "framewell_external_action.h"

namespace {

namespace ea = fw::external_action;
namespace json = fw::json;
using fw::capture::CaptureTarget;

[[noreturn]] void usage(std::string_view problem) {
  std::fprintf(stderr,
               "framewell-action-track: %.*s\n"
               "usage: framewell-action-track read track|action|preflight|start|job\n"
               "       framewell-action-track json\n"
               "       framewell-action-track compile [--untrusted] WINDOWS\n"
               "       framewell-action-track compile --live\n"
               "       framewell-action-track windows\n",
               static_cast<int>(problem.size()), problem.data());
  std::exit(2);
}

int refuse(const std::string& text) {
  std::printf("%s\n", text.c_str());
  return 1;
}

json::Read<CaptureTarget> read_window(const json::Value& value) {
  using T = CaptureTarget;
  static const auto reader = json::RecordReader<T>("CaptureTarget", json::UnknownKeys::Refuse)
                                 .required("id", &T::id)
                                 .required("title", &T::title)
                                 .required("width", &T::width)
                                 .required("height", &T::height)
                                 .required("is_window", &T::is_window)
                                 .required("owner_pid", &T::owner_pid)
                                 .required("app_name", &T::app_name)
                                 .optional("bounds", &T::bounds);
  return reader.read(value);
}

json::Read<std::vector<CaptureTarget>> read_windows(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("could not open windows file {}", path));
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto value = json::parse(text);
  if (!value) return std::unexpected(fmt::format("windows file {}: {}", path, value.error()));
  auto windows = json::list_of<CaptureTarget>(read_window)(*value);
  if (!windows) return std::unexpected(fmt::format("windows file {}: {}", path, windows.error()));
  return windows;
}

int read_command(std::string_view kind, const json::Value& document) {
  std::string error;
  const auto check = [&](auto read) {
    if (auto record = read(document); !record) error = record.error();
  };
  if (kind == "track") {
    check(ea::deserialize_external_action_track);
  } else if (kind == "action") {
    check(ea::deserialize_external_action);
  } else if (kind == "preflight") {
    check(ea::read_preflight_args);
  } else if (kind == "start") {
    check(ea::read_start_args);
  } else if (kind == "job") {
    check(ea::read_job_args);
  } else {
    usage(fmt::format("unknown record {}", kind));
  }
  if (!error.empty()) return refuse(error);
  std::printf("ok\n");
  return 0;
}

json::Value window_json(const CaptureTarget& w) {
  json::Value bounds = nullptr;
  if (w.bounds) {
    bounds = json::Value{{"height", w.bounds->height}, {"width", w.bounds->width}, {"x", w.bounds->x}, {"y", w.bounds->y}};
  }
  return json::Value{{"app_name", w.app_name}, {"bounds", bounds},       {"height", w.height},
                     {"id", w.id},             {"is_window", w.is_window}, {"owner_pid", w.owner_pid},
                     {"title", w.title},       {"width", w.width}};
}

int windows_command() {
  auto windows = fw::capture::list_shareable_windows();
  if (!windows) return refuse(windows.error());
  json::Value list = json::Value::array();
  for (const auto& w : *windows) list.push_back(window_json(w));
  std::printf("%s\n", json::write(list).c_str());
  return 0;
}

int compile_command(const json::Value& document, const std::string& windows_path, bool trusted, bool live) {
  auto windows = live ? fw::capture::list_shareable_windows() : read_windows(windows_path);
  if (!windows) return refuse(windows.error());
  auto track = ea::deserialize_external_action_track(document);
  if (!track) return refuse(track.error());
  const ea::AccessibilityTrustQuery trust = [trusted, live]() -> std::int32_t {
    if (live) return framewell_external_action_is_trusted();
    return trusted ? 1 : 0;
  };
  auto compiled = ea::compile_external_action_track(std::move(*track), *windows, trust);
  if (!compiled) return refuse(compiled.error());

  json::OrderedValue schedule = json::OrderedValue::array();
  for (const auto& step : compiled->actions) {
    json::OrderedValue entry = json::OrderedValue::object();
    entry["id"] = step.action.id;
    entry["atMs"] = step.action.at_ms;
    entry["targetId"] = step.action.target_id;
    if (step.screen_point) {
      entry["screenPoint"] = json::OrderedValue::object();
      entry["screenPoint"]["x"] = step.screen_point->first;
      entry["screenPoint"]["y"] = step.screen_point->second;
    } else {
      entry["screenPoint"] = nullptr;
    }
    schedule.push_back(std::move(entry));
  }
  std::printf("{\"trackHash\":%s,\"resolvedTargets\":%s,\"schedule\":%s}\n",
              json::write(json::OrderedValue(compiled->track_hash)).c_str(),
              ea::resolved_targets_json(compiled->resolved_targets).c_str(), json::write(schedule).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) usage("a subcommand is required");
  const std::string_view command = args[0];
  if (command == "read" && args.size() != 2) usage("read takes one record name");
  if (command == "json" && args.size() != 1) usage("json takes no argument");
  if (command == "windows") {
    if (args.size() != 1) usage("windows takes no argument");
    return windows_command();
  }
  bool trusted = true;
  bool live = false;
  std::string windows_path;
  if (command == "compile") {
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--untrusted") {
        trusted = false;
      } else if (args[i] == "--live") {
        live = true;
      } else if (windows_path.empty() && !args[i].starts_with("--")) {
        windows_path = args[i];
      } else {
        usage(fmt::format("unexpected argument {}", args[i]));
      }
    }
    if (live && (!windows_path.empty() || !trusted)) usage("--live takes no WINDOWS file and no --untrusted");
    if (!live && windows_path.empty()) usage("compile needs a WINDOWS file or --live");
  } else if (command != "read" && command != "json") {
    usage(fmt::format("unknown subcommand {}", command));
  }

  std::ostringstream input;
  input << std::cin.rdbuf();
  auto document = json::parse(input.str());
  if (!document) return refuse(document.error());

  if (command == "read") return read_command(args[1], *document);
  if (command == "json") {
    auto track = ea::deserialize_external_action_track(*document);
    if (!track) return refuse(track.error());
    const std::string text = ea::external_action_track_json(*track);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  return compile_command(*document, windows_path, trusted, live);
}
