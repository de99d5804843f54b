// Size and length of a media file from a muted, metadata-only media element, with a time limit
// and the caller's values as fallback.

export const PROBE_TIMEOUT_MS = 5000;

export interface ProbeResult {
  width: number;
  height: number;
  /** Seconds. */
  duration: number;
  /** False when the probe failed or timed out and the fallback is answered. */
  probed: boolean;
}

type MediaLike = Pick<HTMLVideoElement, "videoWidth" | "videoHeight" | "duration" | "addEventListener" | "removeAttribute" | "load"> & {
  muted: boolean;
  preload: string;
  src: string;
};

export function probeMedia(
  url: string,
  fallback: { width: number; height: number; duration: number },
  options: { timeoutMs?: number; create?: () => MediaLike; log?: (line: string) => void } = {},
): Promise<ProbeResult> {
  const log = options.log ?? console.warn;
  const element = (options.create ?? (() => document.createElement("video") as MediaLike))();
  return new Promise((resolve) => {
    let done = false;
    const finish = (result: ProbeResult) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      element.removeAttribute("src");
      try {
        element.load();
      } catch {
        // A detached element may refuse; nothing holds the file any longer.
      }
      resolve(result);
    };
    const timer = setTimeout(() => {
      log("Video metadata timeout");
      finish({ ...fallback, probed: false });
    }, options.timeoutMs ?? PROBE_TIMEOUT_MS);
    element.addEventListener("loadedmetadata", () => {
      const duration = Number.isFinite(element.duration) && element.duration > 0 ? element.duration : fallback.duration;
      finish({
        width: element.videoWidth > 0 ? element.videoWidth : fallback.width,
        height: element.videoHeight > 0 ? element.videoHeight : fallback.height,
        duration,
        probed: true,
      });
    });
    element.addEventListener("error", () => finish({ ...fallback, probed: false }));
    element.muted = true;
    element.preload = "metadata";
    element.src = url;
  });
}
