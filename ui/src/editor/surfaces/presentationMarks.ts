// The presentation marks a video surface writes on its element once a frame is on screen; the
// page's own checks and agents read them.

let nextInstance = 1;
const serials = new Map<string, number>();

export function newVideoInstanceId(kind: string): string {
  return `${kind}-${nextInstance++}`;
}

export interface Presented {
  instance: string;
  src: string;
  timelineFrame: number;
  compositionFrame: number;
  sourceFrame: number;
  sampleKey: string;
  backend: string;
  path: string;
  sourceWidth: number;
  sourceHeight: number;
}

export function writePresentationMarks(element: HTMLElement, p: Presented, native: boolean): void {
  const serial = (serials.get(p.instance) ?? 0) + 1;
  serials.set(p.instance, serial);
  const set = (name: string, value: string | number) => element.setAttribute(`data-framewell-${name}`, String(value));
  if (native) set("native-video-surface", "true");
  set("video-instance", p.instance);
  set("presented-at", Date.now());
  set("presented-serial", `${p.instance}:${serial}`);
  set("presented-timeline-frame", p.timelineFrame);
  set("presented-composition-frame", p.compositionFrame);
  set("presented-frame", p.sourceFrame);
  set("presented-key", `${p.src}:${p.sourceFrame}`);
  set("presented-sample-key", p.sampleKey);
  set("presented-backend", p.backend);
  set("presented-path", p.path);
  set("presented-source-width", p.sourceWidth);
  set("presented-source-height", p.sourceHeight);
}

export function forgetInstance(instance: string): void {
  serials.delete(instance);
}
