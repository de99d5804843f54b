// Space plays or pauses the editor's preview, except while typing in a field.
import type { PlayerHandle } from "./previewPlayer";

/** Whether a key event comes from a place where the user types text. */
export function isTypingTarget(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== "string") return false;
  if (element.isContentEditable) return true;
  const tag = element.tagName.toLowerCase();
  if (tag === "textarea" || tag === "select") return true;
  if (tag !== "input") return false;
  const type = ((element as HTMLInputElement).type || "text").toLowerCase();
  return !["button", "checkbox", "radio", "range", "color", "file", "submit", "reset", "image"].includes(type);
}

/** Plays from the start when paused on the last frame, else toggles. */
export function togglePlayback(player: PlayerHandle, durationInFrames: number): void {
  if (!player.isPlaying() && player.getCurrentFrame() >= durationInFrames - 1) player.seekTo(0);
  player.toggle();
}

export function installPlaybackKeys(target: Window, player: () => PlayerHandle | null, duration: () => number): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== " " || event.repeat || event.ctrlKey || event.metaKey || event.altKey || isTypingTarget(event.target)) return;
    const handle = player();
    if (!handle) return;
    event.preventDefault();
    togglePlayback(handle, duration());
  };
  target.addEventListener("keydown", onKey);
  return () => target.removeEventListener("keydown", onKey);
}
