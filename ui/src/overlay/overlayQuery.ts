// The query of the selection overlay page and of the camera shell page, and the shell's shown name.

export type OverlayMode = "video" | "photo";

export interface OverlayQuery {
  mode: OverlayMode;
  displayIndex: number;
  /** The display's frame in desktop points. */
  displayX: number;
  displayY: number;
  displayWidth: number;
  displayHeight: number;
  /** No compositor: the page paints its display's picture under the dark layer. */
  still: boolean;
}

function numberOr(params: URLSearchParams, key: string, fallback: number): number {
  const raw = params.get(key);
  if (raw === null || raw.trim() === "") return fallback;
  const value = Number(raw);
  return Number.isFinite(value) ? value : fallback;
}

export function readOverlayQuery(search: string): OverlayQuery {
  const params = new URLSearchParams(search);
  return {
    mode: params.get("mode") === "photo" ? "photo" : "video",
    displayIndex: Math.trunc(numberOr(params, "displayIndex", 0)),
    displayX: numberOr(params, "displayX", 0),
    displayY: numberOr(params, "displayY", 0),
    displayWidth: numberOr(params, "displayWidth", 0),
    displayHeight: numberOr(params, "displayHeight", 0),
    still: params.get("still") === "1",
  };
}

export interface CameraShellQuery {
  deviceId: string;
  deviceName: string;
  active: boolean;
}

export function readCameraShellQuery(search: string): CameraShellQuery {
  const params = new URLSearchParams(search);
  return {
    deviceId: params.get("deviceId") ?? "",
    deviceName: params.get("deviceName") ?? "Camera",
    active: params.get("active") === "1",
  };
}

/** "FaceTime HD Camera (Built-in)" → "HD"; "Camera" when nothing is left. */
export function shownCameraName(deviceName: string): string {
  const name = deviceName
    .replace(/\s*\(built-in\)/gi, "")
    .replace(/facetime\s*/gi, "")
    .replace(/\s*camera$/i, "")
    .trim();
  return name === "" ? "Camera" : name;
}
