// The Record panel: a voice-over recorded in the page from a chosen microphone, after a 3-2-1
// countdown, while the preview plays from the playhead; the take is kept until it is stored in the
// bundle, and only then becomes a sound clip.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { invoke } from "../../api";
import { assetUrl } from "../../api/assets";
import type { PlayerHandle } from "../playback/previewPlayer";
import type { EditorDocument } from "../document/savedState";
import { peakOf } from "../audio/voiceChain";
import {
  formatElapsed, mediaRecorderTake, microphoneOptions, newBottomRow, NO_MIC_PERMISSION, pcmTake, SAVE_FAILED, SELECT_MICROPHONE, storeTake, takeClip, type MicrophoneOption, type TakeRecorder,
} from "../audio/voiceRecorder";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

const CONTROL = "data-framewell-record-control";
const row: CSSProperties = { display: "flex", alignItems: "center", justifyContent: "space-between", gap: 6, margin: "6px 0", fontSize: 12, flexWrap: "wrap" };
const button: CSSProperties = { background: "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "3px 8px", fontSize: 12 };

export const PLAY_DELAY_MS = 50;

interface Take {
  blob: Blob;
  mimeType: string;
  url: string;
  elapsedSeconds: number;
  startFrame: number;
  row: number;
}

type Phase = { kind: "idle" } | { kind: "countdown"; left: number } | { kind: "recording" } | { kind: "take"; take: Take; saving: boolean; error: string | null };

export function RecordPanel({ doc, edit, player }: { doc: EditorDocument; edit: Edit; player: () => PlayerHandle | null }) {
  const [mics, setMics] = useState<MicrophoneOption[]>([]);
  const [mic, setMic] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });
  const [elapsed, setElapsed] = useState(0);
  const [level, setLevel] = useState(0);
  const live = useRef<{ stream: MediaStream; recorder: TakeRecorder; context: AudioContext; timer: ReturnType<typeof setInterval>; started: number; start: { frame: number; row: number } } | null>(null);
  const countdown = useRef<ReturnType<typeof setTimeout>>(undefined);
  const docRef = useRef(doc);
  docRef.current = doc;

  useEffect(() => {
    const devices = navigator.mediaDevices;
    if (!devices?.enumerateDevices) return void setProblem(NO_MIC_PERMISSION);
    const refresh = () => devices.enumerateDevices().then((list) => setMics(microphoneOptions(list))).catch(() => setProblem(NO_MIC_PERMISSION));
    void refresh();
    devices.addEventListener?.("devicechange", refresh);
    return () => devices.removeEventListener?.("devicechange", refresh);
  }, []);
  useEffect(() => () => {
    clearTimeout(countdown.current);
    stopLive();
  }, []);

  // Ends the take in progress; with keep, it becomes the offered take.
  const stopLive = (keep = false) => {
    const current = live.current;
    live.current = null;
    if (!current) return;
    clearInterval(current.timer);
    const elapsedSeconds = (performance.now() - current.started) / 1000;
    void current.recorder.stop().then((blob) => {
      current.stream.getTracks().forEach((t) => t.stop());
      void current.context.close().catch(() => {});
      if (!keep) return;
      const take = { blob, mimeType: blob.type, url: URL.createObjectURL(blob), elapsedSeconds, startFrame: current.start.frame, row: current.start.row };
      setPhase({ kind: "take", take, saving: false, error: null });
    });
  };

  const begin = async (start: { frame: number; row: number }) => {
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: mic ? { deviceId: { exact: mic } } : true });
    } catch {
      setProblem(NO_MIC_PERMISSION);
      return setPhase({ kind: "idle" });
    }
    setProblem(null);
    void navigator.mediaDevices.enumerateDevices().then((list) => setMics(microphoneOptions(list))).catch(() => {});
    try {
      const context = new AudioContext();
      const analyser = context.createAnalyser();
      const input = context.createMediaStreamSource(stream);
      input.connect(analyser);
      // Some platforms offer the recorder but refuse to start it.
      let recorder: TakeRecorder;
      try {
        recorder = mediaRecorderTake(stream);
        recorder.start();
      } catch {
        recorder = pcmTake(context, input);
        recorder.start();
      }
      const samples = new Float32Array(analyser.fftSize);
      const started = performance.now();
      const timer = setInterval(() => {
        analyser.getFloatTimeDomainData(samples);
        setLevel(peakOf(samples));
        setElapsed((performance.now() - started) / 1000);
      }, 100);
      live.current = { stream, recorder, context, timer, started, start };
    } catch (error) {
      stream.getTracks().forEach((t) => t.stop());
      setProblem(`Could not start recording: ${error instanceof Error ? error.message : String(error)}`);
      return setPhase({ kind: "idle" });
    }
    setElapsed(0);
    setPhase({ kind: "recording" });
    player()?.seekTo(start.frame);
    setTimeout(() => player()?.play(), PLAY_DELAY_MS);
  };

  const startCountdown = () => {
    const d = docRef.current;
    const start = { frame: player()?.getCurrentFrame() ?? d.currentFrame, row: newBottomRow(d.overlays) };
    const tick = (left: number) => {
      if (left === 0) return void begin(start);
      setPhase({ kind: "countdown", left });
      countdown.current = setTimeout(() => tick(left - 1), 1000);
    };
    tick(3);
  };

  const stop = () => {
    player()?.pause();
    stopLive(true);
  };

  const discard = (take: Take) => {
    URL.revokeObjectURL(take.url);
    setPhase({ kind: "idle" });
  };

  const addToTimeline = async (take: Take) => {
    setPhase({ kind: "take", take, saving: true, error: null });
    try {
      const bytes = new Uint8Array(await take.blob.arrayBuffer());
      const path = await storeTake((cmd, args) => invoke(cmd, args), docRef.current._projectBundlePath, bytes, take.mimeType);
      const fps = docRef.current.compositionFps;
      const clip = takeClip({ now: Date.now(), startFrame: take.startFrame, row: take.row, elapsedSeconds: take.elapsedSeconds, fps, path, url: assetUrl(path) });
      edit((d) => ({ ...d, overlays: [...d.overlays, { ...clip, row: Math.max(take.row, newBottomRow(d.overlays)) }] }));
      URL.revokeObjectURL(take.url);
      setPhase({ kind: "idle" });
    } catch (error) {
      setPhase({ kind: "take", take, saving: false, error: SAVE_FAILED + (error instanceof Error ? error.message : String(error)) });
    }
  };

  return (
    <div data-framewell-panel="record">
      <label style={row}>
        <span>Microphone</span>
        <select aria-label="Microphone" {...{ [CONTROL]: "microphone" }} value={mic} onChange={(e) => setMic(e.target.value)} disabled={phase.kind !== "idle"}>
          <option value="">{SELECT_MICROPHONE}</option>
          {mics.map((m) => <option key={m.deviceId} value={m.deviceId}>{m.label}</option>)}
        </select>
      </label>
      {problem && <p role="alert" style={{ fontSize: 12, color: "#f87171" }}>{problem}</p>}
      {phase.kind === "idle" && (
        <>
          <p style={{ fontSize: 12, opacity: 0.8 }}>Position the playhead where you want to start, then click record.</p>
          <button type="button" {...{ [CONTROL]: "start" }} style={button} onClick={startCountdown}>Start Recording</button>
        </>
      )}
      {phase.kind === "countdown" && (
        <div>
          <p style={{ fontSize: 12 }}>Get ready...</p>
          <div data-framewell-record-countdown="" style={{ fontSize: 32, textAlign: "center" }}>{phase.left}</div>
          <button type="button" {...{ [CONTROL]: "cancel" }} style={button} onClick={() => { clearTimeout(countdown.current); setPhase({ kind: "idle" }); }}>Cancel</button>
        </div>
      )}
      {phase.kind === "recording" && (
        <div>
          <div style={row}><span data-framewell-record-elapsed="">{formatElapsed(elapsed)}</span><meter min={0} max={1} value={level} style={{ width: 120 }} /></div>
          <button type="button" {...{ [CONTROL]: "stop" }} style={button} onClick={stop}>Stop Recording</button>
        </div>
      )}
      {phase.kind === "take" && (
        <div>
          <div style={row}><span>Recording Preview</span><span>{formatElapsed(phase.take.elapsedSeconds)}</span></div>
          <audio controls src={phase.take.url} style={{ width: "100%" }} />
          {phase.error && <p role="alert" style={{ fontSize: 12, color: "#f87171" }}>{phase.error}</p>}
          <div style={row}>
            <button type="button" {...{ [CONTROL]: "add" }} style={button} disabled={phase.saving} onClick={() => void addToTimeline(phase.take)}>{phase.error ? "Retry" : "Add to Timeline"}</button>
            <button type="button" {...{ [CONTROL]: "rerecord" }} style={button} disabled={phase.saving} onClick={() => { URL.revokeObjectURL(phase.take.url); startCountdown(); }}>Re-record</button>
            <button type="button" {...{ [CONTROL]: "discard" }} style={button} disabled={phase.saving} onClick={() => discard(phase.take)}>Discard</button>
          </div>
        </div>
      )}
    </div>
  );
}
