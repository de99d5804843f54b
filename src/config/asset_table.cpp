/*
 * Finds an embedded file by key and decodes it. slot_of hashes the key to a single slot, find
 * compares the key stored there, and get passes that entry's stream to brotli_decode.
 */
#include "config/asset_table.h"

#include "config/brotli.h"
#include "common/siphash.h"

namespace fw::config {

std::int64_t EmbeddedAssetTable::slot_of(std::string_view key) const {
  if (entries_.empty() || displacements_.empty()) return -1;
  const Hash128 h = siphash13_128(0, hash_key_, key);
  const auto g = static_cast<std::uint32_t>(h.h1 >> 32);
  const auto f1 = static_cast<std::uint32_t>(h.h1);
  const auto f2 = static_cast<std::uint32_t>(h.h2);
  const Displacement& d = displacements_[g % displacements_.size()];
  // The high half of h1 chose the pair; the low halves of h1 and h2 are mixed here. With d1 = 2,
  // d2 = 3, f1 = 5, f2 = 7 and 6 entries, 3 + 10 + 7 = 20 gives slot 2.
  const std::uint32_t mixed = d.d2 + f1 * d.d1 + f2;  // wraps modulo 2^32
  return static_cast<std::int64_t>(mixed % entries_.size());
}

const AssetEntry* EmbeddedAssetTable::find(std::string_view key) const {
  const std::int64_t slot = slot_of(key);
  if (slot < 0) return nullptr;
  const AssetEntry& entry = entries_[static_cast<std::size_t>(slot)];
  return entry.key == key ? &entry : nullptr;
}

std::span<const std::uint8_t> EmbeddedAssetTable::compressed(const AssetEntry& entry) const {
  // Subtracting avoids a sum that could wrap: offset 90 and length 20 in a 100-byte blob fail
  // because 20 > 10.
  if (entry.offset > blob_.size() || entry.length > blob_.size() - entry.offset) return {};
  return {reinterpret_cast<const std::uint8_t*>(blob_.data()) + entry.offset, entry.length};
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return brotli_decode(compressed(*entry), entry->size);
}

std::vector<ScriptHash> EmbeddedAssetTable::script_hashes(std::string_view) const {
  return {script_hashes_.begin(), script_hashes_.end()};
}

}  // namespace fw::config
