// The Settings panel: the save history (the bundle's, or the browser database's without one), the
// player background with its eye-dropper, alignment guides and the WebGPU renderer preference.
import { useCallback, useEffect, useMemo, useState, type CSSProperties } from "react";
import { invoke } from "../../api";
import { useRendererPreference } from "../../app/rendererPreference";
import { browserSaves, pageProjectKey } from "../document/browserAutosave";
import { ColorPicker } from "../controls/ColorPicker";
import { EDITOR_BACKGROUND, useEditorSettings } from "../editorSettings";
import { restoreRecord } from "../document/loader";
import { applyRecord } from "../document/savedState";
import { bundleSaves, clearAutosaves, deleteSave, listSaves, loadSave, sizeText, whenText, type SaveEntry } from "../document/saveHistory";
import type { PanelProps } from "./panelKeys";
import { AiAgentsSection } from "../../aiSetup/AiAgentsSection";
import { ProjectRefused, recordRefusal } from "../../app/documentBounds";

const button: CSSProperties = { background: "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 8px", fontSize: 12 };
const row: CSSProperties = { display: "flex", alignItems: "center", justifyContent: "space-between", gap: 8, margin: "6px 0", fontSize: 12 };
const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

function SaveHistory({ doc, edit }: PanelProps) {
  const bundle = doc._projectBundlePath;
  // Without a bundle the history is the project's browser-database autosave.
  const browserKey = bundle ? null : pageProjectKey();
  const source = useMemo(() => (bundle ? bundleSaves(invoke, bundle) : browserKey ? browserSaves(browserKey) : null), [bundle, browserKey]);
  const [saves, setSaves] = useState<SaveEntry[]>([]);
  const [error, setError] = useState<string | null>(null);
  const refresh = useCallback(async () => {
    if (!source) return setSaves([]);
    try {
      setSaves(await listSaves(source));
      setError(null);
    } catch (e) {
      setError(message(e));
    }
  }, [source]);
  useEffect(() => void refresh(), [refresh]);
  const attempt = (run: () => Promise<void>) => () => void run().catch((e) => setError(message(e)));
  return (
    <section data-framewell-settings="save-history">
      <h4 style={{ fontSize: 12, margin: "8px 0" }}>Save History</h4>
      {error && <p role="alert" style={{ color: "#f87171", fontSize: 12 }}>{error}</p>}
      {(!source || (saves.length === 0 && !error)) && <p style={{ fontSize: 12 }}>No saves yet.</p>}
      {source && (
        <>
          <table style={{ width: "100%", fontSize: 12 }}>
            <thead><tr><th align="left">When</th><th align="left">Size</th><th /></tr></thead>
            <tbody>
              {saves.map((s) => (
                <tr key={s.timestamp} data-framewell-save={s.timestamp}>
                  <td>{whenText(s.timestamp)}{s.manual ? " · Manual" : ""}</td>
                  <td>{sizeText(s.sizeBytes)}</td>
                  <td style={{ whiteSpace: "nowrap" }}>
                    <button type="button" style={button} title="Load this save" onClick={attempt(async () => {
                      const data = await loadSave(source, s.timestamp);
                      const refusal = recordRefusal(data);
                      if (refusal) throw new ProjectRefused(refusal);
                      const restored = bundle ? await restoreRecord(doc, data, { invoke, bundle }) : { ...applyRecord(doc, data), _projectBundlePath: null };
                      edit(() => restored);
                    })}>Load</button>
                    <button type="button" style={button} aria-label="Delete save" onClick={attempt(async () => {
                      await deleteSave(source, s.timestamp);
                      await refresh();
                    })}>Delete</button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <button type="button" style={button} title="Delete all autosaves (manual saves kept)" disabled={!saves.some((s) => !s.manual)}
            onClick={attempt(async () => {
              try {
                setSaves(await clearAutosaves(source, saves));
              } finally {
                await refresh();
              }
            })}>Clear all saves</button>
        </>
      )}
    </section>
  );
}

const settingsControl = (id: string) => ({ "data-framewell-settings-control": id });

export function SettingsPanel(props: PanelProps) {
  const { playerBackground, setPlayerBackground, showAlignmentGuides, setShowAlignmentGuides } = useEditorSettings();
  const webGpu = useRendererPreference((s) => s.preferredUseWebGpuRenderer);
  const setWebGpu = useRendererPreference((s) => s.setUseWebGpuRenderer);
  return (
    <div data-framewell-panel="settings">
      <SaveHistory {...props} />
      <AiAgentsSection attribute="data-framewell-settings-control" />
      <section>
        <h4 style={{ fontSize: 12, margin: "8px 0" }}>Player Background</h4>
        <div style={row}>
          <ColorPicker label="Player Background" value={playerBackground ?? EDITOR_BACKGROUND} onChange={setPlayerBackground} />
          <button type="button" style={button} title="Reset player background to editor color" {...settingsControl("player-background.reset")} onClick={() => setPlayerBackground(null)}>Reset</button>
        </div>
      </section>
      <label style={row}>
        <span>Alignment Guides</span>
        <input type="checkbox" aria-label="Alignment Guides" {...settingsControl("toggle.alignment-guides")} checked={showAlignmentGuides} onChange={(e) => setShowAlignmentGuides(e.target.checked)} />
      </label>
      <label style={row}>
        <span>WebGPU Renderer <small>(experimental)</small></span>
        <input type="checkbox" aria-label="WebGPU Renderer" {...settingsControl("toggle.webgpu-renderer")} checked={webGpu} onChange={(e) => void setWebGpu(e.target.checked).catch((err) => console.warn("[settings] renderer preference:", err))} />
      </label>
    </div>
  );
}
