// One capture in the file browser's grid: its picture, tags, corner buttons, details and note.
import { History, Image as ImageIcon, StickyNote, Star, Trash2, Video } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { assetUrl } from "../api";
import { previewRange } from "./browserRules";
import { buttonStyle, cardStyle, colors, cornerButton, cornerStyle, durationStyle, fillStyle, inputStyle, pictureStyle, tagStyle } from "./browserStyles";
import { HoverPreview } from "./HoverPreview";
import { durationText, fileSizeText, itemName, relativeDate, type LibraryItem } from "./libraryItems";

export const HOVER_DELAY_MS = 250;

export interface CardActions {
  open(item: LibraryItem): void;
  toggleFavourite(path: string): void;
  saveNote(path: string, text: string): void;
  remove(item: LibraryItem): void;
  showHistory(item: LibraryItem, button: HTMLElement): void;
  startPreview(path: string): void;
  endPreview(path: string): void;
  /** Registers the card's element for visibility; null when it goes. */
  observe(path: string, element: HTMLElement | null): void;
}

interface CardProps {
  item: LibraryItem;
  poster: string | null;
  favourite: boolean;
  note: string | undefined;
  previewing: boolean;
  opening: boolean;
  deleting: boolean;
  reducedMotion: boolean;
  actions: CardActions;
}

function Picture({ item, poster }: { item: LibraryItem; poster: string | null }) {
  const recording = item.item_type === "recording";
  const [failed, setFailed] = useState<string | null>(null);
  const icon = recording ? <Video size={28} color={colors.muted} /> : <ImageIcon size={28} color={colors.muted} />;
  let source: string | null = null;
  if (poster && failed !== poster) source = poster;
  else if (!recording && item.thumbnail_path && failed !== item.thumbnail_path) source = item.thumbnail_path;
  if (!source) return icon;
  const shown = source;
  return <img alt="" src={assetUrl(shown)} style={fillStyle} draggable={false} onError={() => setFailed(shown)} />;
}

function Corner({ label, title, set, disabled, onClick, children }: { label: string; title?: string; set?: boolean; disabled?: boolean; onClick(button: HTMLElement): void; children: ReactNode }) {
  return (
    <button
      type="button"
      disabled={disabled}
      aria-label={label}
      title={title ?? label}
      style={cornerButton(!!set)}
      onClick={(event: MouseEvent<HTMLButtonElement>) => {
        event.stopPropagation();
        onClick(event.currentTarget);
      }}
      onKeyDown={(event) => event.stopPropagation()}
    >
      {children}
    </button>
  );
}

function NoteEditor({ initial, onSave, onCancel }: { initial: string; onSave(text: string): void; onCancel(): void }) {
  const [text, setText] = useState(initial);
  const area = useRef<HTMLTextAreaElement | null>(null);
  useEffect(() => area.current?.focus(), []);
  const keys = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    event.stopPropagation();
    if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      onSave(text);
    } else if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
    }
  };
  return (
    <div onClick={(event) => event.stopPropagation()} style={{ display: "flex", flexDirection: "column", gap: 4, marginTop: 4 }}>
      <textarea ref={area} value={text} placeholder="Add a note..." rows={2} onChange={(e) => setText(e.target.value)} onKeyDown={keys} style={{ ...inputStyle, resize: "vertical" }} />
      <div style={{ display: "flex", gap: 4, justifyContent: "flex-end" }}>
        <button type="button" style={buttonStyle} onClick={onCancel}>Cancel</button>
        <button type="button" style={buttonStyle} onClick={() => onSave(text)}>Save</button>
      </div>
    </div>
  );
}

function CaptureCardView({ item, poster, favourite, note, previewing, opening, deleting, reducedMotion, actions }: CardProps) {
  const [hovered, setHovered] = useState(false);
  const [editing, setEditing] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const recording = item.item_type === "recording";
  const canPreview = recording && !!item.thumbnail_path && !reducedMotion;
  const path = item.path;
  const observe = useCallback((element: HTMLElement | null) => actions.observe(path, element), [actions, path]);

  const cancelTimer = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  const enter = () => {
    setHovered(true);
    if (!canPreview || timer.current) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      actions.startPreview(path);
    }, HOVER_DELAY_MS);
  };
  const leave = () => {
    setHovered(false);
    cancelTimer();
    actions.endPreview(path);
  };
  useEffect(() => cancelTimer, []);

  const open = () => {
    if (editing || opening) return;
    cancelTimer();
    actions.open(item);
  };
  const keys = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      open();
    }
  };

  const details = [
    item.width && item.height ? `${Math.round(item.width)}×${Math.round(item.height)}` : null,
    typeof item.file_size === "number" && item.file_size >= 0 ? fileSizeText(item.file_size) : null,
    relativeDate(item.created_at) || null,
  ].filter((part): part is string => !!part);
  const sources = Array.isArray(item.source_names) ? item.source_names.filter((s) => typeof s === "string" && s !== "") : [];
  const range = previewRange(item);

  return (
    <div
      ref={observe}
      role="button"
      tabIndex={0}
      data-framewell-library-card={path}
      aria-busy={opening || undefined}
      style={cardStyle(opening)}
      onClick={open}
      onKeyDown={keys}
      onMouseEnter={enter}
      onMouseLeave={leave}
      onFocus={(event) => (event.target === event.currentTarget ? enter() : setHovered(true))}
      onBlur={(event) => {
        if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget))) leave();
      }}
    >
      <div style={pictureStyle}>
        <Picture item={item} poster={poster} />
        {previewing && canPreview && item.thumbnail_path ? <HoverPreview video={item.thumbnail_path} range={range} onEnd={() => actions.endPreview(path)} /> : null}
        <span style={tagStyle}>{recording ? "Video" : "Image"}</span>
        {recording && typeof item.duration_secs === "number" && item.duration_secs > 0 ? <span style={durationStyle}>{durationText(item.duration_secs)}</span> : null}
        {opening ? <span style={{ position: "absolute", background: "rgba(0,0,0,0.6)", padding: "4px 8px", borderRadius: 6 }}>Opening…</span> : null}
        {hovered || favourite || !!note ? (
          <div style={cornerStyle}>
            <Corner label={note ? "Edit note" : "Add note"} set={!!note} onClick={() => setEditing(true)}>
              <StickyNote size={13} />
            </Corner>
            <Corner label={favourite ? "Remove from favourites" : "Add to favourites"} set={favourite} onClick={() => actions.toggleFavourite(path)}>
              <Star size={13} fill={favourite ? colors.star : "none"} />
            </Corner>
            {recording ? (
              <Corner label="Show save history" title="Open at a specific save" onClick={(button) => actions.showHistory(item, button)}>
                <History size={13} />
              </Corner>
            ) : null}
            <Corner label="Delete" title="Delete (move to Trash)" disabled={deleting} onClick={() => actions.remove(item)}>
              <Trash2 size={13} />
            </Corner>
          </div>
        ) : null}
      </div>
      <div style={{ padding: "6px 8px 8px" }}>
        <div style={{ fontWeight: 600, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }} title={itemName(item)}>
          {itemName(item)}
        </div>
        {details.length ? <div style={{ color: colors.muted, marginTop: 2 }}>{details.join(" · ")}</div> : null}
        {sources.length ? <div style={{ color: colors.muted, marginTop: 2, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{sources.join(", ")}</div> : null}
        {editing ? (
          <NoteEditor
            initial={note ?? ""}
            onCancel={() => setEditing(false)}
            onSave={(text) => {
              setEditing(false);
              actions.saveNote(path, text);
            }}
          />
        ) : note ? (
          <div data-framewell-note="" style={{ marginTop: 4, display: "-webkit-box", WebkitLineClamp: 2, WebkitBoxOrient: "vertical", overflow: "hidden" }}>{note}</div>
        ) : null}
      </div>
    </div>
  );
}

export const CaptureCard = memo(CaptureCardView);
