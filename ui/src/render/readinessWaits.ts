// The waits that make up a readiness run: frame waits, media, fonts, backgrounds, pending renders,
// the 3D scene and still-image loads. Each resolves true when its condition held in time; none
// throws for a time-out. Page thread only.
import type { PendingRegistry } from "./pendingRegistry";

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The next animation frame or t ms, whichever comes first. */
export function frameWait(t: number): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(finish, t);
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(finish);
  });
}

export async function frameWaits(count: number, limitMs: number): Promise<void> {
  for (let i = 0; i < count; i++) await frameWait(limitMs);
}

/** Races a promise against t ms; false on time-out or rejection. */
export async function within(work: Promise<unknown>, t: number): Promise<boolean> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<false>((resolve) => (timer = setTimeout(() => resolve(false), t)));
  try {
    return await Promise.race([work.then(() => true, () => false), timeout]);
  } finally {
    clearTimeout(timer);
  }
}

const imagesWithSource = (root: ParentNode) => [...root.querySelectorAll("img")].filter((img) => img.getAttribute("src"));
const imageReady = (img: HTMLImageElement) => img.complete && img.naturalWidth > 0;
const videoReady = (video: HTMLVideoElement) => video.readyState >= 2 && !video.seeking;

export function mediaIsReady(root: ParentNode = document): boolean {
  return imagesWithSource(root).every(imageReady) && [...root.querySelectorAll("video")].every(videoReady);
}

/** Polls every 16 ms, up to t, until every image and video is ready. */
export async function mediaReady(t: number, root: ParentNode = document): Promise<boolean> {
  const end = performance.now() + t;
  for (;;) {
    if (mediaIsReady(root)) return true;
    if (performance.now() >= end) return false;
    await sleep(16);
  }
}

function eventOrTimeout(target: EventTarget, events: string[], t: number): Promise<boolean> {
  return new Promise((resolve) => {
    const done = (ok: boolean) => {
      clearTimeout(timer);
      for (const name of events) target.removeEventListener(name, onEvent);
      resolve(ok);
    };
    const onEvent = () => done(true);
    const timer = setTimeout(() => done(false), t);
    for (const name of events) target.addEventListener(name, onEvent, { once: true });
  });
}

/** Each unready video waits for "seeked" or "loadeddata", each within t. */
export async function videoFrameReady(t: number, root: ParentNode = document): Promise<boolean> {
  const waiting = [...root.querySelectorAll("video")].filter((v) => !videoReady(v));
  const results = await Promise.all(waiting.map((v) => eventOrTimeout(v, ["seeked", "loadeddata"], t)));
  return results.every(Boolean) && waiting.every(videoReady);
}

export function fontsReady(t: number): Promise<boolean> {
  const fonts = (document as Document & { fonts?: { ready: Promise<unknown> } }).fonts;
  return fonts ? within(fonts.ready, t) : Promise.resolve(true);
}

/** The addresses of every "url(...)" in a CSS background value. */
export function backgroundUrls(value: string): string[] {
  const urls: string[] = [];
  for (const match of value.matchAll(/url\(\s*(['"]?)(.*?)\1\s*\)/g)) if (match[2]) urls.push(match[2]);
  return urls;
}

function loadImage(url: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve();
    img.onerror = () => reject(new Error(`background image failed: ${url}`));
    img.src = url;
  });
}

export function backgroundReady(value: string, t: number): Promise<boolean> {
  const urls = backgroundUrls(value);
  if (urls.length === 0) return Promise.resolve(true);
  return within(Promise.all(urls.map(loadImage)), t);
}

/** True at once with nothing pending, else when the registry empties within t (warns otherwise). */
export function pendingRenders(registry: PendingRegistry, t: number, warn: (line: string) => void): Promise<boolean> {
  if (registry.size === 0) return Promise.resolve(true);
  return new Promise((resolve) => {
    let done = false;
    const timer = setTimeout(() => {
      if (done) return;
      done = true;
      const labels = registry.pendingLabels();
      warn(`[RenderView] Pending renders timed out after ${t}ms; still waiting on: ${labels.length ? labels.join(", ") : "unknown"}`);
      resolve(false);
    }, t);
    registry.onIdle(() => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve(true);
    });
  });
}

/**
 * Still images: for up to min(1000, t) ms looks every 50 ms for images with a source (none:
 * success), then waits for each unloaded one's load or error within the rest of t; true when none
 * stays unloaded. A picture whose load already failed (complete, no natural width) is not waited on.
 */
export async function imageLoadWait(t: number, root: ParentNode = document): Promise<boolean> {
  const start = performance.now();
  const lookUntil = start + Math.min(1000, t);
  let images = imagesWithSource(root);
  while (images.length === 0 && performance.now() < lookUntil) {
    await sleep(50);
    images = imagesWithSource(root);
  }
  if (images.length === 0) return true;
  const rest = Math.max(0, t - (performance.now() - start));
  await Promise.all(images.filter((img) => !img.complete).map((img) => eventOrTimeout(img, ["load", "error"], rest)));
  return imagesWithSource(root).every(imageReady);
}

/** Decodes every image, ignoring failures. */
export async function decodeImages(root: ParentNode = document): Promise<void> {
  await Promise.all([...root.querySelectorAll("img")].map((img) => (typeof img.decode === "function" ? img.decode().catch(() => {}) : undefined)));
}
