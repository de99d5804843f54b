// framewell-pointer-plan: path shaping and the choreography compiler on one JSON document from
// standard input, read through the bridge's argument records. A test tool.
//
//   framewell-pointer-plan path W H
//       the arguments of "recording-pointer-path" in a capture (0, 0, W, H) with no earlier sample:
//       one compact line {"automaticDuration", "durationMs", "samples": [{"offsetMs", "x", "y"}]}
//       (exit 0), or the command's refusal (exit 1)
//   framewell-pointer-plan compile W H [X Y]
//       the arguments of "recording-pointer-choreography-start", with the previous endpoint (X, Y)
//       when given: one compact line {"gestures": [{"atMs", "durationMs", "end": {"x", "y"}, "id",
//       "sampleCount"}]} (exit 0), or the compiler's refusal (exit 1)
//
// A document that is not JSON answers the JSON reader's text (exit 1); a malformed command line exits
// 2; refusals go to standard output.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_bridge/argument_records.h"
#include "common/json.h"
#include "pointer_choreography/choreography_compiler.h"
#include "pointer_choreography/pointer_path_playback.h"

namespace {

namespace pc = fw::pointer_choreography;
namespace ab = fw::agent_bridge;
namespace json = fw::json;

[[noreturn]] void usage(std::string_view problem) {
  std::fprintf(stderr,
               "framewell-pointer-plan: %.*s\n"
               "usage: framewell-pointer-plan path W H\n"
               "       framewell-pointer-plan compile W H [X Y]\n",
               static_cast<int>(problem.size()), problem.data());
  std::exit(2);
}

double number_arg(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0') usage(std::string("not a number: ") + text);
  return value;
}

int refuse(const std::string& text) {
  std::cout << text << "\n";
  return 1;
}

int answer(const json::Value& value) {
  std::cout << json::write(value) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage("missing mode");
  const std::string_view mode = argv[1];
  const bool path = mode == "path";
  if (!path && mode != "compile") usage("unknown mode");
  if (path ? argc != 4 : (argc != 4 && argc != 6)) usage("wrong number of arguments");
  const double width = number_arg(argv[2]), height = number_arg(argv[3]);

  const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  auto document = json::parse(text);
  if (!document) return refuse(document.error());

  if (path) {
    auto args = ab::AgentRecordingPointerPathArgs::read_json(*document);
    if (!args) return refuse("invalid recording_pointer_path arguments: " + args.error());
    auto planned = pc::plan_pointer_path(*args, width, height);
    if (!planned) return refuse(planned.error());
    json::Value samples = json::Value::array();
    for (const auto& s : planned->samples) samples.push_back({{"offsetMs", s.offset_ms}, {"x", s.x}, {"y", s.y}});
    return answer({{"automaticDuration", planned->automatic_duration},
                   {"durationMs", planned->duration_ms},
                   {"samples", std::move(samples)}});
  }

  auto args = ab::AgentRecordingPointerChoreographyStartArgs::read_json(*document);
  if (!args) return refuse("invalid recording_pointer_choreography_start arguments: " + args.error());
  std::optional<pc::Point> previous;
  if (argc == 6) previous = pc::Point{number_arg(argv[4]), number_arg(argv[5])};
  auto compiled = pc::compile_pointer_choreography(args->gestures, args->coordinate_space,
                                                   pc::CaptureSpace{0, 0, width, height}, previous);
  if (!compiled) return refuse(compiled.error());
  json::Value gestures = json::Value::array();
  for (const auto& g : *compiled) {
    gestures.push_back({{"atMs", g.at_ms},
                        {"durationMs", g.duration_ms},
                        {"end", {{"x", g.end_x}, {"y", g.end_y}}},
                        {"id", g.id},
                        {"sampleCount", g.samples.size()}});
  }
  return answer({{"gestures", std::move(gestures)}});
}
