// The caps of the whole-file readers, one per kind of file, and of decoded images. A file above its
// cap is refused before it is read; an image whose header declares more pixels is refused before it
// is decoded.
#pragma once

#include <cstdint>

namespace fw {

// "recording/metadata.json", "screenshot/metadata.json", a Screen Studio "project.json": 64 MiB.
inline constexpr std::uint64_t kProjectDocumentReadBytes = 64ull << 20;
// One saved project state ("saves/<n>.json"): 128 MiB.
inline constexpr std::uint64_t kProjectSaveReadBytes = 128ull << 20;
// "cursors.json" (about 8 hours of samples at 60 Hz): 128 MiB.
inline constexpr std::uint64_t kCursorDataReadBytes = 128ull << 20;
// "keys.json": 32 MiB.
inline constexpr std::uint64_t kKeyDataReadBytes = 32ull << 20;
// An image to decode (poster sources, screenshots, clipboard copies): 256 MiB.
inline constexpr std::uint64_t kImageReadBytes = 256ull << 20;
// A video answered whole as a data URL (its Base64 text is a third larger): 256 MiB.
inline constexpr std::uint64_t kVideoDataUrlReadBytes = 256ull << 20;
// Files the application writes for itself (caches, settings): 256 MiB.
inline constexpr std::uint64_t kOwnFileReadBytes = 256ull << 20;

// The most pixels an image may declare to be decoded: 8192 × 8192.
inline constexpr std::uint64_t kMaxImagePixels = 8192ull * 8192ull;

}  // namespace fw
