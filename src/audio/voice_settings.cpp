/*
 * Turns a preset name or the interface's custom record into complete run settings, and those into
 * text for cache keys. JSON goes through one table-driven reader into optional fields; the
 * resolver then fills gaps and clamps numbers, and the fingerprint prints the result. The reader
 * table is built on first use and shared, while the other functions depend on their arguments
 * alone.
 */
#include "audio/voice_settings.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/record_reader.h"

namespace fw::audio {

namespace {

json::Read<float> read_f32(const json::Value& value) {
  auto number = json::read_f64(value);
  if (!number) return std::unexpected(std::move(number.error()));
  return static_cast<float>(*number);  // beyond the float range: infinite
}

const json::RecordReader<DeepFilterVoiceCustomSettings>& custom_reader() {
  using S = DeepFilterVoiceCustomSettings;
  using json::optional_of;
  // The order of these calls is also the order of the array form, so moving or inserting a field
  // changes what existing arrays mean. The float fields need optional_of to accept null as "not
  // given".
  static const auto reader =
      json::RecordReader<S>("DeepFilterVoiceCustomSettings", json::UnknownKeys::Ignore)
          .optional("modelPath", &S::model_path)
          .optional("postFilter", &S::post_filter)
          .optional("pfBeta", &S::pf_beta, optional_of<float>(read_f32))
          .optional("compensateDelay", &S::compensate_delay)
          .optional("attenLimDb", &S::atten_lim_db, optional_of<float>(read_f32))
          .optional("minDbThresh", &S::min_db_thresh, optional_of<float>(read_f32))
          .optional("maxDbErbThresh", &S::max_db_erb_thresh, optional_of<float>(read_f32))
          .optional("maxDbDfThresh", &S::max_db_df_thresh, optional_of<float>(read_f32))
          .optional("reduceMask", &S::reduce_mask);
  return reader;
}

// A finite value outside the range moves to the nearer bound, but a missing, NaN or infinite one
// takes the fallback. With pfBeta, 3 becomes 1.0, while 1e39 overflows to infinity in read_f32 and
// becomes 0.02.
float clamp_or(const std::optional<float>& value, float low, float high, float fallback) {
  if (!value || !std::isfinite(*value)) return fallback;
  return std::fmin(std::fmax(*value, low), high);
}

// Length in bytes of the Unicode white-space character that starts `text`, or 0.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // substr stops at the end of the text, so a text shorter than the prefix simply compares
  // unequal.
  auto starts = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };
  static constexpr std::string_view kSpaces[] = {
      "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
      "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (std::string_view space : kSpaces) {
    if (starts(space)) return space.size();
  }
  // U+2000 … U+200A
  if (text.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(text[1]) == 0x80 &&
      static_cast<unsigned char>(text[2]) <= 0x8a && static_cast<unsigned char>(text[2]) >= 0x80) {
    return 3;
  }
  return 0;
}

// The front is stripped one character at a time. UTF-8 cannot be walked backwards as simply, so
// the end is tested with tails of 1 to 3 bytes, and a tail goes only if one space fills it: for a
// final c2 a0, length 1 fails and length 2 matches.
std::string_view trim_unicode(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  for (;;) {
    bool trimmed = false;
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
      std::string_view tail = text.substr(text.size() - len);
      if (leading_space(tail) == len) {
        text.remove_suffix(len);
        trimmed = true;
        break;
      }
    }
    if (!trimmed) return text;
  }
}

const char* bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

std::expected<DeepFilterVoiceCustomSettings, std::string> DeepFilterVoiceCustomSettings::read_json(
    const json::Value& value) {
  return custom_reader().read(value);
}

DeepFilterRunSettings resolve_deepfilter_settings(std::string_view preset, bool post_filter,
                                                  const std::optional<DeepFilterVoiceCustomSettings>& custom) {
  DeepFilterRunSettings run;
  if (preset == "custom") {
    // Without a record the defaults stand, and the post_filter argument is ignored for "custom" as
    // a whole.
    if (!custom) return run;
    if (custom->model_path) {
      std::string_view trimmed = trim_unicode(*custom->model_path);
      // A blank path leaves the model unset, so an empty string does not reach the run as a path.
      if (!trimmed.empty()) run.model_path = std::string(trimmed);
    }
    run.pf_beta = clamp_or(custom->pf_beta, 0.0f, 1.0f, 0.02f);
    run.atten_lim_db = clamp_or(custom->atten_lim_db, 0.0f, 100.0f, 100.0f);
    run.min_db_thresh = clamp_or(custom->min_db_thresh, -120.0f, 120.0f, -15.0f);
    run.max_db_erb_thresh = clamp_or(custom->max_db_erb_thresh, -120.0f, 120.0f, 35.0f);
    run.max_db_df_thresh = clamp_or(custom->max_db_df_thresh, -120.0f, 120.0f, 35.0f);
    run.post_filter = custom->post_filter.value_or(false);
    run.compensate_delay = custom->compensate_delay.value_or(false);
    // Only an exact 2 selects 2; a missing value, 0 or 3 gives 1.
    run.reduce_mask = custom->reduce_mask == std::optional<std::uint8_t>(2) ? 2 : 1;
    return run;
  }
  // The switch is only a starting value: "gentle" and unknown names keep it, the other named
  // presets overwrite it.
  run.post_filter = post_filter;
  if (preset == "clean") {
    run.post_filter = false;
  } else if (preset == "heavy") {
    run.post_filter = true;
  } else if (preset == "balanced") {
    run.pf_beta = 0.01f;
    run.post_filter = true;
  } else if (preset == "gentle") {
    run.atten_lim_db = 32.0f;
  } else if (preset == "rescue") {
    run.pf_beta = 0.05f;
    run.post_filter = true;
  }
  return run;
}

// Labels, order and precision are all part of the cache keys, so changing one of them makes
// earlier entries unreachable.
std::string voice_cleanup_fingerprint(const DeepFilterRunSettings& s) {
  // fmt rounds from the exact binary value.
  return fmt::format("model:{}:pf:{}:beta:{:.3f}:delay:{}:atten:{:.1f}:min:{:.1f}:erb:{:.1f}:df:{:.1f}:mask:{}",
                     s.model_path.value_or(""), bool_text(s.post_filter), static_cast<double>(s.pf_beta),
                     bool_text(s.compensate_delay), static_cast<double>(s.atten_lim_db),
                     static_cast<double>(s.min_db_thresh), static_cast<double>(s.max_db_erb_thresh),
                     static_cast<double>(s.max_db_df_thresh), static_cast<unsigned>(s.reduce_mask));
}

std::string format_f32_plain(float value) {
  char buffer[64];
  // The longest results fit the buffer: the largest float has 39 digits, and the smallest, 1e-45,
  // takes 47 characters. to_chars writes no terminator, so result.ptr marks the end.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace fw::audio
