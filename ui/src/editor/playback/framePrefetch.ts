// Which frame a resting playhead prefetches next: the first uncached source frame among the next
// `ahead` frames, then among the previous `behind`.

export function nextPrefetch(
  neighbour: (offset: number) => number | null,
  cached: (sourceFrame: number) => boolean,
  ahead: number,
  behind: number,
): number | null {
  const seen = new Set<number>();
  for (const offset of [...Array.from({ length: ahead }, (_, i) => i + 1), ...Array.from({ length: behind }, (_, i) => -(i + 1))]) {
    const frame = neighbour(offset);
    if (frame === null || seen.has(frame)) continue;
    seen.add(frame);
    if (!cached(frame)) return frame;
  }
  return null;
}

/** Runs `step` in idle time (at most 120 ms late), else after 16 ms; answers a cancel function. */
export function whenIdle(step: () => void): () => void {
  const idle = (window as { requestIdleCallback?: (cb: () => void, o: { timeout: number }) => number }).requestIdleCallback;
  if (idle) {
    const handle = idle(step, { timeout: 120 });
    return () => (window as { cancelIdleCallback?: (h: number) => void }).cancelIdleCallback?.(handle);
  }
  const timer = setTimeout(step, 16);
  return () => clearTimeout(timer);
}
