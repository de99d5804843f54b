// The editor's Audio and Record panels on the real executable: a voice-over recorded from a
// PulseAudio sine source through WebKit's recorder lands in the bundle and in the save, and voice
// clean-up with a stand-in "deep-filter" switches the clip to a cleaned file, pruning the older one.
// e2e: runs alone
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { chmod, mkdir, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
import { useOwnPulse } from './lib/pulse.mjs';

const run = promisify(execFile);

useOwnDesktop([1920, 1080]);
// The sine source is the default source and the first in the device list (a capture without a chosen
// device takes the list's first, which would otherwise be the null sink's silent monitor): on a server
// of this file's own.
useOwnPulse({ modules: ['module-sine-source source_name=framewell_sine rate=48000 frequency=440'] });

const SAVE = `const b = document.querySelector('button[aria-label="Save"]'); if (!b) return false; b.click(); return true;`;
const click = (selector) => `const el = document.querySelector('${selector}'); if (!el || el.disabled) return false; el.click(); return true;`;
const text = (selector) => `return document.querySelector('${selector}')?.textContent ?? null;`;
const SOUND_ID = 9001;

describe('voice-overs and voice clean-up in the editor', () => {
  let home;
  let app;
  let bundle;
  const { value, evalIn, newestSave, openEditor, closeEditor } = editorCalls(() => ({ home, app }));
  let editor;
  // Saves through the page's Save button (once the page shows it) until the newest save satisfies `test`.
  const savedWhen = async (test, what) => {
    await evalIn(editor.label, SAVE);
    return waitFor(async () => {
      const data = await newestSave(bundle).catch(() => null);
      if (data && test(data)) return data;
      await evalIn(editor.label, SAVE);
      return null;
    }, { what, timeoutMs: 60000, intervalMs: 500 });
  };
  const clickUntil = (selector, what) => waitFor(() => evalIn(editor.label, click(selector)), { what, timeoutMs: 30000, intervalMs: 200 });
  const sound = (data, id = SOUND_ID) => data.overlays.find((o) => o.id === id);

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    const media = path.join(home.root, 'media');
    await mkdir(media, { recursive: true });
    // The stand-in cleans by copying its input into the output folder it is given.
    const script = path.join(media, 'deep-filter');
    await writeFile(script, [
      '#!/bin/sh',
      'out=""; prev=""; last=""',
      'for a in "$@"; do [ "$prev" = "-o" ] && out="$a"; prev="$a"; last="$a"; done',
      'cp "$last" "$out/$(basename "$last")"',
      '',
    ].join('\n'));
    await chmod(script, 0o755);
    await run('pactl', ['set-default-source', 'framewell_sine']);

    app = startApp(home, { env: { FRAMEWELL_DEEPFILTER_BIN: script } });
    await waitForDoor(home, app);
    bundle = path.join(home.home, 'Takes', 'Voice.framewell');
    await makeNumberedBundle(bundle);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    await run('ffmpeg', ['-y', '-loglevel', 'error', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=3', '-ac', '1', '-ar', '48000', path.join(bundle, 'recording', 'voice.wav')]);
    // A first save with the voice file as a selected sound clip on its own row.
    editor = await openEditor(bundle, 'Voice 1');
    const first = await savedWhen((d) => d.overlays.some((o) => o.type === 'video'), 'a first save');
    await closeEditor(editor);
    const voice = path.join(bundle, 'recording', 'voice.wav');
    const row = Math.max(0, ...first.overlays.map((o) => o.row)) + 1;
    first.overlays.push({
      id: SOUND_ID, type: 'sound', from: 0, durationInFrames: 3 * first.compositionFps, row, left: 0, top: 0, width: 0, height: 0, rotation: 0,
      content: 'voice', src: `asset://localhost/${encodeURIComponent(voice)}`, sourcePath: voice, startFromSound: 0, speed: 1, styles: { volume: 1 },
    });
    first.selectedOverlayId = SOUND_ID;
    first.selectedOverlayIds = [SOUND_ID];
    await value('save_project_state', { path: bundle, data: JSON.stringify(first), manual: true, label: 'voice' });
    editor = await openEditor(bundle, 'Voice 2');
  });
  after(async () => {
    if (app) await stopApp(app);
    await home?.cleanup();
  });

  it('cleans the selected clip, switches to the cleaned file and prunes the older one', async () => {
    const voice = path.join(bundle, 'recording', 'voice.wav');
    // The save selects the clip; should the selection not be restored, a press on its item selects it.
    const showAudio = `if (document.querySelector('[data-framewell-audio-cleanup]')) return true;
      const item = document.querySelector('[data-timeline-item][data-type="sound"]');
      if (item) {
        const r = item.getBoundingClientRect();
        const at = { bubbles: true, button: 0, buttons: 1, pointerId: 1, clientX: r.left + 4, clientY: r.top + r.height / 2 };
        item.dispatchEvent(new PointerEvent('pointerdown', at));
        window.dispatchEvent(new PointerEvent('pointerup', { ...at, buttons: 0 }));
      }
      const b = [...document.querySelectorAll('nav[aria-label="Panels"] button')].find((x) => x.textContent === 'Audio');
      if (b && b.getAttribute('aria-pressed') !== 'true') b.click();
      return false;`;
    await waitFor(() => evalIn(editor.label, showAudio), { what: 'the Audio panel of the clip', timeoutMs: 60000, intervalMs: 500 });
    const recording = path.join(bundle, 'recording');
    const cleanedFiles = async () => (await readdir(recording)).filter((n) => /cleaned/.test(n)).map((n) => path.join(recording, n));
    const applied = async (preset) => {
      await clickUntil(`[data-framewell-audio-control="cleanup-${preset}"]`, `the ${preset} clean-up button`);
      await waitFor(async () => (await evalIn(editor.label, text('[data-framewell-audio-cleanup-status]'))) === 'Cleanup applied to this clip. Use Original to restore the source.' || null,
        { what: `${preset} clean-up applied`, timeoutMs: 60000, intervalMs: 200 });
    };
    // Cleaning twice leaves only the latest cleaned file.
    await applied('clean');
    const [clean] = await waitFor(async () => ((await cleanedFiles()).length === 1 ? cleanedFiles() : null), { what: 'one cleaned file' });
    await applied('heavy');
    const [heavy] = await waitFor(async () => {
      const files = await cleanedFiles();
      return files.length === 1 && files[0] !== clean ? files : null;
    }, { what: 'only the newer cleaned file', timeoutMs: 10000 });
    const data = await savedWhen((d) => sound(d)?.sourcePath === heavy, 'the save on the cleaned file');
    const clip = sound(data);
    assert.equal(clip.originalSourcePath, voice);
    assert.equal(clip.startFromSound, 0);
    assert.deepEqual([clip.voiceCleanup.status, clip.voiceCleanup.preset, clip.voiceCleanup.enhancedPath], ['ready', 'heavy', heavy]);

    await clickUntil('[data-framewell-audio-control="cleanup-off"]', 'the Original button');
    const back = await savedWhen((d) => sound(d)?.sourcePath === voice, 'the save back on the source');
    assert.equal(sound(back).voiceCleanup.status, 'idle');
    // Once no save mentions it, the next change prunes the unused cleaned file.
    await clickUntil('[data-framewell-audio-control="cleanup-off"]', 'the Original button');
    await waitFor(async () => (await cleanedFiles()).length === 0, { what: 'the unused cleaned file pruned', timeoutMs: 10000 });
    assert.ok(existsSync(voice));
  });

  it('records a voice-over from the microphone into the bundle and the save', async () => {
    const openRecord = `const b = [...document.querySelectorAll('nav[aria-label="Panels"] button')].find((x) => x.textContent === 'Record');
      if (!b) return false; if (b.getAttribute('aria-pressed') !== 'true') b.click(); return true;`;
    await waitFor(() => evalIn(editor.label, openRecord), { what: 'the Record panel', timeoutMs: 30000, intervalMs: 200 });
    assert.equal(await evalIn(editor.label, text('[data-framewell-panel="record"] [data-framewell-record-control="start"]')), 'Start Recording');
    await clickUntil('[data-framewell-record-control="start"]', 'Start Recording');
    // WebKitGTK hands the page's audio graph the microphone late and in bursts, later still on a loaded
    // machine: a take of several seconds holds some of the sine however slow the start.
    await waitFor(async () => ((await evalIn(editor.label, text('[data-framewell-record-elapsed]'))) ?? '0:00') >= '0:05' || null,
      { what: 'five seconds recorded', timeoutMs: 60000, intervalMs: 200 })
      .catch(async (error) => assert.fail(`${error.message}: ${await evalIn(editor.label, text('[data-framewell-panel="record"]'))}`));
    await clickUntil('[data-framewell-record-control="stop"]', 'Stop Recording');
    await clickUntil('[data-framewell-record-control="add"]', 'Add to Timeline');
    const data = await savedWhen((d) => d.overlays.some((o) => o.type === 'sound' && /\/recording\/inline-audio-[^/]*\.(webm|audio)$/.test(o.sourcePath ?? '')), 'the voice-over saved');
    const take = data.overlays.find((o) => o.type === 'sound' && /inline-audio/.test(o.sourcePath));
    assert.ok(take.content.startsWith('Recording '), take.content);
    assert.equal(take.row, Math.max(...data.overlays.filter((o) => o !== take).map((o) => o.row)) + 1);
    assert.ok(take.durationInFrames >= 5 * data.compositionFps - 1, String(take.durationInFrames));
    assert.equal(take.styles.volume, 1);
    const probe = JSON.parse((await run('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', take.sourcePath])).stdout);
    assert.equal(probe.streams[0].codec_type, 'audio');
    // WebM/Opus from WebKit's recorder where it has one, else the page's own 16-bit WAV ("audio").
    assert.equal(probe.streams[0].codec_name, take.sourcePath.endsWith('.webm') ? 'opus' : 'pcm_s16le');
    // The sine (amplitude 0.5, a -6 dB peak) is in the take, not the silence of another source.
    const { stderr } = await run('ffmpeg', ['-hide_banner', '-i', take.sourcePath, '-af', 'volumedetect', '-f', 'null', '-']);
    const peak = Number(/max_volume: (-?[\d.]+) dB/.exec(stderr)?.[1]);
    const mean = /mean_volume: (-?[\d.]+) dB/.exec(stderr)?.[1];
    assert.ok(peak > -12, `peak ${peak} dB, mean ${mean} dB, ${probe.streams[0].codec_name} of ${probe.streams[0].duration ?? '?'} s`);
  });
});
