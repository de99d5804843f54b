// The pointer settings the pointer layer draws with: the editor keeps them in step with its
// document, a render window loads them from its render parameters.
import { create } from "zustand";
import { readCursorSettings, type CursorSettings } from "./cursorSettings";

export interface CursorSettingsState {
  settings: CursorSettings;
  /** Stored settings over the defaults, each checked and clamped (snapToInteractions kept). */
  replace(stored: unknown): void;
}

export const useCursorSettingsStore = create<CursorSettingsState>((set) => ({
  settings: readCursorSettings(null),
  replace: (stored) => set({ settings: readCursorSettings(stored) }),
}));
