// The enter and exit animation chooser of annotations and media clips: quick presets and the
// "Custom" editor over the item's `styles.animation`. Every change hands back a whole record.
import { useState } from "react";
import type { AnimationRecord } from "../composition/animations";
import { Slider } from "../controls/ValueControl";
import {
  ANIMATION_PRESETS, ANIMATION_RANGES, currentAnimation, DIRECTION_OPTIONS, EFFECT_OPTIONS, presetOf, UNIT_OPTIONS,
} from "./animationChoices";
import { chip, row } from "./panelStyles";

export interface AnimationPickerProps {
  /** The item's `styles.animation` as stored (absent: no animation). */
  value: unknown;
  onChange(animation: AnimationRecord): void;
  /** The data attribute that names the controls for agents; "data-framewell-animation-control" by default. */
  controlAttribute?: string;
}


export function AnimationPicker({ value, onChange, controlAttribute = "data-framewell-animation-control" }: AnimationPickerProps) {
  const record = currentAnimation(value);
  const preset = presetOf(value);
  const [customOpen, setCustomOpen] = useState(false);
  const custom = customOpen || preset === null;
  const set = (patch: Partial<AnimationRecord>) => onChange({ ...record, ...patch });
  const control = (name: string) => ({ [controlAttribute]: name });

  return (
    <div data-framewell-animation-picker="">
      <div style={row} role="group" aria-label="Animation">
        {ANIMATION_PRESETS.map((p) => (
          <button
            key={p.name} type="button" title={p.description} aria-pressed={!custom && preset === p.name} style={chip(!custom && preset === p.name)} {...control(`preset-${p.name}`)}
            onClick={() => {
              setCustomOpen(false);
              onChange({ ...p.record });
            }}
          >
            {p.name}
          </button>
        ))}
        <button type="button" aria-pressed={custom} style={chip(custom)} {...control("preset-Custom")} onClick={() => setCustomOpen(true)}>Custom</button>
      </div>
      {custom && (
        <div data-framewell-animation-custom="">
          {(["enter", "exit"] as const).map((phase) => (
            <label key={phase} style={row}>
              <span>{phase === "enter" ? "Enter" : "Exit"}</span>
              <select aria-label={phase === "enter" ? "Enter" : "Exit"} {...control(phase)} value={record[phase]} onChange={(e) => set({ [phase]: e.target.value })}>
                {!EFFECT_OPTIONS.some((o) => o.key === record[phase]) && <option value={record[phase]}>{record[phase]}</option>}
                {EFFECT_OPTIONS.map((o) => <option key={o.key} value={o.key} title={o.description}>{o.label}</option>)}
              </select>
            </label>
          ))}
          <Slider label="Enter Delay" controlAttribute={controlAttribute} control="enter-delay" {...ANIMATION_RANGES.enterDelayInFrames} value={record.enterDelayInFrames} shown={`${record.enterDelayInFrames}f`} onChange={(v) => set({ enterDelayInFrames: v })} />
          <Slider label="Enter Duration" controlAttribute={controlAttribute} control="enter-duration" {...ANIMATION_RANGES.enterDurationInFrames} value={record.enterDurationInFrames} shown={`${record.enterDurationInFrames}f`} onChange={(v) => set({ enterDurationInFrames: v })} />
          <Slider label="Exit Duration" controlAttribute={controlAttribute} control="exit-duration" {...ANIMATION_RANGES.exitDurationInFrames} value={record.exitDurationInFrames} shown={`${record.exitDurationInFrames}f`} onChange={(v) => set({ exitDurationInFrames: v })} />
          <label style={row}>
            <span>Reveal Unit</span>
            <select aria-label="Reveal Unit" {...control("unit")} value={record.unit} onChange={(e) => set({ unit: e.target.value as AnimationRecord["unit"] })}>
              {UNIT_OPTIONS.map(([key, label]) => <option key={key} value={key}>{label}</option>)}
            </select>
          </label>
          <Slider label="Stagger" controlAttribute={controlAttribute} control="stagger" {...ANIMATION_RANGES.staggerFrames} value={record.staggerFrames} shown={`${record.staggerFrames}f`} onChange={(v) => set({ staggerFrames: v })} />
          <label style={row}>
            <span>Direction</span>
            <select aria-label="Direction" {...control("direction")} value={record.direction} onChange={(e) => set({ direction: e.target.value as AnimationRecord["direction"] })}>
              {DIRECTION_OPTIONS.map(([key, label]) => <option key={key} value={key}>{label}</option>)}
            </select>
          </label>
        </div>
      )}
    </div>
  );
}
