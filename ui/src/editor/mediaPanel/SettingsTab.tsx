// The "Settings" tab of a media clip: fit, position on the canvas, crop, volume and speed of a
// video, and the placement in a 3D scene.
import { Slider } from "../controls/ValueControl";
import type { Size } from "../firstTimeline";
import type { EditorDocument, Overlay } from "../document/savedState";
import { CropEditor } from "./CropEditor";
import {
  FITS, PLACEMENTS, readFit, readPlacement, readSpeed, readVolume, sceneEnabled, setFit, setPlacement, setSpeed, setVolume, snapClip, SNAP_POSITIONS,
  SPEED_RANGE, VOLUME_RANGE,
} from "./mediaEdits";
import { chip, chips, CONTROL, heading } from "./panelStyles";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

const FIT_LABELS = { cover: "Cover", contain: "Contain", fill: "Fill" } as const;

export function SettingsTab({ doc, clip, edit, canvas }: { doc: EditorDocument; clip: Overlay; edit: Edit; canvas: Size }) {
  const fit = readFit(clip);
  const placement = readPlacement(clip);
  const volume = readVolume(clip);
  const speed = readSpeed(clip);
  return (
    <div data-framewell-media-tab-panel="settings">
      <h4 style={heading}>Fit</h4>
      <div style={chips} role="radiogroup" aria-label="Fit">
        {FITS.map((f) => (
          <button key={f} type="button" role="radio" aria-checked={fit === f} {...{ [CONTROL]: `fit.${f}` }} style={chip(fit === f)}
            onClick={() => edit((d) => setFit(d, clip.id, f))}>{FIT_LABELS[f]}</button>
        ))}
      </div>

      <h4 style={heading}>Position</h4>
      <div style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 4 }}>
        {SNAP_POSITIONS.map((p) => (
          <button key={p.name} type="button" {...{ [CONTROL]: `snap.${p.name.toLowerCase().replace(" ", "-")}` }} style={chip(false)}
            onClick={() => edit((d) => snapClip(d, clip.id, canvas, p.name))}>{p.name}</button>
        ))}
      </div>
      <button type="button" {...{ [CONTROL]: "snap.fill-canvas" }} style={{ ...chip(false), marginTop: 4 }} onClick={() => edit((d) => snapClip(d, clip.id, canvas, "Fill Canvas"))}>Fill Canvas</button>

      <h4 style={heading}>Crop</h4>
      <CropEditor clip={clip} edit={edit} />

      {clip.type === "video" && (
        <>
          <h4 style={heading}>Playback</h4>
          <Slider label="Volume" controlAttribute={CONTROL} control="volume" {...VOLUME_RANGE} value={volume} shown={`${Math.round(volume * 100)}%`}
            onChange={(v) => edit((d) => setVolume(d, clip.id, v))} />
          <Slider label="Speed" controlAttribute={CONTROL} control="speed" {...SPEED_RANGE} value={speed} shown={`${speed}x`}
            onChange={(v) => edit((d) => setSpeed(d, clip.id, v))} />
        </>
      )}

      {sceneEnabled(doc) && (
        <>
          <h4 style={heading}>3D Placement</h4>
          <div style={chips} role="radiogroup" aria-label="3D Placement">
            {PLACEMENTS.map((p) => (
              <button key={p.value} type="button" role="radio" aria-checked={placement === p.value} {...{ [CONTROL]: `placement.${p.value}` }} style={chip(placement === p.value)}
                onClick={() => edit((d) => setPlacement(d, clip.id, p.value))}>{p.label}</button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
