// Native page menus: a menu of items and separators popped up in this window at the pointer.
import { pluginCall } from "./core";

export interface PageMenuItem {
  id: string;
  text: string;
  enabled?: boolean;
}

export type PageMenuEntry = PageMenuItem | { separator: true };

export const MENU_SEPARATOR: PageMenuEntry = { separator: true };

/** Shows the menu at the pointer; answers the chosen item's id, or null when it was dismissed. */
export async function popupPageMenu(entries: PageMenuEntry[]): Promise<string | null> {
  const items = entries.map((e) => ("separator" in e ? { separator: true } : { id: e.id, text: e.text, enabled: e.enabled !== false }));
  const rid = await pluginCall<number>("menu", "new", { items });
  const chosen = await pluginCall<string | null>("menu", "popup", { rid });
  return typeof chosen === "string" ? chosen : null;
}
