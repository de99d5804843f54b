// The value beside a slider, itself a control: drag sideways to adjust (one step per pixel after
// 3 pixels of travel, a tenth with Shift), arrow keys step, double-click, Enter or Space to type.
import { useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent } from "react";

export const VALUE_CONTROL_TITLE = "Drag to adjust, double-click to type";
const DRAG_THRESHOLD_PX = 3;

export interface Range {
  min: number;
  max: number;
  /** The slider's step; a 300th of the range when absent, else 0.01. */
  step?: number;
}

/** The step a control moves by: the slider's, else a 300th of its range, else 0.01. */
export function baseStep(range: Range): number {
  if (range.step !== undefined && range.step > 0) return range.step;
  const span = range.max - range.min;
  return span > 0 ? span / 300 : 0.01;
}

/** A value as it reaches the slider: rounded to the nearest step counted from the minimum, clamped. */
export function snapToRange(value: number, range: Range): number {
  const step = baseStep(range);
  const stepped = range.min + Math.round((value - range.min) / step) * step;
  // Steps such as 0.1 leave binary noise; keep as many decimals as the step has (at least 6 digits).
  const decimals = Math.min(10, Math.max(0, Math.ceil(-Math.log10(step)) + 2));
  const clean = Number(stepped.toFixed(decimals));
  return Math.min(range.max, Math.max(range.min, clean));
}

/** The value after a drag of dx pixels from the press point. */
export function dragValue(start: number, dx: number, range: Range, shift: boolean): number {
  return snapToRange(start + dx * baseStep(range) * (shift ? 0.1 : 1), range);
}

/** A typed entry as a decimal number, clamped; null when it is not a number. */
export function typedValue(text: string, range: Range): number | null {
  const n = Number(text.trim().replace(",", "."));
  return text.trim() === "" || !Number.isFinite(n) ? null : snapToRange(n, range);
}

export interface ValueControlProps extends Range {
  value: number;
  onChange: (value: number) => void;
  /** Shown text; the value itself when absent. */
  display?: string;
  label?: string;
  style?: CSSProperties;
}

export function ValueControl(props: ValueControlProps) {
  const [editing, setEditing] = useState<string | null>(null);
  const drag = useRef<{ x: number; start: number; moved: boolean } | null>(null);
  const range = { min: props.min, max: props.max, step: props.step };
  const emit = (v: number) => {
    if (v !== props.value) props.onChange(v);
  };

  const onPointerDown = (e: PointerEvent<HTMLSpanElement>) => {
    if (e.button !== 0 || editing !== null) return;
    drag.current = { x: e.clientX, start: props.value, moved: false };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<HTMLSpanElement>) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.clientX - d.x;
    if (!d.moved && Math.abs(dx) < DRAG_THRESHOLD_PX) return;
    d.moved = true;
    emit(dragValue(d.start, dx, range, e.shiftKey));
  };
  const onPointerUp = () => {
    drag.current = null;
  };
  const onKeyDown = (e: KeyboardEvent<HTMLSpanElement>) => {
    const step = baseStep(range) * (e.shiftKey ? 0.1 : 1);
    if (e.key === "ArrowUp" || e.key === "ArrowRight") emit(snapToRange(props.value + step, range));
    else if (e.key === "ArrowDown" || e.key === "ArrowLeft") emit(snapToRange(props.value - step, range));
    else if (e.key === "Enter" || e.key === " ") setEditing(String(props.value));
    else return;
    e.preventDefault();
  };
  const commit = (text: string) => {
    setEditing(null);
    const v = typedValue(text, range);
    if (v !== null) emit(v);
  };

  if (editing !== null) {
    return (
      <input
        aria-label={props.label}
        autoFocus
        value={editing}
        inputMode="decimal"
        onChange={(e) => setEditing(e.target.value)}
        onBlur={(e) => commit(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") commit(e.currentTarget.value);
          else if (e.key === "Escape") setEditing(null);
        }}
        style={{ width: 44, fontSize: 12, ...props.style }}
      />
    );
  }
  return (
    <span
      role="spinbutton"
      tabIndex={0}
      title={VALUE_CONTROL_TITLE}
      aria-label={props.label}
      aria-valuemin={props.min}
      aria-valuemax={props.max}
      aria-valuenow={props.value}
      data-framewell-value-control=""
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onDoubleClick={() => setEditing(String(props.value))}
      onKeyDown={onKeyDown}
      style={{ width: 44, textAlign: "right", cursor: "ew-resize", userSelect: "none", ...props.style }}
    >
      {props.display ?? String(props.value)}
    </span>
  );
}

const row: CSSProperties = { display: "flex", alignItems: "center", justifyContent: "space-between", gap: 8, margin: "6px 0", fontSize: 12 };

/** A labelled slider with its value control; every value is snapped to the slider's steps. */
export function Slider(props: Range & { label: string; value: number; onChange: (v: number) => void; shown?: string; control?: string; controlAttribute?: string }) {
  const range = { min: props.min, max: props.max, step: props.step };
  const attribute = { [props.controlAttribute ?? "data-framewell-zoom-control"]: props.control };
  return (
    <div style={row}>
      <span>{props.label}</span>
      <input
        type="range" aria-label={props.label} {...attribute} min={props.min} max={props.max} step={baseStep(range)} value={props.value}
        onChange={(e) => props.onChange(snapToRange(Number(e.target.value), range))} style={{ width: 110 }}
      />
      <ValueControl {...range} label={`${props.label} value`} value={props.value} display={props.shown} onChange={props.onChange} />
    </div>
  );
}
