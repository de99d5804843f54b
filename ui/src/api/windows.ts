// Window handles over the shell's window plugin. Window-level notifications arrive as events
// that the shell sends to the window concerned.
import { currentLabel, pluginCall } from "./core";
import { listen, type Unlisten } from "./events";

/** Events the shell sends to a window when it gains or loses focus and when it moves. */
export const WINDOW_FOCUS_EVENT = "framewell://window-focus";
export const WINDOW_BLUR_EVENT = "framewell://window-blur";
export const WINDOW_MOVED_EVENT = "framewell://window-moved";

export interface WindowSize {
  width: number;
  height: number;
}

export interface WindowPosition {
  x: number;
  y: number;
}

export interface CurrentWindow {
  readonly label: string;
  innerSize(): Promise<WindowSize>;
  outerSize(): Promise<WindowSize>;
  setSize(size: WindowSize): Promise<void>;
  outerPosition(): Promise<WindowPosition>;
  setPosition(position: WindowPosition): Promise<void>;
  scaleFactor(): Promise<number>;
  isFocused(): Promise<boolean>;
  minimize(): Promise<void>;
  close(): Promise<void>;
  onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten>;
  onMoved(handler: (position: WindowPosition) => void): Promise<Unlisten>;
}

export function currentWindow(): CurrentWindow {
  const label = currentLabel();
  const call = <T>(operation: string, args: Record<string, unknown> = {}) =>
    pluginCall<T>("window", operation, { label, ...args });
  return {
    label,
    innerSize: () => call<WindowSize>("inner_size"),
    outerSize: () => call<WindowSize>("outer_size"),
    setSize: async (size) => {
      await call("set_size", { width: size.width, height: size.height });
    },
    outerPosition: () => call<WindowPosition>("outer_position"),
    setPosition: async (position) => {
      await call("set_position", { x: position.x, y: position.y });
    },
    scaleFactor: () => call<number>("scale_factor"),
    isFocused: () => call<boolean>("is_focused"),
    minimize: async () => {
      await call("minimize");
    },
    close: async () => {
      await call("close");
    },
    onFocusChanged: async (handler) => {
      const stopFocus = await listen(WINDOW_FOCUS_EVENT, () => handler(true));
      const stopBlur = await listen(WINDOW_BLUR_EVENT, () => handler(false));
      return () => {
        stopFocus();
        stopBlur();
      };
    },
    onMoved: (handler) => listen<WindowPosition>(WINDOW_MOVED_EVENT, (event) => handler(event.payload)),
  };
}

export interface NewWindowOptions {
  url: string;
  title?: string;
  width?: number;
  height?: number;
  resizable?: boolean;
  decorations?: boolean;
  center?: boolean;
  alwaysOnTop?: boolean;
}

/** Asks the shell to create a window; rejects with the shell's error text when it refuses. */
export async function newWindow(label: string, options: NewWindowOptions): Promise<void> {
  await pluginCall("window", "create", { label, options });
}
