// Audio decoding and voice clean-up in the real executable, driven from a real page: decoding of
// files made by ffmpeg and sox (checked on disk by the header and by ffprobe), the conversion cache,
// and preview and full clean-ups with a stand-in "deep-filter" script (the program is not packaged
// for Linux) that logs its arguments.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmod, mkdir, readFile, readdir, rm, stat, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { makeTempHome, startApp, stopApp, waitFor } from './lib/app.mjs';
import { chooseInDialog, invoke, pageCall, waitForDoor } from './lib/page_call.mjs';

const tool = (cmd, args) => execFileSync(cmd, args, { stdio: ['ignore', 'ignore', 'pipe'] });

async function sourceFolders(home) {
  const root = path.join(home.env.XDG_CACHE_HOME, 'Framewell', 'voice-sources');
  return (await readdir(root).catch(() => [])).sort();
}

function checkHeader(bytes, channels) {
  assert.equal(bytes.toString('latin1', 0, 4), 'RIFF');
  assert.equal(bytes.toString('latin1', 8, 16), 'WAVEfmt ');
  assert.equal(bytes.readUInt32LE(16), 16);
  assert.equal(bytes.readUInt16LE(20), 1);
  assert.equal(bytes.readUInt16LE(22), channels);
  assert.equal(bytes.readUInt32LE(24), 48000);
  assert.equal(bytes.readUInt16LE(34), 16);
  assert.equal(bytes.toString('latin1', 36, 40), 'data');
  assert.equal(bytes.readUInt32LE(40), bytes.length - 44);
}

describe('voice decoding and clean-up', () => {
  let home;
  let app;
  let media;
  let log;
  before(async () => {
    home = await makeTempHome();
    media = path.join(home.root, 'media');
    await mkdir(media, { recursive: true });
    log = path.join(media, 'args.log');
    const script = path.join(media, 'deep-filter');
    await writeFile(script, [
      '#!/bin/sh',
      `for a in "$@"; do printf '%s\\n' "$a" >> '${log}'; done`,
      `echo -- >> '${log}'`,
      `if [ -e '${media}/fail' ]; then echo 'model missing' >&2; exit 3; fi`,
      `if [ -e '${media}/hang' ]; then sleep 300 & echo $! >> '${media}/hung-pids'; wait; fi`,
      'out=""; prev=""; last=""',
      'for a in "$@"; do [ "$prev" = "-o" ] && out="$a"; prev="$a"; last="$a"; done',
      'cp "$last" "$out/$(basename "$last")"',
      '',
    ].join('\n'));
    await chmod(script, 0o755);
    app = startApp(home, { env: { FRAMEWELL_DEEPFILTER_BIN: script, FRAMEWELL_DEEPFILTER_TIMEOUT_S: '3' } });
    await waitForDoor(home, app);
    await chooseInDialog(home, app, media);
  });
  after(async () => {
    await stopApp(app);
    await home.cleanup();
  });

  it('decodes several formats once each and refuses what has no sound', async () => {
    const tone = ['-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1'];
    const cases = [
      ['tone.mp3', () => tool('ffmpeg', [...tone, '-ac', '2', '-c:a', 'libmp3lame', path.join(media, 'tone.mp3')]), 2],
      ['tone.m4a', () => tool('ffmpeg', [...tone, '-ac', '1', '-c:a', 'aac', path.join(media, 'tone.m4a')]), 1],
      ['tone.ogg', () => tool('ffmpeg', [...tone, '-ac', '2', '-c:a', 'libvorbis', path.join(media, 'tone.ogg')]), 2],
      ['low.wav', () => tool('sox', ['-n', '-r', '8000', '-b', '8', '-c', '1', path.join(media, 'low.wav'), 'synth', '1', 'sine', '200']), 1],
    ];
    for (const [name, make, channels] of cases) {
      make();
      const before = await sourceFolders(home);
      const answer = await invoke(home, app, 'decode_audio_for_render', JSON.stringify({ sourcePath: path.join(media, name) }));
      assert.equal(answer.code, 0, `${name}: ${answer.stdout}`);
      const after = await sourceFolders(home);
      const added = after.filter((f) => !before.includes(f));
      assert.equal(added.length, 1, name);
      const wav = path.join(home.env.XDG_CACHE_HOME, 'Framewell', 'voice-sources', added[0], 'source.wav');
      const bytes = await readFile(wav);
      checkHeader(bytes, channels);
      const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', wav]).toString());
      assert.equal(probe.streams[0].codec_name, 'pcm_s16le');
      assert.equal(probe.streams[0].sample_rate, '48000');
      assert.ok(Math.abs(Number(probe.streams[0].duration) - 1) < 0.06, probe.streams[0].duration);
    }
    // A second call converts nothing; a touched source gets a new folder.
    const mp3 = path.join(media, 'tone.mp3');
    const count = (await sourceFolders(home)).length;
    assert.equal((await invoke(home, app, 'decode_audio_for_render', JSON.stringify({ sourcePath: mp3 }))).code, 0);
    assert.equal((await sourceFolders(home)).length, count);
    const later = new Date(Date.now() + 10000);
    await utimes(mp3, later, later);
    assert.equal((await invoke(home, app, 'decode_audio_for_render', JSON.stringify({ sourcePath: mp3 }))).code, 0);
    assert.equal((await sourceFolders(home)).length, count + 1);

    const silent = path.join(media, 'silent.mp4');
    tool('ffmpeg', ['-y', '-f', 'lavfi', '-i', 'color=c=black:s=64x64:d=1', '-c:v', 'libx264', silent]);
    const refused = await invoke(home, app, 'decode_audio_for_render', JSON.stringify({ sourcePath: silent }));
    assert.deepEqual(refused.value, { error: `Could not read an audio track from ${silent}: no audio stream` });
    for (const folder of await sourceFolders(home)) {
      const files = await readdir(path.join(home.env.XDG_CACHE_HOME, 'Framewell', 'voice-sources', folder));
      assert.ok(files.every((f) => f === 'source.wav'), files.join(','));
    }
    assert.deepEqual((await invoke(home, app, 'decode_audio_for_render', '{"sourcePath": "tone.mp3"}')).value,
      { error: 'Audio source must be an existing absolute file path' });
  });

  it('previews and cleans with the program, answers repeats from the cache and prunes', async () => {
    const rec = path.join(media, 'bundle', 'rec');
    await mkdir(rec, { recursive: true });
    const source = path.join(rec, 'audio-mic.wav');
    tool('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', source, 'synth', '20', 'sine', '300']);
    const args = { inputPath: source, preset: 'balanced', postFilter: false, centerTimeSeconds: 10, durationSeconds: 4 };
    const first = await invoke(home, app, 'preview_voice_cleanup_with_deepfilter', JSON.stringify(args));
    assert.equal(first.code, 0, first.stdout);
    assert.deepEqual(Object.keys(first.value),
      ['outputPath', 'sourcePath', 'cacheHit', 'binaryPath', 'sourceStartSeconds', 'durationSeconds']);
    assert.equal(first.value.cacheHit, false);
    assert.equal(first.value.sourceStartSeconds, 8);
    assert.equal(first.value.durationSeconds, 4);
    const runDir = path.dirname(first.value.outputPath);
    assert.equal(path.dirname(runDir), path.join(home.env.XDG_CACHE_HOME, 'app.framewell', 'audio', 'deepfilternet', 'v1', 'preview'));
    const logged = (await readFile(log, 'utf8')).trimEnd().split('\n');
    assert.deepEqual(logged, ['-o', path.join(runDir, 'raw'), '--atten-lim-db=100', '--min-db-thresh=-15',
      '--max-db-erb-thresh=35', '--max-db-df-thresh=35', '--reduce-mask=1', '--pf', '--pf-beta', '0.01',
      path.join(runDir, 'source.wav'), '--']);
    const second = await invoke(home, app, 'preview_voice_cleanup_with_deepfilter', JSON.stringify(args));
    assert.equal(second.value.cacheHit, true);
    assert.equal(second.value.outputPath, first.value.outputPath);

    const full = await invoke(home, app, 'enhance_voice_with_deepfilter',
      JSON.stringify({ inputPath: source, preset: 'gentle', postFilter: false }));
    assert.equal(full.code, 0, full.stdout);
    assert.deepEqual(Object.keys(full.value), ['outputPath', 'sourcePath', 'cacheHit', 'binaryPath']);
    assert.match(path.basename(full.value.outputPath), /^audio-mic-cleaned-[0-9a-f]{8}\.wav$/);
    assert.equal(path.dirname(full.value.outputPath), rec);
    await rm(full.value.outputPath);
    const again = await invoke(home, app, 'enhance_voice_with_deepfilter',
      JSON.stringify({ inputPath: source, preset: 'gentle', postFilter: false, clipDurationSeconds: null }));
    assert.equal(again.value.cacheHit, true);
    assert.ok((await stat(again.value.outputPath)).size > 44);

    await writeFile(path.join(media, 'fail'), '');
    const failed = await invoke(home, app, 'enhance_voice_with_deepfilter',
      JSON.stringify({ inputPath: source, preset: 'heavy', postFilter: false }));
    assert.deepEqual(failed.value, { error: 'DeepFilterNet failed (exit status: 3): \nmodel missing' });
    const badSettings = await invoke(home, app, 'enhance_voice_with_deepfilter',
      JSON.stringify({ inputPath: source, preset: 'custom', postFilter: false, settings: { reduceMask: 256 } }));
    assert.match(badSettings.value.error, /^invalid args `settings` for command `enhance_voice_with_deepfilter`: /);

    await mkdir(path.join(media, 'bundle', 'saves'), { recursive: true });
    await writeFile(path.join(rec, 'audio-mic-cleaned-00000000.wav'), Buffer.alloc(1000));
    await writeFile(path.join(rec, 'audio-mic-cleaned-11111111.wav'), Buffer.alloc(24));
    await writeFile(path.join(media, 'bundle', 'saves', 's.json'),
      JSON.stringify({ timestamp: 5, path: path.join(rec, 'audio-mic-cleaned-11111111.wav') }));
    const pruned = await invoke(home, app, 'prune_voice_cleanup_outputs',
      JSON.stringify({ sourcePath: source, keepPaths: [again.value.outputPath] }));
    assert.equal(pruned.stdout.split('\n')[0], '{"deleted_files":1,"deleted_bytes":1000}');
    assert.deepEqual((await readdir(rec)).sort(),
      ['audio-mic-cleaned-11111111.wav', path.basename(again.value.outputPath), 'audio-mic.wav'].sort());
  });

  // More hung runs than the shared blocking pool has threads (8): pages, the asset protocol and the
  // blocking commands still answer while the runs hang, at most two run at once, and each run ends
  // with the time-limit text and its process group.
  it('ends a hung program after its time limit while pages still load', async () => {
    const source = path.join(media, 'hung.wav');
    tool('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', source, 'synth', '3', 'sine', '300']);
    await writeFile(path.join(media, 'hang'), '');
    await rm(path.join(media, 'fail'), { force: true });
    const hungPids = async () => (await readFile(path.join(media, 'hung-pids'), 'utf8').catch(() => ''))
      .trim().split('\n').filter(Boolean).map(Number);
    const alive = async (pid) => {
      const state = await readFile(`/proc/${pid}/stat`, 'utf8').then((s) => s.split(') ')[1][0], () => 'gone');
      return state !== 'gone' && state !== 'Z';
    };
    const liveSleeps = async () => (await Promise.all((await hungPids()).map(alive))).filter(Boolean).length;
    try {
      let settled = 0;
      const runs = Array.from({ length: 9 }, (_, i) => invoke(home, app, 'preview_voice_cleanup_with_deepfilter',
        JSON.stringify({ inputPath: source, preset: 'balanced', postFilter: false, centerTimeSeconds: 1 + i * 0.1, durationSeconds: 2 }))
        .finally(() => { settled += 1; }));
      await waitFor(async () => (await hungPids()).length > 0, { what: 'a hung run' });
      // Nine runs of 3 s, two at a time, hang for at least 12 s more: both answers come inside that.
      const page = await pageCall(home, app, ['--fetch', 'framewell://localhost/']);
      assert.equal(page.value.status, 200);
      const peaks = await invoke(home, app, 'extract_wav_peaks',
        JSON.stringify({ filePath: source, startTimeS: 0, durationS: 1, peaksPerSecond: 10 }));
      assert.equal(peaks.code, 0, peaks.stdout);
      assert.ok(settled < 9, `the page and the peaks answered while runs still hung (${settled} of 9 ended)`);
      assert.ok(await liveSleeps() <= 2, 'at most two clean-up runs at once');
      const answers = await Promise.all(runs);
      for (const answer of answers) assert.deepEqual(answer.value, { error: 'Voice clean-up timed out after 3 s' });
      const pids = await hungPids();
      assert.equal(pids.length, 9);
      for (const pid of pids) assert.ok(!(await alive(pid)), `sleep ${pid} was ended with its group`);
    } finally {
      await rm(path.join(media, 'hang'), { force: true });
    }
  });
});
