// Video exports started by agents: one at a time, into the Videos library (no dialog, no copy
// elsewhere), each queryable by its id after it ended.
import type { ExportChoice } from "../../export/RenderModal";
import { defaultFps, type Size } from "../../export/exportSettings";
import { AgentError } from "./patchValidation";

export interface AgentExportRecord {
  exportId: string;
  label: string | null;
  state: "running" | "done" | "failed";
  outputPath: string | null;
  error: string | null;
  width: number;
  height: number;
  includeAudio: boolean;
  startedAtMs: number;
  finishedAtMs: number | null;
}

export interface AgentExportDeps {
  /** Runs the export; answers the written file, or null when there was nowhere to write it. */
  run(choice: ExportChoice): Promise<string | null>;
  canvas(): Size;
  fps(): number;
  now?(): number;
  newId?(): string;
}

/** The export choice for an output height (the canvas's own size when null), keeping the canvas aspect. */
export function agentExportChoice(height: number | null, includeAudio: boolean, canvas: Size, fps: number): ExportChoice {
  const size = height === null ? canvas : { width: Math.max(2, Math.round((height * canvas.width) / canvas.height / 2) * 2), height };
  return {
    kind: "video", resolution: height === null ? "native" : "custom", custom: size, fps: defaultFps(fps), includeAudio,
    format: "png", quality: 100, colorSpace: "srgb",
  };
}

export class AgentExports {
  private readonly records = new Map<string, AgentExportRecord>();

  constructor(private readonly deps: AgentExportDeps) {}

  start(options: { height: number | null; includeAudio: boolean; label: string | null }): string {
    const running = [...this.records.values()].find((r) => r.state === "running");
    if (running) throw new AgentError(`export ${running.exportId} is still running`);
    const now = this.deps.now ?? Date.now;
    const exportId = `export-${(this.deps.newId ?? (() => crypto.randomUUID()))()}`;
    const choice = agentExportChoice(options.height, options.includeAudio, this.deps.canvas(), this.deps.fps());
    const record: AgentExportRecord = {
      exportId, label: options.label, state: "running", outputPath: null, error: null, width: choice.custom.width, height: choice.custom.height,
      includeAudio: options.includeAudio, startedAtMs: now(), finishedAtMs: null,
    };
    this.records.set(exportId, record);
    const finish = (patch: Partial<AgentExportRecord>) => this.records.set(exportId, { ...record, ...patch, finishedAtMs: now() });
    void this.deps.run(choice).then(
      (written) => finish(written ? { state: "done", outputPath: written } : { state: "failed", error: "no folder to write the export into" }),
      (error) => finish({ state: "failed", error: error instanceof Error ? error.message : String(error) }),
    );
    return exportId;
  }

  status(exportId: string): AgentExportRecord | null {
    const record = this.records.get(exportId);
    return record ? { ...record } : null;
  }
}
