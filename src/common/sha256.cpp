/*
 * Feeds bytes through an OpenSSL EVP digest context and renders the digest as text; the one-shot
 * function drives the same stream as chunked callers, so both share one path.
 */
#include "common/sha256.h"

#include <openssl/evp.h>

namespace fw {
namespace {

std::string hex_of(const unsigned char* digest, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xba gives 'b', then 'a'.
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Sha256Stream stream;
  stream.update(bytes);
  return stream.finish_hex();
}

struct Sha256Stream::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::string result;
  bool finished = false;
  State() { EVP_DigestInit_ex(context, EVP_sha256(), nullptr); }
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is complete, because unique_ptr must be able to delete it.
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::byte> chunk) {
  // Chunks that come after finish_hex() are ignored.
  if (state_->finished || chunk.empty()) return;
  EVP_DigestUpdate(state_->context, chunk.data(), chunk.size());
}

std::string Sha256Stream::finish_hex() {
  // OpenSSL finalises a context once per init, so the text is kept for later calls.
  if (!state_->finished) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest, &length);
    state_->result = hex_of(digest, length);
    state_->finished = true;
  }
  return state_->result;
}

}  // namespace fw
