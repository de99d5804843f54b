// The editor page's agent command set: the 3D mock-up and 3D object commands run here; the other editor
// commands are known by name and answered as not available yet.
import { isMockupCommand, runMockupCommand, type MockupCommandContext } from "./mockupCommands";
import { isObjectCommand, runObjectCommand, type ObjectCommandContext } from "./objectCommands";
import { AgentError } from "./patchValidation";

/** Editor commands this page knows by name but does not carry out yet. */
export const PENDING_EDITOR_COMMANDS: ReadonlySet<string> = new Set([
  "get-state", "apply-state", "undo", "redo", "project-info", "list-overlays", "get-overlay", "add-overlay", "patch-overlay",
  "set-overlay-animation", "remove-overlay", "clear-selection", "add-text", "set-notes", "get-notes", "seek", "play", "pause",
  "set-preview-playback-rate", "play-preview-range", "set-aspect-ratio", "set-cursor-settings", "animate-cursor-setting",
  "set-zoom-settings", "animate-zoom-setting", "redo-auto-zoom", "set-autosave-suspended", "save-project", "import-timeline-rows",
  "set-media-mask", "upsert-media-mask-keyframe", "remove-media-mask-keyframe", "clear-media-mask", "track-media-mask",
  "media-mask-tracking-status", "cancel-media-mask-tracking", "set-media-placement", "editor-capture-profile",
  "editor-recording-start", "editor-recording-status", "editor-recording-stop", "screenshot", "bench-presentation", "set-replicate",
  "export-start", "export-status", "preview-rect", "preview-health", "hover-preview-probe", "seek-latency", "resume-trace",
  "ui-snapshot", "ui-activate", "inspect-cursor-sidebar-layout", "inspect-annotation-sidebar-layout", "inspect-editor-overview-layout",
  "inspect-settings-sidebar-layout", "inspect-scene-sidebar-layout", "inspect-model-3d-sidebar-layout", "inspect-zoom-sidebar-layout",
  "inspect-zoom-focus-clusters", "inspect-zoom-tutorial-fixture", "inspect-cursor-demo-markers", "prepare-annotation-sidebar",
  "prepare-editor-overview", "prepare-editor-settings", "prepare-sidebar-panel", "set-annotation-select-menu",
  "set-documentation-select-menu", "activate-annotation-control", "activate-editor-overview-control",
  "activate-documentation-select-option", "animate-annotation-setting", "animate-annotation-edit", "animate-documentation-control",
  "set-editor-overview-layout-state", "set-editor-overview-selection", "set-editor-settings", "choreography-preflight",
  "choreography-start", "choreography-status", "choreography-cancel",
  // 3D commands of the scene content, the panels and the tutorials.
  "set-shot-angle", "apply-scene-look", "set-scene-sidebar", "prepare-model-3d-sidebar", "prepare-model-3d-tutorial-surface",
  "prepare-scene-tutorial-surface",
]);

/** Whether a command may change the document (and so runs as one undo step). */
export function changesDocument(command: string): boolean {
  if (["get-", "inspect-", "capture-", "snapshot"].some((prefix) => command.startsWith(prefix))) return false;
  if (["project-info", "seek", "play", "pause", "undo", "redo"].includes(command)) return false;
  return !command.endsWith("status") && !command.endsWith("capabilities");
}

/** The mock-up's context, and the document's where the page has one open. */
export type EditorCommandContext = MockupCommandContext & { objects?: ObjectCommandContext };

export async function runEditorCommand(command: string, args: Record<string, unknown>, ctx: EditorCommandContext): Promise<unknown> {
  if (isMockupCommand(command)) return runMockupCommand(command, args, ctx);
  if (isObjectCommand(command)) {
    if (!ctx.objects) throw new AgentError("no project is open in this editor");
    return runObjectCommand(command, args, ctx.objects);
  }
  if (command === "eval") throw new AgentError("eval is dev-only");
  if (PENDING_EDITOR_COMMANDS.has(command)) throw new AgentError(`editor command ${command} is not available yet`);
  throw new AgentError(`unknown command: ${command}`);
}
