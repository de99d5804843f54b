// The generated pictures and lighting files: sizes and formats the pages expect, Radiance files
// that light a scene (run-length coded, peaks well above 1.0), and masks that are white on clear.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { decodePng } from '../../../tests/e2e/lib/png.mjs';
import { asset, catalogue, pictureSize, readRadiance } from './files.mjs';

const sizeOf = (bundlePath) => pictureSize(readFileSync(asset(bundlePath)));

describe('wallpapers', () => {
  it('every listed file at 1920 x 1080 in its named format, with a 384 x 216 JPEG thumbnail', () => {
    const { platform, general, jpeg } = catalogue('wallpapers.json');
    const files = [...new Set([...platform.map((e) => e.path.slice(12)), ...general.map((n) => `${n}.${jpeg.includes(n) ? 'jpg' : 'webp'}`)])];
    assert.equal(files.length, 88);
    const faults = [];
    for (const file of files) {
      const size = sizeOf(`/wallpapers/${file}`);
      if (size.type !== (file.endsWith('.jpg') ? 'jpeg' : 'webp') || size.width !== 1920 || size.height !== 1080) faults.push(`${file}: ${JSON.stringify(size)}`);
      const thumb = sizeOf(`/wallpapers/thumbnails/${file.replace(/\.webp$/, '.jpg')}`);
      if (thumb.type !== 'jpeg' || thumb.width !== 384 || thumb.height !== 216) faults.push(`thumbnail of ${file}: ${JSON.stringify(thumb)}`);
    }
    assert.deepEqual(faults, []);
    assert.equal(readdirSync(asset('/wallpapers/thumbnails')).length, 88);
  });
});

describe('lighting', () => {
  const { environments } = catalogue('scene.json');
  const files = [...environments.map((id) => `/environments/hdr/${id}.hdr`), '/hdri/potsdamer_platz_1k.hdr'];
  for (const file of files) {
    it(`${file}: 1024 x 512 run-length coded RGBE with light sources above 1.0`, () => {
      const picture = readRadiance(readFileSync(asset(file)));
      assert.equal(picture.header[0], '#?RADIANCE');
      assert.ok(picture.header.includes('FORMAT=32-bit_rle_rgbe'));
      assert.deepEqual([picture.width, picture.height, picture.rle], [1024, 512, true]);
      let peak = 0;
      let sum = 0;
      for (const v of picture.rgb) {
        peak = Math.max(peak, v);
        sum += v;
      }
      assert.ok(peak > 4, `peak ${peak}`);
      assert.ok(sum / picture.rgb.length > 0.02, 'the scene is nearly black');
    });
  }
  it('environments: 2048 x 1024 backgrounds, 256 x 128 tiles and a README', () => {
    for (const id of environments) {
      assert.deepEqual({ ...sizeOf(`/environments/${id}.webp`) }, { type: 'webp', width: 2048, height: 1024 }, id);
      assert.deepEqual({ ...sizeOf(`/environments/${id}-thumb.webp`) }, { type: 'webp', width: 256, height: 128 }, id);
    }
    assert.match(readFileSync(asset('/environments/README.md'), 'utf8'), /artist-workshop/);
    assert.deepEqual({ ...sizeOf('/textures/wood-table/diffuse.webp') }, { type: 'webp', width: 1024, height: 1024 });
  });
});

describe('menu-bar masks and root pictures', () => {
  it('each mask is white on transparent at its size', () => {
    for (const [name, [width, height]] of Object.entries(catalogue('scene.json').menubarIcons)) {
      const png = decodePng(readFileSync(asset(`/menubar-icons/${name}@4x.png`)));
      assert.deepEqual([png.width, png.height], [width, height], name);
      let drawn = 0;
      let clear = 0;
      for (let i = 0; i < png.rgba.length; i += 4) {
        const [r, g, b, a] = png.rgba.subarray(i, i + 4);
        if (a === 0) clear++;
        else if (a > 200) {
          drawn++;
          assert.ok(r > 240 && g > 240 && b > 240, `${name}: a coloured pixel`);
        }
      }
      assert.ok(drawn > 1000 && clear > 1000, `${name}: ${drawn} drawn, ${clear} clear`);
    }
  });
  it('root pictures are PNG', () => {
    for (const file of ['framewell-icon.png', 'applications-folder.png', 'enable-framewell.png', 'add-framewell-manually.png']) {
      assert.equal(sizeOf(`/${file}`).type, 'png', file);
    }
  });
});
