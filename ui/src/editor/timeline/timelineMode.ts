// Switching a project between the video timeline and image mode (every layer one frame at 0).
import type { EditorDocument, Overlay } from "../document/savedState";
import { mapClipFrame } from "./segmentMapping";

type ModeState = Pick<EditorDocument, "overlays" | "timelineMode" | "preservedVideoTimings" | "currentFrame" | "compositionFps">;

export const TIMELINE_MODES = [
  { value: "image", label: "Image", hint: "Layers only" },
  { value: "video", label: "Video", hint: "Timeline edit" },
] as const;
export const TIMELINE_MODE_TITLE = "Timeline Mode";

/** Seconds into the media that a video shows at composition frame `frame`. */
export function sourceTimeAt(o: Overlay, frame: number, fps: number): number {
  const offset = Math.max(0, Math.min(o.durationInFrames - 1, frame - o.from));
  const segments = Array.isArray(o.segments) && o.segments.length ? o.segments : undefined;
  if (segments) return mapClipFrame({ frame: offset, fps, rate: o.speed as number, segments }).sourceTime;
  const start = typeof o.videoStartTime === "number" ? o.videoStartTime : 0;
  const speed = typeof o.speed === "number" && o.speed > 0 ? o.speed : 1;
  return start + (offset / fps) * speed;
}

export function toImageMode<S extends ModeState>(state: S): S {
  if (state.timelineMode === "image") return state;
  const fps = state.compositionFps;
  const preservedVideoTimings: EditorDocument["preservedVideoTimings"] = {};
  const overlays = state.overlays.map((o) => {
    preservedVideoTimings[String(o.id)] = { from: o.from, durationInFrames: o.durationInFrames };
    const still: Overlay = { ...o, from: 0, durationInFrames: 1 };
    if (o.type === "video") still.freezeAtTime = sourceTimeAt(o, state.currentFrame, fps);
    return still;
  });
  return { ...state, timelineMode: "image", overlays, preservedVideoTimings, currentFrame: 0 };
}

export function toVideoMode<S extends ModeState>(state: S): S {
  if (state.timelineMode === "video") return state;
  const fps = Math.round(state.compositionFps);
  const overlays = state.overlays.map((o) => {
    const timing = state.preservedVideoTimings[String(o.id)];
    const { freezeAtTime: _f, ...rest } = o;
    return (timing
      ? { ...rest, from: timing.from, durationInFrames: timing.durationInFrames }
      : { ...rest, from: 0, durationInFrames: Math.max(o.durationInFrames, fps) }) as Overlay;
  });
  return { ...state, timelineMode: "video", overlays, preservedVideoTimings: {}, currentFrame: 0 };
}

/** In image mode every overlay stays at from 0, one frame long. */
export function keepImageLayout<S extends ModeState>(state: S): S {
  if (state.timelineMode !== "image" || state.overlays.every((o) => o.from === 0 && o.durationInFrames === 1)) return state;
  return { ...state, overlays: state.overlays.map((o) => (o.from === 0 && o.durationInFrames === 1 ? o : { ...o, from: 0, durationInFrames: 1 })) };
}
