// Sidebar widths per panel, remembered in local storage under "framewell:sidebar-widths".
import { useCallback, useState } from "react";

export const SIDEBAR_WIDTHS_KEY = "framewell:sidebar-widths";
export const SIDEBAR_DEFAULT_WIDTH = "clamp(380px, 25vw, 480px)";
/** Pixels. */
export const SIDEBAR_MIN_WIDTH = 280;
export const SIDEBAR_MAX_WIDTH = 720;

export type SidebarWidths = Record<string, number>;

export function readSidebarWidths(storage: Storage | null): SidebarWidths {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(SIDEBAR_WIDTHS_KEY) ?? "{}");
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
    const widths: SidebarWidths = {};
    for (const [key, value] of Object.entries(parsed)) {
      if (typeof value === "number" && Number.isFinite(value)) widths[key] = clampWidth(value);
    }
    return widths;
  } catch {
    return {};
  }
}

export const clampWidth = (w: number) => Math.round(Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, w)));

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The remembered widths and a setter that stores them. */
export function useSidebarWidths(): [SidebarWidths, (panel: string, width: number) => void] {
  const [widths, setWidths] = useState(() => readSidebarWidths(storage()));
  const set = useCallback((panel: string, width: number) => {
    setWidths((old) => {
      const next = { ...old, [panel]: clampWidth(width) };
      try {
        storage()?.setItem(SIDEBAR_WIDTHS_KEY, JSON.stringify(next));
      } catch {
        // A full or missing store keeps the width for this window only.
      }
      return next;
    });
  }, []);
  return [widths, set];
}
