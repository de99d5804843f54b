// MIME types of bundle files: by extension, and by content when the extension says nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace fw::config {

// `path` is a bundle key or any path; the extension is matched without regard to ASCII case.
std::string_view mime_type_for(std::string_view path, std::span<const std::uint8_t> content);

}  // namespace fw::config
