// The built-in sticker set, by template id.
import { EMOJI_STICKERS } from "./emojiStickers";
import { SHAPE_STICKERS } from "./shapeStickers";
import type { StickerTemplate } from "./stickerTypes";
import { WIDGET_STICKERS } from "./widgetStickers";

export const STICKER_TEMPLATES: ReadonlyMap<string, StickerTemplate> = new Map(
  [...WIDGET_STICKERS, ...SHAPE_STICKERS, ...EMOJI_STICKERS].map((t) => [t.id, t] as const),
);

export function stickerTemplate(id: unknown): StickerTemplate | null {
  return typeof id === "string" ? STICKER_TEMPLATES.get(id) ?? null : null;
}
