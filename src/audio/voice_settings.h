// Settings of one run of the noise-suppression program: the interface's custom-settings record, the
// named presets and the text form of resolved settings that enters the clean-up cache keys.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace fw::audio {

// The custom settings as the interface sends them (object with camelCase keys, or an array of nine
// values in this order). Every field is optional.
struct DeepFilterVoiceCustomSettings {
  std::optional<std::string> model_path;
  std::optional<bool> post_filter;
  std::optional<float> pf_beta;
  std::optional<bool> compensate_delay;
  std::optional<float> atten_lim_db;
  std::optional<float> min_db_thresh;
  std::optional<float> max_db_erb_thresh;
  std::optional<float> max_db_df_thresh;
  std::optional<std::uint8_t> reduce_mask;

  // Refusal texts are the record reader's ("invalid type: …", "invalid value: …", "invalid length …").
  static std::expected<DeepFilterVoiceCustomSettings, std::string> read_json(const json::Value& value);
};

// The resolved settings of one run; built per call, never stored.
struct DeepFilterRunSettings {
  std::optional<std::string> model_path;
  float pf_beta = 0.02f;
  float atten_lim_db = 100.0f;
  float min_db_thresh = -15.0f;
  float max_db_erb_thresh = 35.0f;
  float max_db_df_thresh = 35.0f;
  bool post_filter = false;
  bool compensate_delay = false;
  std::uint8_t reduce_mask = 1;

  bool operator==(const DeepFilterRunSettings&) const = default;
};

// Never fails. The preset is compared byte for byte; custom settings count only for "custom".
DeepFilterRunSettings resolve_deepfilter_settings(std::string_view preset, bool post_filter,
                                                  const std::optional<DeepFilterVoiceCustomSettings>& custom);

// "model:<path>:pf:<bool>:beta:<3 decimals>:delay:<bool>:atten:<1 decimal>:min:…:erb:…:df:…:mask:<n>".
std::string voice_cleanup_fingerprint(const DeepFilterRunSettings& settings);

// Plain decimal with the fewest digits that read back as the same float, never an exponent:
// 100 -> "100", -15 -> "-15", 0.02 -> "0.02".
std::string format_f32_plain(float value);

}  // namespace fw::audio
