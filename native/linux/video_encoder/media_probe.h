// Test helpers: ffprobe answers as JSON, average colours through signalstats, and the top-level
// boxes of an MP4 file. For tests only; they run the installed ffprobe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fw::native::testing {

inline std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    ::pclose(pipe);
  }
  return out;
}

// ffprobe's streams (frames counted) and format of a file; null when ffprobe refused it.
inline nlohmann::json probe(const std::string& path) {
  auto text = run_output("ffprobe -v error -count_frames -show_streams -show_format -of json '" + path + "'");
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  return parsed.is_discarded() || !parsed.contains("streams") ? nlohmann::json() : parsed;
}

inline const nlohmann::json* stream_of(const nlohmann::json& probed, const std::string& type) {
  if (probed.is_null()) return nullptr;
  for (const auto& s : probed["streams"])
    if (s.value("codec_type", "") == type) return &s;
  return nullptr;
}

struct AverageColour {
  double y = -1, u = -1, v = -1;
};

// The mean Y, U and V of the first decoded frame (signalstats).
inline AverageColour first_frame_colour(const std::string& path) {
  auto text = run_output("ffprobe -v error -f lavfi -i \"movie='" + path +
                         "',signalstats\" -read_intervals '%+#1' -show_entries "
                         "frame_tags=lavfi.signalstats.YAVG,lavfi.signalstats.UAVG,lavfi.signalstats.VAVG -of json");
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  AverageColour colour;
  if (parsed.is_discarded() || !parsed.contains("frames") || parsed["frames"].empty()) return colour;
  const auto& tags = parsed["frames"][0]["tags"];
  colour.y = std::stod(tags.value("lavfi.signalstats.YAVG", "-1"));
  colour.u = std::stod(tags.value("lavfi.signalstats.UAVG", "-1"));
  colour.v = std::stod(tags.value("lavfi.signalstats.VAVG", "-1"));
  return colour;
}

// The four-character types of the file's top-level boxes, in order.
inline std::vector<std::string> top_level_boxes(const std::string& path) {
  std::vector<std::string> boxes;
  std::ifstream in(path, std::ios::binary);
  for (;;) {
    unsigned char header[16];
    if (!in.read(reinterpret_cast<char*>(header), 8)) break;
    uint64_t size = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) | (uint64_t{header[2]} << 8) | header[3];
    boxes.emplace_back(reinterpret_cast<char*>(header) + 4, 4);
    uint64_t header_size = 8;
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(header) + 8, 8)) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
      header_size = 16;
    }
    if (size == 0) break;  // runs to the end of the file
    if (size < header_size) break;
    in.seekg(static_cast<std::streamoff>(size - header_size), std::ios::cur);
  }
  return boxes;
}

}  // namespace fw::native::testing
