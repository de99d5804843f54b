// The Background panel: what it edits (selected clip, 3D section or project), wallpaper, colour or
// gradient, padding, radius, shadow, window layout, the selected clip's speed and the window crop.
import type { CSSProperties } from "react";
import type { Size } from "../firstTimeline";
import type { EditorDocument } from "../document/savedState";
import {
  editTarget, paddingLimit, RADIUS_RANGE, setBackgroundImage, setClipSpeed, setPadding, setRadius, setShadow, setWindowGap, setWindowRadius,
  shownSettings, SPEED_PRESETS, SPEED_RANGE, TARGET_LABELS, WINDOW_GAP_RANGE, windowClips, windowGap,
} from "../composition/backgroundEdits";
import { buildShadow, MEDIA_SHADOWS, readShadow, SHADOW_RANGES, shadowPresetName, type CustomShadow } from "../composition/shadowPresets";
import { WallpaperGrid } from "./WallpaperGrid";
import { ColorPicker } from "../controls/ColorPicker";
import { Slider } from "../controls/ValueControl";
import { CropControls } from "../autoCrop/CropControls";
import { isMediaClip } from "../composition/canvasLayout";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

const chip = (on: boolean): CSSProperties => ({ background: on ? "#3b82f6" : "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 8px", fontSize: 12 });
const heading: CSSProperties = { margin: "10px 0 4px", fontSize: 12, color: "#aaa" };
const CONTROL = "data-framewell-background-control";

/** A colour or gradient background value (not a wallpaper image). */
const isPaint = (value: string) => !/^url\(/.test(value.trim());

export function BackgroundPanel({ doc, edit, canvas, sectionSelected = false }: { doc: EditorDocument; edit: Edit; canvas: Size; sectionSelected?: boolean }) {
  const target = editTarget(doc, sectionSelected);
  const shown = shownSettings(doc, target);
  const limit = paddingLimit(canvas);
  const shadowName = shadowPresetName(shown.mediaShadow, MEDIA_SHADOWS);
  const custom = readShadow(shown.mediaShadow);
  const setCustom = (key: keyof CustomShadow, v: number) => edit((d) => setShadow(d, target, buildShadow({ ...custom, [key]: v })));
  const windows = windowClips(doc.overlays);
  const selected = target.kind === "clip" ? doc.overlays.find((o) => o.id === target.id) : undefined;
  const speed = typeof selected?.speed === "number" && selected.speed > 0 ? selected.speed : 1;
  const paint = isPaint(shown.backgroundImage) ? shown.backgroundImage : "#1f2937";
  return (
    <div data-framewell-panel="background">
      <div data-framewell-background-target={target.kind} style={{ fontSize: 12, fontWeight: 600 }}>{TARGET_LABELS[target.kind]}</div>

      <h4 style={heading}>Wallpaper</h4>
      <WallpaperGrid value={shown.backgroundImage} onChange={(v) => edit((d) => setBackgroundImage(d, target, v))} />
      <ColorPicker label="Colour or gradient" gradients value={paint} onChange={(v) => edit((d) => setBackgroundImage(d, target, v))} />

      <h4 style={heading}>Frame</h4>
      <Slider label="Padding" controlAttribute={CONTROL} control="padding" min={-limit} max={limit} step={1} value={shown.canvasPadding} shown={`${shown.canvasPadding}px`}
        onChange={(v) => edit((d) => setPadding(d, target, canvas, v))} />
      <Slider label="Radius" controlAttribute={CONTROL} control="radius" {...RADIUS_RANGE} step={1} value={shown.mediaBorderRadius} shown={`${shown.mediaBorderRadius}px`}
        onChange={(v) => edit((d) => setRadius(d, target, v))} />

      <h4 style={heading}>Shadow</h4>
      <div style={{ display: "flex", gap: 4, flexWrap: "wrap" }}>
        {MEDIA_SHADOWS.map((p) => <button key={p.name} type="button" style={chip(shadowName === p.name)} onClick={() => edit((d) => setShadow(d, target, p.value))}>{p.name}</button>)}
        <span style={chip(shadowName === "Custom")}>Custom</span>
      </div>
      <details>
        <summary style={{ fontSize: 12 }}>Shadow builder</summary>
        {(Object.keys(SHADOW_RANGES) as (keyof CustomShadow)[]).map((key) => (
          <Slider key={key} {...SHADOW_RANGES[key]} label={SHADOW_RANGES[key].label} controlAttribute={CONTROL} control={`shadow.${key}`} value={custom[key]}
            shown={key === "opacity" ? `${custom[key]}%` : `${custom[key]}px`} onChange={(v) => setCustom(key, v)} />
        ))}
      </details>

      {windows.length > 0 && (
        <>
          <h4 style={heading}>Windows</h4>
          <Slider label="Window Gap" controlAttribute={CONTROL} control="window-gap" {...WINDOW_GAP_RANGE} step={1} value={windowGap(doc.overlays)} shown={`${windowGap(doc.overlays)}px`}
            onChange={(v) => edit((d) => setWindowGap(d, v))} />
          {windows.map((w, i) => {
            const radius = parseFloat(String((w.styles as Record<string, unknown> | undefined)?.borderRadius ?? "0")) || 0;
            return <Slider key={w.id} label={`Window ${i + 1} Radius`} controlAttribute={CONTROL} control={`window-radius.${i + 1}`} {...RADIUS_RANGE} step={1} value={Math.round(radius)}
              shown={`${Math.round(radius)}px`} onChange={(v) => edit((d) => setWindowRadius(d, w.id, v))} />;
          })}
        </>
      )}

      {selected && isMediaClip(selected) && (
        <>
          <h4 style={heading}>Speed</h4>
          <div style={{ display: "flex", gap: 4 }}>
            {SPEED_PRESETS.map((s) => <button key={s} type="button" style={chip(speed === s)} onClick={() => edit((d) => setClipSpeed(d, selected.id, s))}>{`${s}x`}</button>)}
          </div>
          <Slider label="Speed" controlAttribute={CONTROL} control="speed" {...SPEED_RANGE} step={0.05} value={speed} shown={`${speed}x`}
            onChange={(v) => edit((d) => setClipSpeed(d, selected.id, v))} />
        </>
      )}

      <CropControls doc={doc} edit={edit} />
    </div>
  );
}
