// The Settings panel: the bundle's save history, the player background, alignment guides and the
// WebGPU renderer preference.
import { useCallback, useEffect, useState, type CSSProperties } from "react";
import { invoke } from "../api";
import { useRendererPreference } from "../app/rendererPreference";
import { EDITOR_BACKGROUND, useEditorSettings } from "./editorSettings";
import { restoreRecord } from "./loader";
import { clearAutosaves, deleteSave, listSaves, loadSave, sizeText, whenText, type SaveEntry } from "./saveHistory";
import type { PanelProps } from "./SidePanels";

const button: CSSProperties = { background: "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 8px", fontSize: 12 };
const row: CSSProperties = { display: "flex", alignItems: "center", justifyContent: "space-between", gap: 8, margin: "6px 0", fontSize: 12 };
const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

interface EyeDropperLike {
  open(): Promise<{ sRGBHex: string }>;
}

function SaveHistory({ doc, edit }: PanelProps) {
  const bundle = doc._projectBundlePath;
  const [saves, setSaves] = useState<SaveEntry[]>([]);
  const [error, setError] = useState<string | null>(null);
  const refresh = useCallback(async () => {
    if (!bundle) return setSaves([]);
    try {
      setSaves(await listSaves(invoke, bundle));
      setError(null);
    } catch (e) {
      setError(message(e));
    }
  }, [bundle]);
  useEffect(() => void refresh(), [refresh]);
  const attempt = (run: () => Promise<void>) => () => void run().catch((e) => setError(message(e)));
  return (
    <section data-framewell-settings="save-history">
      <h4 style={{ fontSize: 12, margin: "8px 0" }}>Save History</h4>
      {error && <p role="alert" style={{ color: "#f87171", fontSize: 12 }}>{error}</p>}
      {!bundle && <p style={{ fontSize: 12 }}>No saves yet.</p>}
      {bundle && (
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
                      const data = await loadSave(invoke, bundle, s.timestamp);
                      const restored = await restoreRecord(doc, data, { invoke, bundle });
                      edit(() => restored);
                    })}>Load</button>
                    <button type="button" style={button} aria-label="Delete save" onClick={attempt(async () => {
                      await deleteSave(invoke, bundle, s.timestamp);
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
                setSaves(await clearAutosaves(invoke, bundle, saves));
              } finally {
                await refresh();
              }
            })}>Clear all saves</button>
        </>
      )}
    </section>
  );
}

export function SettingsPanel(props: PanelProps) {
  const { playerBackground, setPlayerBackground, showAlignmentGuides, setShowAlignmentGuides } = useEditorSettings();
  const webGpu = useRendererPreference((s) => s.preferredUseWebGpuRenderer);
  const setWebGpu = useRendererPreference((s) => s.setUseWebGpuRenderer);
  const dropper = (window as { EyeDropper?: new () => EyeDropperLike }).EyeDropper;
  return (
    <div data-framewell-panel="settings">
      <SaveHistory {...props} />
      <section>
        <h4 style={{ fontSize: 12, margin: "8px 0" }}>Player Background</h4>
        <div style={row}>
          <input type="color" aria-label="Player Background" value={playerBackground ?? EDITOR_BACKGROUND} onChange={(e) => setPlayerBackground(e.target.value)} />
          {dropper && <button type="button" style={button} onClick={() => void new dropper().open().then((r) => setPlayerBackground(r.sRGBHex), () => {})}>Pick</button>}
          <button type="button" style={button} title="Reset player background to editor color" onClick={() => setPlayerBackground(null)}>Reset</button>
        </div>
      </section>
      <label style={row}>
        <span>Alignment Guides</span>
        <input type="checkbox" aria-label="Alignment Guides" checked={showAlignmentGuides} onChange={(e) => setShowAlignmentGuides(e.target.checked)} />
      </label>
      <label style={row}>
        <span>WebGPU Renderer <small>(experimental)</small></span>
        <input type="checkbox" aria-label="WebGPU Renderer" checked={webGpu} onChange={(e) => void setWebGpu(e.target.checked).catch((err) => console.warn("[settings] renderer preference:", err))} />
      </label>
    </div>
  );
}
