// "Fit mask to model screen": the clip shows only the polygon's bounding box as its source area,
// stretched onto the 3D mock-up's screen; turning it off gives back the fit and placement it had.
import type { MaskPoint } from "./mediaMask";
import { maskBounds } from "./mediaMask";
import type { Overlay } from "../document/savedState";
import type { SourceArea } from "../surfaces/surfaceMath";

export const NO_FIT_AREA = "The mask has no usable area to fit.";

const FIT_KEYS = ["_sourceArea", "_maskFitDynamic", "_screenReplacement", "_screenReplacementName", "_maskFitRestore"] as const;

interface FitRestore {
  hadObjectFit: boolean;
  objectFit?: unknown;
  mockup3DPlacement?: unknown;
}

const stylesOf = (overlay: Overlay): Record<string, unknown> =>
  (overlay.styles && typeof overlay.styles === "object" ? overlay.styles : {}) as Record<string, unknown>;

/** Whether the editor's fit switch starts on: the clip already shows a source area. */
export function fitStartsOn(overlay: Overlay): boolean {
  const area = stylesOf(overlay)._sourceArea;
  return !!area && typeof area === "object";
}

/** The polygon's bounding box clamped to 0..1 (at least 0.000001 wide and high); null when it has no area inside the frame. */
export function fitArea(points: MaskPoint[]): SourceArea | null {
  if (points.length < 3 || points.some((p) => !Number.isFinite(p.x) || !Number.isFinite(p.y))) return null;
  const clamp = (v: number) => Math.max(0, Math.min(1, v));
  const xs = points.map((p) => clamp(p.x));
  const ys = points.map((p) => clamp(p.y));
  if (!(Math.max(...xs) > Math.min(...xs)) || !(Math.max(...ys) > Math.min(...ys))) return null;
  return maskBounds(points);
}

/**
 * The clip fitted to the area: source area, the dynamic and screen-replacement flags, fit "fill"
 * and placement "screen", remembering the earlier fit and placement unless a fit already did.
 */
export function withMaskFit(overlay: Overlay, area: SourceArea): Overlay {
  const styles = stylesOf(overlay);
  const restore: FitRestore = styles._maskFitRestore && typeof styles._maskFitRestore === "object"
    ? (styles._maskFitRestore as FitRestore)
    : { hadObjectFit: "objectFit" in styles, objectFit: styles.objectFit, mockup3DPlacement: overlay.mockup3DPlacement };
  return {
    ...overlay,
    mockup3DPlacement: "screen",
    styles: { ...styles, _sourceArea: area, _maskFitDynamic: true, _screenReplacement: true, objectFit: "fill", _maskFitRestore: restore },
  };
}

/** The clip without the fit's fields, with the fit and placement `_maskFitRestore` held. */
export function withoutMaskFit(overlay: Overlay): Overlay {
  const styles = { ...stylesOf(overlay) };
  const restore = styles._maskFitRestore && typeof styles._maskFitRestore === "object" ? (styles._maskFitRestore as FitRestore) : null;
  for (const key of FIT_KEYS) delete styles[key];
  const next: Overlay = { ...overlay, styles };
  if (!restore) return next;
  if (restore.hadObjectFit && restore.objectFit !== undefined) styles.objectFit = restore.objectFit;
  else delete styles.objectFit;
  if (restore.mockup3DPlacement === undefined || restore.mockup3DPlacement === null) delete next.mockup3DPlacement;
  else next.mockup3DPlacement = restore.mockup3DPlacement;
  return next;
}
