// The "Style" tab of a media clip: corner radius, brightness, filter presets, padding with its
// colour, and the enter and exit animations.
import type { ReactNode } from "react";
import { ColorPicker } from "../controls/ColorPicker";
import { Slider } from "../controls/ValueControl";
import type { EditorDocument, Overlay } from "../document/savedState";
import { BRIGHTNESS_RANGE, brightnessOf, CUSTOM_FILTER, FILTER_PRESETS, filterPresetName } from "./filters";
import {
  clipFilter, PADDING_RANGE, RADIUS_RANGE, readPadding, readPaddingColor, readRadius, setClipBrightness, setClipPadding, setClipRadius, setFilterPreset,
  setPaddingColor,
} from "./mediaEdits";
import { chip, chips, CONTROL, heading } from "./panelStyles";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

const controlId = (name: string) => name.toLowerCase().replace(/\s+/g, "-");

export function StyleTab({ clip, edit, animations }: { clip: Overlay; edit: Edit; animations?: ReactNode }) {
  const radius = readRadius(clip);
  const filter = clipFilter(clip);
  const preset = filterPresetName(filter);
  const brightness = brightnessOf(filter);
  const padding = readPadding(clip);
  return (
    <div data-framewell-media-tab-panel="style">
      <h4 style={heading}>Corners</h4>
      <Slider label="Border Radius" controlAttribute={CONTROL} control="radius" {...RADIUS_RANGE} value={radius} shown={`${radius}px`}
        onChange={(v) => edit((d) => setClipRadius(d, clip.id, v))} />

      <h4 style={heading}>Filters</h4>
      <Slider label="Brightness" controlAttribute={CONTROL} control="brightness" {...BRIGHTNESS_RANGE} value={brightness} shown={`${brightness}%`}
        onChange={(v) => edit((d) => setClipBrightness(d, clip.id, v))} />
      <div style={chips} role="radiogroup" aria-label="Filter preset" data-framewell-media-filter={preset}>
        {FILTER_PRESETS.map((p) => (
          <button key={p.name} type="button" role="radio" aria-checked={preset === p.name} {...{ [CONTROL]: `filter.${controlId(p.name)}` }} style={chip(preset === p.name)}
            onClick={() => edit((d) => setFilterPreset(d, clip.id, p.name))}>{p.name}</button>
        ))}
        <span role="radio" aria-checked={preset === CUSTOM_FILTER} aria-disabled="true" style={chip(preset === CUSTOM_FILTER)}>{CUSTOM_FILTER}</span>
      </div>

      <h4 style={heading}>Padding</h4>
      <Slider label="Padding" controlAttribute={CONTROL} control="padding" {...PADDING_RANGE} value={padding} shown={`${padding}px`}
        onChange={(v) => edit((d) => setClipPadding(d, clip.id, v))} />
      <ColorPicker label="Padding colour" value={readPaddingColor(clip)} onChange={(c) => edit((d) => setPaddingColor(d, clip.id, c))} />

      {animations && (
        <>
          <h4 style={heading}>Animation</h4>
          {animations}
        </>
      )}
    </div>
  );
}
