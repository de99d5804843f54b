// The two pointer themes: every kind's picture has its listed aspect, and its working point (the hot
// spot the pointer layer places at the pointer's position) lies on the drawing; arrows have nothing
// above and to the left of their tip.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { decodePng } from '../../../tests/e2e/lib/png.mjs';
import { asset, catalogue } from './files.mjs';

const { kinds, themes } = catalogue('cursors.json');
const ARROWS = new Set(['pointer', 'copy', 'makealias', 'contextualmenu', 'notallowed', 'busybutclickable']);
const HEIGHT = 128;

const entryOf = (theme, kind) => ({ hotspotX: 0.5, hotspotY: 0.5, aspectRatio: 1, ...theme.entries[kind] });

describe('pointer themes', () => {
  for (const theme of themes) {
    it(`${theme.id}: 42 pictures with the listed aspect, covered at the hot spot`, () => {
      assert.equal(kinds.length, 42);
      const faults = [];
      for (const kind of kinds) {
        const file = asset(`/cursors/${theme.id}/${kind}.svg`);
        const entry = entryOf(theme, kind);
        const svg = readFileSync(file, 'utf8');
        const [, , , w, h] = /viewBox="([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)"/.exec(svg) ?? [];
        if (Math.abs(Number(w) / Number(h) - entry.aspectRatio) > 0.002) faults.push(`${kind}: viewBox ${w} x ${h}`);
        const png = decodePng(execFileSync('rsvg-convert', ['-h', String(HEIGHT), file]));
        const hx = entry.hotspotX * png.width;
        const hy = entry.hotspotY * png.height;
        // The pixel holding the hot spot, or one beside it (the edge of an arrow's tip is antialiased).
        let covered = false;
        for (let dy = -1; dy <= 1; dy++) {
          for (let dx = -1; dx <= 1; dx++) {
            const x = Math.min(png.width - 1, Math.max(0, Math.floor(hx) + dx));
            const y = Math.min(png.height - 1, Math.max(0, Math.floor(hy) + dy));
            if (png.at(x, y)[3] > 64) covered = true;
          }
        }
        if (!covered) faults.push(`${kind}: nothing drawn at the hot spot (${hx.toFixed(1)}, ${hy.toFixed(1)})`);
        if (ARROWS.has(kind)) {
          for (let y = 0; y < Math.floor(hy) - 1; y++) {
            for (let x = 0; x < Math.floor(hx) - 1; x++) {
              if (png.at(x, y)[3] > 8) {
                faults.push(`${kind}: drawn at (${x}, ${y}), up and left of the tip`);
                y = x = Infinity;
              }
            }
          }
        }
      }
      assert.deepEqual(faults, []);
    });
  }
});
