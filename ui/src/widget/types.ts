// Records the capture widget exchanges with the core and the editor.

export interface CaptureArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface SelectionResult {
  selection_type: "window" | "screen" | "area";
  area?: CaptureArea | null;
  target_id?: number | null;
  full_display?: boolean | null;
}

export interface PendingSource {
  selection: SelectionResult;
  name: string;
}

export interface ScreenshotResult {
  data: string;
  width: number;
  height: number;
}

export interface SourceAreaMetadata {
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  recordingIndex: number;
  fullDisplay?: boolean;
  absX?: number;
  absY?: number;
}

export interface DisplayBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The answer of get_display_info: every display and the main display's size. */
export interface DisplayInfoAnswer {
  displays?: DisplayBounds[];
  width?: number;
  height?: number;
  [key: string]: unknown;
}

export type AudioSource = "None" | "SystemAudio" | "Microphone" | "Both";

export interface RecordingOptions {
  target_id: number | null;
  fps: number;
  show_cursor: boolean;
  area: CaptureArea | null;
  audio_source: AudioSource;
  camera_enabled: boolean;
  camera_device_id: string | null;
  camera_device_ids: string[];
  camera_size: number;
  camera_position: null;
  extra_areas: CaptureArea[];
  source_areas: SourceAreaMetadata[];
  mic_voice_processing: boolean;
  mic_device_id: string | null;
  record_other_instances: boolean;
}

export interface ExtraRecording {
  path: string;
  width: number;
  height: number;
  startOffsetMs?: number;
}

export type EditorPayload = Record<string, unknown> & { type: "recording" | "screenshot" };
