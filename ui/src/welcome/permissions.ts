// The welcome window's permission rows: what each asks for, the commands that check and request
// it, and the settings pane opened when a request is refused.

export type WelcomePermissionKey = "screen" | "mic" | "camera";

export interface WelcomePermission {
  key: WelcomePermissionKey;
  /** The button's label while not granted. */
  button: string;
  line: string;
  pane: string;
  check: string;
  request: string;
  /** A refused request opens the pane (screen recording shows its help block instead). */
  opensPaneWhenRefused: boolean;
}

export const WELCOME_PERMISSIONS: readonly WelcomePermission[] = [
  {
    key: "screen",
    button: "Allow Screen Recording",
    line: "Required to capture your screen, windows, and selected areas.",
    pane: "screen-recording",
    check: "check_permission",
    request: "request_permission",
    opensPaneWhenRefused: false,
  },
  {
    key: "mic",
    button: "Allow Microphone",
    line: "Optional. Add voice narration when you need it.",
    pane: "microphone",
    check: "check_microphone_permission",
    request: "request_microphone_permission",
    opensPaneWhenRefused: true,
  },
  {
    key: "camera",
    button: "Allow Camera",
    line: "Optional. Add a facecam when you need it.",
    pane: "camera",
    check: "check_camera_permission",
    request: "request_camera_permission",
    opensPaneWhenRefused: true,
  },
];

/** "Allow Screen Recording" → "Screen Recording Allowed". */
export function grantedLabel(button: string): string {
  return `${button.replace(/^Allow /, "")} Allowed`;
}

export function welcomeControlId(key: WelcomePermissionKey): string {
  return `welcome.permission.${key}`;
}
