// The "Custom" part of the scene panel: the camera of the target segment (angles, roll, exact
// framing, transition curve, position, look-at, lens) and every settings group from the tables.
import { useMockupStore } from "../mockup/mockupStore";
import type { ViewSegment } from "../mockup/mockupState";
import { CAMERA_GROUP, CAMERA_LENS, CAMERA_POSITION, DEFAULT_TRANSITION_CURVE, LOOK_AT, TRANSITION_CURVE, type SegmentEdit } from "./cameraFields";
import { CameraRows, chip, CONTROL, note, Section, SettingsRows, Toggle } from "./FieldRows";
import { applySegmentEdit, segmentView } from "./sceneEdits";
import { CUSTOM_SETTINGS, type SettingsField, type ShownSettings } from "./settingsFields";
import { VIEW_NEEDS_SEGMENT } from "./ViewSections";

type OnField = (field: SettingsField, value: unknown) => void;

const CAMERA_SECTIONS = [
  { id: "camera-position", title: "Camera Position", fields: CAMERA_POSITION },
  { id: "look-at", title: "Look At", fields: LOOK_AT },
  { id: "camera-lens", title: "Camera Focal Length / Vertical FOV", fields: CAMERA_LENS },
] as const;

// Before the camera: Device Transform .. Screen & Camera Calibration; after it: bokeh and effects.
const BEFORE_CAMERA = ["deviceTransform", "chassisMaterial", "lighting", "depthHaze", "screenGlow", "displayAppearance", "screenBehavior", "menuBar", "backgroundTuning", "deskTuning", "calibration"] as const;
const AFTER_CAMERA = ["bokehLens", "bokehFineTuning", "screenReflections", "postProcessing"] as const;

function SettingsGroup({ name, shown, onField }: { name: keyof typeof CUSTOM_SETTINGS; shown: ShownSettings; onField: OnField }) {
  const group = CUSTOM_SETTINGS[name];
  return (
    <Section id={group.section} title={group.title} noteText={group.note}>
      <SettingsRows fields={group.fields} shown={shown} onChange={onField} />
      {group.section === "calibration" && (
        <button type="button" style={chip(false)} {...{ [CONTROL]: "screen.reset" }} onClick={() => useMockupStore.getState().resetScreenOverlay()}>Reset to Defaults</button>
      )}
    </Section>
  );
}

function CameraGroup({ segment }: { segment: ViewSegment | null }) {
  // Read at render: the store is subscribed by the panel for the segment and the screen geometry.
  const view = segment ? segmentView(useMockupStore.getState(), segment) : null;
  const edit = (e: SegmentEdit) => segment && applySegmentEdit(useMockupStore.getState(), segment.id, e);
  const custom = segment?.transitionMode === "custom";
  return (
    <Section id="camera" title="Camera">
      {view && segment ? (
        <>
          <CameraRows fields={CAMERA_GROUP} view={view} onEdit={edit} />
          <Toggle control="camera.customTransition" label="Custom Transition Curve" checked={custom}
            onChange={(on) => edit({ kind: "segment", patch: on
              ? { transitionMode: "custom", transitionEasingCurve: segment.transitionEasingCurve ?? [...DEFAULT_TRANSITION_CURVE] }
              : { transitionMode: "smooth" } })} />
          {custom && <CameraRows fields={TRANSITION_CURVE} view={view} onEdit={edit} />}
        </>
      ) : <p style={note}>{VIEW_NEEDS_SEGMENT}</p>}
    </Section>
  );
}

function ExactCamera({ segment }: { segment: ViewSegment | null }) {
  const view = segment ? segmentView(useMockupStore.getState(), segment) : null;
  const edit = (e: SegmentEdit) => segment && applySegmentEdit(useMockupStore.getState(), segment.id, e);
  return (
    <>
      {CAMERA_SECTIONS.map((s) => (
        <Section key={s.id} id={s.id} title={s.title}>
          {view ? <CameraRows fields={s.fields} view={view} onEdit={edit} /> : <p style={note}>{VIEW_NEEDS_SEGMENT}</p>}
        </Section>
      ))}
    </>
  );
}

export function CustomSections({ segment, shown, onField }: { segment: ViewSegment | null; shown: ShownSettings; onField: OnField }) {
  return (
    <details data-framewell-scene-section="custom" style={{ marginTop: 12 }}>
      <summary style={{ fontSize: 12, fontWeight: 600 }}>Custom</summary>
      <CameraGroup segment={segment} />
      {BEFORE_CAMERA.map((name) => <SettingsGroup key={name} name={name} shown={shown} onField={onField} />)}
      <ExactCamera segment={segment} />
      {AFTER_CAMERA.map((name) => <SettingsGroup key={name} name={name} shown={shown} onField={onField} />)}
    </details>
  );
}
