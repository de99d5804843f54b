/*
 * Keeps two small first-run records side by side in the application's data folder. Asking for the
 * state path also creates that folder, so it comes before a write, and the marker's path is
 * derived from it. Completion is found by a plain text search, not by parsing JSON, so writer and
 * reader must agree on the exact spelling.
 */
#include "shell/onboarding_state.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "common/atomic_file.h"
#include "common/paths.h"

namespace fw::shell {

std::expected<std::filesystem::path, std::string> onboarding_state_path() {
  const auto data = paths::data_dir();
  if (!data) return std::unexpected("Failed to resolve app data dir: no home folder");
  const auto folder = *data / "app.framewell";
  // With the error code the call reports a failure instead of throwing; a folder that already
  // exists is no error.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected("Failed to create app data dir: " + ec.message());
  return folder / "onboarding.json";
}

bool onboarding_text_is_complete(std::string_view text) {
  // Trimming never changes whether the marker is inside, but keeps the rule as stated.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // A blank after the colon, as in {"complete": true}, already makes the search fail.
  return text.find("\"complete\":true") != std::string_view::npos;
}

bool read_onboarding_complete(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return onboarding_text_is_complete(text.str());
}

std::expected<void, std::string> write_onboarding_complete(const std::filesystem::path& path,
                                                           std::int64_t unix_seconds) {
  // Doubled braces are fmt's escape for a single one.
  const auto line = fmt::format("{{\"complete\":true,\"acceptedAt\":{}}}\n", unix_seconds);
  if (auto written = write_file_atomic(path, line); !written) {
    return std::unexpected("Failed to write onboarding flag: " + written.error());
  }
  return {};
}

std::filesystem::path ai_setup_marker_path(const std::filesystem::path& onboarding_path) {
  return onboarding_path.parent_path() / "ai-setup-seen.json";
}

std::expected<void, std::string> write_ai_setup_marker(const std::filesystem::path& marker_path) {
  // Unlike the onboarding flag, this error text goes back without a prefix.
  return write_file_atomic(marker_path, kAiSetupMarkerText);
}

std::int64_t unix_seconds_now() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // A clock set before 1970 gives a negative count, which becomes 0.
  return seconds < 0 ? 0 : seconds;
}

}  // namespace fw::shell
