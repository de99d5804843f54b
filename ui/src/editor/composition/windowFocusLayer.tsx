// Window focus on the composition root: the window videos of a multi-window recording are wrapped
// in full-size layers, and at every frame the table's 2D share is written straight to those
// layers' styles ("translate(<tx>px, <ty>px)", z-index in "move" and "stack").
import { useLayoutEffect, useMemo, type ReactNode, type RefObject } from "react";
import type { DrawnOverlay } from "./compositionLayers";
import type { Overlay } from "../document/savedState";
import { primaryKeyStore, primaryPointerStore, type KeyStore, type PointerStore } from "../pointer/pointerStore";
import { reportTiming } from "../perfReport";
import {
  APPLY_TIMING_LABEL, focusShares, layerFocusStyle, safeWindowFocusTable, windowVideos, type FocusInput, type FocusSettings, type WindowFocusTable,
} from "./windowFocus";

const LAYER_ATTRIBUTE = "data-framewell-window-focus-layer";

/** Ids whose entry a drawn video takes at `frame`: the covering piece, the first piece, its own id. */
export function focusIdsAt(o: DrawnOverlay, frame: number): string[] {
  const pieces = o._stitchedPieces ?? [];
  const covering = pieces.find((p) => frame >= p.from && frame < p.from + p.durationInFrames);
  return [covering?.id, pieces[0]?.id, o.id].filter((id): id is number => id !== undefined).map(String);
}

/** The ids of the window videos (empty for single-window compositions). */
export function windowVideoIds(overlays: readonly Overlay[]): Set<string> {
  const windows = windowVideos(overlays);
  return new Set(windows.length >= 2 ? windows.map((o) => String(o.id)) : []);
}

/** Whether a drawn overlay is, or stitches, a window video. */
export function isWindowLayer(o: DrawnOverlay, ids: ReadonlySet<string>): boolean {
  if (o.type !== "video" || ids.size === 0) return false;
  return [o.id, ...(o._stitchedPieces ?? []).map((p) => p.id)].some((id) => ids.has(String(id)));
}

export type WindowFocusInputs = Omit<FocusInput, "pointerAt" | "keyActivity">;

/** The table for the root's inputs, rebuilt when they or the stores' loaded data change. */
export function useWindowFocusTable(
  inputs: WindowFocusInputs, pointer: PointerStore = primaryPointerStore, keys: KeyStore = primaryKeyStore,
): WindowFocusTable | null {
  const { overlays, settings, width, height, fps, durationInFrames } = inputs;
  const { windowFocusEnabled, windowFocusMode, windowFocusIntensity, windowFocusTransitionMs, zoomTransitionStyle } = settings;
  return useMemo(
    () => safeWindowFocusTable({
      overlays, width, height, fps, durationInFrames,
      settings: { windowFocusEnabled, windowFocusMode, windowFocusIntensity, windowFocusTransitionMs, zoomTransitionStyle },
      pointerAt: (ms) => pointer.getCursorAtMs(ms),
      keyActivity: keys.loaded ? (from, to) => keys.getKeyActivityInRange(from, to) : null,
    }),
    [overlays, width, height, fps, durationInFrames, windowFocusEnabled, windowFocusMode, windowFocusIntensity, windowFocusTransitionMs,
      zoomTransitionStyle, pointer, keys, pointer.revision, keys.revision],
  );
}

/** A window video's full-size layer; its transform is written by `useApplyWindowFocus`. */
export function WindowFocusLayer({ overlay, children }: { overlay: DrawnOverlay; children: ReactNode }) {
  return (
    <div {...{ [LAYER_ATTRIBUTE]: overlay.id }} style={{ position: "absolute", inset: 0, pointerEvents: "none" }}>
      {children}
    </div>
  );
}

/**
 * Writes the frame's offsets to the window layers under `root`: the 2D share of 3D blend `blend`
 * (0 without a 3D view); layers without an entry, and all layers when the share is absent, get
 * neither transform nor z-index. The time taken is reported as "windowFocus.applyTransform".
 */
export function useApplyWindowFocus(
  root: RefObject<HTMLElement | null>, drawn: readonly DrawnOverlay[], table: WindowFocusTable | null, frame: number,
  mode: FocusSettings["windowFocusMode"], blend = 0,
): void {
  useLayoutEffect(() => {
    const element = root.current;
    if (!element || drawn.length === 0) return;
    const started = performance.now();
    const entries = table ? table.lookup(frame) : null;
    const share = focusShares(blend).layers;
    for (const o of drawn) {
      const layer = element.querySelector<HTMLElement>(`[${LAYER_ATTRIBUTE}="${o.id}"]`);
      if (!layer) continue;
      const style = layerFocusStyle(entries, focusIdsAt(o, frame), share, mode);
      layer.style.transform = style.transform ?? "";
      layer.style.zIndex = style.zIndex === undefined ? "" : String(style.zIndex);
    }
    reportTiming(APPLY_TIMING_LABEL, performance.now() - started);
  });
}
