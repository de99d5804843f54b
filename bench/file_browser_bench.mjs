// The library window over a generated library of 2,000 recordings (hard links of one small take):
// the time from "open_file_browser" to the first painted cards, and to posters drawn on every card in
// view, beside the bare `list_framewell_files` call the page starts with. Prints
// "figure file_browser_2000 list=<ms> page=<ms> first_cards=<ms> visible_posters=<ms> cards=<n> posters_asked=<n>".
//   FRAMEWELL_BIN=build/framewell tests/e2e/rig node bench/file_browser_bench.mjs [COUNT]
import { execFileSync } from 'node:child_process';
import { link, mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from '../tests/e2e/lib/app.mjs';
import { invoke, pageCall, waitForDoor } from '../tests/e2e/lib/page_call.mjs';

const COUNT = Number(process.argv[2] ?? 2000);
const home = await makeTempHome();
await markOnboarded(home);
const library = path.join(home.root, 'library');
const source = path.join(home.root, 'take.mp4');
execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30', '-t', '2',
  '-pix_fmt', 'yuv420p', '-c:v', 'libx264', source]);
for (let i = 0; i < COUNT; i++) {
  const recording = path.join(library, 'Projects', `Take ${String(i).padStart(4, '0')}.framewell`, 'recording');
  await mkdir(recording, { recursive: true });
  await link(source, path.join(recording, 'recording.mp4'));
  await writeFile(path.join(recording, 'metadata.json'), JSON.stringify({ width: 320, height: 180, duration_ms: 2000, source_areas: [{ name: `Window ${i}` }] }));
}

const app = startApp(home, { env: { FRAMEWELL_LIBRARY_ROOT: library } });
try {
  await waitForDoor(home, app);
  const evalIn = async (script) => {
    const answer = await pageCall(home, app, ['--window', 'file-browser', '--eval', script]);
    return answer.code === 0 ? answer.value : null;
  };
  const listed = performance.now();
  const list = await invoke(home, app, 'list_framewell_files');
  if (list.code !== 0) throw new Error(list.stdout + list.stderr);
  const listMs = performance.now() - listed;

  const began = performance.now();
  const opened = await invoke(home, app, 'open_file_browser');
  if (opened.code !== 0) throw new Error(opened.stdout + opened.stderr);
  await waitFor(() => evalIn(`return !!document.querySelector('[data-framewell-page="file-browser"]');`),
    { what: 'the page', timeoutMs: 120000, intervalMs: 20 });
  const pageShown = performance.now() - began;
  const cards = await waitFor(() => evalIn(`return document.querySelectorAll('[data-framewell-library-card]').length;`),
    { what: 'the first cards', timeoutMs: 120000, intervalMs: 20 });
  const firstCards = performance.now() - began;
  // Every card inside the grid's viewport shows a decoded picture.
  await waitFor(() => evalIn(`const grid = document.querySelector('[data-framewell-library-grid]').getBoundingClientRect();
    const inView = [...document.querySelectorAll('[data-framewell-library-card]')].filter((c) => {
      const r = c.getBoundingClientRect(); return r.bottom > grid.top && r.top < grid.bottom; });
    return inView.length > 0 && inView.every((c) => { const img = c.querySelector('img'); return img && img.complete && img.naturalWidth > 0; });`),
  { what: 'posters on the visible cards', timeoutMs: 300000, intervalMs: 50 });
  const posters = performance.now() - began;
  const asked = await evalIn(`return [...document.querySelectorAll('[data-framewell-library-card] img')].length;`);
  console.log(`figure file_browser_${COUNT} list=${listMs.toFixed(0)} page=${pageShown.toFixed(0)} first_cards=${firstCards.toFixed(0)} visible_posters=${posters.toFixed(0)} cards=${cards} posters_asked=${asked}`);
} finally {
  await stopApp(app);
  await home.cleanup();
}
