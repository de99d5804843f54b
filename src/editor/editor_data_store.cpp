/*
 * Packs process id, time and instance token into sixteen bytes and prints them as UUID text with
 * libuuid. Writing the bytes by shifts keeps the result independent of the machine's byte order.
 */
#include "editor/editor_data_store.h"

#include <uuid/uuid.h>

#include <algorithm>

namespace fw::editor {
namespace {

// Fills from the last byte backwards: 0x0102 gives six zero bytes, then 01 and 02.
void put_big_endian(std::uint64_t value, std::uint8_t* out) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace

DataStoreId editor_data_store_identifier(std::uint32_t pid, std::uint64_t time_ns, EditorInstanceToken token) {
  DataStoreId id{};
  // The cast must come before the shift, since shifting a 32-bit value by 32 is undefined.
  put_big_endian((static_cast<std::uint64_t>(pid) << 32) ^ time_ns, id.data());
  put_big_endian(token, id.data() + 8);
  return id;
}

std::string data_store_uuid(const DataStoreId& id) {
  uuid_t bytes;
  std::copy(id.begin(), id.end(), bytes);
  // 36 characters and the closing zero.
  char text[37];
  uuid_unparse_lower(bytes, text);
  return text;
}

}  // namespace fw::editor
