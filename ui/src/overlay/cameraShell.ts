// The camera shell card of window "camera-preview-<index>": a 38-point bar that toggles its camera
// with a click and moves its window with a drag, and, while the camera is on, a 200-point square
// above it where the native preview sits. Window positions are physical pixels; the core's preview
// commands take points.
import { currentWindow, invoke, pluginCall, type CurrentWindow } from "../api";
import { SHELL_BAR, SHELL_WIDTH } from "./cameraShells";
import type { CameraShellQuery } from "./overlayQuery";

export const PREVIEW_SIZE = 200;
/** A press that moves this many physical pixels is a drag, not a click. */
export const DRAG_THRESHOLD = 6;

export type ShellHint = "Enable" | "On" | "Rec";

export function shellHint(active: boolean, recording: boolean): ShellHint {
  if (!active) return "Enable";
  return recording ? "Rec" : "On";
}

export class CameraShell {
  active: boolean;
  recording = false;
  private toggling = false;
  private press: {
    screenX: number;
    screenY: number;
    window: { x: number; y: number };
    scale: number;
    dragging: boolean;
    ready: Promise<void>;
  } | null = null;
  private ready = false;
  private pendingMove: { x: number; y: number } | null = null;
  private moving: Promise<void> | null = null;

  constructor(
    readonly query: CameraShellQuery,
    private readonly onChange: () => void = () => undefined,
    private readonly win: CurrentWindow = currentWindow(),
  ) {
    this.active = query.active;
  }

  get hint(): ShellHint {
    return shellHint(this.active, this.recording);
  }

  async applyGlass(): Promise<void> {
    await pluginCall("liquid-glass", "set_liquid_glass_effect", {
      effect: { cornerRadius: 12, tintColor: "#0b122080", variant: "Regular" },
    }).catch((error) => console.error("Failed to apply camera shell glass:", error));
  }

  /** Start, focus and becoming visible: glass, and the preview where the window is when on. */
  async refresh(): Promise<void> {
    await this.applyGlass();
    if (this.active) await this.placePreview("show_camera_preview");
  }

  private async previewPoint(): Promise<{ x: number; y: number }> {
    const [position, scale] = await Promise.all([this.win.outerPosition(), this.win.scaleFactor()]);
    return { x: Math.round(position.x / scale), y: Math.round(position.y / scale) };
  }

  private async placePreview(command: "show_camera_preview" | "update_camera_preview_layout"): Promise<void> {
    const at = await this.previewPoint();
    await invoke(command, { deviceId: this.query.deviceId, size: PREVIEW_SIZE, x: at.x, y: at.y });
  }

  /** Primary button down on the card; the window's place and scale are read in the background. */
  pointerDown(screenX: number, screenY: number, button = 0): void {
    if (button !== 0 || this.toggling) return;
    const press = { screenX, screenY, window: { x: 0, y: 0 }, scale: 1, dragging: false, ready: Promise.resolve() };
    press.ready = Promise.all([this.win.outerPosition(), this.win.scaleFactor()]).then(([window, scale]) => {
      press.window = window;
      press.scale = scale;
    });
    this.press = press;
    this.ready = false;
    void press.ready.then(() => {
      if (this.press === press) this.ready = true;
    });
  }

  pointerMove(screenX: number, screenY: number): void {
    const press = this.press;
    if (!press || !this.ready) return;
    const dx = Math.round((screenX - press.screenX) * press.scale);
    const dy = Math.round((screenY - press.screenY) * press.scale);
    if (!press.dragging && Math.max(Math.abs(dx), Math.abs(dy)) < DRAG_THRESHOLD) return;
    press.dragging = true;
    this.queueMove({ x: press.window.x + dx, y: press.window.y + dy });
  }

  /** The newest position wins; one move at a time. */
  private queueMove(position: { x: number; y: number }): void {
    this.pendingMove = position;
    if (!this.moving) this.moving = this.runMoves().finally(() => (this.moving = null));
  }

  private async runMoves(): Promise<void> {
    while (this.pendingMove) {
      const next = this.pendingMove;
      this.pendingMove = null;
      await new Promise<void>((resolve) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => resolve()) : resolve()));
      await this.win.setPosition(next).catch((error) => console.error("Failed to move camera shell window:", error));
      if (this.active) {
        const scale = this.press?.scale ?? (await this.win.scaleFactor());
        await invoke("update_camera_preview_layout", {
          deviceId: this.query.deviceId,
          size: PREVIEW_SIZE,
          x: Math.round(next.x / scale),
          y: Math.round(next.y / scale),
        }).catch((error) => console.error("Failed to move camera preview:", error));
      }
    }
  }

  async pointerUp(): Promise<void> {
    const press = this.press;
    if (!press) return;
    await press.ready;
    this.press = null;
    if (press.dragging) {
      while (this.moving) await this.moving;
    } else {
      await this.toggle();
    }
    await invoke("focus_selection_overlay").catch((error) => console.error("Failed to focus selection overlay:", error));
  }

  async toggle(): Promise<void> {
    if (!this.query.deviceId || this.toggling) return;
    this.toggling = true;
    const wasActive = this.active;
    const turnOn = !wasActive;
    const scale = await this.win.scaleFactor();
    const before = await this.win.outerPosition();
    const shift = Math.round(PREVIEW_SIZE * scale);
    try {
      await this.win.setPosition({ x: before.x, y: turnOn ? before.y - shift : before.y + shift });
      await this.win.setSize({ width: SHELL_WIDTH, height: turnOn ? PREVIEW_SIZE + SHELL_BAR : SHELL_BAR });
      await this.applyGlass();
      if (turnOn) await this.placePreview("show_camera_preview");
      else await invoke("hide_camera_preview", { deviceId: this.query.deviceId });
      this.active = turnOn;
      this.onChange();
      await invoke("toggle_camera_source", { deviceId: this.query.deviceId });
      if (turnOn) await this.placePreview("update_camera_preview_layout");
    } catch (error) {
      console.error("Failed to toggle camera shell window:", error);
      this.active = wasActive;
      await this.win.setPosition(before).catch(() => undefined);
      await this.win
        .setSize({ width: SHELL_WIDTH, height: wasActive ? PREVIEW_SIZE + SHELL_BAR : SHELL_BAR })
        .catch(() => undefined);
    } finally {
      this.toggling = false;
      this.onChange();
    }
  }

  /** The window moved by other means: the preview follows while on. */
  async moved(): Promise<void> {
    if (this.active && !this.press) await this.placePreview("update_camera_preview_layout").catch(() => undefined);
  }

  async escape(): Promise<void> {
    this.press = null;
    await invoke("close_overlay").catch((error) => console.error("Failed to close overlay:", error));
  }
}
