// The Background panel's window crop section: the live trims and radius, detection of one window or
// all, re-running it, the advanced settings and the debug inspector.
import { useState } from "react";
import type { EditorDocument, Json, Overlay } from "../document/savedState";
import { Slider } from "../controls/ValueControl";
import { cropRequest } from "./creation";
import { applyCrop, clearCrop, detectWithDetails, type Detection } from "./detect";
import { CropInspector } from "./Inspector";
import { windowClips } from "../composition/backgroundEdits";
import { isMediaClip } from "../composition/canvasLayout";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

export const MAX_TRIM_RANGE = { min: 1, max: 24, step: 1 };
export const EDGE_TOLERANCE_RANGE = { min: 8, max: 120, step: 1 };

/** The clips detection runs on: the windows of a layout of several, else the recording's screen clip. */
export function detectableClips(doc: EditorDocument): Overlay[] {
  const windows = windowClips(doc.overlays);
  if (windows.length > 0) return windows;
  const first = doc.overlays.filter((o) => isMediaClip(o) && o.type === "video" && o.isImportedMedia !== true).sort((a, b) => a.row - b.row)[0];
  return first ? [first] : [];
}

/** The four trims (source pixels) and radius a clip's crop shows. */
export function liveCrop(o: Overlay): { top: number; right: number; bottom: number; left: number; radius: number | null } | null {
  const s = (o.styles as Json | undefined) ?? {};
  if (s.cropEnabled !== true) return null;
  const w = Number(s.importedSourceWidth) || Number(o.width) || 0;
  const h = Number(s.importedSourceHeight) || Number(o.height) || 0;
  const n = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
  const x = n(s.cropX, 0), y = n(s.cropY, 0), cw = n(s.cropWidth, 100), ch = n(s.cropHeight, 100);
  return {
    top: Math.round((y / 100) * h), left: Math.round((x / 100) * w),
    bottom: Math.round(((100 - y - ch) / 100) * h), right: Math.round(((100 - x - cw) / 100) * w),
    radius: typeof s._detectedSourceBorderRadius === "number" ? s._detectedSourceBorderRadius : null,
  };
}

export function CropControls({ doc, edit }: { doc: EditorDocument; edit: Edit }) {
  const [running, setRunning] = useState(false);
  const [debug, setDebug] = useState(false);
  const [last, setLast] = useState<Detection | null>(null);
  const clips = detectableClips(doc);
  const config = doc.autoWindowCropConfig;
  const setConfig = (patch: Partial<typeof config>) => edit((d) => ({ ...d, autoWindowCropConfig: { ...d.autoWindowCropConfig, ...patch } }));

  const detect = async (ids: number[], clearFirst: boolean) => {
    setRunning(true);
    try {
      for (const id of ids) {
        const clip = doc.overlays.find((o) => o.id === id);
        const request = clip && cropRequest(clip, doc);
        if (!request) continue;
        const found = await detectWithDetails(request);
        if (found) setLast(found);
        edit((d) => ({
          ...d,
          overlays: d.overlays.map((o) => {
            if (o.id !== id) return o;
            const base = clearFirst || found?.result ? clearCrop(o, d.mediaBorderRadius) : o;
            return found?.result ? applyCrop(base, found.result) : base;
          }),
        }));
      }
    } finally {
      setRunning(false);
    }
  };

  const live = clips.map((c) => liveCrop(c));
  return (
    <section data-framewell-panel-section="window-crop" style={{ fontSize: 12 }}>
      <h4 style={{ margin: "8px 0 4px" }}>Window Crop</h4>
      <label style={{ display: "flex", justifyContent: "space-between" }}>
        <span>Automatic window crop</span>
        <input type="checkbox" aria-label="Automatic window crop" checked={config.enabled} onChange={(e) => setConfig({ enabled: e.target.checked })} />
      </label>
      <div data-framewell-live-window-crop="">
        <div>Live Window Crop</div>
        {clips.map((c, i) => {
          const l = live[i];
          return (
            <div key={c.id} style={{ display: "flex", justifyContent: "space-between", gap: 4 }}>
              <span>{l ? `T ${l.top} R ${l.right} B ${l.bottom} L ${l.left} · ${l.radius === null ? "no radius" : `${l.radius}px`}` : "not cropped"}</span>
              <button type="button" disabled={running} onClick={() => void detect([c.id], false)}>{`Detect Window ${i + 1} Radius`}</button>
            </div>
          );
        })}
      </div>
      <div style={{ display: "flex", gap: 4, margin: "4px 0" }}>
        {clips.length > 1 && <button type="button" disabled={running} onClick={() => void detect(clips.map((c) => c.id), false)}>Detect All Windows</button>}
        <button type="button" disabled={running || clips.length === 0} onClick={() => void detect(clips.map((c) => c.id), true)}>Re-run Detection</button>
      </div>
      <details>
        <summary>Advanced</summary>
        <Slider label="Max Trim Search" controlAttribute="data-framewell-background-control" control="crop.max-trim" {...MAX_TRIM_RANGE} value={config.maxTrimPixels} shown={`${config.maxTrimPixels}px`} onChange={(v) => setConfig({ maxTrimPixels: v })} />
        <Slider label="Edge Tolerance" controlAttribute="data-framewell-background-control" control="crop.tolerance" {...EDGE_TOLERANCE_RANGE} value={config.colorTolerance} onChange={(v) => setConfig({ colorTolerance: v })} />
        <label style={{ display: "flex", justifyContent: "space-between" }}>
          <span>Debug inspector</span>
          <input type="checkbox" aria-label="Debug inspector" checked={debug} onChange={(e) => setDebug(e.target.checked)} />
        </label>
        {debug && (last ? <CropInspector detection={last} /> : <p>Run a detection to inspect it.</p>)}
      </details>
    </section>
  );
}
