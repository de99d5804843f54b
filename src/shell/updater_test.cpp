/*
 * Checks signature verification with freshly made Ed25519 keys, and the refusals the update
 * commands give without a working service. make_key supplies a PEM public half with its private
 * key, sign makes the detached signature, and a table feeds good and spoiled combinations to
 * verify_update_signature over one temporary file. The command test needs no server, since its
 * service address is a loopback port where the connection is expected to fail.
 */
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <fstream>

namespace fw::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

struct KeyPair {
  std::string public_pem;
  EVP_PKEY* key = nullptr;
  // Pairs are handed out by unique_ptr, so no copy can free the same key twice; a key still null
  // is accepted here too.
  ~KeyPair() { EVP_PKEY_free(key); }
};

std::unique_ptr<KeyPair> make_key() {
  auto pair = std::make_unique<KeyPair>();
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY_keygen_init(ctx);
  // The key pointer is null at this point, which makes OpenSSL allocate the key; the pair then
  // owns it.
  EVP_PKEY_keygen(ctx, &pair->key);
  EVP_PKEY_CTX_free(ctx);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, pair->key);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // The data belongs to the memory BIO and has no terminator, so it is copied by length before the
  // BIO is freed.
  pair->public_pem.assign(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pair;
}

std::string sign(EVP_PKEY* key, const std::string& bytes) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so the digest argument must be null and the message is signed in
  // one call.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
  std::string sig(64, '\0');
  std::size_t len = sig.size();
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  EVP_MD_CTX_free(ctx);
  return sig;
}

TEST(UpdateSignature, AcceptsOnlyTheBuiltInKeysSignature) {
  const auto key = make_key();
  const auto other = make_key();
  const auto team = signing_team(key->public_pem);
  ASSERT_TRUE(team);
  EXPECT_EQ(team->size(), 16u);
  EXPECT_EQ(team->find_first_not_of("0123456789abcdef"), std::string::npos) << *team;
  EXPECT_NE(signing_team(other->public_pem), team);

  const fs::path file = fs::temp_directory_path() / ("fw-update-sig-" + std::to_string(::getpid()));
  // The s suffix keeps the bytes after the embedded zero, which a plain literal would lose.
  const std::string bytes = "image bytes\0with a zero"s;
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // checks read them.
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string mismatch = "Code signature mismatch: expected team " + *team + ", got not set";
  const std::string no_key = "codesign check failed: this build has no update signing key";
  std::string flipped = sign(key->key, bytes);
  // One changed bit leaves the length at 64, so this case cannot be refused on length alone.
  flipped[5] ^= 1;
  const struct {
    const char* name;
    std::optional<std::string> pem;
    std::string signature;
    std::string error;  // empty: accepted
  } cases[] = {
      {"good", key->public_pem, sign(key->key, bytes), ""},
      {"another key's", key->public_pem, sign(other->key, bytes), mismatch},
      {"altered", key->public_pem, flipped, mismatch},
      {"missing", key->public_pem, "", mismatch},
      {"truncated", key->public_pem, sign(key->key, bytes).substr(0, 63), mismatch},
      {"no key", std::nullopt, sign(key->key, bytes), no_key},
      {"not a key", std::string("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"), sign(key->key, bytes), no_key},
  };
  for (const auto& c : cases) {
    const auto r = verify_update_signature(c.pem, file, c.signature);
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.name;
  }
  // An empty file is still signable: a signature over zero bytes has to verify.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "";
  EXPECT_TRUE(verify_update_signature(key->public_pem, file, sign(key->key, "")));
  fs::remove(file);
}

TEST(UpdateCommands, RefuseWithoutAServiceAndBadVersionsBeforeAnyRequest) {
  UpdaterSettings none;
  none.download_folder = [] { return std::optional<fs::path>("/nonexistent-fw"); };
  EXPECT_EQ(check_for_update(none).error(), "fetch failed: no update service configured");
  UpdaterSettings unreachable = none;
  unreachable.service_base = unreachable.download_base = "http://127.0.0.1:1";
  int events = 0;
  const auto count = [&](std::uint64_t, std::uint64_t) { ++events; };
  // A request to this address would end in "Download failed: ", so the version text shows that the
  // version is checked first.
  EXPECT_EQ(download_update(unreachable, "../../x", count).error(), "Invalid version: ../../x");
  EXPECT_EQ(download_update(unreachable, "1.2.3.4.5", count).error(), "Invalid version: 1.2.3.4.5");
  // A well-formed version passes that check and fails at the connection, with no progress event
  // and no folder created.
  const auto refused = download_update(unreachable, "0.4.0", count);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Download failed: ")) << refused.error();
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(fs::exists("/nonexistent-fw"));
}

}  // namespace
}  // namespace fw::shell
