// The capture widget's share of bench requests: capture-plan matrices, editor parking, focusing or
// closing an editor, and opening a project for a benchmark. Every other mode belongs to editors.
import { invoke } from "../api";
import {
  claimBenchRequest, claimText, errorText, numberOf, requestIdentity, textOf, writeBenchResult,
  type BenchRequest, type ClaimEnv,
} from "../app/benchRequest";
import type { OpenFileOptions } from "./openFile";

export const WIDGET_BENCH_MODES = ["recording-codec-matrix", "parking-diagnostics", "window-focus", "window-close", "open-project"] as const;
type WidgetMode = (typeof WIDGET_BENCH_MODES)[number];

interface CodecCase {
  label?: unknown;
  width?: unknown;
  height?: unknown;
  fps?: unknown;
}

export const DEFAULT_CODEC_CASES: readonly CodecCase[] = [
  { label: "1080p60-control", width: 1920, height: 1080, fps: 60 },
  { label: "4k60-allowed", width: 3840, height: 2160, fps: 60 },
  { label: "customer-retina-60", width: 3854, height: 2580, fps: 60 },
  { label: "5k60-capped", width: 5120, height: 2880, fps: 60 },
  { label: "6k60-capped", width: 6016, height: 3384, fps: 60 },
  { label: "4k120-capped", width: 3840, height: 2160, fps: 120 },
];

export interface WidgetBenchEnv extends ClaimEnv {
  open(path: string, options: OpenFileOptions): Promise<void>;
}

type Base = { version: 1; mode: string; capturedAtMs: number; requestId: string };

const nullable = (v: unknown) => (v === undefined ? null : v);

async function codecMatrix(request: BenchRequest, base: () => Base): Promise<Record<string, unknown>> {
  const runId = nullable(request.run_id);
  const label = nullable(request.label);
  try {
    const given = Array.isArray(request.cases) && request.cases.length > 0 ? (request.cases as unknown[]) : DEFAULT_CODEC_CASES;
    const cases: Record<string, unknown>[] = [];
    for (const entry of given) {
      const c = (entry && typeof entry === "object" ? entry : {}) as CodecCase;
      const raw = [c.width, c.height, c.fps === undefined || c.fps === null ? 60 : c.fps];
      if (raw.some((v) => typeof v !== "number" || !Number.isFinite(v))) {
        throw new Error(`invalid recording codec matrix case: ${JSON.stringify(entry)}`);
      }
      const [width, height, fps] = raw.map((v) => Math.max(1, Math.floor(v as number)));
      const plan = await invoke<Record<string, unknown>>("h264_capture_plan", { width, height, fps });
      cases.push({ label: textOf(c.label) ?? `${width}x${height}@${fps}`, ...plan });
    }
    return {
      ...base(), runId, label,
      git: {
        sha: nullable(request.git_sha), branch: nullable(request.git_branch),
        dirty: nullable(request.git_dirty), statusCount: nullable(request.git_status_count),
      },
      cases,
      summary: {
        count: cases.length,
        cappedCount: cases.filter((c) => c.capped === true).length,
        unsafeOutputCount: cases.filter((c) => c.outputLevel52Safe !== true).length,
        inputWouldExceedCount: cases.filter((c) => c.inputWouldExceedLevel52 === true).length,
      },
    };
  } catch (error) {
    console.error("[bench-recording-codec-matrix] Failed:", error);
    return { ...base(), runId, label, error: errorText(error) };
  }
}

async function parking(request: BenchRequest, base: () => Base): Promise<Record<string, unknown>> {
  const targetEditorLabel = textOf(request.target_editor_id);
  try {
    const diagnostics = await invoke<Record<string, unknown>>("get_editor_parking_diagnostics");
    return { ...base(), targetEditorLabel, ...(diagnostics ?? {}), error: null };
  } catch (error) {
    return { ...base(), targetEditorLabel, error: errorText(error) };
  }
}

async function windowLifecycle(mode: WidgetMode, request: BenchRequest, base: () => Base): Promise<Record<string, unknown>> {
  const editor = request.editor_id;
  const editorLabel = typeof editor === "string" ? editor : null;
  try {
    if (editorLabel === null || !editorLabel.startsWith("editor-")) throw new Error("window lifecycle bench request requires editor_id");
    await invoke(mode === "window-focus" ? "focus_editor_window" : "close_editor_window", { windowLabel: editorLabel });
    return { ...base(), editorLabel, error: null };
  } catch (error) {
    return { ...base(), editorLabel, error: errorText(error) };
  }
}

async function openProject(request: BenchRequest, requestId: string, base: () => Base, env: WidgetBenchEnv): Promise<Record<string, unknown> | null> {
  const label = textOf(request.label);
  const projectPath = textOf(request.project_path) ?? textOf(request.path);
  try {
    if (projectPath === null) throw new Error("open-project bench request did not include project_path");
    const bench: Record<string, unknown> = { benchOpenRequestId: requestId, benchProjectPath: projectPath };
    if (label !== null) bench.benchLabel = label;
    if (request.close_existing_editors === true) bench.benchCloseExistingEditors = true;
    await env.open(projectPath, {
      saveTimestamp: numberOf(request.save_timestamp),
      backgroundOnly: request.background_only === true,
      bench,
    });
    return null;
  } catch (error) {
    return { ...base(), label, projectPath, error: errorText(error) };
  }
}

/** Handles one "bench-request" payload; answers whether this page ran it. */
export async function handleWidgetBenchRequest(request: BenchRequest, env: WidgetBenchEnv): Promise<boolean> {
  const mode = request.mode;
  if (typeof mode !== "string" || !(WIDGET_BENCH_MODES as readonly string[]).includes(mode)) return false;
  const { requestId } = requestIdentity(request, env.now());
  if (!(await claimBenchRequest(claimText(request, requestId), env))) return false;
  const base = (): Base => ({ version: 1, mode, capturedAtMs: env.now(), requestId });
  let result: Record<string, unknown> | null;
  switch (mode as WidgetMode) {
    case "recording-codec-matrix":
      result = await codecMatrix(request, base);
      break;
    case "parking-diagnostics":
      result = await parking(request, base);
      break;
    case "window-focus":
    case "window-close":
      result = await windowLifecycle(mode as WidgetMode, request, base);
      break;
    case "open-project":
      result = await openProject(request, requestId, base, env);
      break;
  }
  if (result) await writeBenchResult(result, "bench");
  return true;
}
