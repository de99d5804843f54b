// Rows of scene panel controls drawn from the field tables: sliders with their value control,
// toggles, colour pickers, choice chips and text. Each control carries its stable name in
// `data-framewell-scene-control`; choice chips add the value ("<control>.<value>").
import type { CSSProperties, ReactNode } from "react";
import { ColorPicker } from "../controls/ColorPicker";
import { Slider } from "../controls/ValueControl";
import type { CameraField, SegmentEdit, SegmentView } from "./cameraFields";
import { fieldValue, type SettingsField, type ShownSettings } from "./settingsFields";

export const CONTROL = "data-framewell-scene-control";
export const SECTION = "data-framewell-scene-section";

export const row: CSSProperties = { display: "flex", alignItems: "center", justifyContent: "space-between", gap: 8, margin: "6px 0", fontSize: 12 };
export const heading: CSSProperties = { margin: "12px 0 4px", fontSize: 12, fontWeight: 600, color: "#ccc" };
export const note: CSSProperties = { margin: "2px 0 6px", fontSize: 11, color: "#999" };
export const chip = (on: boolean): CSSProperties => ({
  background: on ? "#3b82f6" : "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 8px", fontSize: 12,
});

/** The value beside a slider: as many decimals as its step, with the unit. */
export function shownNumber(value: number, step: number, unit = ""): string {
  const decimals = Math.min(4, Math.max(0, Math.ceil(-Math.log10(step) - 1e-9)));
  return `${value.toFixed(decimals)}${unit}`;
}

export function Section({ id, title, noteText, children }: { id: string; title: string; noteText?: string; children: ReactNode }) {
  return (
    <section {...{ [SECTION]: id }}>
      <h4 style={heading}>{title}</h4>
      {noteText && <p style={note}>{noteText}</p>}
      {children}
    </section>
  );
}

export function Chips({ control, options, value, onChoose, disabled }: {
  control: string; options: readonly { value: string; label: string }[]; value: unknown; onChoose: (value: string) => void; disabled?: boolean;
}) {
  return (
    <div style={{ display: "flex", gap: 4, flexWrap: "wrap", margin: "4px 0" }}>
      {options.map((o) => (
        <button key={o.value} type="button" {...{ [CONTROL]: `${control}.${o.value}` }} aria-pressed={value === o.value} disabled={disabled}
          style={chip(value === o.value)} onClick={() => onChoose(o.value)}>{o.label}</button>
      ))}
    </div>
  );
}

export function Toggle({ control, label, checked, onChange, disabled }: { control: string; label: string; checked: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <label style={row}>
      <span>{label}</span>
      <input type="checkbox" aria-label={label} {...{ [CONTROL]: control }} checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

function SettingsRow({ field, shown, onChange }: { field: SettingsField; shown: ShownSettings; onChange: (field: SettingsField, value: unknown) => void }) {
  const value = fieldValue(field, shown);
  switch (field.kind) {
    case "slider": {
      const n = typeof value === "number" && Number.isFinite(value) ? value : field.range.min;
      return <Slider label={field.label} controlAttribute={CONTROL} control={field.control} {...field.range} step={field.step} value={n}
        shown={shownNumber(n, field.step, field.unit)} onChange={(v) => onChange(field, v)} />;
    }
    case "toggle":
      return <Toggle control={field.control} label={field.label} checked={value === true} onChange={(on) => onChange(field, on)} />;
    case "color":
      return (
        <div {...{ [CONTROL]: field.control }}>
          <ColorPicker label={field.label} value={typeof value === "string" ? value : "#ffffff"} onChange={(v) => onChange(field, v)} />
        </div>
      );
    case "choice":
      return (
        <div style={{ fontSize: 12 }}>
          <span>{field.label}</span>
          <Chips control={field.control} options={field.options} value={value} onChoose={(v) => onChange(field, v)} />
        </div>
      );
    case "text":
      return (
        <label style={row}>
          <span>{field.label}</span>
          <input type="text" aria-label={field.label} {...{ [CONTROL]: field.control }} placeholder={field.placeholder} value={typeof value === "string" ? value : ""}
            onChange={(e) => onChange(field, e.target.value)} style={{ width: 140, fontSize: 12 }} />
        </label>
      );
  }
}

/** The rows of a settings table, those whose condition holds. */
export function SettingsRows({ fields, shown, onChange }: { fields: readonly SettingsField[]; shown: ShownSettings; onChange: (field: SettingsField, value: unknown) => void }) {
  return <>{fields.filter((f) => !f.when || f.when(shown)).map((f) => <SettingsRow key={f.control} field={f} shown={shown} onChange={onChange} />)}</>;
}

/** The sliders of a camera table for one segment. */
export function CameraRows({ fields, view, onEdit }: { fields: readonly CameraField[]; view: SegmentView; onEdit: (edit: SegmentEdit) => void }) {
  return (
    <>
      {fields.map((f) => {
        const value = f.read(view);
        return <Slider key={f.control} label={f.label} controlAttribute={CONTROL} control={f.control} {...f.range} step={f.step} value={value}
          shown={shownNumber(value, f.step, f.unit)} onChange={(v) => onEdit(f.write(v, view))} />;
      })}
    </>
  );
}
