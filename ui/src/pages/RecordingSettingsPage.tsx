// The recording settings window: shortcuts, frame rate, audio, camera format, disk warning and
// recording of other instances. Every change is stored at once for the capture widget.
import { useCallback, useEffect, useState } from "react";
import { emit, invoke } from "../api";
import { SETTINGS_SURFACE, useAgentBridge } from "../agentBridge/pageBridge";
import { AiAgentsSection } from "../aiSetup/AiAgentsSection";
import { SHORTCUTS_UPDATED_EVENT } from "../app/chords";
import { diskBarModel } from "../widget/diskSizes";
import { barHeight, barOpacity, useMicMeter } from "../widget/micMeter";
import {
  DEFAULT_RECORDING_SETTINGS,
  loadRecordingSettings,
  saveRecordingSettings,
  type RecordingSettings,
} from "../widget/recordingSettings";
import { ChoiceButtons, Section, settingsColors, SwitchRow, choiceStyle } from "../widget/settingsControls";
import { ShortcutSettings, type CaptureOutcome, type ShortcutAction } from "../widget/ShortcutSettings";
import { Tip, TipProvider } from "../widget/Tip";

interface DiskInfo {
  available_bytes?: number;
  total_bytes?: number;
}

interface Microphone {
  id: string;
  name: string;
}

const CAMERA_RESOLUTIONS = [
  { value: 1280, text: "720p" },
  { value: 1920, text: "1080p" },
  { value: 2560, text: "1440p" },
  { value: 3840, text: "4K" },
];

const logged = (prefix: string) => (error: unknown) => console.error(prefix, error);

function sendCameraConfig(settings: RecordingSettings): void {
  invoke("set_camera_capture_config", { longEdge: settings.cameraResolution, fps: settings.cameraFramerate }).catch(
    logged("[settings] set_camera_capture_config failed:"),
  );
}

function announceShortcuts(shortcuts: RecordingSettings["shortcuts"]): void {
  emit(SHORTCUTS_UPDATED_EVENT, shortcuts).catch(logged("[settings] Failed to announce the shortcuts:"));
}

function MicMeter({ samples, error }: { samples: number[]; error: string | null }) {
  return (
    <div>
      <div
        role="img"
        aria-label="Live microphone input waveform"
        style={{ display: "flex", alignItems: "center", gap: 2, height: 44, margin: "6px 0" }}
      >
        {samples.map((level, i) => (
          <span
            key={i}
            data-meter-bar
            style={{
              width: 3,
              height: barHeight(level),
              borderRadius: 1,
              background: settingsColors.green,
              opacity: barOpacity(i, samples.length),
            }}
          />
        ))}
      </div>
      <div style={{ color: error ? settingsColors.red : settingsColors.muted, fontSize: 11 }}>
        {error ? `Mic monitor unavailable: ${error}` : "Speak to verify the selected microphone is receiving audio."}
      </div>
    </div>
  );
}

function DiskBar({ disk, thresholdGb }: { disk: DiskInfo; thresholdGb: number }) {
  const model = diskBarModel(disk.available_bytes ?? NaN, disk.total_bytes ?? NaN, thresholdGb);
  if (!model) return null;
  const fill = model.low ? settingsColors.amber : settingsColors.green;
  return (
    <div data-disk-bar={model.low ? "low" : "ok"} style={{ marginTop: 8 }}>
      <div style={{ position: "relative", height: 6, borderRadius: 3, background: "#2a2a2e" }}>
        <div style={{ width: `${model.usedShare * 100}%`, height: "100%", borderRadius: 3, background: fill }} />
        {model.marker !== null && (
          <span
            data-disk-marker
            style={{ position: "absolute", top: -2, bottom: -2, width: 2, left: `${model.marker * 100}%`, background: "#fff" }}
          />
        )}
      </div>
      <div style={{ display: "flex", justifyContent: "space-between", fontSize: 11, marginTop: 4 }}>
        <span>{model.usedText}</span>
        <span style={{ color: model.low ? settingsColors.amber : settingsColors.muted }}>{model.availableText}</span>
      </div>
    </div>
  );
}

export default function RecordingSettingsPage() {
  useAgentBridge(SETTINGS_SURFACE);
  const [settings, setSettings] = useState<RecordingSettings>(loadRecordingSettings);
  const [disk, setDisk] = useState<DiskInfo | null>(null);
  const [mics, setMics] = useState<Microphone[]>([]);
  const [capturing, setCapturing] = useState<ShortcutAction | null>(null);
  const [shortcutError, setShortcutError] = useState<string | null>(null);

  useEffect(() => {
    invoke<DiskInfo>("get_disk_space").then(setDisk, () => undefined);
    invoke<Microphone[]>("list_audio_input_devices").then(
      (list) => setMics(Array.isArray(list) ? list : []),
      () => undefined,
    );
  }, []);

  const hasMic = mics.length > 0;
  const meter = useMicMeter(settings.micEnabled && hasMic, settings.micDeviceId);

  const change = <K extends keyof RecordingSettings>(key: K, value: RecordingSettings[K]) => {
    const next = { ...settings, [key]: value };
    setSettings(next);
    saveRecordingSettings(next);
    if (key === "cameraResolution" || key === "cameraFramerate") sendCameraConfig(next);
  };

  const reset = () => {
    const defaults = { ...DEFAULT_RECORDING_SETTINGS, shortcuts: { ...DEFAULT_RECORDING_SETTINGS.shortcuts } };
    setSettings(defaults);
    saveRecordingSettings(defaults);
    sendCameraConfig(defaults);
    announceShortcuts(defaults.shortcuts);
    setCapturing(null);
    setShortcutError(null);
  };

  const onOutcome = useCallback(
    (action: ShortcutAction, outcome: CaptureOutcome) => {
      if ("cancel" in outcome) {
        setCapturing(null);
        return;
      }
      if ("error" in outcome) {
        setShortcutError(outcome.error);
        return;
      }
      const shortcuts = { ...settings.shortcuts, [action]: outcome.chord };
      const next = { ...settings, shortcuts };
      setSettings(next);
      saveRecordingSettings(next);
      announceShortcuts(shortcuts);
      setShortcutError(null);
      setCapturing(null);
    },
    [settings],
  );

  return (
    <TipProvider delayDuration={400}>
      <main
        data-framewell-page="settings"
        style={{ padding: "4px 20px 20px", color: settingsColors.text, fontFamily: "Inter, system-ui, sans-serif", fontSize: 12 }}
      >
        <AiAgentsSection attribute="data-framewell-control" />

        <Section
          title="Shortcuts"
          action={
            <Tip text="Reset all settings to defaults">
              <button type="button" data-framewell-control="recording-settings.reset" style={choiceStyle(false)} onClick={reset}>
                Reset to defaults
              </button>
            </Tip>
          }
        >
          <ShortcutSettings
            shortcuts={settings.shortcuts}
            capturing={capturing}
            error={shortcutError}
            onStartCapture={(action) => {
              setCapturing(action);
              setShortcutError(null);
            }}
            onOutcome={onOutcome}
          />
        </Section>

        <Section title="Frame Rate">
          <ChoiceButtons
            options={[30, 60].map((n) => ({ value: n, text: `${n} FPS`, control: `recording-settings.fps.${n}` }))}
            value={settings.fps}
            onChange={(fps) => change("fps", fps)}
          />
        </Section>

        <Section title="Audio">
          <SwitchRow
            label="System audio"
            description="What's playing through your speakers (apps, browsers, music)."
            checked={settings.systemAudioEnabled}
            control="recording-settings.system-audio"
            onChange={(on) => change("systemAudioEnabled", on)}
          />
          <SwitchRow
            label="Microphone"
            description={hasMic ? "Pick the input device below." : "No microphone detected"}
            checked={hasMic && settings.micEnabled}
            disabled={!hasMic}
            control="recording-settings.microphone"
            onChange={(on) => change("micEnabled", on)}
          />
          {hasMic && settings.micEnabled && (
            <div>
              <label style={{ display: "flex", alignItems: "center", gap: 8, margin: "6px 0" }}>
                <span>Mic device</span>
                <select
                  value={settings.micDeviceId ?? ""}
                  onChange={(event) => change("micDeviceId", event.target.value === "" ? null : event.target.value)}
                  style={{ flex: 1, background: "#161618", color: settingsColors.text, border: `1px solid ${settingsColors.border}` }}
                >
                  <option value="">System default</option>
                  {mics.map((mic) => (
                    <option key={mic.id} value={mic.id}>
                      {mic.name}
                    </option>
                  ))}
                </select>
              </label>
              <MicMeter samples={meter.samples} error={meter.error} />
            </div>
          )}
        </Section>

        <Section title="Camera">
          <ChoiceButtons
            label="Resolution"
            options={CAMERA_RESOLUTIONS.map(({ value, text }) => ({
              value,
              text,
              control: `recording-settings.camera-resolution.${value}`,
            }))}
            value={settings.cameraResolution}
            onChange={(value) => change("cameraResolution", value)}
          />
          <ChoiceButtons
            label="Frame rate"
            options={[24, 30, 60].map((n) => ({ value: n, text: String(n), control: `recording-settings.camera-fps.${n}` }))}
            value={settings.cameraFramerate}
            onChange={(value) => change("cameraFramerate", value)}
          />
          <div style={{ color: settingsColors.muted, fontSize: 11 }}>
            Applies to webcam &amp; iPhone capture. Cameras that can't reach the target use their best available format.
          </div>
        </Section>

        <Section>
          <SwitchRow
            label="Warn when disk space is low"
            checked={settings.diskWarningEnabled}
            control="recording-settings.disk-warning"
            onChange={(on) => change("diskWarningEnabled", on)}
          />
          {settings.diskWarningEnabled && (
            <>
              <ChoiceButtons
                label="Warn below"
                options={[1, 2, 5, 10, 20].map((n) => ({
                  value: n,
                  text: `${n} GB`,
                  control: `recording-settings.disk-threshold.${n}`,
                }))}
                value={settings.diskWarningThresholdGb}
                onChange={(value) => change("diskWarningThresholdGb", value)}
              />
              {disk && <DiskBar disk={disk} thresholdGb={settings.diskWarningThresholdGb} />}
            </>
          )}
        </Section>

        <Section>
          <SwitchRow
            label="Record other Framewell instances"
            description="Useful for filming a demo with two copies of the app open. Your own Framewell windows stay hidden."
            checked={settings.recordOtherFramewellInstances}
            control="recording-settings.other-framewell-instances"
            onChange={(on) => change("recordOtherFramewellInstances", on)}
          />
        </Section>
      </main>
    </TipProvider>
  );
}
