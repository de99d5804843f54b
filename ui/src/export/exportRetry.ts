// Which failed video renders start again: a native-retry attempt with one left, not cancelled,
// that failed within the first max(1, min(30, floor(frames x 0.01))) frames.

export const RENDER_ATTEMPTS = 3;

export function startupFrameLimit(outputFrames: number): number {
  return Math.max(1, Math.min(30, Math.floor(outputFrames * 0.01)));
}

/** attempt counts from 0; an unknown current frame (null) counts as no limit. */
export function shouldRetryRender(attempt: number, cancelled: boolean, currentFrame: number | null, outputFrames: number): boolean {
  if (cancelled || attempt + 1 >= RENDER_ATTEMPTS) return false;
  return currentFrame === null || currentFrame <= startupFrameLimit(outputFrames);
}
