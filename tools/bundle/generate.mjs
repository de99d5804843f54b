#!/usr/bin/env node
// node tools/bundle/generate.mjs --dist <built interface folder> --out <folder>
//
// Turns the built web interface into the executable's bundle table. Writes into --out:
//   bundle_blob.bin      every file's Brotli stream, back to back
//   bundle_blob.S        the .incbin stub that puts the blob into read-only data
//   bundle_table.cpp     the key, displacements, entries and script hashes of fw::config's table
//   siphash_vectors.inc  SipHash-1-3-128 values computed here, for the C++ hash's test
// Uses nothing beyond Node's own modules.

import { createHash } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync, renameSync } from "node:fs";
import { join, resolve, extname } from "node:path";
import { constants as zc, brotliCompressSync } from "node:zlib";

import { buildPerfectHash, keyHashes, slotOf } from "./perfect_hash.mjs";
import { REFERENCE_K0, REFERENCE_K1, checkReferenceVectors, siphash13_128 } from "./siphash.mjs";

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i++) {
    const name = argv[i];
    if ((name === "--dist" || name === "--out") && i + 1 < argv.length) options[name.slice(2)] = argv[++i];
    else throw new Error(`usage: generate.mjs --dist <folder> --out <folder> (unexpected "${name}")`);
  }
  if (!options.dist || !options.out) throw new Error("usage: generate.mjs --dist <folder> --out <folder>");
  return { dist: resolve(options.dist), out: resolve(options.out) };
}

// Every regular file below root, as bundle keys ("/" + relative path with "/" separators), sorted.
function collectFiles(root) {
  const files = [];
  const walk = (folder, prefix) => {
    for (const name of readdirSync(folder).sort()) {
      const path = join(folder, name);
      const info = statSync(path);
      if (info.isDirectory()) walk(path, `${prefix}/${name}`);
      else if (info.isFile()) files.push({ key: `${prefix}/${name}`, path });
    }
  };
  walk(root, "");
  for (const { key } of files) {
    if (!/^[\x20-\x7e]+$/.test(key)) throw new Error(`bundle: key ${JSON.stringify(key)} is not printable ASCII`);
  }
  return files;
}

// Text compresses well at the top quality; pictures, fonts and models are already packed.
const PACKED = new Set([".png", ".jpg", ".jpeg", ".webp", ".gif", ".woff", ".woff2", ".glb", ".bin", ".mp4", ".ico"]);

function compress(bytes, ext) {
  return brotliCompressSync(bytes, {
    params: {
      [zc.BROTLI_PARAM_QUALITY]: PACKED.has(ext) ? 5 : 11,
      [zc.BROTLI_PARAM_LGWIN]: 22,
      [zc.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
}

// A C++ string literal; octal escapes (at most three digits) so no escape runs into the next byte.
function cString(bytes) {
  let out = '"';
  for (const b of bytes) {
    if (b >= 0x20 && b <= 0x7e && b !== 0x22 && b !== 0x5c && b !== 0x3f) out += String.fromCharCode(b);
    else out += "\\" + b.toString(8).padStart(3, "0");
  }
  return out + '"';
}

const hex64 = (v) => `0x${v.toString(16).padStart(16, "0")}ULL`;

function writeAtomically(path, data) {
  writeFileSync(`${path}.tmp`, data);
  renameSync(`${path}.tmp`, path);
}

function main() {
  const { dist, out } = parseArguments(process.argv.slice(2));
  checkReferenceVectors();
  mkdirSync(out, { recursive: true });

  const files = collectFiles(dist).map((file) => {
    const raw = readFileSync(file.path);
    return { ...file, raw, keyBytes: Buffer.from(file.key, "ascii"), packed: compress(raw, extname(file.key)) };
  });
  if (!files.some((f) => f.key === "/index.html")) throw new Error(`bundle: ${dist} has no index.html`);

  const { K, displacements, order } = buildPerfectHash(files.map((f) => f.keyBytes));

  // The blob in slot order; every stream is checked to land on its own slot once more.
  const chunks = [];
  let offset = 0;
  const entries = order.map((fileIndex, slot) => {
    const file = files[fileIndex];
    const h = keyHashes(K, file.keyBytes);
    const [d1, d2] = displacements[h.g % displacements.length];
    if (slotOf(h, d1, d2, order.length) !== slot) throw new Error(`bundle: ${file.key} does not land on slot ${slot}`);
    const entry = { key: file.keyBytes, offset, length: file.packed.length, size: file.raw.length };
    chunks.push(file.packed);
    offset += file.packed.length;
    return entry;
  });
  if (offset >= 2 ** 32) throw new Error("bundle: the blob exceeds 4 GiB");
  for (const file of files) {
    if (file.raw.length >= 2 ** 32) throw new Error(`bundle: ${file.key} exceeds 4 GiB`);
  }

  const scriptHashes = files
    .filter((f) => f.key.endsWith(".js"))
    .map((f) => `'sha256-${createHash("sha256").update(f.raw).digest("base64")}'`);

  const blobPath = join(out, "bundle_blob.bin");
  const blob = Buffer.concat(chunks);
  writeAtomically(blobPath, blob);
  // The digest makes the stub's text change with the blob, so a compiler cache keyed on the
  // preprocessed stub never hands back an object with an old blob.
  const blobDigest = createHash("sha256").update(blob).digest("hex");

  const asmPath = blobPath.replace(/\\/g, "\\\\").replace(/"/g, '\\"');
  writeAtomically(
    join(out, "bundle_blob.S"),
    [
      "/* Generated by tools/bundle/generate.mjs: the interface bundle's Brotli streams. */",
      '\t.section .rodata.fw_config_bundle_blob,"a",@progbits',
      "\t.balign 16",
      "\t.globl fw_config_bundle_blob",
      "\t.type fw_config_bundle_blob, @object",
      "fw_config_bundle_blob:",
      `\t.incbin "${asmPath}"`,
      "\t.byte 0",
      "\t.size fw_config_bundle_blob, . - fw_config_bundle_blob",
      `\t.ident "framewell interface bundle sha256:${blobDigest}"`,
      '\t.section .note.GNU-stack,"",@progbits',
      "",
    ].join("\n"),
  );

  const table = [
    "// Generated by tools/bundle/generate.mjs from the built interface. Do not edit.",
    '#include "config/asset_table.h"',
    "",
    'extern "C" const unsigned char fw_config_bundle_blob[];',
    "",
    "namespace fw::config {",
    "namespace {",
    "",
    "constexpr Displacement kDisplacements[] = {",
    ...displacements.map(([d1, d2]) => `    {${d1}u, ${d2}u},`),
    "};",
    "",
    "constexpr AssetEntry kEntries[] = {",
    ...entries.map((e) => `    {${cString(e.key)}, ${e.offset}u, ${e.length}u, ${e.size}u},`),
    ...(entries.length === 0 ? ['    {"", 0u, 0u, 0u},'] : []),
    "};",
    "",
    "constexpr ScriptHash kScriptHashes[] = {",
    ...scriptHashes.map((h) => `    {ScriptHash::Kind::Script, "${h}"},`),
    ...(scriptHashes.length === 0 ? ['    {ScriptHash::Kind::Script, ""},'] : []),
    "};",
    "",
    "}  // namespace",
    "",
    "const EmbeddedAssetTable& embedded_asset_table() {",
    "  static const EmbeddedAssetTable table(",
    `      ${hex64(K)}, kDisplacements,`,
    `      std::span<const AssetEntry>(kEntries, ${entries.length}),`,
    `      std::span<const unsigned char>(fw_config_bundle_blob, ${offset}u),`,
    `      std::span<const ScriptHash>(kScriptHashes, ${scriptHashes.length}));`,
    "  return table;",
    "}",
    "",
    "}  // namespace fw::config",
    "",
  ];
  writeAtomically(join(out, "bundle_table.cpp"), table.join("\n"));

  // {k0, k1, message, length, h1, h2}: reference key over 00 01 .. (n-1), then every key under K.
  const vectors = [];
  for (let n = 0; n <= 64; n++) {
    const message = Array.from({ length: n }, (_, i) => i);
    const [h1, h2] = siphash13_128(REFERENCE_K0, REFERENCE_K1, message);
    vectors.push(`{${hex64(REFERENCE_K0)}, ${hex64(REFERENCE_K1)}, ${cString(message)}, ${n}u, ${hex64(h1)}, ${hex64(h2)}},`);
  }
  for (const file of files) {
    const [h1, h2] = siphash13_128(0n, K, file.keyBytes);
    vectors.push(`{0ULL, ${hex64(K)}, ${cString(file.keyBytes)}, ${file.keyBytes.length}u, ${hex64(h1)}, ${hex64(h2)}},`);
  }
  writeAtomically(
    join(out, "siphash_vectors.inc"),
    ["// Generated by tools/bundle/generate.mjs: SipHash-1-3-128 as the generator computes it.", ...vectors, ""].join("\n"),
  );

  console.log(`bundle: ${files.length} files, ${offset} bytes compressed, ${scriptHashes.length} script hashes, ` +
    `${displacements.length} displacement pairs`);
}

try {
  main();
} catch (error) {
  console.error(`generate.mjs: ${error.message}`);
  process.exit(1);
}
