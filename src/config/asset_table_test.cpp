/*
 * Checks the generated asset table against the interface files on disk, and small hand-made tables
 * against damaged or absent data. The disk files serve as the reference for keys, contents and
 * script hashes. The hand-made tables reuse the real hash key and a real stream, so that lookup
 * and decoding run through the same code as in the program.
 */
#include "config/asset_table.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fw::config {
namespace {

namespace fs = std::filesystem;

// The built interface that the table was generated from.
std::map<std::string, std::vector<std::uint8_t>> files_on_disk() {
  std::map<std::string, std::vector<std::uint8_t>> files;
  const fs::path root = FW_UI_DIST_DIR;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    // Builds keys in the table's form: "assets/a.js" below the root becomes "/assets/a.js".
    files["/" + item.path().lexically_relative(root).generic_string()] =
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

std::string script_hash_of(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  // A 32-byte digest encodes to 44 characters, and EVP_EncodeBlock adds a terminating zero, which
  // the string conversion below relies on.
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

TEST(EmbeddedAssetTable, EveryBuiltFileRoundTrips) {
  const auto& table = embedded_asset_table();
  const auto files = files_on_disk();
  ASSERT_FALSE(files.empty());
  // Equal counts, together with the lookup of each file below, rule out entries that have no file
  // on disk.
  EXPECT_EQ(table.entries().size(), files.size());
  for (const auto& [key, bytes] : files) {
    const AssetEntry* entry = table.find(key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->key, key);
    auto decoded = table.get(key);
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_TRUE(*decoded == bytes) << key << " decodes to other bytes";
  }
}

// Lookup takes the key exactly as given; bundle_key_candidates is what adds the slash to a request
// path.
TEST(EmbeddedAssetTable, KeysNeedTheirLeadingSlash) {
  const auto& table = embedded_asset_table();
  EXPECT_TRUE(table.get("/index.html").has_value());
  EXPECT_FALSE(table.get("index.html").has_value());
  EXPECT_FALSE(table.get("").has_value());
}

TEST(EmbeddedAssetTable, ScriptHashesAreTheSha256OfEveryScript) {
  const auto& table = embedded_asset_table();
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : files_on_disk()) {
    if (key.ends_with(".js")) expected.push_back(script_hash_of(*table.get(key)));
  }
  std::vector<std::string> listed;
  for (const ScriptHash& hash : table.script_hashes("/index.html")) {
    EXPECT_EQ(hash.kind, ScriptHash::Kind::Script);
    // Two quotes, the 7 characters of "sha256-" and 44 of Base64 make 53.
    EXPECT_EQ(hash.value.size(), 53u);
    listed.emplace_back(hash.value);
  }
  // The table's order need not follow the file names, so both lists are sorted. Duplicates stay,
  // so two identical scripts must be listed twice.
  std::ranges::sort(expected);
  std::ranges::sort(listed);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(listed, expected);
}

// With no probing, a key that is not stored but selects an occupied slot must not answer that
// slot's file.
TEST(EmbeddedAssetTable, AbsentKeyOnAnOccupiedSlotAnswersNothing) {
  const auto& table = embedded_asset_table();
  const std::int64_t target = table.slot_of("/index.html");
  ASSERT_GE(target, 0);
  std::string stranger;
  // An empty stranger means that the search goes on; the limit ends it if no key reaches the slot.
  for (int i = 0; i < 1'000'000 && stranger.empty(); ++i) {
    std::string key = "/missing-" + std::to_string(i) + ".html";
    if (table.slot_of(key) == target) stranger = key;
  }
  ASSERT_FALSE(stranger.empty());
  EXPECT_EQ(table.find(stranger), nullptr);
  EXPECT_FALSE(table.get(stranger).has_value());
}

// A one-entry table over a damaged copy of a real stream: a get answers nothing rather than a
// partial or garbled file.
TEST(EmbeddedAssetTable, DamagedStreamsAnswerNothing) {
  const auto& real = embedded_asset_table();
  const AssetEntry* index = real.find("/index.html");
  ASSERT_NE(index, nullptr);
  const auto stored = real.compressed(*index);
  const std::vector<std::uint8_t> intact(stored.begin(), stored.end());
  // Half of at least 17 bytes is still 8 or more, which keeps the truncated case distinct from the
  // empty one.
  ASSERT_GT(intact.size(), 16u);

  struct Damage {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // Brotli carries no checksum: a flipped byte inside a literal run can decode to the same length, so
  // the damage goes where it always breaks the stream, the header of the first meta-block.
  std::vector<std::uint8_t> flipped = intact;
  flipped[0] ^= 0x5a;
  std::vector<std::uint8_t> trailing = intact;
  trailing.push_back(0x00);
  // The halved and the empty stream leave the decoder asking for more input. The one with a byte
  // added decodes to its end but leaves that byte unread, which brotli_decode also refuses.
  const Damage cases[] = {
      {"truncated", std::vector<std::uint8_t>(intact.begin(), intact.begin() + intact.size() / 2)},
      {"last byte missing", std::vector<std::uint8_t>(intact.begin(), intact.end() - 1)},
      {"byte flipped", flipped},
      {"bytes after the end", trailing},
      {"empty", {}},
  };

  // With one entry each hash modulo 1 is slot 0, so the displacement values do not matter.
  const Displacement one_pair[] = {{0, 0}};
  // The table keeps only spans, so the caller supplies the entry and must keep both it and the
  // bytes alive while the table is used.
  auto table_over = [&](const std::vector<std::uint8_t>& bytes, AssetEntry* entry) {
    *entry = AssetEntry{"/index.html", 0, static_cast<std::uint32_t>(bytes.size()), index->size};
    return EmbeddedAssetTable(real.hash_key(), one_pair, std::span<const AssetEntry>(entry, 1),
                              std::span<const unsigned char>(bytes.data(), bytes.size()), {});
  };

  // The intact stream must work through the same hand-made table; otherwise the failures below
  // could come from the set-up instead of the damage.
  AssetEntry control_entry;
  EXPECT_EQ(table_over(intact, &control_entry).get("/index.html"), real.get("/index.html"));
  for (const auto& damage : cases) {
    AssetEntry entry;
    EXPECT_FALSE(table_over(damage.bytes, &entry).get("/index.html").has_value()) << damage.name;
  }
}

// slot_of answers -1 before it takes a remainder, which would otherwise divide by zero here.
TEST(EmbeddedAssetTable, EmptyTableFindsNothing) {
  const EmbeddedAssetTable empty(0, {}, {}, {}, {});
  EXPECT_EQ(empty.find("/index.html"), nullptr);
  EXPECT_FALSE(empty.get("/index.html").has_value());
}

}  // namespace
}  // namespace fw::config
