// The media mask tools of the MCP server: the source frame and mask geometry, the asset path forms,
// screen replacement against a fake editor that keeps its overlay, and raw source frames read from a
// real clip with the real ffmpeg.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { createBridgeClient } from '../../scripts/mcp/bridge-client.mjs';
import { readBridgeSettings } from '../../scripts/mcp/bridge-settings.mjs';
import {
  findVideoTool, localMediaPath, maskContext, maskPointsAt, orderedQuad, sourceFrameAtPlayhead, WARNINGS,
} from '../../scripts/mcp/media-mask-tools.mjs';
import { TOOLS_BY_NAME } from '../../scripts/mcp/tools.mjs';
import { makeTempHome, markOnboarded, startApp, stopApp, waitFor } from './lib/app.mjs';
import { bridgeRoot, findInstance } from './lib/bridge.mjs';
import { useOwnDesktop } from './lib/desktop.mjs';
import { editorCalls, makeNumberedBundle } from './lib/editor.mjs';
import { chooseInDialog, waitForDoor } from './lib/page_call.mjs';
import { decodePng } from './lib/png.mjs';
import { startFakeInstance, stopAllFakeInstances } from './lib/fake_instance.mjs';

const exec = promisify(execFile);
let root;
let n = 0;
before(async () => {
  root = await mkdtemp(path.join(tmpdir(), 'fw-media mask-'));
});
after(async () => {
  await stopAllFakeInstances();
  await rm(root, { recursive: true, force: true });
});

// The frame of `video` that ffmpeg itself extracts at `seconds` (text with 6 decimals).
async function ffmpegFrame(video, seconds) {
  const { stdout } = await exec('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-ss', seconds, '-i', video, '-frames:v', '1', '-f', 'image2pipe', '-c:v', 'png', '-'],
    { encoding: 'buffer', maxBuffer: 16 * 1024 * 1024 });
  return decodePng(stdout);
}

// A fake editor holding `overlay`: get-overlay, project-info, set-media-mask and patch-overlay act
// on it as the editor's commands do (styles merge, other members replace).
async function editorWith(overlay, project = { fps: 30, currentFrame: 0, aspectRatio: '16:9' }) {
  const bridgeDir = path.join(root, `bridge-${++n}`);
  await mkdir(path.join(bridgeDir, 'instances'), { recursive: true });
  const state = { overlay: structuredClone(overlay) };
  const fake = await startFakeInstance(bridgeDir, { instanceId: 'fake', handler: (command, args) => {
    if (command === 'project-info') return project;
    if (args.id !== state.overlay.id) throw new Error(`no overlay with id ${args.id}`);
    if (command === 'get-overlay') return { overlay: state.overlay };
    if (command === 'set-media-mask') {
      state.overlay.mask = args.mask;
      return { id: args.id, mask: args.mask };
    }
    if (command === 'patch-overlay') {
      const { styles, ...plain } = args.patch;
      state.overlay = { ...state.overlay, ...plain, styles: { ...state.overlay.styles, ...styles } };
      return { id: args.id };
    }
    throw new Error(`unexpected ${command}`);
  } });
  const client = createBridgeClient(readBridgeSettings({ HOME: root, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeDir }, 'linux'));
  let seq = 0;
  const ctx = { client, nextImageSeq: () => ++seq };
  const run = (name, args, extra = {}) => TOOLS_BY_NAME.get(name).run(args, { ...ctx, ...extra });
  const commands = () => fake.requests.map((r) => r.command);
  return { fake, state, run, commands };
}

const square = (x0, y0, x1, y1) => [{ x: x0, y: y0 }, { x: x1, y: y0 }, { x: x1, y: y1 }, { x: x0, y: y1 }];

describe('geometry', () => {
  test('source frame at the playhead: offset into the clip, segments at their speeds, past the end', () => {
    const segments = [{ startFrame: 0, endFrame: 100, speed: 2 }, { startFrame: 200, endFrame: 300 }];
    const cases = [
      ['playhead before the overlay maps to output frame 0', { from: 30, durationInFrames: 100, segments: [{ startFrame: 40, endFrame: 90 }] }, { currentFrame: 10 }, 40],
      ['no segments', { from: 0, durationInFrames: 100 }, { currentFrame: 50 }, 0],
      ['within a segment at speed 2', { from: 0, durationInFrames: 500, segments }, { currentFrame: 20 }, 40],
      ['output frame 60 falls 10 frames into the next segment', { from: 0, durationInFrames: 500, segments }, { currentFrame: 60 }, 210],
      ['overlay speed multiplies the segment speed', { from: 0, durationInFrames: 500, speed: 2, segments: [{ startFrame: 0, endFrame: 100 }, { startFrame: 500, endFrame: 600 }] }, { currentFrame: 60 }, 520],
      ['clamped to the last frame of the clip', { from: 0, durationInFrames: 20, segments: [{ startFrame: 0, endFrame: 1000 }] }, { currentFrame: 900 }, 19],
      ['past all segments holds the last frame', { from: 0, durationInFrames: 1000, segments: [{ startFrame: 5, endFrame: 15 }] }, { currentFrame: 500 }, 14],
      ['no playhead starts at the overlay', { from: 30, durationInFrames: 100, segments: [{ startFrame: 7, endFrame: 90 }] }, {}, 7],
    ];
    for (const [name, overlay, project, expected] of cases) assert.equal(sourceFrameAtPlayhead(overlay, project), expected, name);
  });

  test('mask points between, at and around keyframes', () => {
    const a = square(0.1, 0.1, 0.3, 0.3);
    const b = square(0.3, 0.5, 0.5, 0.7);
    const mask = (extra) => ({ enabled: true, interpolation: 'linear', keyframes: [{ sourceFrame: 10, points: a }, { sourceFrame: 20, points: b }], ...extra });
    const near = (points, expected, name) => points.forEach((p, i) => {
      assert.ok(Math.abs(p.x - expected[i].x) < 1e-9 && Math.abs(p.y - expected[i].y) < 1e-9, `${name}: point ${i}`);
    });
    near(maskPointsAt(mask(), 15), square(0.2, 0.3, 0.4, 0.5), 'linear halfway');
    const cases = [
      ['before the first', mask(), 0, a],
      ['after the last', mask(), 99, b],
      ['exact hit', mask(), 20, b],
      ['hold keeps the earlier keyframe', mask({ interpolation: 'hold' }), 19, a],
      ['different point counts keep the earlier keyframe', mask({ keyframes: [{ sourceFrame: 10, points: a }, { sourceFrame: 20, points: [...b, { x: 0.4, y: 0.9 }] }] }), 15, a],
      ['disabled', mask({ enabled: false }), 15, null],
      ['no keyframes', mask({ keyframes: [] }), 15, null],
      ['no mask', null, 15, null],
    ];
    for (const [name, m, frame, expected] of cases) assert.deepEqual(maskPointsAt(m, frame), expected, name);
  });

  test('local media path forms', () => {
    const cases = [
      [{ src: 'asset://localhost/%2Ftmp%2Fa%20b.mp4' }, '/tmp/a b.mp4'],
      [{ src: 'asset://localhost/tmp/a%20b.mp4' }, '/tmp/a b.mp4'],
      [{ src: '  file:///x  ' }, '/x'],
      [{ src: 'http://asset.localhost/y' }, '/y'],
      [{ src: 'HTTPS://Asset.LocalHost/a%20b/c.mov' }, '/a b/c.mov'],
      [{ src: 'http://example.com/y' }, null],
      [{ src: '/tmp/c%23d.mp4' }, '/tmp/c#d.mp4'],
      [{ src: 'clips/take.mp4' }, null],
      [{ src: 'asset://localhost/%E0%A4%A' }, null],
      [{ src: '   ', content: 'asset://localhost/%2Fm.mp4' }, '/m.mp4'],
      [{ src: 42, content: 'take.mp4' }, null],
    ];
    for (const [overlay, expected] of cases) assert.equal(localMediaPath(overlay), expected, JSON.stringify(overlay));
  });

  test('corners are ordered from the top left; bad quads are refused', () => {
    assert.deepEqual(orderedQuad([{ x: 0.8, y: 0.7 }, { x: 0.2, y: 0.7 }, { x: 0.2, y: 0.3 }, { x: 0.8, y: 0.3 }], 'normalized'),
      [{ x: 0.2, y: 0.3 }, { x: 0.8, y: 0.3 }, { x: 0.8, y: 0.7 }, { x: 0.2, y: 0.7 }]);
    assert.deepEqual(orderedQuad([{ x: 300, y: 200 }, { x: 100, y: 100 }, { x: 300, y: 100 }, { x: 100, y: 200 }], 'pixels', { width: 400, height: 400 }),
      [{ x: 0.25, y: 0.25 }, { x: 0.75, y: 0.25 }, { x: 0.75, y: 0.5 }, { x: 0.25, y: 0.5 }]);
    // A tilted display whose first corner by angle is not the one nearest the top left.
    const [left, top, right, bottom] = [{ x: 0.05, y: 0.52 }, { x: 0.5, y: 0.1 }, { x: 0.95, y: 0.48 }, { x: 0.5, y: 0.9 }];
    assert.deepEqual(orderedQuad([bottom, left, top, right], 'normalized'), [left, top, right, bottom]);
    // A diamond: the top and left corners tie on x + y, and the first by angle wins.
    const diamond = [{ x: 0.5, y: 0.2 }, { x: 0.8, y: 0.5 }, { x: 0.5, y: 0.8 }, { x: 0.2, y: 0.5 }];
    assert.deepEqual(orderedQuad([diamond[3], diamond[2], diamond[1], diamond[0]], 'normalized'), diamond);
    const refusals = [
      [square(0, 0, 1, 1), 'screen quad covers more than 75% of the source; capture the raw frame and trace only the display content'],
      [square(0.5, 0.5, 0.5001, 0.9), 'display quad has zero or negligible area'],
      [square(0.1, 0.1, 0.5, 0.5).slice(0, 3), 'points must contain exactly four display corners'],
      [[...square(0.1, 0.1, 0.5, 0.5).slice(0, 2), { x: 0.5, y: Number.NaN }, { x: 0.1, y: 0.5 }], 'points[2] must contain finite x/y'],
      [[{ x: 0.1, y: 0.1 }, { x: 1.2, y: 0.1 }, { x: 0.5, y: 0.5 }, { x: 0.1, y: 0.5 }], 'points[1] is outside the source frame'],
    ];
    for (const [points, message] of refusals) assert.throws(() => orderedQuad(points, 'normalized'), { message }, message);
  });

  test('context warnings in order, pixel points and bounds', () => {
    const video = (extra) => ({ id: 4, type: 'video', from: 0, durationInFrames: 90, ...extra });
    const mask = (points) => ({ enabled: true, interpolation: 'linear', keyframes: [{ sourceFrame: 0, points }] });
    const five = [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 0.5 }, { x: 1, y: 1 }, { x: 0, y: 1 }];
    const cases = [
      ['nothing known, viewport', video({ mockup3DPlacement: 'viewport' }), [WARNINGS.noSize, WARNINGS.noPoints, WARNINGS.viewport]],
      ['a full-frame pentagon', video({ mockup3DPlacement: 'viewport', mask: mask(five) }), [WARNINGS.noSize, WARNINGS.notFour, WARNINGS.broad, WARNINGS.fullFrame, WARNINGS.viewport]],
      ['a clean quad', video({ styles: { importedSourceWidth: 200, importedSourceHeight: 100 }, mask: mask(square(0.25, 0.2, 0.75, 0.6)) }), []],
    ];
    for (const [name, overlay, warnings] of cases) assert.deepEqual(maskContext(overlay, { fps: 30 }, 0).warnings, warnings, name);
    assert.equal(WARNINGS.viewport, 'Viewport placement covers the scene. Use editor_configure_screen_replacement for model-screen content.');
    const clean = maskContext(cases[2][1], { fps: 30 }, 0);
    assert.deepEqual(clean.pixelPoints, [{ x: 50, y: 20 }, { x: 150, y: 20 }, { x: 150, y: 60 }, { x: 50, y: 60 }]);
    assert.equal(clean.normalizedArea.toFixed(6), '0.200000');
    assert.deepEqual(clean.trackableQuad, square(0.25, 0.2, 0.75, 0.6));
    assert.equal(clean.placement, 'screen');
    assert.deepEqual(clean.overlayTiming, { from: 0, durationInFrames: 90, segments: [], speed: 1 });
    const empty = maskContext(video({ styles: { importedSourceWidth: 0 } }), {}, 3);
    assert.deepEqual([empty.sourceFps, empty.sourceWidth, empty.evaluatedPoints, empty.pixelPoints, empty.bounds, empty.trackableQuad],
      [null, null, null, null, null, null]);
    for (const overlay of [null, { id: 2, type: 'text' }, { type: 'shape' }]) {
      assert.throws(() => maskContext(overlay, {}, 0), { message: `overlay ${overlay?.id ?? '?'} is not video/image media` });
    }
  });
});

describe('tools against a fake editor', () => {
  const clip = {
    id: 3, type: 'video', src: 'asset://localhost/%2Fnowhere%2Fscreen.mp4', from: 30, durationInFrames: 300,
    segments: [{ startFrame: 60, endFrame: 360 }], styles: { importedSourceWidth: 1920, importedSourceHeight: 1080, objectFit: 'contain' },
    mockup3DPlacement: 'viewport',
  };

  test('integer arguments are checked before anything is sent', async () => {
    const editor = await editorWith(clip);
    const cases = [
      ['editor_get_media_mask_context', { id: '3' }, 'id must be an integer >= 0'],
      ['editor_get_media_mask_context', { id: -1 }, 'id must be an integer >= 0'],
      ['editor_get_media_mask_context', {}, 'id must be an integer >= 0'],
      ['editor_get_media_mask_context', { id: 3, sourceFrame: 1.5 }, 'sourceFrame must be an integer >= 0'],
      ['editor_capture_media_source_frame', { id: 3, sourceFrame: -2 }, 'sourceFrame must be an integer >= 0'],
      ['editor_configure_screen_replacement', { id: 3, points: square(0.1, 0.1, 0.5, 0.5) }, 'sourceFrame must be an integer >= 0'],
      ['editor_configure_screen_replacement', { id: 2.5, sourceFrame: 0, points: [] }, 'id must be an integer >= 0'],
    ];
    for (const [name, args, message] of cases) await assert.rejects(editor.run(name, args), { message }, `${name} ${JSON.stringify(args)}`);
    assert.deepEqual(editor.commands(), []);
  });

  test('mask context at the playhead reads the overlay and the project', async () => {
    const editor = await editorWith(clip, { fps: 30, currentFrame: 40, aspectRatio: '16:9' });
    const context = await editor.run('editor_get_media_mask_context', { id: 3 });
    assert.deepEqual(editor.fake.requests.map((r) => [r.command, r.args]), [['get-overlay', { id: 3 }], ['project-info', {}]]);
    assert.equal(context.sourceFrame, 70);
    assert.equal(context.mediaPath, '/nowhere/screen.mp4');
    assert.deepEqual([context.sourceFps, context.sourceWidth, context.sourceHeight, context.placement], [30, 1920, 1080, 'viewport']);
    assert.deepEqual(context.warnings, [WARNINGS.noPoints, WARNINGS.viewport]);
    assert.equal((await editor.run('editor_get_media_mask_context', { id: 3, sourceFrame: 5 })).sourceFrame, 5);
  });

  test('screen replacement sets the ordered mask and fills the composition on the screen', async () => {
    const editor = await editorWith(clip, { fps: 30, currentFrame: 0, aspectRatio: '9:16' });
    const points = [{ x: 1440, y: 810 }, { x: 480, y: 810 }, { x: 480, y: 270 }, { x: 1440, y: 270 }];
    const answer = await editor.run('editor_configure_screen_replacement', { id: 3, sourceFrame: 12, points, coordinateUnit: 'pixels', interpolation: 'hold' });
    assert.deepEqual(editor.commands(), ['get-overlay', 'set-media-mask', 'project-info', 'patch-overlay', 'get-overlay']);
    const ordered = square(0.25, 0.25, 0.75, 0.75);
    const sourceArea = { nx: 0.25, ny: 0.25, nw: 0.5, nh: 0.5 };
    assert.deepEqual(editor.fake.requests[1].args, {
      id: 3,
      mask: { version: 1, kind: 'polygon', coordinateSpace: 'source-normalized', enabled: true, interpolation: 'hold', keyframes: [{ sourceFrame: 12, points: ordered }] },
    });
    assert.deepEqual(editor.fake.requests[3].args, {
      id: 3,
      patch: {
        left: 0, top: 0, width: 1080, height: 1920, rotation: 0, mockup3DPlacement: 'screen',
        styles: {
          _sourceArea: sourceArea, _maskFitDynamic: true, _screenReplacement: true,
          _maskFitRestore: { hadObjectFit: true, objectFit: 'contain', mockup3DPlacement: 'viewport' },
          objectFit: 'fill', objectPosition: '50% 50%', volume: 0,
        },
      },
    });
    assert.deepEqual({ ...answer, context: undefined }, { configured: true, id: 3, sourceFrame: 12, orderedPoints: ordered, sourceArea, context: undefined });
    assert.deepEqual([answer.context.placement, answer.context.trackableQuad, answer.context.warnings], ['screen', ordered, []]);

    // A second run keeps the remembered fit and takes the default aspect size.
    const again = await editorWith(editor.state.overlay, { fps: 30, aspectRatio: 'original' });
    await again.run('editor_configure_screen_replacement', { id: 3, sourceFrame: 0, points: square(0.1, 0.1, 0.6, 0.6) });
    const patch = again.fake.requests[3].args.patch;
    assert.deepEqual([patch.width, patch.height, patch.styles._maskFitRestore], [1920, 1080, { hadObjectFit: true, objectFit: 'contain', mockup3DPlacement: 'viewport' }]);
    assert.equal(again.fake.requests[1].args.mask.interpolation, 'linear');
  });

  test('screen replacement refusals change nothing', async () => {
    const bare = { id: 5, type: 'video', src: '/m.mp4', from: 0, durationInFrames: 10 };
    const image = { id: 6, type: 'image', src: '/i.png', from: 0, durationInFrames: 10 };
    const cases = [
      [clip, { points: square(0, 0, 1, 1) }, 'screen quad covers more than 75% of the source; capture the raw frame and trace only the display content'],
      [clip, { points: square(0.1, 0.1, 0.5, 0.5).slice(1) }, 'points must contain exactly four display corners'],
      [clip, { points: square(100, 100, 2000, 500), coordinateUnit: 'pixels' }, 'points[1] is outside the source frame'],
      [bare, { points: square(10, 10, 50, 50), coordinateUnit: 'pixels' }, 'pixel points require importedSourceWidth/importedSourceHeight on the overlay'],
      [image, { points: square(0.1, 0.1, 0.5, 0.5) }, 'overlay 6 is not a video'],
      [clip, { points: square(0.1, 0.1, 0.5, 0.5), coordinateUnit: 'percent' }, 'coordinateUnit must be normalized or pixels'],
    ];
    for (const [overlay, args, message] of cases) {
      const editor = await editorWith(overlay);
      await assert.rejects(editor.run('editor_configure_screen_replacement', { id: overlay.id, sourceFrame: 0, ...args }), { message }, message);
      assert.ok(editor.commands().every((c) => c === 'get-overlay'), message);
      await editor.fake.stop();
    }
  });
});

describe('raw source frames through ffmpeg', () => {
  let video;
  before(async () => {
    video = path.join(root, 'media dir', 'test src.mp4');
    await mkdir(path.dirname(video), { recursive: true });
    await exec('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=duration=2:size=320x240:rate=30', '-pix_fmt', 'yuv420p', video]);
  });
  const leftovers = async () => (await readdir(tmpdir())).filter((name) => name.startsWith(`framewell-media-source-${process.pid}-`));
  const reference = (seconds) => ffmpegFrame(video, seconds);

  test('the captured frame is the source frame at its time; the temporary PNG is gone', async () => {
    const overlay = {
      id: 8, type: 'video', src: `asset://localhost/${encodeURIComponent(video)}`, from: 0, durationInFrames: 60,
      segments: [{ startFrame: 0, endFrame: 60 }], styles: { importedSourceWidth: 320, importedSourceHeight: 240 },
      mask: { enabled: true, interpolation: 'linear', keyframes: [{ sourceFrame: 0, points: square(0.1, 0.1, 0.9, 0.9) }] },
    };
    const editor = await editorWith(overlay, { fps: 30, currentFrame: 45, aspectRatio: '16:9' });
    const answer = await editor.run('editor_capture_media_source_frame', { id: 8 });
    assert.deepEqual(editor.commands(), ['get-overlay', 'project-info']);
    assert.deepEqual(JSON.parse(answer.content[0].text), { id: 8, sourceFrame: 45, sourceWidth: 320, sourceHeight: 240, mediaPath: video });
    assert.equal(answer.content[1].type, 'image');
    assert.equal(answer.content[1].mimeType, 'image/png');
    const captured = decodePng(Buffer.from(answer.content[1].data, 'base64'));
    const expected = await reference('1.500000');
    assert.deepEqual([captured.width, captured.height], [320, 240]);
    assert.ok(captured.rgba.equals(expected.rgba), 'pixels equal ffmpeg\'s own frame at 1.5 s');
    assert.ok(!captured.rgba.equals((await reference('0.500000')).rgba), 'another time shows another picture');
    assert.deepEqual(await leftovers(), []);

    const withMask = await editor.run('editor_capture_media_source_frame', { id: 8, sourceFrame: 15, showMask: true });
    const context = JSON.parse(withMask.content[0].text);
    assert.deepEqual([context.sourceFrame, context.warnings, context.trackableQuad], [15, [WARNINGS.broad], square(0.1, 0.1, 0.9, 0.9)]);
    assert.ok(decodePng(Buffer.from(withMask.content[1].data, 'base64')).rgba.equals((await reference('0.500000')).rgba), 'the frame is untouched by the mask');

    await assert.rejects(editor.run('editor_capture_media_source_frame', { id: 8, sourceFrame: 3000 }),
      { message: `ffmpeg wrote no frame of ${video} at 100.000000 s` });
    assert.deepEqual(await leftovers(), []);
  });

  test('refusals before ffmpeg runs', async () => {
    const base = { from: 0, durationInFrames: 30 };
    const cases = [
      [{ id: 1, type: 'image', src: video, ...base }, 'overlay 1 is not a video'],
      [{ id: 1, type: 'video', src: 'take.mp4', ...base }, 'overlay 1 has no resolvable local media path'],
      [{ id: 1, type: 'video', src: `file://${encodeURI(path.dirname(video))}`, ...base }, `media path is not a file: ${path.dirname(video)}`],
    ];
    for (const [overlay, message] of cases) {
      const editor = await editorWith(overlay);
      await assert.rejects(editor.run('editor_capture_media_source_frame', { id: 1 }), { message }, message);
      await editor.fake.stop();
    }
  });

  test('the video tool: FRAMEWELL_FFMPEG, then ffmpeg on the search path, then the fixed paths', async () => {
    const { stdout } = await exec('sh', ['-c', 'command -v ffmpeg']);
    const real = stdout.trim();
    const fixed = path.join(root, 'fixed-ffmpeg');
    await writeFile(fixed, '');
    const cases = [
      [{ FRAMEWELL_FFMPEG: real, PATH: '/nonexistent' }, [], real],
      [{ FRAMEWELL_FFMPEG: path.join(root, 'missing'), PATH: process.env.PATH }, [], 'ffmpeg'],
      [{ FRAMEWELL_FFMPEG: ' ', PATH: '/nonexistent' }, [path.join(root, 'missing'), fixed], fixed],
    ];
    for (const [env, fixedPaths, expected] of cases) assert.equal(await findVideoTool(env, fixedPaths), expected, JSON.stringify(env));
    await assert.rejects(findVideoTool({ PATH: '/nonexistent' }, [path.join(root, 'missing')]),
      { message: 'ffmpeg is required to capture raw media frames; set FRAMEWELL_FFMPEG to its absolute path' });
  });
});

describe('against a real editor', () => {
  useOwnDesktop([1280, 800]);
  let home;
  let app;
  let editor;
  let bundle;
  let tools;
  const { value, evalIn, openEditor, closeEditor } = editorCalls(() => ({ home, app }));

  before(async () => {
    home = await makeTempHome();
    await markOnboarded(home);
    bundle = path.join(home.home, 'Takes', 'Screen.framewell');
    await makeNumberedBundle(bundle);
    app = startApp(home);
    await waitForDoor(home, app);
    await findInstance(home.env, app.child.pid);
    await chooseInDialog(home, app, path.dirname(bundle));
    await value('allow_asset_access_for_path', { path: path.dirname(bundle) });
    editor = await openEditor(bundle, 'Screen replacement');
    await waitFor(async () => Number(await evalIn(editor.label, `return Number(document.querySelector('[data-editor-overlays]')?.dataset.editorOverlays ?? 0);`)) > 0,
      { what: 'the editor showing its document', timeoutMs: 60000 });
    const client = createBridgeClient(readBridgeSettings({ HOME: home.home, FRAMEWELL_AGENT_BRIDGE_DIR: bridgeRoot(home.env) }, 'linux'));
    let seq = 0;
    const ctx = { client, nextImageSeq: () => ++seq };
    tools = { client, run: (name, args) => TOOLS_BY_NAME.get(name).run(args, ctx) };
  });
  after(async () => {
    if (editor) await closeEditor(editor).catch(() => {});
    await stopApp(app);
    await home.cleanup();
  });

  test('the recording video: context, raw frame and screen replacement through the editor commands', async () => {
    const { overlays } = await tools.client.bridgeCall('list-overlays', {});
    const id = overlays.find((o) => o.type === 'video').id;
    const recording = path.join(bundle, 'recording', 'recording.mp4');
    const context = await tools.run('editor_get_media_mask_context', { id, sourceFrame: 30 });
    assert.deepEqual([context.id, context.type, context.mediaPath, context.mask], [id, 'video', recording, null]);
    assert.ok(context.warnings.includes(WARNINGS.noPoints), context.warnings.join('; '));

    const shot = await tools.run('editor_capture_media_source_frame', { id, sourceFrame: 30 });
    const seconds = (30 / Math.max(1, context.sourceFps ?? 60)).toFixed(6);
    assert.ok(decodePng(Buffer.from(shot.content[1].data, 'base64')).rgba.equals((await ffmpegFrame(recording, seconds)).rgba));

    const corners = [{ x: 0.7, y: 0.8 }, { x: 0.2, y: 0.8 }, { x: 0.2, y: 0.3 }, { x: 0.7, y: 0.3 }];
    const answer = await tools.run('editor_configure_screen_replacement', { id, sourceFrame: 30, points: corners });
    const ordered = [corners[2], corners[3], corners[0], corners[1]];
    assert.deepEqual([answer.configured, answer.orderedPoints, answer.context.trackableQuad, answer.context.placement], [true, ordered, ordered, 'screen']);
    const { overlay } = await tools.client.bridgeCall('get-overlay', { id });
    assert.deepEqual(overlay.mask.keyframes, [{ sourceFrame: 30, points: ordered }]);
    assert.deepEqual([overlay.left, overlay.top, overlay.mockup3DPlacement, overlay.styles._screenReplacement, overlay.styles.objectFit],
      [0, 0, 'screen', true, 'fill']);
    assert.deepEqual(overlay.styles._sourceArea, answer.sourceArea);
  });
});
