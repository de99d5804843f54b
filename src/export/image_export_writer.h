// Writing one exported image file: the ICC profile as the native layer hands it out, then the chain
// temporary file beside the destination → encoder → export mark → flush and rename, with the still
// export's failure texts. Shared by the still export and build/framewell-image-encode. Blocking
// I/O: the blocking pool or a worker thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/image_encoding.h"

namespace fw::exports {

// The native layer's profile copy (`export_color_space_icc_profile`).
using IccProfileCopy = std::int32_t (*)(const char* name, std::uint8_t* out, std::int32_t capacity);

// The profile of the named colour space through `copy`: first into a 65,536-byte buffer, and when
// the answer asks for more (−n), once more into n bytes. Empty when there is none (an answer of 0,
// or a second answer that is not positive).
std::vector<std::uint8_t> fetch_icc_profile(IccProfileCopy copy, const char* color_space);

// Runs just before the file is marked and moved over the destination; an error ends the write there
// (the temporary file is discarded) and is answered unchanged.
using BeforeSave = std::function<std::expected<void, std::string>()>;

// Writes `image` as `format` with `icc_profile` (empty: none) to `destination`, replacing a file there
// in one step. Fails with "Failed to prepare output file: <e>", the encoder's text, the `before_save`
// error, or "Could not save image export: <e>"; after a failure no temporary file remains and the
// destination is as it was.
std::expected<void, std::string> write_image_export(const std::filesystem::path& destination, const RgbaImage& image,
                                                    ImageFormat format, std::span<const std::uint8_t> icc_profile,
                                                    std::optional<float> quality, const BeforeSave& before_save = {});

}  // namespace fw::exports
