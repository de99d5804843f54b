// The Audio panel of a selected sound clip: volume and mute, fades, voice styles with the chain's
// sliders and meter, and voice clean-up through the core's noise suppression.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { invoke } from "../../api";
import { assetUrl } from "../../api/assets";
import { clipSeconds, safeRecord, setFade, setVoiceParameter, setVolume, toggleMute, VOLUME_STEP } from "../audio/audioStyles";
import {
  CLEANUP_PRESETS, cleanupSourcePath, cleanupStatusLine, CUSTOM_RANGES, DEFAULT_MODEL_LABEL, readVoiceCleanup, REDUCE_MASKS, type CleanupCustomSettings, type CleanupPreset,
} from "../audio/cleanedAudio";
import { Slider } from "../controls/ValueControl";
import { liveChain } from "../audio/liveVoiceChains";
import type { EditorDocument, Overlay } from "../document/savedState";
import { chainSummary } from "../audio/voiceChain";
import { restoreOriginalAudio, runVoiceCleanup, type CleanupHost } from "../audio/voiceCleanupRun";
import { chooseVoicePreset, VOICE_PRESETS, VOICE_RANGES, voiceSettingsOf, type VoiceKey } from "../audio/voicePresets";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

const CONTROL = "data-framewell-audio-control";
const row: CSSProperties = { display: "flex", alignItems: "center", justifyContent: "space-between", gap: 6, margin: "6px 0", fontSize: 12, flexWrap: "wrap" };
const chip = (on: boolean): CSSProperties => ({ background: on ? "#3b82f6" : "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 6px", fontSize: 12, textAlign: "left" });

const SLIDERS: [VoiceKey, string, (v: number) => string][] = [
  ["bass", "Bass", (v) => `${v} dB`], ["treble", "Treble", (v) => `${v} dB`], ["presence", "Presence", (v) => `${v} dB`],
  ["compression", "Compression", String], ["outputGain", "Output Gain", (v) => `${v.toFixed(2)}x`], ["maxPeakDb", "Max Peak", (v) => `${v} dB`],
  ["noiseGate", "Noise Gate", String], ["highPassFreq", "High-pass", (v) => (v > 0 ? `${v} Hz` : "Off")], ["lowPassFreq", "Low-pass", (v) => (v > 0 ? `${v} Hz` : "Off")],
  ["drive", "Drive", String], ["deEsser", "De-esser", String], ["vocalRichness", "Richness", String],
];

export const NO_SOUND_TEXT = "Select a sound clip on the timeline to edit its audio.";

export function AudioPanel({ doc, edit, playhead }: { doc: EditorDocument; edit: Edit; playhead: () => number }) {
  const sound = doc.overlays.find((o) => o.id === doc.selectedOverlayId && o.type === "sound") ?? null;
  if (!sound) return <div data-framewell-panel="audio"><p style={{ fontSize: 12 }}>{NO_SOUND_TEXT}</p></div>;
  return <SoundAudio key={sound.id} sound={sound} overlays={doc.overlays} fps={doc.compositionFps} edit={edit} playhead={playhead} />;
}

function SoundAudio({ sound, overlays, fps, edit, playhead }: { sound: Overlay; overlays: readonly Overlay[]; fps: number; edit: Edit; playhead: () => number }) {
  const styles = safeRecord(sound.styles);
  const settings = voiceSettingsOf(styles);
  const length = clipSeconds(sound.durationInFrames, fps);
  const volume = typeof styles.volume === "number" ? styles.volume : 1;
  const setStyles = (change: (s: Record<string, unknown>) => Record<string, unknown>) =>
    edit((d) => ({ ...d, overlays: d.overlays.map((o) => (o.id === sound.id ? { ...o, styles: change(safeRecord(o.styles)) } : o)) }));
  const [meter, setMeter] = useState<string | null>(null);
  useEffect(() => {
    const timer = setInterval(() => setMeter(liveChain(sound.id)?.reading().label ?? null), 200);
    return () => clearInterval(timer);
  }, [sound.id]);
  const fade = (which: "fadeIn" | "fadeOut") => (typeof styles[which] === "number" ? (styles[which] as number) : 0);

  return (
    <div data-framewell-panel="audio">
      <Slider label="Volume" control="volume" controlAttribute={CONTROL} min={0} max={1} step={VOLUME_STEP} value={volume} shown={`${Math.round(volume * 100)}%`} onChange={(v) => setStyles((s) => setVolume(s, v))} />
      <div style={row}>
        <button type="button" {...{ [CONTROL]: "mute" }} style={chip(volume === 0)} onClick={() => setStyles(toggleMute)}>{volume === 0 ? "Unmute" : "Mute"}</button>
      </div>
      <Slider label="Fade In" control="fade-in" controlAttribute={CONTROL} min={0} max={Math.max(0.1, length)} step={0.1} value={fade("fadeIn")} shown={`${fade("fadeIn").toFixed(1)}s`} onChange={(v) => setStyles((s) => setFade(s, "fadeIn", v, length))} />
      <Slider label="Fade Out" control="fade-out" controlAttribute={CONTROL} min={0} max={Math.max(0.1, length)} step={0.1} value={fade("fadeOut")} shown={`${fade("fadeOut").toFixed(1)}s`} onChange={(v) => setStyles((s) => setFade(s, "fadeOut", v, length))} />
      <h4 style={{ fontSize: 12, margin: "10px 0 4px" }}>Voice Style</h4>
      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 4 }}>
        {VOICE_PRESETS.map((p) => {
          const active = (styles.effectPreset ?? "original") === p.value;
          return (
            <button key={p.value} type="button" {...{ [CONTROL]: `preset-${p.value}` }} aria-pressed={active} style={chip(active)} onClick={() => setStyles((s) => chooseVoicePreset(s, p.value))}>
              <div>{p.label}</div><div style={{ fontSize: 10, opacity: 0.7 }}>{p.note}</div>
            </button>
          );
        })}
      </div>
      <div style={row} data-framewell-audio-meter="">
        <span>{chainSummary(settings)}</span>
        {meter && <span>{meter}</span>}
      </div>
      {SLIDERS.map(([key, label, shown]) => {
        const [min, max, step] = VOICE_RANGES[key];
        return <Slider key={key} label={label} control={key} controlAttribute={CONTROL} min={min} max={max} step={step} value={settings[key]} shown={shown(settings[key])} onChange={(v) => setStyles((s) => setVoiceParameter(s, key, v))} />;
      })}
      <VoiceCleanupSection sound={sound} overlays={overlays} fps={fps} edit={edit} playhead={playhead} />
    </div>
  );
}

function VoiceCleanupSection({ sound, overlays, fps, edit, playhead }: { sound: Overlay; overlays: readonly Overlay[]; fps: number; edit: Edit; playhead: () => number }) {
  const latest = useRef(overlays);
  latest.current = overlays;
  const cleanup = readVoiceCleanup(sound.voiceCleanup);
  const [previewReady, setPreviewReady] = useState(false);
  const preview = useRef<HTMLAudioElement | null>(null);
  useEffect(() => () => preview.current?.pause(), []);
  const host: CleanupHost = {
    invoke: (command, args) => invoke(command, args),
    current: (id) => latest.current.find((o) => o.id === id) ?? null,
    replace: (id, change) => {
      let overlays: readonly Overlay[] = [];
      edit((d) => {
        const next = { ...d, overlays: d.overlays.map((o) => (o.id === id ? change(o) : o)) };
        overlays = next.overlays;
        latest.current = overlays;
        return next;
      });
      return overlays;
    },
    toUrl: assetUrl,
    playPreview: (path) => {
      setPreviewReady(true);
      preview.current?.pause();
      preview.current = new Audio(assetUrl(path));
      void preview.current.play().catch(() => {});
    },
  };
  const choose = (preset: CleanupPreset) => {
    setPreviewReady(false);
    if (preset === "off") return void restoreOriginalAudio(host, sound.id);
    const inClip = ((playhead() - sound.from) / fps) * (typeof sound.speed === "number" && sound.speed > 0 ? sound.speed : 1);
    void runVoiceCleanup(host, sound.id, preset, fps, inClip).finally(() => setPreviewReady(false));
  };
  const setCustom = (patch: Partial<CleanupCustomSettings>) =>
    host.replace(sound.id, (o) => {
      const record = readVoiceCleanup(o.voiceCleanup);
      return { ...o, voiceCleanup: { ...record, preset: "custom", customSettings: { ...record.customSettings, ...patch } } };
    });
  const custom = cleanup.customSettings;
  const line = cleanupStatusLine(cleanup, previewReady, cleanupSourcePath(sound) !== null);
  const busy = cleanup.status === "processing";
  return (
    <section data-framewell-audio-cleanup="">
      <h4 style={{ fontSize: 12, margin: "10px 0 4px" }}>Voice Cleanup</h4>
      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 4 }}>
        {CLEANUP_PRESETS.map((p) => (
          <button key={p.value} type="button" {...{ [CONTROL]: `cleanup-${p.value}` }} aria-pressed={cleanup.preset === p.value} style={chip(cleanup.preset === p.value)} onClick={() => choose(p.value)}>
            <div>{p.label}</div><div style={{ fontSize: 10, opacity: 0.7 }}>{p.note}</div>
          </button>
        ))}
      </div>
      {cleanup.preset === "custom" && (
        <div>
          <label style={row}><span>Post-filter</span><input type="checkbox" aria-label="Post-filter" checked={custom.postFilter} onChange={(e) => setCustom({ postFilter: e.target.checked })} /></label>
          <Slider label="Post-filter beta" controlAttribute={CONTROL} control="pf-beta" min={CUSTOM_RANGES.pfBeta[0]} max={CUSTOM_RANGES.pfBeta[1]} step={CUSTOM_RANGES.pfBeta[2]} value={custom.pfBeta} onChange={(v) => setCustom({ pfBeta: v })} />
          <label style={row}><span>Compensate delay</span><input type="checkbox" aria-label="Compensate delay" checked={custom.compensateDelay} onChange={(e) => setCustom({ compensateDelay: e.target.checked })} /></label>
          <Slider label="Attenuation limit" controlAttribute={CONTROL} control="atten-lim" min={0} max={100} step={1} value={custom.attenLimDb} shown={`${custom.attenLimDb} dB`} onChange={(v) => setCustom({ attenLimDb: v })} />
          <Slider label="Min threshold" controlAttribute={CONTROL} control="min-db" min={-120} max={120} step={1} value={custom.minDbThresh} shown={`${custom.minDbThresh} dB`} onChange={(v) => setCustom({ minDbThresh: v })} />
          <Slider label="Max ERB threshold" controlAttribute={CONTROL} control="max-erb" min={-120} max={120} step={1} value={custom.maxDbErbThresh} shown={`${custom.maxDbErbThresh} dB`} onChange={(v) => setCustom({ maxDbErbThresh: v })} />
          <Slider label="Max DF threshold" controlAttribute={CONTROL} control="max-df" min={-120} max={120} step={1} value={custom.maxDbDfThresh} shown={`${custom.maxDbDfThresh} dB`} onChange={(v) => setCustom({ maxDbDfThresh: v })} />
          <label style={row}><span>Model</span><input type="text" aria-label="Model" placeholder={DEFAULT_MODEL_LABEL} value={custom.modelPath} onChange={(e) => setCustom({ modelPath: e.target.value })} onBlur={(e) => setCustom({ modelPath: e.target.value.trim() })} /></label>
          <label style={row}><span>Mask reduction</span>
            <select aria-label="Mask reduction" value={custom.reduceMask} onChange={(e) => setCustom({ reduceMask: e.target.value === "2" ? 2 : 1 })}>
              {REDUCE_MASKS.map((m) => <option key={m.value} value={m.value}>{m.label}</option>)}
            </select>
          </label>
          <button type="button" {...{ [CONTROL]: "cleanup-run" }} style={chip(false)} disabled={busy} onClick={() => choose("custom")}>Apply</button>
        </div>
      )}
      {busy && <progress max={100} value={cleanup.progress ?? 0} style={{ width: "100%" }} />}
      {cleanup.status === "error" && cleanup.error && <p role="alert" style={{ fontSize: 12, color: "#f87171" }}>{cleanup.error}</p>}
      {line && <p data-framewell-audio-cleanup-status="" style={{ fontSize: 12, opacity: 0.8 }}>{line}</p>}
    </section>
  );
}
