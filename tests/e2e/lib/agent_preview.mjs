// The agent preview window as the tests find it on the desktop.
import { waitFor } from './app.mjs';
import { mappedWindows, x11Text } from './desktop.mjs';

export const PREVIEW_TITLE = 'Framewell agent';

// A window's frame on the root, from xwininfo.
export async function windowGeometry(id) {
  const info = await x11Text('xwininfo', ['-id', String(id)]);
  const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

// The one mapped preview of `pid` once its frame has every member of `want`; answers its window id.
export async function previewAt(pid, want, what) {
  const [id] = await waitFor(async () => {
    const ids = await mappedWindows(pid, PREVIEW_TITLE);
    if (ids.length !== 1) return false;
    const at = await windowGeometry(ids[0]);
    return Object.entries(want).every(([key, value]) => at[key] === value) && ids;
  }, { what, timeoutMs: 30000 });
  return id;
}
