// Global shortcuts through the shell's global-shortcut plugin. The shell reports each press and
// release of a registered chord to the registering window as GLOBAL_SHORTCUT_EVENT.
import { pluginCall } from "./core";
import { listen, type Unlisten } from "./events";

export const GLOBAL_SHORTCUT_EVENT = "framewell://global-shortcut";

export type ShortcutState = "Pressed" | "Released";

interface ShortcutEventPayload {
  shortcut: string;
  state: ShortcutState;
}

/**
 * Registers chords; handler runs with the chord and its state. Resolves with a function that
 * stops delivering to handler (the chords stay registered until unregisterShortcuts).
 */
export async function registerShortcuts(
  chords: string[],
  handler: (shortcut: string, state: ShortcutState) => void,
): Promise<Unlisten> {
  const wanted = new Set(chords);
  const stop = await listen<ShortcutEventPayload>(GLOBAL_SHORTCUT_EVENT, ({ payload }) => {
    if (payload && wanted.has(payload.shortcut)) handler(payload.shortcut, payload.state);
  });
  try {
    await pluginCall("global-shortcut", "register", { shortcuts: chords });
  } catch (error) {
    stop();
    throw error;
  }
  return stop;
}

export async function unregisterShortcuts(chords: string[]): Promise<void> {
  await pluginCall("global-shortcut", "unregister", { shortcuts: chords });
}
