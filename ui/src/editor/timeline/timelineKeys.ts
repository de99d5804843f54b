// The timeline's keys, ignored while typing in a field.

export type TimelineKeyAction = "toggle-playback" | "split" | "delete" | "zoom-in" | "zoom-out";

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat?: boolean;
  target: unknown;
}

/** Inputs, text areas, selects and editable content take their own keys. */
export function isTyping(target: unknown): boolean {
  const el = target as { tagName?: string; isContentEditable?: boolean; type?: string } | null;
  if (!el || typeof el.tagName !== "string") return false;
  const tag = el.tagName.toUpperCase();
  if (tag === "TEXTAREA" || tag === "SELECT" || el.isContentEditable) return true;
  if (tag !== "INPUT") return false;
  return !["button", "checkbox", "radio", "range", "submit", "reset", "color"].includes(String(el.type ?? "text").toLowerCase());
}

export function timelineKeyAction(event: KeyLike): TimelineKeyAction | null {
  if (isTyping(event.target)) return null;
  const command = event.ctrlKey || event.metaKey;
  if (command && !event.altKey) {
    if (event.key === "=" || event.key === "+") return "zoom-in";
    if (event.key === "-") return "zoom-out";
    return null;
  }
  if (event.altKey || event.repeat) return null;
  if (event.key === " " && !event.shiftKey) return "toggle-playback";
  if ((event.key === "s" || event.key === "S") && !event.shiftKey) return "split";
  if (event.key === "Delete" || event.key === "Backspace") return "delete";
  return null;
}
