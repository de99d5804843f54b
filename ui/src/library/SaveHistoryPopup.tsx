// A recording's save history under its card's button: each save opens the project at that save.
import { Clock, Star } from "lucide-react";
import { useEffect, useRef } from "react";
import type { SaveEntry } from "../editor/document/saveHistory";
import { POPUP_WIDTH, popupPlacement, saveSizeText, saveTimeText } from "./browserRules";
import { colors, menuItemStyle, menuStyle } from "./browserStyles";

export interface HistoryAnchor {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

interface Props {
  anchor: HistoryAnchor;
  /** null while loading. */
  saves: SaveEntry[] | null;
  onPick(save: SaveEntry): void;
  onClose(): void;
}

export function SaveHistoryPopup({ anchor, saves, onPick, onClose }: Props) {
  const box = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const outside = (event: Event) => {
      if (box.current && event.target instanceof Node && box.current.contains(event.target)) return;
      onClose();
    };
    document.addEventListener("pointerdown", outside, true);
    document.addEventListener("scroll", outside, true);
    return () => {
      document.removeEventListener("pointerdown", outside, true);
      document.removeEventListener("scroll", outside, true);
    };
  }, [onClose]);

  const place = popupPlacement(anchor, { width: window.innerWidth, height: window.innerHeight });
  return (
    <div ref={box} role="dialog" aria-label="Save history" data-framewell-save-history="" style={{ ...menuStyle, position: "fixed", width: POPUP_WIDTH, maxHeight: 260, overflowY: "auto", ...place }}>
      <div style={{ padding: "4px 8px", fontWeight: 600 }}>
        Save history{saves ? <span style={{ color: colors.muted, fontWeight: 400 }}> {saves.length}</span> : null}
      </div>
      {saves === null ? (
        <div style={{ padding: "4px 8px", color: colors.muted }}>Loading…</div>
      ) : saves.length === 0 ? (
        <div style={{ padding: "4px 8px", color: colors.muted }}>No saved edits yet — open the project to create one.</div>
      ) : (
        saves.map((save) => (
          <button key={save.timestamp} type="button" style={menuItemStyle} onClick={() => onPick(save)}>
            {save.manual ? <Star size={12} color={colors.star} aria-label="Manual save" /> : <Clock size={12} color={colors.muted} />}
            <span style={{ flex: 1 }}>{saveTimeText(save.timestamp)}</span>
            <span style={{ color: colors.muted }}>{saveSizeText(save.sizeBytes)}</span>
          </button>
        ))
      )}
    </div>
  );
}
