// The editor's look at export time as the render pages read it back: one record for the process,
// its texts stored byte for byte and never parsed. Behind its own mutex; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace fw::exports {

struct RenderParams {
  std::string overlays_json;
  std::string background_color;
  std::string background_image;
  std::uint32_t source_width = 0;   // pixels
  std::uint32_t source_height = 0;  // pixels
  std::optional<std::string> mockup3d_json;
  std::optional<std::string> cursor_data_json;
  std::optional<std::string> cursor_settings_json;
  std::optional<std::int32_t> canvas_padding;  // pixels
  std::optional<std::string> editor_settings_json;
  std::optional<std::string> source_areas_json;
  std::optional<std::string> bundle_path;
};

// Replaces the stored record whole.
void set_render_params(RenderParams params);
std::optional<RenderParams> render_params();
void clear_render_params();

// The snake_case keys in field order; absent optionals left out.
json::OrderedValue render_params_json(const RenderParams& params);

}  // namespace fw::exports
