// The 3D object panel: adding an object from a starting model or an imported GLB/glTF file, the
// load status of the model in question, and the inspector of the one selected object. Every
// control carries `data-framewell-model-3d-control`.
import { useState } from "react";
import type { PanelProps } from "../panels/panelKeys";
import { useMockupStore } from "../mockup/mockupStore";
import { PICKER_PRESETS } from "./catalogue";
import { loadStatusText } from "./loadStatus";
import { chooseModelFile, openChosenModel } from "./modelImport";
import { newObject, withObjectAdded } from "./objectEdits";
import { isModel3D, readObject } from "./objectRecord";
import { ObjectInspector } from "./ObjectInspector";
import { CONTROL, panelStyles } from "./panelStyle";
import { deskHeightAt, showInScene } from "./sceneAdd";
import { sourceKind } from "./sourceRule";
import { useLoadStatus } from "./useLoadStatus";

export function Model3DPanel({ doc, edit, context }: PanelProps) {
  const [watched, setWatched] = useState<string | null>(null);
  const [importError, setImportError] = useState<string | null>(null);
  const selected = doc.overlays.filter((o) => doc.selectedOverlayIds.includes(o.id) || o.id === doc.selectedOverlayId).filter(isModel3D);
  const one = selected.length === 1 ? readObject(selected[0]) : null;
  const shownSource = watched ?? (one && sourceKind(one.source) !== "builtin" ? one.source : null);
  const status = useLoadStatus(shownSource);

  const add = (source: string) => {
    const store = useMockupStore.getState();
    const frame = Math.max(0, Math.round(context.currentFrame?.() ?? doc.currentFrame));
    const object = newObject(doc, { source }, { frame, deskHeight: deskHeightAt(store, frame) });
    showInScene(store, object, doc.durationInFrames);
    edit((d) => withObjectAdded(d, { ...object, id: Math.max(object.id, ...d.overlays.map((o) => o.id + 1)) }));
  };
  const importModel = async () => {
    setImportError(null);
    try {
      const path = await chooseModelFile();
      if (!path) return;
      setWatched(path);
      await openChosenModel(path);
      add(path);
    } catch (error) {
      setImportError(error instanceof Error ? error.message : String(error));
    }
  };

  return (
    <div data-framewell-panel="object3d">
      <h3 style={{ fontSize: 13, margin: "4px 0" }}>Add a 3D object</h3>
      <p style={panelStyles.note}>Choose a starting model. Each object is added as its own timeline item.</p>
      <div style={{ display: "grid", gap: 4 }}>
        {PICKER_PRESETS.map((p) => (
          <button key={p.source} type="button" {...{ [CONTROL]: `add:${p.source}` }} style={panelStyles.button} title={p.description} onClick={() => add(p.source)}>
            <strong>{p.label}</strong>
            <span style={{ display: "block", fontSize: 11, color: "#aaa" }}>{p.description}</span>
          </button>
        ))}
        <button type="button" {...{ [CONTROL]: "import" }} style={panelStyles.button} onClick={() => void importModel()}>Import GLB or GLTF</button>
      </div>
      {(status || importError) && (
        <p role="status" {...{ [CONTROL]: "load-status" }} style={panelStyles.note}>
          {importError ? `Could not load that model: ${importError}` : status ? loadStatusText(status) : ""}
        </p>
      )}
      <hr style={{ borderColor: "#333" }} />
      {one && <ObjectInspector key={one.id} object={one} edit={edit} onBrowsed={setWatched} />}
      {selected.length > 1 && <p style={panelStyles.note}>Select one 3D object</p>}
    </div>
  );
}
