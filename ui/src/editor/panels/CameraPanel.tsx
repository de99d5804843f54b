// The Camera panel: which camera is edited, showing or removing it, corner, size, shape, roundness,
// shadow, mirror, frame zoom and pan, blur, fades, zoom following, 3D placement, re-sync and hide ranges.
import { useState, type CSSProperties } from "react";
import type { Size } from "../firstTimeline";
import type { EditorDocument, Json, Overlay } from "../document/savedState";
import {
  addHideRange, blurFilter, blurOf, CAMERA_ASPECTS, CAMERA_RANGES, cameraSizePercent, CORNERS, cornerOf, fadeLimit, hideRanges, isCameraClip, PLACEMENTS_3D,
  recordingCameras, removeCamera, removeHideRange, resyncFrom, roundnessOf, roundnessRadius, setCameraSize, setCorner, setShape, shapeOf, showCamera,
} from "../composition/cameraLayout";
import { CAMERA_SHADOWS, shadowPresetName } from "../composition/shadowPresets";
import { Slider } from "../controls/ValueControl";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

export const NO_CAMERA_TEXT = "No camera recording found. Enable camera recording in Settings before recording.";
const chip = (on: boolean): CSSProperties => ({ background: on ? "#3b82f6" : "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 6px", fontSize: 12 });
const row: CSSProperties = { display: "flex", alignItems: "center", justifyContent: "space-between", gap: 6, margin: "6px 0", fontSize: 12, flexWrap: "wrap" };
const CONTROL = "data-framewell-camera-control";

export function CameraPanel({ doc, edit, canvas, playhead }: { doc: EditorDocument; edit: Edit; canvas: Size; playhead: () => number }) {
  const cameras = doc.overlays.filter(isCameraClip);
  const files = recordingCameras(doc.overlays);
  const [chosen, setChosen] = useState<number | null>(null);
  const selectedCamera = cameras.find((c) => c.id === doc.selectedOverlayId);
  const camera = selectedCamera ?? cameras.find((c) => c.id === chosen) ?? cameras[0] ?? null;
  const fps = doc.compositionFps;
  const shownFiles = new Set(cameras.map((c) => c.src));
  const hiddenFile = files.find((f) => !shownFiles.has(f.url));

  if (!camera) {
    return (
      <div data-framewell-panel="camera">
        {hiddenFile ? (
          <label style={row}><span>Show camera</span><input type="checkbox" aria-label="Show camera" checked={false} onChange={() => edit((d) => showCamera(d, hiddenFile, canvas))} /></label>
        ) : <p style={{ fontSize: 12 }}>{NO_CAMERA_TEXT}</p>}
      </div>
    );
  }

  const styles = (camera.styles as Json | undefined) ?? {};
  const change = (patch: Partial<Overlay>, stylePatch?: Json) =>
    edit((d) => ({ ...d, overlays: d.overlays.map((o) => (o.id !== camera.id ? o : { ...o, ...patch, ...(stylePatch ? { styles: { ...((o.styles as Json) ?? {}), ...stylePatch } } : null) } as Overlay)) }));
  const layout = (run: (overlays: Overlay[]) => Overlay[]) => edit((d) => ({ ...d, overlays: run(d.overlays) }));
  const shape = shapeOf(camera);
  const roundness = roundnessOf(camera);
  const limit = fadeLimit(fps);
  const mockup = (doc.mockup3d as Json | undefined)?.enabled === true;
  const placement = typeof styles._3dPlacement === "string" ? styles._3dPlacement : "global";
  const ranges = hideRanges(camera);
  const at = playhead();
  return (
    <div data-framewell-panel="camera">
      {cameras.length > 1 && (
        <label style={row}>
          <span>Editing</span>
          <select aria-label="Editing" value={camera.id} onChange={(e) => setChosen(Number(e.target.value))}>
            {cameras.map((c, i) => <option key={c.id} value={c.id}>{`Camera ${i + 1}`}</option>)}
          </select>
        </label>
      )}
      <label style={row}>
        <span>{cameras.length > 1 ? "Show this camera" : "Show camera"}</span>
        <input type="checkbox" aria-label={cameras.length > 1 ? "Show this camera" : "Show camera"} checked onChange={() => edit((d) => removeCamera(d, camera.id))} />
      </label>
      {hiddenFile && <button type="button" style={chip(false)} onClick={() => edit((d) => showCamera(d, hiddenFile, canvas))}>Show camera</button>}

      <div style={row}>
        <span>Position</span>
        {CORNERS.map((c) => <button key={c.key} type="button" aria-label={c.label} title={c.label} style={chip(cornerOf(camera, canvas) === c.key)} onClick={() => layout((o) => setCorner(o, camera.id, c.key, canvas))}>{c.key.toUpperCase()}</button>)}
      </div>
      <Slider label="Size" controlAttribute={CONTROL} control="size" {...CAMERA_RANGES.size} value={cameraSizePercent(camera, canvas)} shown={`${cameraSizePercent(camera, canvas)}%`}
        onChange={(v) => layout((o) => setCameraSize(o, camera.id, v, canvas))} />
      <div style={row}>
        <span>Shape</span>
        {CAMERA_ASPECTS.map((a) => <button key={a.key} type="button" style={chip(shape === a.key)} onClick={() => layout((o) => setShape(o, camera.id, a.key, canvas))}>{a.label}</button>)}
      </div>
      <Slider label="Roundness" controlAttribute={CONTROL} control="roundness" {...CAMERA_RANGES.roundness} value={roundness} shown={`${roundness}%`}
        onChange={(v) => change({}, { borderRadius: roundnessRadius(v, Number(camera.width), Number(camera.height)) })} />
      <div style={row}>
        <span>Shadow</span>
        {CAMERA_SHADOWS.map((p) => <button key={p.name} type="button" style={chip(shadowPresetName(String(styles.boxShadow ?? "none"), CAMERA_SHADOWS) === p.name)} onClick={() => change({}, { boxShadow: p.value })}>{p.name}</button>)}
      </div>
      <label style={row}><span>Mirror</span><input type="checkbox" aria-label="Mirror" checked={styles.transform === "scaleX(-1)"} onChange={(e) => change({}, { transform: e.target.checked ? "scaleX(-1)" : "none" })} /></label>
      <Slider label="Zoom" controlAttribute={CONTROL} control="frame-zoom" {...CAMERA_RANGES.zoom} value={Number(styles._frameZoom ?? 1)} shown={`${Number(styles._frameZoom ?? 1).toFixed(2)}x`} onChange={(v) => change({}, { _frameZoom: v })} />
      <Slider label="Pan X" controlAttribute={CONTROL} control="pan-x" {...CAMERA_RANGES.pan} value={Number(styles._frameOffsetX ?? 0)} onChange={(v) => change({}, { _frameOffsetX: v })} />
      <Slider label="Pan Y" controlAttribute={CONTROL} control="pan-y" {...CAMERA_RANGES.pan} value={Number(styles._frameOffsetY ?? 0)} onChange={(v) => change({}, { _frameOffsetY: v })} />
      <Slider label="Background Blur" controlAttribute={CONTROL} control="blur" {...CAMERA_RANGES.blur} value={blurOf(camera)} shown={`${blurOf(camera)}px`} onChange={(v) => change({}, { filter: blurFilter(v) })} />
      <Slider label="Fade In" controlAttribute={CONTROL} control="fade-in" min={0} max={limit} step={1} value={Number(styles.fadeInFrames ?? 0)} shown={`${(Number(styles.fadeInFrames ?? 0) / fps).toFixed(2)}s`} onChange={(v) => change({}, { fadeInFrames: v })} />
      <Slider label="Fade Out" controlAttribute={CONTROL} control="fade-out" min={0} max={limit} step={1} value={Number(styles.fadeOutFrames ?? 0)} shown={`${(Number(styles.fadeOutFrames ?? 0) / fps).toFixed(2)}s`} onChange={(v) => change({}, { fadeOutFrames: v })} />
      <label style={row}><span>Follow screen zoom</span><input type="checkbox" aria-label="Follow screen zoom" checked={styles._followsZoom === true} onChange={(e) => change({}, { _followsZoom: e.target.checked })} /></label>
      {mockup && (
        <div style={row}>
          <span>3D placement</span>
          {PLACEMENTS_3D.map((p) => <button key={p.key} type="button" style={chip(placement === p.key)} onClick={() => change({}, { _3dPlacement: p.key })}>{p.label}</button>)}
        </div>
      )}
      <button type="button" style={chip(false)} onClick={() => change({ from: resyncFrom(doc.overlays, camera) })}>Re-sync with audio</button>
      <h4 style={{ margin: "10px 0 4px", fontSize: 12, color: "#aaa" }}>Hide ranges</h4>
      <button type="button" style={chip(false)} onClick={() => change({ hiddenRanges: addHideRange(camera, playhead(), fps).hiddenRanges })}>{`Hide at ${(at / fps).toFixed(1)}s`}</button>
      {ranges.map((r, i) => (
        <div key={`${r.from}-${r.to}-${i}`} style={row}>
          <span>{`${(r.from / fps).toFixed(2)}s – ${(r.to / fps).toFixed(2)}s`}</span>
          <button type="button" aria-label="Remove this hide range" title="Remove this hide range" onClick={() => change({ hiddenRanges: removeHideRange(camera, i).hiddenRanges })}>×</button>
        </div>
      ))}
    </div>
  );
}
