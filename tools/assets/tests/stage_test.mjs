// The staging of a generated folder: a failing generator fails the run by name and leaves the
// folder as it was; a good run replaces the folder whole.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { repoRoot } from './files.mjs';

const scratch = mkdtempSync(path.join(os.tmpdir(), 'framewell-stage-'));
after(() => rmSync(scratch, { recursive: true, force: true }));
const stage = (...args) =>
  spawnSync('node', [path.join(repoRoot, 'tools/assets/stage.mjs'), '--root', path.join(scratch, 'root'), '--folder', 'pics',
    '--stage', path.join(scratch, 'pics.staging'), '--stamp', path.join(scratch, 'pics.stamp'), ...args], { encoding: 'utf8' });
const write = (name, text) => ['node', '-e', `require("fs").writeFileSync(require("path").join(process.argv[1], ${JSON.stringify(name)}), ${JSON.stringify(text)})`, '@STAGE@'];

describe('staged asset folders', () => {
  it('puts a good run in place whole, and keeps it when a later run fails', () => {
    const folder = path.join(scratch, 'root', 'pics');
    assert.equal(stage('--', ...write('a.txt', 'one'), '--', ...write('b.txt', 'two')).status, 0);
    assert.equal(readFileSync(path.join(folder, 'b.txt'), 'utf8'), 'two');
    assert.ok(existsSync(path.join(scratch, 'pics.stamp')));
    rmSync(path.join(scratch, 'pics.stamp'));

    const failed = stage('--', ...write('a.txt', 'half'), '--', 'node', '-e', 'process.exit(3)');
    assert.equal(failed.status, 1);
    assert.match(failed.stderr, /asset generator for .*root\/pics\/ failed: node -e process\.exit\(3\): exit status 3/);
    assert.equal(readFileSync(path.join(folder, 'a.txt'), 'utf8'), 'one', 'the old folder stays');
    assert.ok(!existsSync(path.join(scratch, 'pics.staging')), 'no half-written folder is left');
    assert.ok(!existsSync(path.join(scratch, 'pics.stamp')), 'a failed run leaves no stamp');

    const missing = stage('--', path.join(scratch, 'no-such-tool'));
    assert.equal(missing.status, 1);
    assert.match(missing.stderr, /no-such-tool/);
  });
});
