// Key badges of one frame: the keys held at the recording time, shifted characters, plain keys
// joined into one badge, modifier symbols, and the row's sizes. Sizes in composition pixels.
import type { Overlay } from "../document/savedState";
import { KeyStore, primaryKeyStore } from "./pointerStore";
import { activeAt, isRecordingVideo, keyStoreOf, layerTimeAt, recordingVideoOf, recordingVideosOf } from "../document/recordingVideos";
import { CAMERA_CONTENT } from "../firstTimeline";

export const SHIFT = 1;
export const CONTROL = 2;
export const OPTION = 4;
export const COMMAND = 8;
export const MAX_BADGES = 8;

const SHIFTED: Readonly<Record<string, string>> = {
  "1": "!", "2": "@", "3": "#", "4": "$", "5": "%", "6": "^", "7": "&", "8": "*", "9": "(", "0": ")",
  "-": "_", "=": "+", "[": "{", "]": "}", "\\": "|", ";": ":", "'": "\"", ",": "<", ".": ">", "/": "?", "`": "~",
};
const BLANK_NAMES = new Set([" ", "Space", "space", "\u00a0", "␣", "⎵", "␠"]);

const bits = (modifiers: unknown): number => (typeof modifiers === "number" && Number.isFinite(modifiers) ? modifiers : 0);

/** A key's character: blank-likes as a space, the shifted character with Shift held. */
export function keyCharacter(keyChar: string, modifiers: unknown): string {
  if (BLANK_NAMES.has(keyChar) || /^\s$/u.test(keyChar)) return " ";
  if (bits(modifiers) & SHIFT) {
    if (Object.prototype.hasOwnProperty.call(SHIFTED, keyChar)) return SHIFTED[keyChar];
    if (/^[a-z]$/.test(keyChar)) return keyChar.toUpperCase();
  }
  return keyChar;
}

/** The badges for keys in order: runs of plain keys joined (shown when not blank), others with ⌃ ⌥ ⌘. */
export function keyBadges(keys: readonly { keyChar: string; modifiers: unknown }[]): string[] {
  const out: string[] = [];
  let run = "";
  const close = () => {
    if (run.trim() !== "") out.push(run);
    run = "";
  };
  for (const key of keys) {
    const m = bits(key.modifiers);
    const ch = keyCharacter(key.keyChar, m);
    if ((m & ~SHIFT) === 0) {
      run += ch;
      continue;
    }
    close();
    out.push(`${m & CONTROL ? "⌃" : ""}${m & OPTION ? "⌥" : ""}${m & COMMAND ? "⌘" : ""}${ch}`);
  }
  close();
  return out;
}

export interface BadgeLayout {
  fontSize: number;
  paddingY: number;
  paddingX: number;
  radius: number;
  gap: number;
  bottom: number;
}

/** Sizes from 0.024 x W x K; the row's bottom 0.05 W above the composition's bottom edge. */
export function badgeLayout(width: number, keystrokeScale: number): BadgeLayout {
  const u = width * (Number.isFinite(keystrokeScale) ? keystrokeScale : 1);
  return { fontSize: 0.024 * u, paddingY: 0.008 * u, paddingX: 0.016 * u, radius: 0.008 * u, gap: 0.008 * u, bottom: 0.05 * width };
}

export interface KeysFrameInput {
  overlays: readonly Overlay[];
  frame: number;
  fps: number;
  enabled: boolean;
  primary?: KeyStore;
}

/** The badges shown at a frame (at most eight), or null when the row is hidden. */
export function keysFrame(input: KeysFrameInput): string[] | null {
  const { overlays, frame, fps } = input;
  if (!input.enabled || !(fps > 0) || !Number.isFinite(frame)) return null;
  const videos = recordingVideosOf(overlays);
  const active = videos.find((v) => isRecordingVideo(v) && activeAt(v, frame)) ?? null;
  const store = keyStoreOf(active ? recordingVideoOf(active, videos) : null, input.primary ?? primaryKeyStore);
  if (!store.loaded) return null;
  const timing = overlays.find((o) => o.type === "video" && o.content !== CAMERA_CONTENT && activeAt(o, frame));
  if (!timing) return null;
  const { keys } = store.getActiveKeysAtMs(layerTimeAt(timing, frame, fps).ms);
  if (keys.length === 0) return null;
  const badges = keyBadges(keys);
  return badges.length ? badges.slice(0, MAX_BADGES) : null;
}
