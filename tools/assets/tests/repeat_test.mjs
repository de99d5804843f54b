// The generators give the same bytes on every run: a second run of each (wallpapers for a few
// names) into a fresh folder must match the build's files byte for byte.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { asset, catalogueDir, repoRoot, toolsDir } from './files.mjs';

const scratch = mkdtempSync(path.join(os.tmpdir(), 'framewell-assets-'));
after(() => rmSync(scratch, { recursive: true, force: true }));
const script = (name) => path.join(repoRoot, 'tools/assets', name);
const tool = (name) => path.join(toolsDir, name);
const run = (command, ...args) => execFileSync(command, args, { stdio: ['ignore', 'ignore', 'pipe'] });

function filesBelow(root) {
  const out = [];
  const walk = (relative) => {
    for (const name of readdirSync(path.join(root, relative)).sort()) {
      const file = path.join(relative, name);
      if (statSync(path.join(root, file)).isDirectory()) walk(file);
      else out.push(file);
    }
  };
  walk('');
  return out;
}

function assertSameFiles(made, built, only = filesBelow(made)) {
  assert.ok(only.length > 0);
  for (const file of only) assert.ok(readFileSync(path.join(made, file)).equals(readFileSync(path.join(built, file))), `${file} differs`);
}

describe('a second run gives the same bytes', () => {
  it('wallpapers (a few names) and their thumbnails', () => {
    const out = path.join(scratch, 'wallpapers');
    run(tool('fw_asset_wallpapers'), '--catalogue', path.join(catalogueDir, 'wallpapers.json'), '--out', out, '--only', 'abstract-1,chroma-red,mt.-fuji2,cosmos02');
    assert.equal(filesBelow(out).length, 8);
    assertSameFiles(out, asset('/wallpapers'));
  });

  it('cursors, models, lighting, desk texture and menu-bar masks', () => {
    const at = (name) => path.join(scratch, name);
    run('node', script('cursors.mjs'), '--catalogue', path.join(catalogueDir, 'cursors.json'), '--out', at('cursors'));
    assertSameFiles(at('cursors'), asset('/cursors'));

    run(tool('fw_asset_textures'), 'laptop', path.join(at('models'), 'macbook-pro/textures'), 'silver');
    run(tool('fw_asset_textures'), 'laptop', path.join(at('models'), 'macbook-neo/textures'), 'midnight');
    run(tool('fw_asset_textures'), 'gamepad', path.join(at('models'), 'reference-props/retro-gamepad'));
    run('node', script('models.mjs'), '--catalogue', path.join(catalogueDir, 'scene.json'), '--out', at('models'));
    assertSameFiles(at('models'), asset('/models'));

    run('node', script('environments.mjs'), '--lighting', at('hdri'));
    assertSameFiles(at('hdri'), asset('/hdri'));
    run(tool('fw_asset_textures'), 'wood', path.join(at('textures'), 'wood-table/diffuse.webp'));
    assertSameFiles(at('textures'), asset('/textures'));
    run('node', script('pictures.mjs'), 'menubar', '--out', at('menubar-icons'), '--svg', script('svg/menubar'));
    assertSameFiles(at('menubar-icons'), asset('/menubar-icons'));
  });
});
