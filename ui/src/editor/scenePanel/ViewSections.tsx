// The segment sections of the scene panel: View (the nine camera angle presets), the camera
// adjust mode of the preview, Framing and Transition. They edit the target segment; the presets
// set the live camera when there is none.
import { useState } from "react";
import { ANGLE_PRESET_KEYS, type AnglePresetKey, type ViewSegment } from "../mockup/mockupState";
import { useMockupStore } from "../mockup/mockupStore";
import { ADJUST_HINT, ADJUST_NEEDS_SEGMENT, useCameraAdjust } from "./cameraAdjust";
import { Chips, chip, CONTROL, note, Section } from "./FieldRows";

export const VIEW_NEEDS_SEGMENT = "Select a 3D segment on the timeline to adjust its camera angle.";

const PRESET_LABELS: Readonly<Record<AnglePresetKey, string>> = {
  leftHigh: "Left High", centerHigh: "Center High", rightHigh: "Right High",
  leftMid: "Left", centerMid: "Center", rightMid: "Right",
  leftLow: "Left Low", centerLow: "Center Low", rightLow: "Right Low",
};

const FRAMING = [{ value: "wide", label: "Wide" }, { value: "fit", label: "Fit" }, { value: "close", label: "Close" }] as const;
const TRANSITIONS = [{ value: "smooth", label: "Smooth" }, { value: "instant", label: "Instant" }] as const;

/** A preset shows as chosen while the segment uses it unchanged (no angle override, no exact camera). */
const presetInUse = (s: ViewSegment, key: AnglePresetKey) => s.presetKey === key && s.azimuthDeg === undefined && s.elevationDeg === undefined && !s.customCamera;

export function ViewSection({ segment, selected }: { segment: ViewSegment | null; selected: ViewSegment | null }) {
  const choose = (key: AnglePresetKey) => {
    const s = useMockupStore.getState();
    if (segment) s.applyAnglePreset(key, segment.from, segment.id);
    else s.applyAnglePreset(key, s.playheadFrame);
  };
  return (
    <Section id="view" title="View">
      <div style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 4 }}>
        {ANGLE_PRESET_KEYS.map((key) => (
          <button key={key} type="button" {...{ [CONTROL]: `view.${key}` }} aria-pressed={segment ? presetInUse(segment, key) : false}
            style={chip(segment ? presetInUse(segment, key) : false)} onClick={() => choose(key)}>{PRESET_LABELS[key]}</button>
        ))}
      </div>
      {!selected && <p style={note}>{VIEW_NEEDS_SEGMENT}</p>}
    </Section>
  );
}

export function CameraAdjustSection({ selected }: { selected: ViewSegment | null }) {
  const adjusting = useCameraAdjust((s) => s.segmentId);
  const [missing, setMissing] = useState(false);
  const on = adjusting !== null;
  const toggle = () => {
    const adjust = useCameraAdjust.getState();
    if (on) return adjust.stop();
    if (!selected) return setMissing(true);
    setMissing(false);
    adjust.start(selected.id);
  };
  return (
    <Section id="camera-adjust" title="Adjust Camera">
      <button type="button" {...{ [CONTROL]: "camera.adjust" }} aria-pressed={on} style={chip(on)} onClick={toggle}>
        {on ? "Done Adjusting Camera" : "Adjust Camera in Preview"}
      </button>
      {on && <p style={note}>{ADJUST_HINT}</p>}
      {!on && missing && !selected && <p role="status" style={note}>{ADJUST_NEEDS_SEGMENT}</p>}
    </Section>
  );
}

/** A segment's choice among a few values (Framing: scale preset; Transition: mode); off without a segment. */
function SegmentChoice<K extends "scalePreset" | "transitionMode">({ id, title, field, options, segment }: {
  id: string; title: string; field: K; options: readonly { value: ViewSegment[K]; label: string }[]; segment: ViewSegment | null;
}) {
  return (
    <Section id={id} title={title}>
      <Chips control={id} options={options} value={segment?.[field]} disabled={!segment}
        onChoose={(value) => segment && useMockupStore.getState().updateViewSegment(segment.id, { [field]: value } as Partial<ViewSegment>)} />
    </Section>
  );
}

export const FramingSection = ({ segment }: { segment: ViewSegment | null }) =>
  <SegmentChoice id="framing" title="Framing" field="scalePreset" options={FRAMING} segment={segment} />;

export const TransitionSection = ({ segment }: { segment: ViewSegment | null }) =>
  <SegmentChoice id="transition" title="Transition" field="transitionMode" options={TRANSITIONS} segment={segment} />;
