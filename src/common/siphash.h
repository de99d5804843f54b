// SipHash-c-d (Aumasson and Bernstein) with 64- or 128-bit output. The bundle table hashes its keys
// with SipHash-1-3-128 (tools/bundle/perfect_hash.mjs computes the same function at build time); the
// library names poster files by SipHash-1-3-64 with zero keys. Pure functions: any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fw {

// The two 64-bit halves of a 128-bit output; h1 is the first (bytes 0-7 little-endian of the
// reference implementation's output), h2 the second.
struct Hash128 {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

namespace detail {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  constexpr void round() {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  }
  constexpr std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

template <int C, int D, bool Wide>
constexpr SipState sip_absorb(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  if constexpr (Wide) s.v1 ^= 0xee;
  auto compress = [&s](std::uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < C; ++i) s.round();
    s.v0 ^= m;
  };
  const std::size_t whole = bytes.size() - bytes.size() % 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    std::uint64_t m = 0;
    for (int i = 7; i >= 0; --i) m = (m << 8) | bytes[at + static_cast<std::size_t>(i)];
    compress(m);
  }
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i) last |= static_cast<std::uint64_t>(bytes[i]) << ((i - whole) * 8);
  compress(last);
  s.v2 ^= Wide ? 0xee : 0xff;
  for (int i = 0; i < D; ++i) s.round();
  return s;
}

}  // namespace detail

template <int C, int D>
constexpr Hash128 siphash_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  detail::SipState s = detail::sip_absorb<C, D, true>(k0, k1, bytes);
  Hash128 out;
  out.h1 = s.fold();
  s.v1 ^= 0xdd;
  for (int i = 0; i < D; ++i) s.round();
  out.h2 = s.fold();
  return out;
}

template <int C, int D>
constexpr std::uint64_t siphash_64(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  return detail::sip_absorb<C, D, false>(k0, k1, bytes).fold();
}

inline std::uint64_t siphash13_64(std::uint64_t k0, std::uint64_t k1, std::string_view text) {
  return siphash_64<1, 3>(k0, k1, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

inline Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view text) {
  return siphash_128<1, 3>(k0, k1, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace fw
