// The Background section: the kind (Studio, Bokeh, Photo, Image) and, for it, the studio colours,
// the bokeh presets, the environments with their thumbnails, or the user's own image chosen
// through the shell's open dialog (its file is opened to the asset protocol first).
import { useState } from "react";
import { invoke } from "../../api";
import { ENVIRONMENT_PRESETS, BOKEH_PRESET_KEYS, type SceneSettings } from "../mockup/sceneDefaults";
import { useMockupStore } from "../mockup/mockupStore";
import { BACKGROUND_IMAGE_EXTENSIONS, BACKGROUND_TABS, BOKEH_LABELS, environmentChoice, STUDIO_COLOURS } from "./backgroundChoices";
import { Chips, chip, CONTROL, note, Section } from "./FieldRows";

const store = () => useMockupStore.getState();

/** Asks for an image file; null when the dialog is cancelled. */
async function chooseImage(): Promise<string | null> {
  const picked = await invoke("plugin:dialog|open", { multiple: false, title: "Choose background image", filters: [{ name: "Images", extensions: BACKGROUND_IMAGE_EXTENSIONS }] });
  const path = Array.isArray(picked) ? picked[0] : picked;
  return typeof path === "string" && path !== "" ? path : null;
}

const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export function BackgroundSection({ scene }: { scene: SceneSettings }) {
  const { background } = scene;
  const [error, setError] = useState<string | null>(null);
  const pickImage = async () => {
    // The target is taken at the click: the playhead may move while the dialog is open.
    const target = store().currentTarget();
    try {
      const path = await chooseImage();
      if (!path) return;
      await invoke("allow_asset_access_for_path", { path });
      store().setBackground({ type: "custom", customImagePath: path }, target);
      setError(null);
    } catch (e) {
      setError(`Could not use that image: ${e instanceof Error ? e.message : String(e)}`);
    }
  };
  return (
    <Section id="background" title="Background">
      <Chips control="background.type" options={BACKGROUND_TABS.map((t) => ({ value: t.type, label: t.label }))} value={background.type}
        onChoose={(type) => store().setBackground({ type: type as SceneSettings["background"]["type"] })} />
      {background.type === "studio" && (
        <div style={{ display: "flex", gap: 6, margin: "4px 0" }}>
          {STUDIO_COLOURS.map((c) => (
            <button key={c.id} type="button" title={c.label} aria-label={c.label} aria-pressed={background.studio.color === c.color} {...{ [CONTROL]: `background.studio.color.${c.id}` }}
              onClick={() => store().setBackground({ studio: { ...background.studio, color: c.color } })}
              style={{ width: 26, height: 26, borderRadius: 13, background: c.color, border: background.studio.color === c.color ? "2px solid #3b82f6" : "1px solid #555" }} />
          ))}
        </div>
      )}
      {background.type === "bokeh" && (
        <Chips control="bokeh.preset" options={BOKEH_PRESET_KEYS.map((k) => ({ value: k, label: BOKEH_LABELS[k] ?? k }))} value={scene.bokeh.preset}
          onChoose={(key) => store().applyBokehPreset(key)} />
      )}
      {background.type === "environment" && (
        <div style={{ display: "grid", gridTemplateColumns: "repeat(2, 1fr)", gap: 6 }}>
          {ENVIRONMENT_PRESETS.map((id) => {
            const env = environmentChoice(id);
            const on = background.environmentPreset === id;
            return (
              <button key={id} type="button" title={env.description} aria-pressed={on} {...{ [CONTROL]: `background.environmentPreset.${id}` }}
                onClick={() => store().setBackground({ environmentPreset: id })}
                style={{ padding: 2, background: "#222", color: "#eee", border: on ? "2px solid #3b82f6" : "1px solid #3a3a3a", borderRadius: 4, fontSize: 11 }}>
                <img src={env.thumbnail} alt="" width={128} height={64} style={{ display: "block", width: "100%", height: "auto" }} />
                {env.label}
              </button>
            );
          })}
        </div>
      )}
      {background.type === "custom" && (
        <div style={{ fontSize: 12 }}>
          {background.customImagePath ? (
            <>
              <p style={note} title={background.customImagePath}>{fileName(background.customImagePath)}</p>
              <button type="button" style={chip(false)} {...{ [CONTROL]: "background.customImage.replace" }} onClick={() => void pickImage()}>Replace</button>{" "}
              <button type="button" style={chip(false)} {...{ [CONTROL]: "background.customImage.clear" }} onClick={() => store().setBackground({ customImagePath: null })}>Clear</button>
            </>
          ) : (
            <button type="button" style={chip(false)} {...{ [CONTROL]: "background.customImage.choose" }} onClick={() => void pickImage()}>Choose background image</button>
          )}
        </div>
      )}
      {error && <p role="alert" style={{ ...note, color: "#f87171" }}>{error}</p>}
    </Section>
  );
}
