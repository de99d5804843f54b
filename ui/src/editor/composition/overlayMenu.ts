// The preview's context menu of an overlay: its entries, and the document edits they make.
import { MENU_SEPARATOR, popupPageMenu, type PageMenuEntry } from "../../api/menu";
import type { Overlay } from "../document/savedState";

export type OverlayMenuAction = "crop" | "mask" | "duplicate" | "move-to-top" | "move-to-bottom" | "delete";

/** Entries for an overlay; `frameEntries` are the editor's entries for the current frame. */
export function overlayMenuEntries(overlay: Overlay, frameEntries: PageMenuEntry[] = []): PageMenuEntry[] {
  const entries: PageMenuEntry[] = [];
  if (overlay.type === "video" || overlay.type === "image") entries.push({ id: "crop", text: "Crop" }, { id: "mask", text: "Mask…" }, MENU_SEPARATOR);
  entries.push({ id: "duplicate", text: "Duplicate" }, { id: "move-to-top", text: "Move to Top" }, { id: "move-to-bottom", text: "Move to Bottom" }, MENU_SEPARATOR, { id: "delete", text: "Delete" });
  if (frameEntries.length) entries.push(MENU_SEPARATOR, ...frameEntries);
  return entries;
}

const onRows = (o: Overlay) => o.type !== "zoom";

/** A copy with id max+1 on row 0; every other overlay moves one row down. */
export function duplicateOverlay(overlays: Overlay[], id: number): { overlays: Overlay[]; newId: number | null } {
  const source = overlays.find((o) => o.id === id);
  if (!source) return { overlays, newId: null };
  const newId = Math.max(-1, ...overlays.map((o) => o.id)) + 1;
  const moved = overlays.map((o) => (onRows(o) ? { ...o, row: o.row + 1 } : o));
  return { overlays: [...moved, { ...structuredClone(source), id: newId, row: 0 }], newId };
}

/** The overlay on row 0; the rows that were above it move down by one. */
export function moveToTop(overlays: Overlay[], id: number): Overlay[] {
  const item = overlays.find((o) => o.id === id);
  if (!item) return overlays;
  return overlays.map((o) => (o.id === id ? { ...o, row: 0 } : onRows(o) && o.row < item.row ? { ...o, row: o.row + 1 } : o));
}

/** The overlay on the last row; the rows below it move up by one. */
export function moveToBottom(overlays: Overlay[], id: number): Overlay[] {
  const item = overlays.find((o) => o.id === id);
  if (!item) return overlays;
  const last = Math.max(...overlays.filter(onRows).map((o) => o.row));
  return overlays.map((o) => (o.id === id ? { ...o, row: last } : onRows(o) && o.row > item.row ? { ...o, row: o.row - 1 } : o));
}

export function deleteOverlay(overlays: Overlay[], id: number): Overlay[] {
  return overlays.filter((o) => o.id !== id);
}

export interface OverlayMenuHandlers {
  /** Replaces the overlay list (and the selection, null to clear it). */
  setOverlays(overlays: Overlay[], selected?: number | null): void;
  startCrop(id: number): void;
  /** The mask editor; nothing until it exists. */
  openMask?(id: number): void;
  /** An entry of the editor's frame entries. */
  frameAction?(action: string): void;
}

/** Applies a chosen entry to the document. */
export function applyOverlayMenu(action: string | null, overlays: Overlay[], id: number, handlers: OverlayMenuHandlers): void {
  switch (action) {
    case "crop":
      return handlers.startCrop(id);
    case "mask":
      return handlers.openMask?.(id);
    case "duplicate": {
      const { overlays: next, newId } = duplicateOverlay(overlays, id);
      return handlers.setOverlays(next, newId);
    }
    case "move-to-top":
      return handlers.setOverlays(moveToTop(overlays, id));
    case "move-to-bottom":
      return handlers.setOverlays(moveToBottom(overlays, id));
    case "delete":
      return handlers.setOverlays(deleteOverlay(overlays, id), null);
    default:
      if (action !== null) handlers.frameAction?.(action);
      return;
  }
}

/** Opens the native menu for an overlay and applies the entry chosen. */
export async function openOverlayMenu(overlay: Overlay, overlays: () => Overlay[], handlers: OverlayMenuHandlers, frameEntries: PageMenuEntry[] = []): Promise<void> {
  let chosen: string | null = null;
  try {
    chosen = await popupPageMenu(overlayMenuEntries(overlay, frameEntries));
  } catch (error) {
    console.warn("[editor] overlay menu failed:", error instanceof Error ? error.message : error);
    return;
  }
  applyOverlayMenu(chosen, overlays(), overlay.id, handlers);
}
