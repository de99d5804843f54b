// Wires the editor's diagnostic hooks to the page: the debug log fed by the preview player,
// performance captures and bench runs from the debug bridge.
import { useEffect, useRef, useState } from "react";
import { currentLabel, invoke, listen, type Unlisten } from "../../api";
import { BENCH_REQUEST_EVENT, randomOwner } from "../../app/benchRequest";
import { pagePerf } from "../../render/perfRecorder";
import type { Milestone } from "../benchMarks";
import type { EditorDocument } from "../document/savedState";
import type { PlayerHandle } from "../playback/previewPlayer";
import type { BenchComposition } from "./benchParams";
import { editorDebugLog, type DebugLog } from "./debugLog";
import { EditorBench, type EditorBenchEnv } from "./editorBench";
import { PERF_CAPTURE_EVENT, PerfCaptureSync } from "./perfCapture";

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function milestoneTimes(): Partial<Record<Milestone, number>> {
  const times: Partial<Record<Milestone, number>> = {};
  for (const entry of performance.getEntriesByType("mark")) {
    if (entry.name.startsWith("bench:")) times[entry.name.slice("bench:".length) as Milestone] = entry.startTime;
  }
  return times;
}

export interface DiagnosticsDeps {
  player(): PlayerHandle | null;
  composition(): BenchComposition;
  document(): EditorDocument | null;
  change(next: EditorDocument): void;
  startExport: EditorBenchEnv["startExport"];
  exportStatus: EditorBenchEnv["exportStatus"];
  /** True while the editor shows its document with a live preview player. */
  mounted: boolean;
  /** A background editor reports its readiness once its frame is presented (openReadiness). */
  backgroundOnly: boolean;
}

/** Tells the core that this page instance listens for bench requests. */
async function markBenchListening(label: string): Promise<void> {
  try {
    const token = await invoke<string | number>("get_editor_teardown_token", { windowLabel: label });
    await invoke("mark_editor_bench_request_ready", { windowLabel: label, token: String(token) });
  } catch (error) {
    console.warn("[editor-bench] bench readiness mark failed:", error instanceof Error ? error.message : error);
  }
}

export function useEditorDiagnostics(deps: DiagnosticsDeps): DebugLog {
  const ref = useRef(deps);
  ref.current = deps;
  const [log] = useState(editorDebugLog);
  const [bench] = useState(() => new EditorBench({
    label: currentLabel(),
    owner: randomOwner(),
    player: () => ref.current.player(),
    container: () => ref.current.player()?.getContainerNode() ?? null,
    composition: () => ref.current.composition(),
    storage: () => sessionStorage,
    now: () => Date.now(),
    clock: () => performance.now(),
    sleep,
    reload: () => window.location.reload(),
    milestones: milestoneTimes,
    document: () => ref.current.document(),
    change: (next) => ref.current.change(next),
    startExport: (options) => ref.current.startExport(options),
    exportStatus: (id) => ref.current.exportStatus(id),
  }));

  const [listening, setListening] = useState(false);
  useEffect(() => {
    const capture = new PerfCaptureSync({
      player: () => ref.current.player(), perf: pagePerf(), debugLog: log, now: () => Date.now(), sleep,
      write: (content) => invoke("write_perf_capture_result", { content }),
    });
    const stops: Promise<Unlisten>[] = [
      listen(PERF_CAPTURE_EVENT, ({ payload }) => void capture.handle(payload)),
      listen(BENCH_REQUEST_EVENT, ({ payload }) => void bench.handle(payload)),
    ];
    let live = true;
    Promise.all(stops).then(() => live && setListening(true), (error: unknown) => console.warn("[editor-diagnostics] listen() not available:", error));
    return () => {
      live = false;
      for (const stop of stops) stop.then((unlisten) => unlisten(), () => undefined);
    };
  }, [bench, log]);

  // Targeted bench requests reach a foreground editor once it says it listens.
  useEffect(() => {
    if (listening && deps.mounted && !deps.backgroundOnly) void markBenchListening(currentLabel());
  }, [listening, deps.mounted, deps.backgroundOnly]);

  // Runs that reloaded the page finish once the editor is mounted again.
  useEffect(() => {
    if (deps.mounted) void bench.resumeAfterReload();
  }, [deps.mounted, bench]);

  // While debug logging is on, every frame the preview moves to is an entry.
  useEffect(() => {
    const player = deps.mounted ? ref.current.player() : null;
    if (!player) return;
    return player.subscribe((state) => log.log({ frame: state.frame, source: "preview", atMs: Date.now(), data: { playing: state.playing } }));
  }, [deps.mounted, log]);
  return log;
}
