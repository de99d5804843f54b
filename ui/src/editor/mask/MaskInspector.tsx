// The mask editor's inspector: the polygon's title, how keys blend, the coordinate unit, the
// "Custom" details (enabled, source size, selected point, exact frame, motion keys), the fit to
// the model screen and tracking.
import type { CSSProperties, ReactNode } from "react";
import type { MaskPoint } from "./mediaMask";
import type { MaskInterpolation } from "./maskEdit";
import type { MaskTrackingControls } from "./useMaskTracking";

export type CoordinateUnit = "pixels" | "normalized";

export interface MaskInspectorProps {
  points: MaskPoint[];
  selected: number | null;
  enabled: boolean;
  setEnabled(on: boolean): void;
  interpolation: MaskInterpolation;
  setInterpolation(value: MaskInterpolation): void;
  unit: CoordinateUnit;
  setUnit(unit: CoordinateUnit): void;
  source: { width: number; height: number };
  sourceFrame: number;
  lastFrame: number;
  setSourceFrame(frame: number): void;
  keys: number[];
  fit: boolean;
  setFit(on: boolean): void;
  tracking: MaskTrackingControls;
  canTrack: boolean;
}

const section: CSSProperties = { borderTop: "1px solid #333", paddingTop: 8, marginTop: 8, display: "flex", flexDirection: "column", gap: 6 };
const chip = (on: boolean): CSSProperties => ({ background: on ? "#3b82f6" : "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "3px 8px", fontSize: 12 });
const note: CSSProperties = { fontSize: 11, color: "#aaa", margin: 0 };

/** "Screen quad" for four points, otherwise "Polygon · <n> points". */
export function polygonTitle(count: number): string {
  return count === 4 ? "Screen quad" : `Polygon · ${count} points`;
}

/** A point in the chosen unit: whole pixels, or normalised to four decimals. */
export function pointText(p: MaskPoint, unit: CoordinateUnit, source: { width: number; height: number }): string {
  if (unit === "normalized") return `${p.x.toFixed(4)}, ${p.y.toFixed(4)}`;
  return `${Math.round(p.x * source.width)}, ${Math.round(p.y * source.height)} px`;
}

function Choice<T extends string>({ value, options, onChange, control }: { value: T; options: [T, string][]; onChange(v: T): void; control: string }) {
  return (
    <div style={{ display: "flex", gap: 4 }} role="group">
      {options.map(([v, label]) => (
        <button key={v} type="button" aria-pressed={value === v} data-framewell-mask-control={`${control}.${v}`} style={chip(value === v)} onClick={() => onChange(v)}>{label}</button>
      ))}
    </div>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", gap: 8, fontSize: 12 }}>
      <span>{label}</span>
      <span>{children}</span>
    </div>
  );
}

function TrackingSection({ tracking, canTrack }: { tracking: MaskTrackingControls; canTrack: boolean }) {
  const s = tracking.state;
  return (
    <div style={section} data-framewell-mask-tracking={s.kind}>
      <strong style={{ fontSize: 12 }}>Track motion</strong>
      <p style={note}>Follow this four-corner mask until the shot ends or tracking is lost</p>
      {s.kind === "running" ? (
        <>
          <progress max={1} value={s.progress} aria-label="Tracking progress" />
          <span style={{ fontSize: 11 }}>{`Tracking… ${Math.round(s.progress * 100)}%`}</span>
          <button type="button" data-framewell-mask-control="tracking.stop" onClick={tracking.stop}>Stop tracking</button>
        </>
      ) : s.kind === "review" ? (
        <>
          <p role="status" style={{ ...note, color: "#eee" }}>{s.text}</p>
          <div style={{ display: "flex", gap: 6 }}>
            <button type="button" data-framewell-mask-control="tracking.apply" onClick={tracking.apply}>Apply tracking</button>
            <button type="button" data-framewell-mask-control="tracking.discard" onClick={tracking.discard}>Discard</button>
          </div>
        </>
      ) : (
        <button type="button" data-framewell-mask-control="tracking.start" disabled={!canTrack} onClick={tracking.start}>Track motion</button>
      )}
      {s.kind === "message" && <p role={s.error ? "alert" : "status"} data-framewell-mask-tracking-message="" style={{ ...note, color: s.error ? "#f87171" : "#ccc" }}>{s.text}</p>}
    </div>
  );
}

export function MaskInspector(p: MaskInspectorProps) {
  const point = p.selected !== null ? p.points[p.selected] : undefined;
  return (
    <aside data-framewell-mask-inspector="" style={{ width: 280, display: "flex", flexDirection: "column", gap: 6, fontSize: 12, overflow: "auto" }}>
      <strong data-framewell-mask-title="">{polygonTitle(p.points.length)}</strong>
      <p style={note}>Drag the white handles around the area to keep.</p>
      <div style={section}>
        <span>Between motion keys</span>
        <Choice control="interpolation" value={p.interpolation} onChange={p.setInterpolation} options={[["linear", "Smooth movement"], ["hold", "Jump at each key"]]} />
        <Choice control="unit" value={p.unit} onChange={p.setUnit} options={[["pixels", "Pixels"], ["normalized", "Normalized"]]} />
      </div>
      <div style={section}>
        <strong>Custom</strong>
        <label style={{ display: "flex", gap: 6, alignItems: "center" }}>
          <input type="checkbox" data-framewell-mask-control="enabled" checked={p.enabled} onChange={(e) => p.setEnabled(e.target.checked)} />
          Mask enabled
        </label>
        <Row label="Source">{`${p.source.width} × ${p.source.height}`}</Row>
        <Row label="Point">{point ? `${(p.selected ?? 0) + 1} of ${p.points.length}` : "None selected"}</Row>
        {point && <Row label="Position"><span data-framewell-mask-position="">{pointText(point, p.unit, p.source)}</span></Row>}
        <label style={{ display: "flex", justifyContent: "space-between", alignItems: "center" }}>
          Exact source frame
          <input
            type="number"
            data-framewell-mask-control="source-frame"
            min={0}
            max={p.lastFrame}
            step={1}
            value={p.sourceFrame}
            style={{ width: 80 }}
            onChange={(e) => {
              const v = Math.round(Number(e.target.value));
              if (Number.isFinite(v)) p.setSourceFrame(Math.max(0, Math.min(p.lastFrame, v)));
            }}
          />
        </label>
        <div style={{ display: "flex", flexWrap: "wrap", gap: 4 }} aria-label="Motion keys">
          {p.keys.map((f) => (
            <button key={f} type="button" data-framewell-mask-key={f} aria-pressed={f === p.sourceFrame} style={chip(f === p.sourceFrame)} onClick={() => p.setSourceFrame(f)}>{f}</button>
          ))}
        </div>
        <p style={note}>Move to another frame and drag a handle to add a motion key.</p>
      </div>
      <div style={section}>
        <label style={{ display: "flex", gap: 6, alignItems: "center" }}>
          <input type="checkbox" data-framewell-mask-control="fit" checked={p.fit} onChange={(e) => p.setFit(e.target.checked)} />
          Fit to model screen
        </label>
        <p style={note}>Crop to this shape before projecting it</p>
      </div>
      <TrackingSection tracking={p.tracking} canTrack={p.canTrack} />
    </aside>
  );
}
