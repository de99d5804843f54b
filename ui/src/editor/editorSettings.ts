// Editor settings of the page that are not part of the bundle save: the player background and the
// alignment guides.
import { create } from "zustand";

export const EDITOR_BACKGROUND = "#1a1a1a";

export interface EditorSettingsState {
  /** The preview's background colour; null follows the editor colour. */
  playerBackground: string | null;
  showAlignmentGuides: boolean;
  setPlayerBackground(colour: string | null): void;
  setShowAlignmentGuides(on: boolean): void;
}

export const useEditorSettings = create<EditorSettingsState>()((set) => ({
  playerBackground: null,
  showAlignmentGuides: true,
  setPlayerBackground: (colour) => set({ playerBackground: colour }),
  setShowAlignmentGuides: (on) => set({ showAlignmentGuides: on }),
}));
