// build/framewell-image-encode on real files, checked by outside validators (pngcheck, webpinfo,
// identify, exiftool): the three formats with their colour profiles, the JPEG segment order read from
// the bytes, repeatable bytes, and the failure table (nothing left behind, destination untouched).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { repoRoot } from './lib/app.mjs';
import { decodePng } from './lib/png.mjs';

const tool = path.join(repoRoot, 'build', 'framewell-image-encode');

// Runs a program to its end (at most two minutes) and answers its exit code and output.
function run(file, args, { timeout = 120000 } = {}) {
  return new Promise((resolve) => {
    execFile(file, args, { timeout, maxBuffer: 64 * 1024 * 1024, encoding: 'buffer' }, (error, stdout, stderr) => {
      resolve({ code: error ? (error.code ?? 1) : 0, stdout: stdout.toString(), stderr: stderr.toString(), raw: stdout });
    });
  });
}

async function exiftoolDescription(file) {
  const { code, stdout } = await run('exiftool', ['-s3', '-ICC_Profile:ProfileDescription', file]);
  assert.equal(code, 0);
  return stdout.trim();
}

// RGBA test pixels: gradients, alpha varying, some fully transparent pixels with colour under them.
function pattern(width, height) {
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 4;
      rgba[at] = (x * 255) / (width - 1);
      rgba[at + 1] = (y * 255) / (height - 1);
      rgba[at + 2] = (x + y) * 3;
      rgba[at + 3] = x % 7 === 3 ? 0 : 255 - ((y * 5) % 256);
    }
  }
  return rgba;
}

// JPEG markers in file order up to SOS.
function jpegMarkers(bytes) {
  assert.deepEqual([bytes[0], bytes[1]], [0xff, 0xd8]);
  const markers = [0xd8];
  for (let at = 2; at + 4 <= bytes.length && bytes[at] === 0xff; ) {
    const marker = bytes[at + 1];
    markers.push(marker);
    if (marker === 0xda) break;
    at += 2 + bytes.readUInt16BE(at + 2);
  }
  return markers;
}

describe('framewell-image-encode', () => {
  const W = 64;
  const H = 48;
  let dir;
  let raw;
  const pixels = pattern(W, H);

  before(async () => {
    dir = await mkdtemp(path.join(process.env.FRAMEWELL_RIG_DIR ?? tmpdir(), 'fw-image-'));
    raw = path.join(dir, 'frame.rgba');
    await writeFile(raw, pixels);
  });
  after(() => rm(dir, { recursive: true, force: true }));

  const encode = (format, out, extra = [], input = raw, [width, height] = [W, H]) =>
    run(tool, ['--in', input, '--width', String(width), '--height', String(height), '--format', format, '--out', out, ...extra]);

  it('writes a PNG that pngcheck passes, with the sRGB profile and the pixels exactly', async () => {
    const out = path.join(dir, 'srgb.png');
    const done = await encode('png', out);
    assert.equal(done.code, 0, done.stderr);
    assert.equal(done.stdout, `${out}\n`);
    const check = await run('pngcheck', ['-v', out]);
    assert.equal(check.code, 0, check.stdout);
    assert.match(check.stdout, /chunk iCCP/);
    assert.match(check.stdout, /No errors detected/);
    assert.equal(await exiftoolDescription(out), 'sRGB IEC61966-2.1');
    const image = decodePng(await readFile(out));
    assert.deepEqual([image.width, image.height], [W, H]);
    assert.ok(Buffer.from(image.rgba).equals(pixels), 'PNG keeps every RGBA byte, colour under alpha 0 too');
    // The same input gives the same bytes in another process: the profile is byte-identical.
    const again = path.join(dir, 'srgb-again.png');
    assert.equal((await encode('png', again)).code, 0);
    assert.ok((await readFile(again)).equals(await readFile(out)));
  });

  it('writes a JPEG in the segment order SOI APP0 APP2 SOF0 DQT DQT DHT×4 SOS, quality 90, 4:4:4, Display P3', async () => {
    const out = path.join(dir, 'p3.jpg');
    const done = await encode('JPEG', out, ['--quality', '0.9', '--color-space', ' Display-P3 ']);
    assert.equal(done.code, 0, done.stderr);
    const bytes = await readFile(out);
    assert.deepEqual(jpegMarkers(bytes), [0xd8, 0xe0, 0xe2, 0xc0, 0xdb, 0xdb, 0xc4, 0xc4, 0xc4, 0xc4, 0xda]);
    const identify = await run('identify', ['-format', '%m %Q %[jpeg:sampling-factor] %wx%h', out]);
    assert.equal(identify.code, 0, identify.stderr);
    assert.equal(identify.stdout, `JPEG 90 1x1,1x1,1x1 ${W}x${H}`);
    assert.equal(await exiftoolDescription(out), 'Display P3');
  });

  it('writes WebP that webpinfo passes: extended with ICCP, simple without a profile', async () => {
    const out = path.join(dir, 'srgb.webp');
    assert.equal((await encode('webp', out)).code, 0);
    const info = await run('webpinfo', [out]);
    assert.equal(info.code, 0, info.stdout);
    assert.match(info.stdout, /Chunk VP8X/);
    assert.match(info.stdout, /ICCP: 1/);
    assert.match(info.stdout, /Chunk ICCP/);
    assert.match(info.stdout, /No error detected/);
    assert.equal(await exiftoolDescription(out), 'sRGB IEC61966-2.1');
    const identify = await run('identify', ['-format', '%m %wx%h', out]);
    assert.equal(identify.stdout, `WEBP ${W}x${H}`);

    const bare = path.join(dir, 'bare.webp');
    assert.equal((await encode('webp', bare, ['--no-profile'])).code, 0);
    const bareInfo = await run('webpinfo', [bare]);
    assert.equal(bareInfo.code, 0, bareInfo.stdout);
    assert.doesNotMatch(bareInfo.stdout, /VP8X|ICCP/);
    assert.equal((await readFile(bare)).toString('latin1', 12, 16), 'VP8L');
  });

  it('embeds a profile file as given', async () => {
    const p3 = path.join(dir, 'p3.jpg');
    assert.equal((await encode('jpg', p3, ['--color-space', 'p3'])).code, 0);
    const extracted = await run('exiftool', ['-b', '-ICC_Profile', p3]);
    const icc = path.join(dir, 'display-p3.icc');
    await writeFile(icc, extracted.raw);
    const out = path.join(dir, 'from-file.png');
    assert.equal((await encode('png', out, ['--icc', icc])).code, 0);
    assert.equal(await exiftoolDescription(out), 'Display P3');
    const copied = await run('exiftool', ['-b', '-ICC_Profile', out]);
    assert.ok(copied.raw.equals(extracted.raw));
  });

  it('answers each failure with its text on one line, leaving nothing behind', async () => {
    const failures = path.join(dir, 'failures');
    await rm(failures, { recursive: true, force: true });
    await mkdir(failures);
    const short = path.join(failures, 'short.rgba');
    await writeFile(short, pixels.subarray(0, pixels.length - 1));
    const wide = path.join(failures, 'wide.rgba');
    await writeFile(wide, Buffer.alloc(70000 * 4, 0x80));
    const webpWide = path.join(failures, 'webp-wide.rgba');
    await writeFile(webpWide, Buffer.alloc(16384 * 4, 0x80));
    const target = path.join(failures, 'existing.img');
    await writeFile(target, 'old contents');
    const before = (await readdir(failures)).sort();

    const cases = [
      { what: 'unwritable folder', args: ['png', '/sys/fw-image-test.png'], text: /^Failed to prepare output file: Permission denied$/ },
      { what: 'RAW too short', args: ['png', target, [], short], text: /^RAW input .*short\.rgba holds 12287 bytes, not 64x48x4 = 12288$/ },
      {
        what: 'JPEG side over the library limit',
        args: ['jpg', target, [], wide, [70000, 1]],
        text: /^JPEG encode failed: image of 70000x1 pixels is larger than 65500 pixels on a side$/,
      },
      {
        what: 'WebP side over the library limit',
        args: ['webp', target, [], webpWide, [16384, 1]],
        text: /^WEBP encode failed: image of 16384x1 pixels is larger than 16383 pixels on a side$/,
      },
      { what: 'unknown colour space', args: ['png', target, ['--color-space', 'rec2020']], text: /^Unknown color space: rec2020 / },
      { what: 'unknown format', args: ['gif', target], text: /^Unsupported image format$/ },
      { what: 'no pixels', args: ['png', target, [], raw, [0, 48]], text: /^Invalid image export dimensions$/ },
    ];
    for (const c of cases) {
      const [format, out, extra, input, size] = c.args;
      const done = await encode(format, out, extra, input, size);
      assert.equal(done.code, 1, `${c.what}: ${done.stderr}`);
      assert.equal(done.stdout, '', c.what);
      assert.equal(done.stderr.split('\n').length, 2, `${c.what}: one line: ${done.stderr}`);
      assert.match(done.stderr.trimEnd(), c.text, c.what);
      assert.deepEqual((await readdir(failures)).sort(), before, `${c.what}: no temporary file is left`);
      assert.equal(await readFile(target, 'utf8'), 'old contents', `${c.what}: destination untouched`);
    }
    // A wide PNG is within every limit and is written over the old file.
    const png = await encode('png', target, ['--no-profile'], wide, [70000, 1]);
    assert.equal(png.code, 0, png.stderr);
    assert.equal((await run('pngcheck', [target])).code, 0);
    assert.deepEqual((await readdir(failures)).sort(), before);
  });
});
