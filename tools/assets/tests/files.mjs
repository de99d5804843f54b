// Where the asset tests find the generated files, and small readers of picture headers.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = fileURLToPath(new URL('../../..', import.meta.url));
export const assetsDir = process.env.FRAMEWELL_ASSETS_DIR ?? path.join(repoRoot, 'build/src/config/assets');
export const toolsDir = process.env.FRAMEWELL_ASSET_TOOLS ?? path.join(repoRoot, 'build/tools/assets');
export const catalogueDir = path.join(repoRoot, 'ui/src/catalogue');

export const asset = (bundlePath) => path.join(assetsDir, bundlePath.replace(/^\//, ''));
export const catalogue = (name) => JSON.parse(readFileSync(path.join(catalogueDir, name), 'utf8'));

// Width and height from a PNG, JPEG or WebP file's header.
export function pictureSize(bytes) {
  if (bytes.readUInt32BE(0) === 0x89504e47) return { type: 'png', width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
  if (bytes[0] === 0xff && bytes[1] === 0xd8) {
    for (let at = 2; at + 9 < bytes.length; ) {
      if (bytes[at] !== 0xff) throw new Error('JPEG: lost marker');
      const marker = bytes[at + 1];
      const length = bytes.readUInt16BE(at + 2);
      if (marker >= 0xc0 && marker <= 0xc3) return { type: 'jpeg', width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5) };
      at += 2 + length;
    }
    throw new Error('JPEG: no frame header');
  }
  if (bytes.toString('latin1', 0, 4) === 'RIFF' && bytes.toString('latin1', 8, 12) === 'WEBP') {
    const chunk = bytes.toString('latin1', 12, 16);
    if (chunk === 'VP8 ') return { type: 'webp', width: bytes.readUInt16LE(26) & 0x3fff, height: bytes.readUInt16LE(28) & 0x3fff };
    if (chunk === 'VP8L') {
      const bits = bytes.readUInt32LE(21);
      return { type: 'webp', width: (bits & 0x3fff) + 1, height: ((bits >> 14) & 0x3fff) + 1 };
    }
    if (chunk === 'VP8X') return { type: 'webp', width: bytes.readUIntLE(24, 3) + 1, height: bytes.readUIntLE(27, 3) + 1 };
  }
  throw new Error('not a PNG, JPEG or WebP picture');
}

// A Radiance RGBE picture: { header: [lines], width, height, rle (every scanline run-length coded), rgb }.
export function readRadiance(bytes) {
  let at = 0;
  const line = () => {
    const end = bytes.indexOf(0x0a, at);
    if (end < 0) throw new Error('HDR: header without end');
    const text = bytes.toString('latin1', at, end);
    at = end + 1;
    return text;
  };
  const header = [];
  for (let text = line(); text !== ''; text = line()) header.push(text);
  const size = /^-Y (\d+) \+X (\d+)$/.exec(line());
  if (!size) throw new Error('HDR: no "-Y h +X w" line');
  const height = Number(size[1]);
  const width = Number(size[2]);
  const rgb = new Float32Array(width * height * 3);
  const scan = new Uint8Array(width * 4);
  let rle = true;
  for (let y = 0; y < height; y++) {
    if (bytes[at] === 2 && bytes[at + 1] === 2 && ((bytes[at + 2] << 8) | bytes[at + 3]) === width) {
      at += 4;
      for (let c = 0; c < 4; c++) {
        for (let x = 0; x < width; ) {
          const count = bytes[at++];
          if (count > 128) {
            scan.fill(bytes[at++], c * width + x, c * width + x + count - 128);
            x += count - 128;
          } else {
            if (count === 0 || x + count > width) throw new Error(`HDR: bad literal at row ${y}`);
            scan.set(bytes.subarray(at, at + count), c * width + x);
            at += count;
            x += count;
          }
        }
      }
      for (let x = 0; x < width; x++) {
        const e = scan[3 * width + x];
        const k = e ? 2 ** (e - 136) : 0;
        for (let c = 0; c < 3; c++) rgb[(y * width + x) * 3 + c] = scan[c * width + x] * k;
      }
    } else {
      rle = false;
      for (let x = 0; x < width; x++, at += 4) {
        const k = bytes[at + 3] ? 2 ** (bytes[at + 3] - 136) : 0;
        for (let c = 0; c < 3; c++) rgb[(y * width + x) * 3 + c] = bytes[at + c] * k;
      }
    }
  }
  if (at !== bytes.length) throw new Error(`HDR: ${bytes.length - at} bytes after the last scanline`);
  return { header, width, height, rle, rgb };
}
