// The colour control of every panel: a swatch that opens a picker for solid colours and (when
// allowed) gradients, with the eye-dropper of eyeDropper.ts.
import { useState } from "react";
import GradientPicker from "react-best-gradient-color-picker";
import { pickColour } from "./eyeDropper";

export interface ColorPickerProps {
  /** A CSS colour, or a CSS gradient when gradients are allowed. */
  value: string;
  onChange: (value: string) => void;
  gradients?: boolean;
  label: string;
}

export function ColorPicker({ value, onChange, gradients = false, label }: ColorPickerProps) {
  const [open, setOpen] = useState(false);
  const pick = async () => {
    const colour = await pickColour();
    if (colour) onChange(colour);
  };
  return (
    <div data-framewell-color-picker={label} style={{ margin: "6px 0", fontSize: 12 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
        <button
          type="button" aria-label={label} aria-expanded={open} onClick={() => setOpen(!open)}
          style={{ width: 24, height: 24, borderRadius: 4, border: "1px solid #555", background: value }}
        />
        <button type="button" aria-label="Pick colour from screen" title="Pick colour from screen" onClick={() => void pick()} style={{ fontSize: 12 }}>
          Eye-dropper
        </button>
        <span>{label}</span>
      </div>
      {open && (
        <GradientPicker
          value={value}
          onChange={onChange}
          width={240}
          height={160}
          hideEyeDrop
          hidePresets
          hideColorTypeBtns={!gradients}
          hideGradientControls={!gradients}
        />
      )}
    </div>
  );
}
