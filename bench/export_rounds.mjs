// Shared rounds of the export benchmarks: one video export of a project through the real render
// windows (`set_render_params`, `start_browser_render` with the page's options, progress polled to
// "complete"), and one plain ffmpeg re-encode of a clip at the writer's export settings (preset
// "medium", profile high, fps × w × h × 0.24 bit/s within 12–90 Mbit/s, a key frame every `fps`).
import { spawn } from 'node:child_process';

import { waitFor } from '../tests/e2e/lib/app.mjs';
import { invoke } from '../tests/e2e/lib/page_call.mjs';

/** A command caller for the app's test door: the command's value, or a throw naming it. */
export function commandCaller(home, app) {
  return async (command, args) => {
    const answer = await invoke(home, app, command, args === undefined ? undefined : JSON.stringify(args));
    if (answer.code !== 0) throw new Error(`${command}: ${answer.stdout}${answer.stderr}`);
    return answer.value;
  };
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** The writer's default rate without a requested one. */
export function writerBitrate(width, height, fps) {
  return Math.min(90e6, Math.max(12e6, Math.round(fps * width * height * 0.24)));
}

/**
 * Renders `overlays` (no audio, with the 3D mock-up state `mockup` when given) through `call`
 * (command, args) → value; answers the milliseconds from the start to the finished file, the
 * file's path and the render session.
 */
export async function renderExportRound(call, { overlays, width, height, fps, frames, bundle = null, name, mockup = null }) {
  await call('set_render_params', {
    overlaysJson: JSON.stringify(overlays), backgroundColor: 'white', backgroundImage: 'white', sourceWidth: width, sourceHeight: height,
    mockup3dJson: mockup ? JSON.stringify(mockup) : null, cursorDataJson: null, cursorSettingsJson: null, canvasPadding: null, editorSettingsJson: null,
    sourceAreasJson: null, bundlePath: bundle,
  });
  const began = performance.now();
  try {
    const started = await call('start_browser_render', {
      options: {
        width, height, viewport_width: width, viewport_height: height, fps, duration_frames: frames, source_fps: fps,
        source_duration_frames: frames, source_start_frame: 0, output_filename: name, video_bitrate_bps: null,
        webcodecs_canvas: false, webcodecs_native_encode: false, webcodecs_render_frames: null, webcodecs_drop_first_frames: null,
        webcodecs_warmup_duplicate_frames: null, renderer_variant: 'native-retry', has_audio: false, sample_rate: 48000, num_channels: 2,
        color_space: 'srgb', webcodecs_audio_mix_duration_seconds: null, webcodecs_audio_sources: null,
      },
    });
    // A busy machine can keep the core's main thread past the door's wait: asked again next time.
    const ended = await waitFor(async () => {
      const p = await call('get_browser_render_progress').catch((error) => {
        if (/timed out waiting for the main thread/.test(String(error))) return null;
        throw error;
      });
      return p && p.active === false ? p : null;
    }, { timeoutMs: 30 * 60 * 1000, intervalMs: 200, what: `${name} rendered` });
    if (ended.stage !== 'complete') throw new Error(`${name}: ${ended.stage} ${ended.error ?? ''}`);
    return { ms: performance.now() - began, file: started.output_path, session: started.session_id };
  } finally {
    await call('clear_render_params');
  }
}

/** Re-encodes `clip` video-only to `out` at the writer's settings; answers the milliseconds. */
export function ffmpegReencode(clip, out, { width, height, fps }) {
  const args = ['-v', 'error', '-y', '-i', clip, '-an', '-s', `${width}x${height}`, '-r', String(fps), '-c:v', 'libx264', '-preset', 'medium',
    '-profile:v', 'high', '-pix_fmt', 'yuv420p', '-b:v', String(writerBitrate(width, height, fps)), '-g', String(fps), '-movflags', 'faststart', out];
  const began = performance.now();
  return new Promise((resolve, reject) => {
    const child = spawn('ffmpeg', args, { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve(performance.now() - began) : reject(new Error(`ffmpeg exit ${code}`))));
  });
}
