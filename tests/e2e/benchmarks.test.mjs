// Short runs of the benchmarks that compare us with outside programs, so that they keep working: the
// image encoders beside convert and cwebp, and the render snapshot beside ffmpeg's x11grab. Figures
// are printed, never judged here.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';

import { repoRoot } from './lib/app.mjs';

const benchDir = path.join(repoRoot, 'build', 'bench');

function run(file, args) {
  return new Promise((resolve) => {
    execFile(file, args, { timeout: 180000, maxBuffer: 16 * 1024 * 1024 }, (error, stdout, stderr) => {
      resolve({ code: error ? (error.code ?? 1) : 0, stdout, stderr });
    });
  });
}

describe('benchmarks', () => {
  const image = path.join(benchDir, 'framewell-bench-image-encode');
  it('times the image encoders against convert and cwebp', { skip: !existsSync(image) && 'not built' }, async () => {
    const done = await run(image, ['--runs', '1', '--sizes', '1080p']);
    assert.equal(done.code, 0, done.stderr);
    for (const format of ['png', 'jpeg', 'webp']) {
      assert.match(done.stdout, new RegExp(`^figure image_1080p_${format} ours=[0-9.]+ \\w+=[0-9.]+ ratio=[0-9.]+`, 'm'));
    }
  });

  const snapshot = path.join(benchDir, 'framewell-bench-snapshot');
  it('times the render snapshot paths against x11grab', { skip: !existsSync(snapshot) && 'not built' }, async () => {
    const done = await run(snapshot, ['--runs', '1', '--frames', '30']);
    assert.equal(done.code, 0, done.stderr);
    for (const route of ['window_capture', 'web_view']) {
      assert.match(done.stdout, new RegExp(`^figure snapshot_1080p_${route} ours=[0-9.]+ x11grab=[0-9.]+ ratio=[0-9.]+$`, 'm'));
      assert.match(done.stdout, new RegExp(`^figure snapshot_1080p_${route}_realtime ours=[0-9.]+$`, 'm'));
    }
  });
});
