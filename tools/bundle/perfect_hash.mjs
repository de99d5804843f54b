// Hash-and-displace perfect hash over SipHash-1-3-128 with k0 = 0 and k1 = K.
// A key's slot: g = upper 32 bits of h1, f1 = lower 32 bits of h1, f2 = lower 32 bits of h2;
// (d1, d2) = displacements[g mod buckets]; slot = ((d2 + f1 * d1 + f2) mod 2^32) mod entries.

import { siphash13_128 } from "./siphash.mjs";

const KEYS_PER_BUCKET = 5;
const MAX_KEY_ATTEMPTS = 64;

export function keyHashes(K, bytes) {
  const [h1, h2] = siphash13_128(0n, K, bytes);
  return {
    g: Number(h1 >> 32n),
    f1: Number(h1 & 0xffffffffn),
    f2: Number(h2 & 0xffffffffn),
  };
}

export function slotOf(hashes, d1, d2, entries) {
  const sum = (Math.imul(hashes.f1, d1) + d2 + hashes.f2) >>> 0;
  return sum % entries;
}

function tryKey(K, keyBytes) {
  const n = keyBytes.length;
  const bucketCount = Math.max(1, Math.ceil(n / KEYS_PER_BUCKET));
  const hashes = keyBytes.map((bytes) => keyHashes(K, bytes));
  const buckets = Array.from({ length: bucketCount }, (_, index) => ({ index, keys: [] }));
  hashes.forEach((h, key) => buckets[h.g % bucketCount].keys.push(key));
  buckets.sort((a, b) => b.keys.length - a.keys.length || a.index - b.index);

  const slots = new Int32Array(n).fill(-1);
  const claimed = new Int32Array(n).fill(-1); // attempt number that last touched a slot
  const displacements = Array.from({ length: bucketCount }, () => [0, 0]);
  let attempt = 0;
  for (const bucket of buckets) {
    if (bucket.keys.length === 0) continue;
    let placed = false;
    search: for (let d1 = 0; d1 < n; d1++) {
      for (let d2 = 0; d2 < n; d2++) {
        attempt++;
        let fits = true;
        for (const key of bucket.keys) {
          const slot = slotOf(hashes[key], d1, d2, n);
          if (slots[slot] !== -1 || claimed[slot] === attempt) {
            fits = false;
            break;
          }
          claimed[slot] = attempt;
        }
        if (!fits) continue;
        for (const key of bucket.keys) slots[slotOf(hashes[key], d1, d2, n)] = key;
        displacements[bucket.index] = [d1, d2];
        placed = true;
        break search;
      }
    }
    if (!placed) return null;
  }
  return { K, displacements, order: Array.from(slots) };
}

// keyBytes: one byte array per key, all distinct. Returns { K, displacements, order } where order[slot]
// is the index of the key stored in that slot. Deterministic for the same keys.
export function buildPerfectHash(keyBytes) {
  if (keyBytes.length === 0) return { K: 0n, displacements: [[0, 0]], order: [] };
  for (let attempt = 1; attempt <= MAX_KEY_ATTEMPTS; attempt++) {
    const K = (0x9e3779b97f4a7c15n * BigInt(attempt)) & ((1n << 64n) - 1n);
    const built = tryKey(K, keyBytes);
    if (built) return built;
  }
  throw new Error(`perfect hash: no key placed all ${keyBytes.length} entries`);
}
