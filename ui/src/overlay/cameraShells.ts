// The camera shells of the first display's overlay in video mode: one small shell window per
// listed camera, stacked up from the display's bottom right corner, polled every 3 s.
import { invoke } from "../api";
import type { OverlayQuery } from "./overlayQuery";

export const CAMERA_POLL_MS = 3000;
export const SHELL_WIDTH = 200;
export const SHELL_BAR = 38;
const MARGIN = 20;
const GAP = 12;

interface CameraDevice {
  id: string;
  name: string;
}

interface Shell {
  deviceId: string;
  deviceName: string;
  windowIndex: number;
  position: { x: number; y: number };
}

export function camerasShownOn(query: OverlayQuery): boolean {
  return query.mode === "video" && query.displayIndex === 0;
}

export class CameraShells {
  readonly shells = new Map<string, Shell>();
  private nextIndex = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private polling: Promise<void> | null = null;

  constructor(private readonly query: OverlayQuery) {}

  /** Polls at once and then every 3 s until stop(). */
  start(): void {
    if (!camerasShownOn(this.query) || this.timer) return;
    void this.poll();
    this.timer = setInterval(() => void this.poll(), CAMERA_POLL_MS);
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  poll(): Promise<void> {
    if (!this.polling) this.polling = this.pollOnce().finally(() => (this.polling = null));
    return this.polling;
  }

  private async pollOnce(): Promise<void> {
    let devices: CameraDevice[];
    try {
      devices = await invoke<CameraDevice[]>("list_camera_devices");
    } catch (error) {
      console.error("Failed to list cameras:", error);
      return;
    }
    let changed = false;
    const listed = new Set(devices.map((d) => d.id));
    for (const [id, shell] of [...this.shells]) {
      if (listed.has(id)) continue;
      this.shells.delete(id);
      changed = true;
      await invoke("hide_camera_preview", { deviceId: id }).catch(() => undefined);
      await invoke("close_camera_preview", { index: shell.windowIndex }).catch((error) =>
        console.error("Failed to close camera shell window:", error),
      );
    }
    for (const device of devices) {
      if (this.shells.has(device.id)) continue;
      const k = this.shells.size;
      const shell: Shell = {
        deviceId: device.id,
        deviceName: device.name,
        windowIndex: this.nextIndex++,
        position: {
          x: Math.round(this.query.displayX + this.query.displayWidth - SHELL_WIDTH - MARGIN),
          y: Math.round(this.query.displayY + this.query.displayHeight - MARGIN - SHELL_BAR - k * (SHELL_BAR + GAP)),
        },
      };
      this.shells.set(device.id, shell);
      changed = true;
      await invoke("open_camera_preview", {
        deviceId: shell.deviceId,
        deviceName: shell.deviceName,
        index: shell.windowIndex,
        x: shell.position.x,
        y: shell.position.y,
        active: false,
      }).catch((error) => console.error("Failed to open camera shell window:", error));
    }
    if (changed) {
      await invoke("focus_selection_overlay").catch((error) => console.error("Failed to focus selection overlay:", error));
    }
  }
}
