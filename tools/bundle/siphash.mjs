// SipHash-c-d over a byte array with 64- or 128-bit output, on BigInt lanes.
// The bundle table uses SipHash-1-3-128; the 2-4 variant is here for the reference vectors.

const MASK = (1n << 64n) - 1n;

function rotl(x, b) {
  return ((x << b) | (x >> (64n - b))) & MASK;
}

function readWord(bytes, at) {
  let word = 0n;
  for (let i = 7; i >= 0; i--) word = (word << 8n) | BigInt(bytes[at + i]);
  return word;
}

// Returns [h1] for 64-bit output, [h1, h2] for 128-bit output (h1 is the first 64-bit half).
export function siphash(cRounds, dRounds, k0, k1, bytes, outputBits = 128) {
  const wide = outputBits === 128;
  let v0 = k0 ^ 0x736f6d6570736575n;
  let v1 = k1 ^ 0x646f72616e646f6dn;
  let v2 = k0 ^ 0x6c7967656e657261n;
  let v3 = k1 ^ 0x7465646279746573n;
  if (wide) v1 ^= 0xeen;

  const round = () => {
    v0 = (v0 + v1) & MASK; v1 = rotl(v1, 13n); v1 ^= v0; v0 = rotl(v0, 32n);
    v2 = (v2 + v3) & MASK; v3 = rotl(v3, 16n); v3 ^= v2;
    v0 = (v0 + v3) & MASK; v3 = rotl(v3, 21n); v3 ^= v0;
    v2 = (v2 + v1) & MASK; v1 = rotl(v1, 17n); v1 ^= v2; v2 = rotl(v2, 32n);
  };
  const compress = (m) => {
    v3 ^= m;
    for (let i = 0; i < cRounds; i++) round();
    v0 ^= m;
  };

  const whole = bytes.length - (bytes.length % 8);
  for (let at = 0; at < whole; at += 8) compress(readWord(bytes, at));
  let last = BigInt(bytes.length & 0xff) << 56n;
  for (let i = bytes.length - 1; i >= whole; i--) last |= BigInt(bytes[i]) << BigInt((i - whole) * 8);
  compress(last);

  v2 ^= wide ? 0xeen : 0xffn;
  for (let i = 0; i < dRounds; i++) round();
  const h1 = v0 ^ v1 ^ v2 ^ v3;
  if (!wide) return [h1];
  v1 ^= 0xddn;
  for (let i = 0; i < dRounds; i++) round();
  return [h1, v0 ^ v1 ^ v2 ^ v3];
}

export function siphash13_128(k0, k1, bytes) {
  return siphash(1, 3, k0, k1, bytes, 128);
}

// The 16 output bytes as the reference implementation lays them out: h1 then h2, little-endian.
export function outputBytes(halves) {
  const out = [];
  for (const half of halves) for (let i = 0n; i < 8n; i++) out.push(Number((half >> (i * 8n)) & 0xffn));
  return out;
}

const REFERENCE_K0 = 0x0706050403020100n;
const REFERENCE_K1 = 0x0f0e0d0c0b0a0908n;

// Published vectors: key 00..0f, message 00 01 .. (n-1).
const REFERENCE = [
  { c: 2, d: 4, bits: 128, n: 0, hex: "a3817f04ba25a8e66df67214c7550293" },
  { c: 2, d: 4, bits: 128, n: 1, hex: "da87c1d86b99af44347659119b22fc45" },
  { c: 2, d: 4, bits: 128, n: 7, hex: "a1f1ebbed8dbc153c0b84aa61ff08239" },
  { c: 2, d: 4, bits: 128, n: 8, hex: "3b62a9ba6258f5610f83e264f31497b4" },
  { c: 2, d: 4, bits: 128, n: 15, hex: "5493e99933b0a8117e08ec0f97cfc3d9" },
  { c: 2, d: 4, bits: 128, n: 63, hex: "5150d1772f50834a503e069a973fbd7c" },
  { c: 2, d: 4, bits: 64, n: 0, hex: "310e0edd47db6f72" },
  { c: 2, d: 4, bits: 64, n: 15, hex: "e545be4961ca29a1" },
  { c: 1, d: 3, bits: 128, n: 0, hex: "e77ebcb22788a5befd62db6add303001" },
];

// Throws when this implementation disagrees with a published vector.
export function checkReferenceVectors() {
  for (const v of REFERENCE) {
    const message = Array.from({ length: v.n }, (_, i) => i);
    const got = outputBytes(siphash(v.c, v.d, REFERENCE_K0, REFERENCE_K1, message, v.bits))
      .map((b) => b.toString(16).padStart(2, "0"))
      .join("");
    if (got !== v.hex) {
      throw new Error(`siphash self-check: SipHash-${v.c}-${v.d}-${v.bits} of ${v.n} bytes gave ${got}, want ${v.hex}`);
    }
  }
}

export { REFERENCE_K0, REFERENCE_K1 };
