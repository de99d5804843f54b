// A video export from a real editor through the render page and the core's frame engine: the
// dialog at 1080p (1920×1080 out of the 1280×720 canvas) writes an MP4 to the file chosen in "Save
// Video" whose every frame k shows source frame k of a numbered recording, and whose sound overlay
// arrives as AAC at 48 kHz in stereo (the fast audio path). "Save Video" opens in the videos folder
// of a fresh home, and in any editor afterwards in the folder chosen last.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls } from './lib/editor.mjs';
import { makeNumberedVideo, readFrameNumbers } from './lib/numbered_video.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';

useOwnDesktop([1920, 1080]);

const FRAMES = 90;
const OUT_W = 1920;
const OUT_H = 1080;
// Frames are read back at a quarter of the output size.
const READ_W = 480;
const READ_H = 270;
const OVERLAYS = `return document.querySelectorAll('[data-framewell-overlay-layer]').length;`;
const SAVE = `document.querySelector('button[aria-label="Save"]').click(); return true;`;

// Every decoded frame of a file as an image readFrameNumbers can read.
function decodedFrames(file, width, height) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `scale=${width}:${height}`, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 27 });
  const size = width * height * 3;
  const frames = [];
  for (let at = 0; at + size <= raw.length; at += size) {
    const base = at;
    frames.push({ width, height, at: (x, y) => [...raw.subarray(base + (y * width + x) * 3, base + (y * width + x) * 3 + 3)] });
  }
  return frames;
}

// The given frames of a file as PNG files in a folder of their own that outlives the test's home;
// answers the text that names it.
function keepFrames(file, frames) {
  const folder = mkdtempSync(path.join(tmpdir(), 'framewell-wrong-frames-'));
  for (const k of frames.slice(0, 8)) {
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', file, '-vf', `select=eq(n\\,${k})`, '-frames:v', '1', path.join(folder, `frame-${k}.png`)]);
  }
  return ` (wrong frames kept in ${folder})`;
}

describe('a video export from the editor', () => {
  let home;
  let app;
  let bundle;
  let wav;
  const { value, evalIn, openEditor, closeEditor, exportVideo } = editorCalls(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Export.framewell');
    await mkdir(path.join(bundle, 'recording'), { recursive: true });
    await makeNumberedVideo(path.join(bundle, 'recording', 'recording.mp4'), { fps: 60, frames: FRAMES });
    await writeFile(path.join(bundle, 'recording', 'metadata.json'), JSON.stringify({
      video_file: 'recording.mp4', width: 384, height: 216, has_audio_file: false, has_mic_audio_file: false,
    }));
    wav = path.join(bundle, 'media', 'tone.wav');
    await mkdir(path.dirname(wav), { recursive: true });
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100', '-t', '2', '-ac', '1', wav]);
    app = startApp(home, { env: { FRAMEWELL_TEST_PAGE_CONSOLE: '1', FRAMEWELL_LIBRARY_ROOT: path.join(home.root, 'library') } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    // The first timeline, saved, then a sound overlay added to the save.
    const first = await openEditor(bundle, 'Export 1');
    await waitFor(async () => (await evalIn(first.label, OVERLAYS)) >= 1, { what: 'the first timeline', timeoutMs: 60000 });
    await evalIn(first.label, SAVE);
    const saved = await waitFor(async () => {
      const stored = await value('load_project_save', { path: bundle, timestamp: 0 }).catch(() => null);
      return stored ? (typeof stored.data === 'string' ? JSON.parse(stored.data) : stored.data) : null;
    }, { what: 'the first save', timeoutMs: 30000 });
    await closeEditor(first);
    const id = Math.max(...saved.overlays.map((o) => o.id)) + 1;
    const row = Math.max(...saved.overlays.map((o) => o.row ?? 0)) + 1;
    const sound = { id, type: 'sound', row, from: 0, durationInFrames: FRAMES, src: `asset://localhost/${encodeURIComponent(wav)}`, startFromSound: 0, styles: {} };
    await value('save_project_state', { path: bundle, data: JSON.stringify({ ...saved, overlays: [...saved.overlays, sound] }), manual: true, label: 'sound' });
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  // A bare file name typed into "Save Video" lands in the folder the dialog opened in.
  const exportByName = async (title, name) => {
    const editor = await openEditor(bundle, title);
    try {
      await waitFor(async () => (await evalIn(editor.label, OVERLAYS)) >= 1, { what: 'the timeline', timeoutMs: 60000 });
      const { outcome } = await exportVideo(editor, '854x480', name);
      assert.equal(outcome, 'complete');
      // The preview, paused while the export ran, is drawn again.
      await waitFor(async () => (await evalIn(editor.label, `return document.querySelector('[data-framewell-player-container]') !== null
        && document.querySelector('[data-framewell-preview-paused]') === null;`)) === true, { what: 'the preview back after the export', timeoutMs: 30000 });
    } finally {
      await closeEditor(editor);
    }
  };

  it('opens "Save Video" in the videos folder of a fresh home', async () => {
    await exportByName('Export fresh', 'first.mp4');
    assert.ok(existsSync(path.join(home.home, 'Videos', 'first.mp4')), 'the export is in ~/Videos');
  });

  it('writes every source frame at 1080p with the sound as AAC 48 kHz stereo', async () => {
    const editor = await openEditor(bundle, 'Export 2');
    await waitFor(async () => (await evalIn(editor.label, OVERLAYS)) >= 1, { what: 'the timeline', timeoutMs: 60000 });
    const target = path.join(home.root, 'out', 'take.mp4');
    await mkdir(path.dirname(target), { recursive: true });
    const { choice, outcome } = await exportVideo(editor, '1920x1080', target);
    assert.equal(choice, `1080p (${OUT_W}x${OUT_H})`);
    assert.equal(outcome, 'complete');

    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_entries',
      'stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate,channels', '-of', 'json', target], { encoding: 'utf8' }));
    const videoStream = probe.streams.find((x) => x.codec_type === 'video');
    const audioStream = probe.streams.find((x) => x.codec_type === 'audio');
    assert.deepEqual([videoStream.codec_name, videoStream.width, videoStream.height, Number(videoStream.nb_read_frames)], ['h264', OUT_W, OUT_H, FRAMES]);
    assert.deepEqual([audioStream?.codec_name, audioStream?.sample_rate, audioStream?.channels], ['aac', '48000', 2]);
    const shown = decodedFrames(target, READ_W, READ_H).map((image) => readFrameNumbers(image)[0]?.frame ?? null);
    const wrong = shown.flatMap((frame, k) => (frame === k ? [] : [k]));
    const kept = wrong.length ? keepFrames(target, wrong) : '';
    assert.deepEqual(shown, [...Array(FRAMES).keys()], `frame k shows source frame k: ${JSON.stringify(shown)}${kept}`);
  });

  it('opens "Save Video" of another editor in the folder chosen last', async () => {
    await exportByName('Export remembered', 'again.mp4');
    assert.ok(existsSync(path.join(home.root, 'out', 'again.mp4')), 'the export is beside the one before');
  });
});
