// The inspector of one selected 3D object: name, visibility, model, transform and appearance.
import { useState, type ReactNode } from "react";
import type { EditorDocument } from "../document/savedState";
import { Slider } from "../controls/ValueControl";
import { ColorPicker } from "../controls/ColorPicker";
import { catalogueEntry, PICKER_PRESETS } from "./catalogue";
import { activeMaterialPreset, applyMaterialPreset, MATERIAL_PRESETS } from "./materialPresets";
import { chooseModelFile, openChosenModel } from "./modelImport";
import type { ObjectFields } from "./objectFields";
import { patchedObject, withObjectRemoved, withObjectReplaced } from "./objectEdits";
import type { Model3DObject, Vec3 } from "./objectRecord";
import { CONTROL, panelStyles } from "./panelStyle";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

const AXES = ["X", "Y", "Z"] as const;
const IMPORTED = "__imported__";

function VectorRow({ label, id, value, step, onChange }: { label: string; id: string; value: Vec3; step: number; onChange(v: Vec3): void }) {
  return (
    <div style={panelStyles.row}>
      <span>{label}</span>
      <span style={{ display: "flex", gap: 4 }}>
        {AXES.map((axis, i) => (
          <input
            key={axis} type="number" step={step} aria-label={`${label} ${axis}`} {...{ [CONTROL]: `${id}-${axis.toLowerCase()}` }}
            value={Number(value[i].toFixed(4))} style={{ width: 58 }}
            onChange={(e) => {
              const n = Number(e.target.value);
              if (e.target.value !== "" && Number.isFinite(n)) onChange(value.map((v, k) => (k === i ? n : v)) as Vec3);
            }}
          />
        ))}
      </span>
    </div>
  );
}

const Section = ({ title, children }: { title: string; children: ReactNode }) => (
  <section style={{ margin: "8px 0" }}>
    <h4 style={{ fontSize: 12, margin: "6px 0", color: "#bbb" }}>{title}</h4>
    {children}
  </section>
);

export function ObjectInspector({ object, edit, onBrowsed }: { object: Model3DObject; edit: Edit; onBrowsed(path: string): void }) {
  const [custom, setCustom] = useState(false);
  const patch = (fields: ObjectFields) => edit((d) => {
    const current = d.overlays.find((o) => o.id === object.id);
    return current ? withObjectReplaced(d, patchedObject(current, fields)) : d;
  });
  const entry = catalogueEntry(object.source);
  const preset = activeMaterialPreset(object.material, entry.material);
  const listed = entry.listed;
  // Built-ins and hidden reference models that agents placed are offered as they are.
  const models = PICKER_PRESETS.some((p) => p.source === object.source) || !listed
    ? PICKER_PRESETS : [...PICKER_PRESETS, { source: object.source, label: entry.name, description: "" }];
  const { material } = object;
  const browse = async () => {
    const path = await chooseModelFile().catch(() => null);
    if (!path) return;
    onBrowsed(path);
    await openChosenModel(path);
    patch({ source: path });
  };
  const slider = (key: "roughness" | "metalness" | "opacity", label: string) => (
    <Slider label={label} min={0} max={1} step={0.01} value={material[key]} controlAttribute={CONTROL} control={key}
      onChange={(v) => patch({ material: { [key]: v } })} />
  );
  return (
    <div data-framewell-model-3d-inspector={object.id}>
      <label style={panelStyles.row}>
        <span>Name</span>
        <input type="text" aria-label="Name" {...{ [CONTROL]: "name" }} value={object.name}
          onChange={(e) => e.target.value.trim() !== "" && patch({ name: e.target.value })} />
      </label>
      <label style={panelStyles.row}>
        <span>Visible</span>
        <input type="checkbox" aria-label="Visible" {...{ [CONTROL]: "visible" }} checked={object.visible} onChange={(e) => patch({ visible: e.target.checked })} />
      </label>
      <label style={panelStyles.row}>
        <span>Model</span>
        <select aria-label="Model" {...{ [CONTROL]: "model" }} value={listed ? object.source : IMPORTED}
          onChange={(e) => (e.target.value === IMPORTED ? void browse() : patch({ source: e.target.value }))}>
          {models.map((p) => <option key={p.source} value={p.source}>{p.label}</option>)}
          <option value={IMPORTED}>Imported model</option>
        </select>
      </label>
      {!listed && (
        <div style={panelStyles.row}>
          <span>Imported model</span>
          <button type="button" {...{ [CONTROL]: "browse" }} style={panelStyles.button} onClick={() => void browse()}>Browse</button>
        </div>
      )}
      <Section title="Transform">
        <VectorRow label="Position" id="position" value={object.position} step={0.01} onChange={(v) => patch({ position: v })} />
        <VectorRow label="Rotation" id="rotation" value={object.rotation3D} step={1} onChange={(v) => patch({ rotation3D: v })} />
        <VectorRow label="Scale" id="scale" value={object.scale3D} step={0.05} onChange={(v) => v.every((s) => s > 0) && patch({ scale3D: v })} />
      </Section>
      <Section title="Appearance">
        <div style={{ display: "flex", gap: 4, flexWrap: "wrap" }}>
          {MATERIAL_PRESETS.map((p) => (
            <button key={p.key} type="button" aria-pressed={preset === p.key} {...{ [CONTROL]: `material:${p.key}` }}
              style={{ ...panelStyles.button, background: preset === p.key ? "#3b82f6" : "#2a2a2a" }}
              onClick={() => patch({ material: applyMaterialPreset(material, p.key, entry.material) })}>{p.label}</button>
          ))}
          <button type="button" aria-pressed={preset === null || custom} {...{ [CONTROL]: "material:custom" }}
            style={{ ...panelStyles.button, background: preset === null ? "#3b82f6" : "#2a2a2a" }} onClick={() => setCustom(!custom)}>Custom</button>
        </div>
        {(custom || preset === null) && (
          <div>
            <div style={panelStyles.row}>
              <span>Source</span>
              <span {...{ [CONTROL]: "source" }} title={object.source} style={{ overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", maxWidth: 200 }}>{object.source}</span>
            </div>
            <label style={panelStyles.row} title="Keep the model's textures and colours">
              <span>Use model materials</span>
              <input type="checkbox" aria-label="Use model materials" {...{ [CONTROL]: "use-model-materials" }} checked={material.useOriginalMaterials}
                onChange={(e) => patch({ material: { useOriginalMaterials: e.target.checked } })} />
            </label>
            <p style={panelStyles.note}>Keep the model's textures and colours</p>
            <div {...{ [CONTROL]: "color" }}>
              <ColorPicker label="Color" value={material.color} onChange={(color) => patch({ material: { color } })} />
            </div>
            {slider("roughness", "Roughness")}
            {slider("metalness", "Metalness")}
            {slider("opacity", "Opacity")}
          </div>
        )}
      </Section>
      <label style={panelStyles.row} title="Let this object cover the laptop display">
        <span>In front of screen</span>
        <input type="checkbox" aria-label="In front of screen" {...{ [CONTROL]: "occludes-screen" }} checked={object.occludesScreen}
          onChange={(e) => patch({ occludesScreen: e.target.checked })} />
      </label>
      <p style={panelStyles.note}>Let this object cover the laptop display</p>
      <button type="button" {...{ [CONTROL]: "delete" }} style={{ ...panelStyles.button, color: "#f87171" }}
        onClick={() => edit((d) => withObjectRemoved(d, object.id))}>Delete 3D object</button>
    </div>
  );
}
