// The page side of the close handshake: a teardown request with this window's token runs one last
// automatic save that must succeed, then tells the core it is ready and closes the window.

export interface TeardownDeps {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  windowLabel: string;
  token: string;
  autosave: () => Promise<boolean>;
  deactivatePreview?: () => void;
  reactivatePreview?: () => void;
  /** Releases decoders and GPU surfaces; the acknowledgement waits for it. */
  releaseMedia?: () => void | Promise<void>;
  closeWindow: () => void;
  log?: (line: string, detail?: unknown) => void;
}

/** Answers a handler for "editor-teardown-requested" payloads; a second request while one runs is ignored. */
export function teardownHandler(deps: TeardownDeps): (payload: unknown) => Promise<void> {
  let running = false;
  const log = deps.log ?? console.warn;
  return async (payload) => {
    const token = payload && typeof payload === "object" ? String((payload as { token?: unknown }).token ?? "") : "";
    if (token !== deps.token || running) return;
    running = true;
    deps.deactivatePreview?.();
    try {
      if (!(await deps.autosave())) throw new Error("project autosave did not complete");
      await deps.releaseMedia?.();
      await deps.invoke("mark_editor_teardown_ready", { windowLabel: deps.windowLabel, token: deps.token });
      deps.closeWindow();
    } catch (error) {
      log("[editor-lifecycle] Close skipped:", error instanceof Error ? error.message : error);
      await deps.invoke("cancel_editor_teardown", { windowLabel: deps.windowLabel, token: deps.token }).catch(() => {});
      deps.reactivatePreview?.();
    } finally {
      running = false;
    }
  };
}

/** Teardown takes part only for "editor-<n>" windows of the editor page, not render or background ones. */
export function takesPartInTeardown(label: string, query: URLSearchParams): boolean {
  return label.startsWith("editor-") && query.get("window") === "editor" && !query.has("render") && query.get("background") !== "true";
}
