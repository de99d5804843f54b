// The "3D Scene" panel: device, background, desk, the segment's view, camera, framing and
// transition, lid angle, lens, and the "Custom" groups. Settings edits go to the editing target
// (the selected segment, else the one under the playhead, else the nearest, else the global
// settings) through the mock-up store; each press or drag is one undo step of the document.
import { useMockupStore } from "../mockup/mockupStore";
import { BackgroundSection } from "./BackgroundSection";
import { CustomSections } from "./CustomSections";
import { DeviceSection } from "./DeviceSection";
import { note, Section, SettingsRows } from "./FieldRows";
import { applySettingsPatch } from "./sceneEdits";
import { DESK_SURFACE, fieldPatch, LENS, LID_ANGLE, type SettingsField } from "./settingsFields";
import { useSceneTarget } from "./useSceneTarget";
import { CameraAdjustSection, FramingSection, TransitionSection, ViewSection } from "./ViewSections";

export const SCENE_PANEL_TITLE = "3D Scene";
export const SCENE_PANEL_DESCRIPTION = "Render the composition on a 3D MacBook model.";

export function ScenePanel() {
  const target = useSceneTarget();
  const shown = { scene: target.scene, screen: target.screen };
  const onField = (field: SettingsField, value: unknown) => {
    const s = useMockupStore.getState();
    applySettingsPatch(s, field.root, fieldPatch(field, value, shown), s.currentTarget());
  };
  return (
    <div data-framewell-panel="scene3d" data-framewell-scene-target={target.segment ? String(target.segment.id) : "global"} style={{ fontSize: 12 }}>
      <div style={{ fontWeight: 600, fontSize: 13 }}>{SCENE_PANEL_TITLE}</div>
      <p style={note}>{SCENE_PANEL_DESCRIPTION}</p>
      <DeviceSection model={target.model} />
      <BackgroundSection scene={target.scene} />
      <Section id="desk-surface" title="Desk Surface">
        <SettingsRows fields={DESK_SURFACE} shown={shown} onChange={onField} />
      </Section>
      <ViewSection segment={target.segment} selected={target.selected} />
      <CameraAdjustSection selected={target.selected} />
      <FramingSection segment={target.segment} />
      <TransitionSection segment={target.segment} />
      <Section id="lid-angle" title="Lid Angle">
        <SettingsRows fields={LID_ANGLE} shown={shown} onChange={onField} />
      </Section>
      <Section id="lens" title="Lens">
        <SettingsRows fields={LENS} shown={shown} onChange={onField} />
      </Section>
      <CustomSections segment={target.segment} shown={shown} onField={onField} />
    </div>
  );
}
