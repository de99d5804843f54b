// What the X screen of a private desktop shows of one application window: its geometry found by
// the owning process and title, a grab of its pixels (ffmpeg's x11grab) decoded to RGBA, and real
// pointer clicks at points inside it.
import { movePointer } from './desktop.mjs';
import { decodePng } from './png.mjs';

// The first viewable X window of `pid` whose title matches `title` (a regular expression text):
// {id, x, y, width, height} in screen pixels, or null while there is none.
export async function windowGeometry(desktop, pid, title) {
  const ids = (await desktop.x11('xdotool', ['search', '--all', '--pid', String(pid), '--name', title]))
    .split('\n')
    .filter(Boolean);
  for (const id of ids) {
    const info = await desktop.x11('xwininfo', ['-id', id]);
    if (!info.includes('IsViewable')) continue;
    const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1]);
    return { id, x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
  }
  return null;
}

// The screen's pixels inside `geometry` (the pointer left out), as a decoded PNG. `screen` is the
// desktop's [width, height].
export async function grabArea(desktop, screen, geometry) {
  const { stdout } = await desktop.run(
    'ffmpeg',
    ['-loglevel', 'error', '-f', 'x11grab', '-draw_mouse', '0', '-video_size', screen.join('x'), '-i', desktop.display,
      '-frames:v', '1', '-vf', `crop=${geometry.width}:${geometry.height}:${geometry.x}:${geometry.y}`,
      '-f', 'image2pipe', '-vcodec', 'png', '-'],
    { encoding: 'buffer', maxBuffer: 1 << 24 },
  );
  return decodePng(stdout);
}

// A real left click at (dx, dy) inside the window of `geometry`.
export async function clickAt(desktop, geometry, dx, dy) {
  await movePointer(geometry.x + dx, geometry.y + dy, desktop.run);
  await desktop.run('xdotool', ['click', '1']);
}

// The number of distinct colours in an image.
export function colourCount(image) {
  const seen = new Set();
  for (let i = 0; i < image.rgba.length; i += 4) seen.add(image.rgba.readUInt32BE(i));
  return seen.size;
}

// The number of pixels for which `match(r, g, b)` holds.
export function countPixels(image, match) {
  let n = 0;
  for (let i = 0; i < image.rgba.length; i += 4) if (match(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2])) n++;
  return n;
}

// Horizontal bands of an image: runs of rows with at least `minPixels` pixels that `match`, each as
// {top, bottom, left, right} (inclusive pixel bounds), top to bottom. A button of a flat colour is one
// band as wide as the button.
export function colourBands(image, match, minPixels) {
  const bands = [];
  let band = null;
  for (let y = 0; y < image.height; y++) {
    let count = 0;
    let left = image.width;
    let right = -1;
    for (let x = 0; x < image.width; x++) {
      const i = (y * image.width + x) * 4;
      if (!match(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2])) continue;
      count++;
      left = Math.min(left, x);
      right = Math.max(right, x);
    }
    if (count >= minPixels) {
      if (!band) bands.push((band = { top: y, bottom: y, left, right }));
      band.bottom = y;
      band.left = Math.min(band.left, left);
      band.right = Math.max(band.right, right);
    } else {
      band = null;
    }
  }
  return bands;
}

// The centre of a band, for a click.
export const centreOf = (band) => [Math.round((band.left + band.right) / 2), Math.round((band.top + band.bottom) / 2)];
