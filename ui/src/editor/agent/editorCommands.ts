// The editor page's agent command set: 3D mock-ups and objects, the document, the window around it,
// the control inventory, panel and demonstration inspection and choreography jobs; timed slider
// animations and the walkthrough controls; the commands still to come are known by name and
// answered as not available yet.
import { isMockupCommand, runMockupCommand, type MockupCommandContext } from "./mockupCommands";
import { isObjectCommand, runObjectCommand, type ObjectCommandContext } from "./objectCommands";
import { isDocumentCommand, runDocumentCommand, type DocumentCommandContext } from "./documentCommands";
import { AgentError } from "./patchValidation";
import { isSessionCommand, runSessionCommand, type SessionCommandContext } from "./sessionCommands";
import { uiActivate, uiSnapshot } from "./uiControls";
import type { ChoreographyJobs } from "./choreographyJobs";
import { inspectCursorDemoMarkers, inspectFocusClusters, inspectLayout, inspectZoomTutorialFixture, isLayoutInspector, type DemoSources } from "./inspectCommands";
import { animateSetting, driveSlider, isAnimationCommand, liveSlider } from "./valueAnimations";
import { prepareOverview, setEditorSettings, setOverviewLayout, setOverviewSelection } from "./overviewCommands";
import { activateUnderPointer, preparePanel, prepareSidebarPanel, setAnnotationSelect } from "./walkthroughCommands";

/**
 * Editor commands this page knows by name but does not carry out yet: the documentation select menus
 * and 3D commands named without rules.
 */
export const PENDING_EDITOR_COMMANDS: ReadonlySet<string> = new Set([
  "set-documentation-select-menu", "activate-documentation-select-option",
  // 3D commands of the scene content, the panels and the tutorials.
  "set-shot-angle", "apply-scene-look", "set-scene-sidebar", "prepare-model-3d-sidebar", "prepare-model-3d-tutorial-surface",
  "prepare-scene-tutorial-surface",
]);

/** The control attributes a slider drag looks in, and the part of the panel it must lie in. */
const ANIMATED_CONTROLS: Readonly<Record<string, [readonly string[], string | undefined]>> = {
  "animate-annotation-setting": [["data-framewell-annotation-control"], "[data-framewell-annotate-next]"],
  "animate-annotation-edit": [["data-framewell-annotation-control"], "[data-framewell-annotate-selected]"],
  "animate-documentation-control": [["data-framewell-scene-control", "data-framewell-model-3d-control", "data-framewell-settings-control", "data-framewell-overview-control"], undefined],
};

const CHOREOGRAPHY_COMMANDS: ReadonlySet<string> = new Set(["choreography-preflight", "choreography-start", "choreography-status", "choreography-cancel"]);

/** Whether a command may change the document (and so runs as one undo step). */
export function changesDocument(command: string): boolean {
  if (["get-", "inspect-", "capture-", "snapshot"].some((prefix) => command.startsWith(prefix))) return false;
  if (["project-info", "seek", "play", "pause", "undo", "redo"].includes(command)) return false;
  return !command.endsWith("status") && !command.endsWith("capabilities");
}

/** The mock-up's context, and the document's where the page has one open. */
export type EditorCommandContext = MockupCommandContext & {
  objects?: ObjectCommandContext;
  document?: DocumentCommandContext;
  session?: SessionCommandContext;
  label?: string;
  choreography?: ChoreographyJobs;
};

const NO_PROJECT = "no project is open in this editor";

export async function runEditorCommand(command: string, args: Record<string, unknown>, ctx: EditorCommandContext): Promise<unknown> {
  if (isMockupCommand(command)) return runMockupCommand(command, args, ctx);
  if (isObjectCommand(command)) {
    if (!ctx.objects) throw new AgentError(NO_PROJECT);
    return runObjectCommand(command, args, ctx.objects);
  }
  if (isDocumentCommand(command)) {
    if (!ctx.document) throw new AgentError(NO_PROJECT);
    return runDocumentCommand(command, args, ctx.document);
  }
  if (isSessionCommand(command)) {
    if (!ctx.session) throw new AgentError(NO_PROJECT);
    return runSessionCommand(command, args, ctx.session);
  }
  if (isLayoutInspector(command)) return inspectLayout(command, args);
  if (command === "inspect-zoom-focus-clusters") return inspectFocusClusters(args);
  if (command === "inspect-cursor-demo-markers" || command === "inspect-zoom-tutorial-fixture") {
    const doc = ctx.document;
    if (!doc) throw new AgentError(NO_PROJECT);
    const open = doc.document();
    if (!open) throw new AgentError(NO_PROJECT);
    const sources: DemoSources = { samples: doc.samples, fps: open.compositionFps, zooms: open.overlays.filter((o) => o.type === "zoom") };
    return command === "inspect-cursor-demo-markers" ? inspectCursorDemoMarkers(args, sources) : inspectZoomTutorialFixture(args, sources);
  }
  if (command === "prepare-sidebar-panel") return prepareSidebarPanel(args, { frame: ctx.settle });
  if (command === "activate-annotation-control" || command === "activate-editor-overview-control") {
    const annotation = command === "activate-annotation-control";
    const session = ctx.session;
    const timing = session && ctx.choreography ? {
      clock: { label: session.label, invoke: session.invoke, clock: session.clock, now: session.now ?? Date.now, sleep: session.sleep },
      choreographyStartEpochMs: () => ctx.choreography?.activeStartEpochMs() ?? null,
    } : undefined;
    return activateUnderPointer(command, annotation ? "data-framewell-annotation-control" : "data-framewell-overview-control",
      annotation ? "annotation control" : "overview control", args, { frame: ctx.settle, timing });
  }
  if (command === "prepare-annotation-sidebar") {
    return preparePanel(command, "framewell:agent-annotation-sidebar-request", "annotation control", args, { frame: ctx.settle });
  }
  if (command === "prepare-editor-settings") {
    return preparePanel(command, "framewell:agent-settings-sidebar-request", "settings control", args, { frame: ctx.settle });
  }
  if (command === "set-annotation-select-menu") return setAnnotationSelect(args, { frame: ctx.settle });
  if (command === "set-editor-settings") return setEditorSettings(args, ctx.settle);
  if (command === "set-editor-overview-layout-state") return setOverviewLayout(args, ctx.settle);
  if (command === "prepare-editor-overview") return prepareOverview(args, ctx.settle);
  if (command === "set-editor-overview-selection") {
    if (!ctx.document) throw new AgentError(NO_PROJECT);
    return setOverviewSelection(args, ctx.document);
  }
  if (isAnimationCommand(command)) {
    if (!ctx.session) throw new AgentError(NO_PROJECT);
    const { document: doc, session } = ctx;
    const timing = { label: session.label, invoke: session.invoke, clock: session.clock, settle: ctx.settle };
    if (command === "animate-cursor-setting" || command === "animate-zoom-setting") {
      if (!doc) throw new AgentError(NO_PROJECT);
      const cursor = command === "animate-cursor-setting";
      const attribute = cursor ? "data-framewell-cursor-control" : "data-framewell-zoom-control";
      return animateSetting(command, args, {
        ...timing,
        control: (id) => liveSlider(attribute, id).slider,
        rect: (id) => liveSlider(attribute, id).element.getBoundingClientRect(),
        apply: async (setting, value) => {
          await runDocumentCommand(cursor ? "set-cursor-settings" : "set-zoom-settings", { settings: { [setting]: value } }, doc);
        },
      });
    }
    // The Annotate and documentation drags move the live slider itself, as the pointer would.
    const [attributes, scope] = ANIMATED_CONTROLS[command];
    if (scope && !document.querySelector(scope)) throw new AgentError(command === "animate-annotation-edit" ? "no annotation is selected in the Annotate panel" : "the Annotate panel is not open");
    const live = (id: string) => liveSlider(attributes, id, scope);
    return animateSetting(command, args, {
      ...timing, control: (id) => live(id).slider,
      apply: async (id, value) => driveSlider(live(id).element, value),
    });
  }
  if (command.startsWith("choreography-") && CHOREOGRAPHY_COMMANDS.has(command)) {
    if (!ctx.choreography) throw new AgentError("choreography jobs are not available in this editor");
    const jobs = ctx.choreography;
    if (command === "choreography-preflight") return jobs.preflight(args);
    if (command === "choreography-start") return jobs.start(args);
    if (command === "choreography-status") return jobs.status(args);
    return jobs.cancel(args);
  }
  if (command === "ui-snapshot") return uiSnapshot(args, ctx.label ?? "");
  if (command === "ui-activate") return uiActivate(args, ctx.label ?? "");
  if (command === "eval") throw new AgentError("eval is dev-only");
  if (PENDING_EDITOR_COMMANDS.has(command)) throw new AgentError(`editor command ${command} is not available yet`);
  throw new AgentError(`unknown command: ${command}`);
}
