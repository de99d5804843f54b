// The built-in interface files: Brotli streams in the program's read-only data, found by a
// hash-and-displace perfect hash over SipHash-1-3-128 (k0 = 0, k1 = the table's key).
//
// The table of this build comes from tools/bundle/generate.mjs (bundle_table.cpp, generated into the
// build folder) and lives from start to exit. It is immutable: any thread may read it at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace fw::config {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// One file: its path below the built interface folder with one leading "/" ("/index.html"), and
// where its Brotli stream lies in the table's blob.
struct AssetEntry {
  std::string_view key;
  std::uint32_t offset = 0;  // bytes from the start of the blob
  std::uint32_t length = 0;  // bytes of the compressed stream
  std::uint32_t size = 0;    // bytes of the file, the decoder's starting capacity
};

// A content-security hash: "'sha256-<Base64 of the SHA-256 of the uncompressed file>'".
struct ScriptHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string_view value;
};

class EmbeddedAssetTable {
 public:
  // All spans must outlive the table (the generated table passes static data). `displacements` must
  // not be empty when `entries` is not.
  constexpr EmbeddedAssetTable(std::uint64_t hash_key, std::span<const Displacement> displacements,
                               std::span<const AssetEntry> entries, std::span<const unsigned char> blob,
                               std::span<const ScriptHash> script_hashes)
      : hash_key_(hash_key),
        displacements_(displacements),
        entries_(entries),
        blob_(blob),
        script_hashes_(script_hashes) {}

  // The one candidate slot of `key`, or -1 for an empty table. Whether the slot holds `key` is not
  // checked here.
  std::int64_t slot_of(std::string_view key) const;

  // The entry stored under exactly `key`, or null. One hash, one key comparison, no probing.
  const AssetEntry* find(std::string_view key) const;

  // The file's uncompressed bytes as a fresh copy, or nothing when the key is absent or its stream
  // does not decode to its end. Nothing is cached.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // The stored stream of an entry of this table.
  std::span<const std::uint8_t> compressed(const AssetEntry& entry) const;

  // Every entry in table order (iterate with compressed() for the bytes).
  std::span<const AssetEntry> entries() const { return entries_; }

  // The hashes that apply to a page: the global list followed by the page's own list, which is empty
  // for every page of this build.
  std::vector<ScriptHash> script_hashes(std::string_view page_path) const;

  std::uint64_t hash_key() const { return hash_key_; }
  std::span<const Displacement> displacements() const { return displacements_; }

 private:
  std::uint64_t hash_key_;
  std::span<const Displacement> displacements_;
  std::span<const AssetEntry> entries_;
  std::span<const unsigned char> blob_;
  std::span<const ScriptHash> script_hashes_;
};

// This build's interface bundle (generated).
const EmbeddedAssetTable& embedded_asset_table();

}  // namespace fw::config
