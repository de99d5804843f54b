// The web data store of one editor instance: its 16-byte identifier and the folder it names.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "editor/editor_tokens.h"

namespace fw::editor {

using DataStoreId = std::array<std::uint8_t, 16>;

// Bytes 0–7: ((pid << 32) XOR time_ns) big-endian; bytes 8–15: the token, big-endian.
DataStoreId editor_data_store_identifier(std::uint32_t pid, std::uint64_t time_ns, EditorInstanceToken token);

// The identifier as a lower-case UUID text ("0000a1b2-…").
std::string data_store_uuid(const DataStoreId& id);

// "<root>/<uuid>": the folder of the store below "$XDG_DATA_HOME/app.framewell/webkit-stores".
inline std::filesystem::path editor_data_store_folder(const std::filesystem::path& root, const DataStoreId& id) {
  return root / data_store_uuid(id);
}

}  // namespace fw::editor
