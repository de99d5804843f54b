/*
 * Fetches a colour profile through a native callback and writes an image file through a temporary
 * sibling of the destination. The encoder fills the temporary file, the optional hook runs, the
 * mark is set, and persisting comes last, so the destination is touched only after every fallible
 * step before it has succeeded.
 */
#include "export/image_export_writer.h"

#include <utility>

#include "export/export_file.h"

namespace fw::exports {

std::vector<std::uint8_t> fetch_icc_profile(IccProfileCopy copy, const char* color_space) {
  std::vector<std::uint8_t> buffer(65536);
  std::int32_t answer = copy(color_space, buffer.data(), static_cast<std::int32_t>(buffer.size()));
  if (answer < 0) {
    // Widened to 64 bits before negating, because −2,147,483,648 has no positive 32-bit
    // counterpart.
    buffer.resize(static_cast<std::size_t>(-static_cast<std::int64_t>(answer)));
    answer = copy(color_space, buffer.data(), static_cast<std::int32_t>(buffer.size()));
  }
  // A second negative answer ends here too; there is no third attempt.
  if (answer <= 0 || static_cast<std::size_t>(answer) > buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(answer));
  return buffer;
}

std::expected<void, std::string> write_image_export(const std::filesystem::path& destination, const RgbaImage& image,
                                                    ImageFormat format, std::span<const std::uint8_t> icc_profile,
                                                    std::optional<float> quality, const BeforeSave& before_save) {
  auto temp = create_sibling_temp_file(destination);
  if (!temp) return std::unexpected("Failed to prepare output file: " + temp.error());
  // From here on a failure drops `temp`, which discards the file.
  if (auto encoded = encode_image(image, format, icc_profile, quality, *temp); !encoded) return encoded;
  // Calling an empty std::function would throw, so the default argument skips the hook.
  if (before_save) {
    if (auto ready = before_save(); !ready) return ready;
  }
  mark_image_export(temp->path());
  if (auto saved = persist_temp_file(std::move(*temp), destination); !saved) {
    return std::unexpected("Could not save image export: " + saved.error());
  }
  return {};
}

}  // namespace fw::exports
