// The lower half of the editor: toolbar, ruler, zoom lane, 3D scene lane, tracks with their items
// and the playhead. Every edit goes through `change` as one document change (one undo step: the history
// commits at each press); refused edits show their reason as a toast.
import { useEffect, useMemo, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from "react";
import type { EditorDocument, Overlay } from "../document/savedState";
import { notify } from "../toasts";
import {
  buildTracks, clampZoom, compositionLength, formatRulerLabel, formatTimecode, HOVER_PREVIEW_KEY, PLAYBACK_RATES, readHoverPreview,
  TIMELINE_HEIGHT_KEY, TIMELINE_LAYOUT, TIMELINE_TRANSITION, TIMELINE_ZOOM, toggleTitles, wheelZoom, widestZoom, zoomIn, zoomOut, onRow,
} from "./timelineModel";
import { deleteOverlays, splitAllAt, type EditResult } from "./timelineOps";
import { guideLines, isMagnetic, moveItems, otherTrackEdges, snapStart, trimItem } from "./timelineDrag";
import { TIMELINE_MODE_TITLE, TIMELINE_MODES, toImageMode, toVideoMode } from "./timelineMode";
import { timelineKeyAction } from "./timelineKeys";
import { togglePlayback, type TimelinePlayback } from "../playback/timelinePlayback";
import { CLICK_TO_ADD_ZOOM, laneZoomAt, zoomRegionLabel } from "../zoom/zoomEditing";
import { CLICK_TO_ADD_SCENE, clipSegmentsToSpan, dragSegment, laneSegmentAt, laneSegments, sceneSpan, segmentEdges, type SegmentDragKind } from "./sceneLane";
import { useMockupStore } from "../mockup/mockupStore";
import { sameSegmentId, type ViewSegment } from "../mockup/mockupState";
import { PeaksSource, SpriteSource, decodeSprite, type Invoke } from "./stripMedia";
import { ThumbnailStrip, WaveformStrip } from "./StripMedia";
import { Storyboard } from "./Storyboard";
import { AspectMenu } from "./AspectMenu";
import { changeAspect, recordingSize } from "../composition/canvasLayout";
import { popupPageMenu, type PageMenuEntry } from "../../api/menu";
import { TransferGesture } from "../transfer/transferOut";
import { buildTransfer } from "../transfer/transferRecord";
import {
  applyItemMenu, applyTrackMenu, applyZoomMenu, itemMenuEntries, menuTargets, reorderTrack, trackMenuEntries, zoomMenuEntries,
} from "./timelineMenus";

/** Pixels per second at timeline zoom 1. */
export const PX_PER_SECOND = 100;
/** Pixels kept free after the composition's end at the widest zoom. */
const END_MARGIN = 16;
const EDGE_PX = 12;
const EDGE_TOUCH_PX = 20;
const DEFAULT_HEIGHT = 320;
const MIN_HEIGHT = 160;

interface TimelineProps {
  doc: EditorDocument;
  change: (next: EditorDocument) => void;
  playback: TimelinePlayback;
  /** Zooms that automatic detection would make under the videos (lane additions take their length). */
  suggestedZooms?: () => Overlay[];
  /** Core access for thumbnails and waveforms; strips stay empty without it. */
  media?: { invoke: Invoke; bundle: string | null };
  /** Shows a context menu and answers the chosen id (the native page menu unless given). */
  popupMenu?: (entries: PageMenuEntry[]) => Promise<string | null>;
  /** Dragging items out to another editor; without it items stay in this window. */
  transfer?: TimelineTransferSource;
  /** Extra entries of the timeline's empty-space menu and their actions. */
  laneMenu?: { entries: PageMenuEntry[]; run: (id: string) => void };
}

export interface TimelineTransferSource {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  label: string;
  sourcePath: string;
  dimensions: () => { width: number; height: number };
  status: (state: { busy: boolean; error: string | null }) => void;
}

const insideWindow = (x: number, y: number) => x >= 0 && y >= 0 && x < window.innerWidth && y < window.innerHeight;

interface Drag {
  kind: "move" | "start" | "end";
  id: number;
  ids: number[];
  x: number;
  y: number;
  from: number;
  frames: number;
  row: number;
  moved: boolean;
}

interface Ghost {
  id: number;
  start: number;
  end: number;
  row: number;
  guides: number[];
}

function storedHeight(): number {
  try {
    const v = Number(JSON.parse(localStorage.getItem(TIMELINE_HEIGHT_KEY) ?? "null"));
    return Number.isFinite(v) && v >= MIN_HEIGHT ? v : DEFAULT_HEIGHT;
  } catch {
    return DEFAULT_HEIGHT;
  }
}

const buttonStyle: CSSProperties = { background: "#2a2a2a", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "2px 8px", fontSize: 12 };
const keepFocus = (e: { preventDefault(): void }) => e.preventDefault();

export function Timeline({ doc, change, playback, suggestedZooms, media, popupMenu = popupPageMenu, transfer, laneMenu }: TimelineProps) {
  const docRef = useRef(doc);
  docRef.current = doc;
  const [zoomSetting, setZoom] = useState<number>(TIMELINE_ZOOM.default);
  const [viewWidth, setViewWidth] = useState(0);
  const [hoverPreview, setHoverPreview] = useState(() => readHoverPreview(typeof localStorage === "undefined" ? null : localStorage));
  const [collapsed, setCollapsed] = useState(false);
  const [height, setHeight] = useState(storedHeight);
  const [playing, setPlaying] = useState(playback.playing());
  const [ghost, setGhost] = useState<Ghost | null>(null);
  const [segmentGhost, setSegmentGhost] = useState<{ id: string; from: number; durationInFrames: number; guides: number[] } | null>(null);
  // "Reorder track": the row being moved; the next press on a track header drops it there.
  const [reordering, setReordering] = useState<number | null>(null);
  const drag = useRef<Drag | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const fps = doc.compositionFps;
  const imageMode = doc.timelineMode === "image";
  const tracks = useMemo(() => buildTracks(doc.overlays, doc.timelineRows, fps), [doc.overlays, doc.timelineRows, fps]);
  const lengthFrames = imageMode ? 1 : compositionLength(doc.overlays, fps);
  // The widest zoom shows the whole composition in the visible track width.
  const minZoom = widestZoom(lengthFrames / fps, viewWidth - TIMELINE_LAYOUT.handleColumn - END_MARGIN, PX_PER_SECOND);
  const zoom = clampZoom(zoomSetting, minZoom);
  const pps = PX_PER_SECOND * zoom;
  const zooms = doc.overlays.filter((o) => o.type === "zoom");
  const selected = new Set(doc.selectedOverlayIds.length ? doc.selectedOverlayIds : doc.selectedOverlayId !== null ? [doc.selectedOverlayId] : []);
  const segments = useMockupStore((s) => s.viewSegments);
  const selectedSegmentIds = useMockupStore((s) => s.selectedSegmentIds);
  const span = sceneSpan(doc.overlays, lengthFrames);
  const selectionCount = selected.size + selectedSegmentIds.length;
  const titles = toggleTitles({ linking: doc.linkingEnabled, hoverPreview, collapsed });

  useEffect(() => playback.onPlayingChange(setPlaying), [playback]);
  const minZoomRef = useRef(minZoom);
  minZoomRef.current = minZoom;
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    setViewWidth(el.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setViewWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, [collapsed]);
  // View segments stay inside the recording videos' span when that span changes.
  const shownSpan = useRef<string | null>(null);
  const spanKey = span ? `${span.start}:${span.end}` : "";
  useEffect(() => {
    const before = shownSpan.current;
    shownSpan.current = spanKey;
    if (before === null || before === spanKey || imageMode) return;
    const store = useMockupStore.getState();
    const clipped = clipSegmentsToSpan(store.viewSegments, sceneSpan(docRef.current.overlays, compositionLength(docRef.current.overlays, fps)));
    if (clipped !== store.viewSegments) store.setViewSegments(clipped);
  }, [spanKey]);
  const [shownFrame, setShownFrame] = useState<number | null>(null);
  useEffect(() => playback.onFrame?.(setShownFrame), [playback]);
  const [strips] = useState(() => (media ? { sprites: new SpriteSource(media.invoke, decodeSprite, undefined, () => playback.playing()), peaks: new PeaksSource(media.invoke) } : null));
  useEffect(() => {
    if (!strips) return;
    const hidden = () => document.visibilityState === "hidden" && strips.sprites.cancelAll();
    document.addEventListener("visibilitychange", hidden);
    return () => {
      document.removeEventListener("visibilitychange", hidden);
      strips.sprites.cancelAll();
    };
  }, [strips]);

  const edit = (run: (d: EditorDocument) => EditorDocument) => {
    const current = docRef.current;
    const next = run(current);
    if (next !== current) change(next);
  };
  const attempt = (run: (d: EditorDocument) => EditResult<EditorDocument>) => {
    const result = run(docRef.current);
    if (result.ok) change(result.state);
    else notify({ type: "error", message: result.error });
  };
  const select = (ids: number[]) => edit((d) => ({ ...d, selectedOverlayId: ids.length ? ids[ids.length - 1] : null, selectedOverlayIds: ids }));
  const selectedIds = () => {
    const d = docRef.current;
    return d.selectedOverlayIds.length ? d.selectedOverlayIds : d.selectedOverlayId !== null ? [d.selectedOverlayId] : [];
  };
  // A transfer out of the window: the selection (or the pressed item) from the frame it was taken at.
  const transferGesture = (ids: number[], grabFrame: number, x: number, y: number) =>
    transfer
      ? new TransferGesture(
          {
            invoke: transfer.invoke, inside: insideWindow, status: transfer.status,
            build: () => buildTransfer(docRef.current, {
              id: crypto.randomUUID(), sourceWindow: transfer.label, sourcePath: transfer.sourcePath, dimensions: transfer.dimensions(), selectedIds: ids, grabFrame,
              selectedSceneIds: useMockupStore.getState().selectedSegmentIds.map(String),
            }),
          },
          { x, y },
        )
      : null;
  const followGesture = (gesture: TransferGesture) => {
    const move = (e: PointerEvent) => gesture.move(e.clientX, e.clientY);
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("keydown", key);
      window.removeEventListener("blur", blur);
    };
    const up = (e: PointerEvent) => {
      if (e.button !== 0) return;
      stop();
      void gesture.end(e.clientX, e.clientY);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      stop();
      gesture.cancel();
    };
    const blur = () => {
      stop();
      gesture.cancel();
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("keydown", key);
    window.addEventListener("blur", blur);
  };
  const onGrabDown = (event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const ids = selectedIds();
    const d = docRef.current;
    const store = useMockupStore.getState();
    const from = [
      ...d.overlays.filter((o) => ids.includes(o.id)).map((o) => o.from),
      ...store.viewSegments.filter((s) => store.selectedSegmentIds.some((id) => sameSegmentId(id, s.id))).map((s) => s.from),
    ];
    const gesture = transferGesture(ids, from.length ? Math.min(...from) : 0, event.clientX, event.clientY);
    if (gesture) followGesture(gesture);
  };
  const splitAll = () => {
    if (docRef.current.timelineMode === "image") return;
    edit((d) => splitAllAt(d, playback.frame()));
  };
  const selectSegments = (ids: ViewSegment["id"][]) => useMockupStore.getState().setSelectedSegmentIds(ids);
  const deleteSelected = () => {
    const ids = selectedIds();
    if (ids.length) edit((d) => deleteOverlays(d, ids));
    const store = useMockupStore.getState();
    const chosen = store.selectedSegmentIds;
    if (!chosen.length) return;
    store.setViewSegments(store.viewSegments.filter((s) => !chosen.some((id) => sameSegmentId(id, s.id))));
    store.setSelectedSegmentIds([]);
  };

  // Keys of the timeline, ignored while typing.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = timelineKeyAction(event);
      if (!action) return;
      event.preventDefault();
      if (action === "toggle-playback") {
        if (docRef.current.timelineMode !== "image") togglePlayback(playback);
      } else if (action === "split") splitAll();
      else if (action === "delete") deleteSelected();
      else if (action === "zoom-in") setZoom((z) => zoomIn(clampZoom(z, minZoomRef.current), minZoomRef.current));
      else setZoom((z) => zoomOut(clampZoom(z, minZoomRef.current), minZoomRef.current));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [playback]);

  useEffect(() => {
    if (reordering === null) return;
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && setReordering(null);
    const onPress = (event: PointerEvent) => {
      if (!(event.target as Element | null)?.closest?.("[data-track-id]")) setReordering(null);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPress);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onPress);
    };
  }, [reordering]);

  // Context menus: the entry chosen is applied to the document as it is then.
  const showMenu = async (entries: PageMenuEntry[]): Promise<string | null> => {
    try {
      return await popupMenu(entries);
    } catch (error) {
      console.warn("[timeline] context menu failed:", error instanceof Error ? error.message : error);
      return null;
    }
  };
  const onItemMenu = async (event: ReactMouseEvent, o: Overlay) => {
    event.preventDefault();
    event.stopPropagation();
    const ids = menuTargets(selectedIds(), o.id);
    if (!selectedIds().includes(o.id)) select([o.id]);
    const zoom = o.type === "zoom";
    const chosen = await showMenu(zoom ? zoomMenuEntries(ids.length) : itemMenuEntries(ids.length, docRef.current.timelineMode === "image"));
    if (chosen === null) return;
    if (zoom) attempt((d) => applyZoomMenu(d, chosen, ids, compositionLength(d.overlays, d.compositionFps)));
    else attempt((d) => applyItemMenu(d, chosen, o.id, ids, playback.frame()));
  };
  const onTrackMenu = async (event: ReactMouseEvent, row: number) => {
    event.preventDefault();
    const d = docRef.current;
    const chosen = await showMenu(trackMenuEntries(isMagnetic(d, row), d.timelineMode === "image"));
    if (chosen === "reorder") setReordering(row);
    else if (chosen !== null) edit((current) => applyTrackMenu(current, chosen, row));
  };
  const onEmptyMenu = async (event: ReactMouseEvent) => {
    if (event.defaultPrevented || !laneMenu) return;
    event.preventDefault();
    const chosen = await showMenu(laneMenu.entries);
    if (chosen !== null) laneMenu.run(chosen);
  };
  const onHeaderDown = (event: ReactPointerEvent, row: number) => {
    if (reordering === null || event.button !== 0) return;
    const from = reordering;
    setReordering(null);
    edit((d) => reorderTrack(d, from, row));
  };

  // A press outside the timeline, menus and dialogs clears the selection.
  useEffect(() => {
    const onPress = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (target?.closest?.("[data-framewell-timeline], [data-framewell-sidebar], [role=menu], [role=dialog], [role=listbox]")) return;
      if (selectedIds().length) select([]);
      if (useMockupStore.getState().selectedSegmentIds.length) selectSegments([]);
    };
    window.addEventListener("pointerdown", onPress);
    return () => window.removeEventListener("pointerdown", onPress);
  }, []);

  // Ctrl-wheel zoom keeps the time under the pointer in place.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      const box = el.getBoundingClientRect();
      setZoom((z) => {
        const min = minZoomRef.current;
        const next = wheelZoom({ zoom: clampZoom(z, min), deltaY: event.deltaY, scrollLeft: el.scrollLeft, pointerX: event.clientX - box.left - TIMELINE_LAYOUT.handleColumn, pxPerSecond: PX_PER_SECOND, minZoom: min });
        requestAnimationFrame(() => (el.scrollLeft = next.scrollLeft));
        return next.zoom;
      });
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [collapsed]);

  const timeAt = (clientX: number) => {
    const el = scroller.current;
    if (!el) return 0;
    const box = el.getBoundingClientRect();
    return Math.max(0, (clientX - box.left - TIMELINE_LAYOUT.handleColumn + el.scrollLeft) / pps);
  };
  const seekTo = (clientX: number) => playback.seek(Math.round(timeAt(clientX) * fps));

  const onRulerDown = (event: ReactPointerEvent) => {
    if (event.button !== 0 || imageMode) return;
    seekTo(event.clientX);
    const move = (e: PointerEvent) => seekTo(e.clientX);
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const onHover = (event: ReactPointerEvent) => {
    if (!hoverPreview || drag.current || imageMode || playback.playing() || event.buttons !== 0) return;
    seekTo(event.clientX);
  };

  const dragTo = (d: Drag, clientX: number, clientY: number) => {
    const current = docRef.current;
    const dx = (clientX - d.x) / pps;
    const start = d.from / fps;
    const end = (d.from + d.frames) / fps;
    const item = current.overlays.find((o) => o.id === d.id);
    if (!item) return null;
    if (d.kind === "move") {
      const row = onRow(item) ? Math.max(0, d.row + Math.round((clientY - d.y) / TIMELINE_LAYOUT.track)) : d.row;
      const snapped = snapStart(start + dx, current.overlays, row, d.ids, fps, isMagnetic(current, row));
      const edges = [...otherTrackEdges(current.overlays, row, d.ids, fps), ...segmentEdges(useMockupStore.getState().viewSegments, fps)];
      const guides = guideLines(snapped, snapped + (end - start), edges);
      return { id: d.id, start: snapped, end: snapped + (end - start), row, guides };
    }
    const time = Math.max(0, (d.kind === "start" ? start : end) + dx);
    return d.kind === "start" ? { id: d.id, start: Math.min(time, end - 1 / fps), end, row: d.row, guides: [] } : { id: d.id, start, end: Math.max(time, start + 1 / fps), row: d.row, guides: [] };
  };

  const onItemDown = (event: ReactPointerEvent, o: Overlay) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const current = selectedIds();
    if (event.shiftKey || event.ctrlKey || event.metaKey) {
      select(current.includes(o.id) ? current.filter((id) => id !== o.id) : [...current, o.id]);
      return;
    }
    const ids = current.includes(o.id) ? current : [o.id];
    if (!current.includes(o.id)) select([o.id]);
    if (!current.includes(o.id)) selectSegments([]);
    if (imageMode) return;
    const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
    const edge = event.pointerType === "touch" ? EDGE_TOUCH_PX : EDGE_PX;
    const kind: Drag["kind"] = event.clientX - box.left <= edge ? "start" : box.right - event.clientX <= edge ? "end" : "move";
    const d: Drag = { kind, id: o.id, ids: kind === "move" ? ids : [o.id], x: event.clientX, y: event.clientY, from: o.from, frames: o.durationInFrames, row: o.row, moved: false };
    drag.current = d;
    const grabFrame = Math.round(timeAt(event.clientX) * fps);
    let gesture: TransferGesture | null = null;
    const escape = (e: KeyboardEvent) => {
      if (e.key === "Escape" && gesture?.active) gesture.cancel();
    };
    const blur = () => gesture?.active && gesture.cancel();
    const move = (e: PointerEvent) => {
      if (!d.moved && Math.abs(e.clientX - d.x) < 3 && Math.abs(e.clientY - d.y) < 3) return;
      d.moved = true;
      if (kind === "move" && !gesture && !insideWindow(e.clientX, e.clientY)) gesture = transferGesture(d.ids, grabFrame, d.x, d.y);
      if (gesture?.active) {
        gesture.move(e.clientX, e.clientY);
        if (!insideWindow(e.clientX, e.clientY)) {
          setGhost(null);
          return;
        }
      }
      setGhost(dragTo(d, e.clientX, e.clientY));
    };
    const up = (e: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("keydown", escape);
      window.removeEventListener("blur", blur);
      drag.current = null;
      setGhost(null);
      if (gesture?.active) {
        const out = !insideWindow(e.clientX, e.clientY);
        void gesture.end(e.clientX, e.clientY);
        if (out) return;
      }
      if (!d.moved) return;
      const g = dragTo(d, e.clientX, e.clientY);
      if (!g) return;
      if (d.kind === "move") attempt((doc0) => moveItems(doc0, { ids: d.ids, primaryId: d.id, start: g.start, row: g.row }));
      else edit((doc0) => trimItem(doc0, { id: d.id, edge: d.kind === "start" ? "start" : "end", time: d.kind === "start" ? g.start : g.end }));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("keydown", escape);
    window.addEventListener("blur", blur);
  };

  const onLaneDown = (event: ReactPointerEvent) => {
    if (event.button !== 0 || imageMode || event.target !== event.currentTarget) return;
    const frame = Math.round(timeAt(event.clientX) * fps);
    const added = laneZoomAt(docRef.current.overlays, frame, fps, lengthFrames, suggestedZooms?.() ?? []);
    if (added) edit((d) => ({ ...d, overlays: [...d.overlays, added], selectedOverlayId: added.id, selectedOverlayIds: [added.id] }));
  };

  // The 3D lane: a click on free space adds a view segment there (and turns the mock-up on);
  // a click on a segment selects it (Shift or Cmd/Ctrl adds or removes it).
  const onSceneLaneDown = (event: ReactPointerEvent) => {
    if (event.button !== 0 || imageMode || event.target !== event.currentTarget) return;
    const frame = Math.round(timeAt(event.clientX) * fps);
    const store = useMockupStore.getState();
    const added = laneSegmentAt(store.viewSegments, frame, fps, sceneSpan(docRef.current.overlays, lengthFrames));
    if (!added) return;
    if (!store.enabled) store.setEnabled(true);
    store.addViewSegment(added);
    store.setSelectedSegmentIds([added.id]);
    if (selectedIds().length) select([]);
  };
  const onSegmentDown = (event: ReactPointerEvent, segment: ViewSegment) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const current = useMockupStore.getState().selectedSegmentIds;
    const has = current.some((id) => sameSegmentId(id, segment.id));
    if (event.shiftKey || event.ctrlKey || event.metaKey) {
      selectSegments(has ? current.filter((id) => !sameSegmentId(id, segment.id)) : [...current, segment.id]);
      return;
    }
    selectSegments([segment.id]);
    if (selectedIds().length) select([]);
    if (imageMode) return;
    // Dragging the segment moves it, or trims it within 12 pixels of an edge.
    const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
    const edge = event.pointerType === "touch" ? EDGE_TOUCH_PX : EDGE_PX;
    const kind: SegmentDragKind = event.clientX - box.left <= edge ? "start" : box.right - event.clientX <= edge ? "end" : "move";
    const startX = event.clientX;
    let moved = false;
    const result = (clientX: number) => {
      const d = docRef.current;
      const span = sceneSpan(d.overlays, compositionLength(d.overlays, fps));
      return dragSegment(useMockupStore.getState().viewSegments, segment.id, kind, Math.round(((clientX - startX) / pps) * fps), fps, span);
    };
    const move = (e: PointerEvent) => {
      if (!moved && Math.abs(e.clientX - startX) < 3) return;
      moved = true;
      const r = result(e.clientX);
      if (!r.ok) return;
      const edges = docRef.current.overlays.filter((o) => o.type === "zoom" || onRow(o)).flatMap((o) => [o.from / fps, (o.from + o.durationInFrames) / fps]);
      setSegmentGhost({ id: String(segment.id), from: r.from, durationInFrames: r.durationInFrames, guides: guideLines(r.from / fps, (r.from + r.durationInFrames) / fps, edges) });
    };
    const up = (e: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      setSegmentGhost(null);
      if (!moved) return;
      const r = result(e.clientX);
      if (!r.ok) notify({ type: "error", message: r.error });
      else useMockupStore.getState().updateViewSegment(segment.id, { from: r.from, durationInFrames: r.durationInFrames });
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const resize = (event: ReactPointerEvent) => {
    const startY = event.clientY;
    const startHeight = height;
    let last = startHeight;
    const move = (e: PointerEvent) => {
      last = Math.max(MIN_HEIGHT, startHeight + startY - e.clientY);
      setHeight(last);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      try {
        localStorage.setItem(TIMELINE_HEIGHT_KEY, JSON.stringify(last));
      } catch {
        // Storage may be unavailable; the height then lasts for this page only.
      }
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const setHover = (on: boolean) => {
    setHoverPreview(on);
    try {
      localStorage.setItem(HOVER_PREVIEW_KEY, on ? "true" : "false");
    } catch {
      // As above.
    }
  };

  const frame = shownFrame ?? doc.currentFrame;
  const contentWidth = Math.max(600, (lengthFrames / fps) * pps + 200);
  const tickStep = zoom >= 8 ? 0.5 : zoom >= 2 ? 1 : zoom >= 0.8 ? 5 : 10;
  const ticks: number[] = [];
  for (let t = 0; t <= contentWidth / pps; t += tickStep) ticks.push(Math.round(t * 10) / 10);

  const itemBox = (o: Overlay, top: number) => {
    const g = ghost && ghost.id === o.id ? ghost : null;
    const start = g ? g.start : o.from / fps;
    const end = g ? g.end : (o.from + o.durationInFrames) / fps;
    const rowShift = g && onRow(o) ? (g.row - o.row) * TIMELINE_LAYOUT.track : 0;
    return { left: start * pps, width: Math.max(2, (end - start) * pps), top: top + rowShift };
  };

  const itemView = (o: Overlay, label: string, color: string, top: number) => {
    const box = itemBox(o, top);
    return (
      <div
        key={o.id}
        data-timeline-item=""
        data-id={o.id}
        data-type={o.type}
        data-row={o.row}
        data-from={o.from}
        data-frames={o.durationInFrames}
        data-selected={selected.has(o.id) ? "true" : undefined}
        onPointerDown={(e) => onItemDown(e, o)}
        onContextMenu={(e) => void onItemMenu(e, o)}
        title={label}
        style={{
          position: "absolute", left: box.left, top: box.top, width: box.width, height: TIMELINE_LAYOUT.item, background: color,
          opacity: ghost?.id === o.id ? 0.7 : 1, borderRadius: 4, boxSizing: "border-box", overflow: "hidden", whiteSpace: "nowrap",
          fontSize: 11, padding: "2px 6px", color: "#fff", cursor: "grab", userSelect: "none",
          border: selected.has(o.id) ? "2px solid #fff" : "1px solid rgba(0,0,0,0.3)", transition: ghost ? undefined : `left ${TIMELINE_TRANSITION}, width ${TIMELINE_TRANSITION}`,
        }}
      >
        {strips && o.type === "video" && <ThumbnailStrip overlay={o} sprites={strips.sprites} bundle={media?.bundle ?? null} fps={fps} pxPerSecond={pps} width={box.width} />}
        {strips && o.type === "sound" && <WaveformStrip overlay={o} peaks={strips.peaks} fps={fps} width={box.width} height={TIMELINE_LAYOUT.item} />}
        <span style={{ position: "relative" }}>{label}</span>
      </div>
    );
  };

  const laneTop = TIMELINE_LAYOUT.ruler;
  const sceneLaneTop = laneTop + TIMELINE_LAYOUT.track;
  const tracksTop = sceneLaneTop + TIMELINE_LAYOUT.track;
  const itemInset = (TIMELINE_LAYOUT.track - TIMELINE_LAYOUT.item) / 2;
  const rate = (
    <select aria-label="Playback rate" value={String(doc.playbackRate)} onChange={(e) => edit((d) => ({ ...d, playbackRate: Number(e.target.value) }))} style={buttonStyle}>
      {PLAYBACK_RATES.map((r) => <option key={r} value={String(r)}>{`${r}x`}</option>)}
    </select>
  );
  const button = (label: string, onClick: () => void, extra: { disabled?: boolean; pressed?: boolean; expanded?: boolean; text?: string; overview?: string } = {}) => (
    <button type="button" title={label} aria-label={label} aria-pressed={extra.pressed} aria-expanded={extra.expanded} disabled={extra.disabled} data-framewell-overview-control={extra.overview} onMouseDown={keepFocus} onClick={onClick} style={buttonStyle}>
      {extra.text ?? label}
    </button>
  );

  return (
    <section data-framewell-timeline="" aria-label="Timeline" style={{ height: collapsed ? "auto" : height, flex: "0 0 auto", display: "flex", flexDirection: "column", background: "#141414", borderTop: "1px solid #333", position: "relative" }}>
      {!collapsed && <div onPointerDown={resize} style={{ position: "absolute", top: -3, left: 0, right: 0, height: 6, cursor: "ns-resize", zIndex: 3 }} />}
      <div role="toolbar" aria-label="Timeline toolbar" style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 6, padding: "4px 8px", minHeight: 32 }}>
        {button("Split all at playhead (S)", splitAll, { disabled: imageMode, text: "Split", overview: "timeline.split" })}
        <button
          type="button" title="Drag selected items to another editor" aria-label="Drag selected items to another editor" hidden={!transfer || selectionCount === 0}
          data-timeline-grab={selectionCount} onMouseDown={keepFocus} onPointerDown={onGrabDown} style={{ ...buttonStyle, cursor: "grab" }}
        >
          {`Grab ${selectionCount}`}
        </button>
        {button("Delete selected (⌫)", deleteSelected, { text: "Delete", overview: "actions.delete" })}
        {button(titles.linking, () => edit((d) => ({ ...d, linkingEnabled: !d.linkingEnabled })), { pressed: doc.linkingEnabled, text: "Link" })}
        <button type="button" title={titles.hoverPreviewHint} aria-label={titles.hoverPreview} aria-pressed={hoverPreview} onMouseDown={keepFocus} onClick={() => setHover(!hoverPreview)} style={buttonStyle}>
          {titles.hoverPreview}
        </button>
        <div style={{ flex: 1 }} />
        {rate}
        {button("Jump to Start", () => playback.seek(0), { disabled: imageMode, overview: "timeline.jump-start" })}
        {button(playing ? "Pause" : "Play", () => togglePlayback(playback), { disabled: imageMode, overview: "timeline.playback" })}
        {button("Jump to End", () => playback.seek(lengthFrames - 1), { disabled: imageMode, overview: "timeline.jump-end" })}
        <span data-timeline-time="" style={{ fontVariantNumeric: "tabular-nums", fontSize: 12 }}>{`${formatTimecode(frame, fps)} / ${formatTimecode(lengthFrames, fps)}`}</span>
        <div style={{ flex: 1 }} />
        <select
          title={TIMELINE_MODE_TITLE} aria-label={TIMELINE_MODE_TITLE} value={doc.timelineMode} style={buttonStyle}
          onChange={(e) => edit((d) => (e.target.value === "image" ? toImageMode(d) : toVideoMode(d)))}
        >
          {TIMELINE_MODES.map((m) => <option key={m.value} value={m.value} title={m.hint}>{`${m.label} (${m.hint})`}</option>)}
        </select>
        <AspectMenu aspect={doc.aspectRatio} custom={doc.customDimensions} media={recordingSize(doc.overlays)} choose={(a, c) => edit((d) => changeAspect(d, a, c))} />
        {button("Zoom out", () => setZoom(zoomOut(zoom, minZoom)), { disabled: imageMode, text: "−" })}
        <input
          type="range" aria-label="Timeline zoom" data-framewell-overview-control="timeline.zoom" min={minZoom} max={TIMELINE_ZOOM.max} step={TIMELINE_ZOOM.step} value={zoom} disabled={imageMode}
          onChange={(e) => setZoom(clampZoom(Number(e.target.value), minZoom))} onDoubleClick={() => setZoom(TIMELINE_ZOOM.default)} style={{ width: 100 }}
        />
        {button("Zoom in", () => setZoom(zoomIn(zoom, minZoom)), { disabled: imageMode, text: "+" })}
        {button(titles.collapse, () => setCollapsed(!collapsed), { expanded: !collapsed, overview: "timeline.collapse" })}
      </div>
      {!collapsed && !imageMode && (
        <Storyboard
          notes={doc.notes} frame={frame} lengthFrames={lengthFrames} seek={(f) => playback.seek(f)}
          toggleDone={(i) => edit((d) => ({ ...d, notes: d.notes.map((n, k) => (k === i ? { ...n, done: n.done !== true } : n)) }))}
        />
      )}
      {!collapsed && (
        <div ref={scroller} style={{ flex: 1, overflow: "auto", position: "relative" }} onPointerMove={onHover} onContextMenu={(e) => void onEmptyMenu(e)}>
          <div style={{ display: "flex", width: TIMELINE_LAYOUT.handleColumn + contentWidth, minHeight: tracksTop + tracks.length * TIMELINE_LAYOUT.track }}>
            <div style={{ width: TIMELINE_LAYOUT.handleColumn, flex: "0 0 auto", position: "sticky", left: 0, zIndex: 2, background: "#141414", fontSize: 11 }}>
              <div style={{ height: TIMELINE_LAYOUT.ruler }} />
              <div style={{ height: TIMELINE_LAYOUT.track, lineHeight: `${TIMELINE_LAYOUT.track}px`, paddingLeft: 8, color: "#06b6d4" }}>Zoom</div>
              <div style={{ height: TIMELINE_LAYOUT.track, lineHeight: `${TIMELINE_LAYOUT.track}px`, paddingLeft: 8, color: "#14b8a6" }}>3D</div>
              {tracks.map((t, row) => (
                <div
                  key={t.id} data-track-id={t.id} data-track-reordering={reordering === row ? "true" : undefined}
                  title={reordering !== null ? "Click the track's new place" : undefined}
                  onContextMenu={(e) => void onTrackMenu(e, row)} onPointerDown={(e) => onHeaderDown(e, row)}
                  style={{
                    height: TIMELINE_LAYOUT.track, lineHeight: `${TIMELINE_LAYOUT.track}px`, paddingLeft: 8, borderTop: "1px solid #262626",
                    cursor: reordering !== null ? "row-resize" : undefined, background: reordering === row ? "#2a3a4a" : undefined,
                  }}
                >
                  {t.name}{t.magnetic ? " ⧉" : ""}
                </div>
              ))}
            </div>
            <div style={{ position: "relative", width: contentWidth }}>
              <div data-timeline-ruler="" data-px-per-second={pps} onPointerDown={onRulerDown} style={{ position: "absolute", left: 0, top: 0, width: "100%", height: TIMELINE_LAYOUT.ruler, cursor: "pointer", borderBottom: "1px solid #333" }}>
                {ticks.map((t) => (
                  <span key={t} style={{ position: "absolute", left: t * pps, top: 4, fontSize: 10, color: "#999", borderLeft: "1px solid #444", paddingLeft: 3, pointerEvents: "none" }}>
                    {formatRulerLabel(t, tickStep)}
                  </span>
                ))}
              </div>
              <div data-zoom-lane="" title={CLICK_TO_ADD_ZOOM} onPointerDown={onLaneDown} style={{ position: "absolute", left: 0, top: laneTop, width: "100%", height: TIMELINE_LAYOUT.track, background: "#101b1e" }}>
                {zooms.map((z) => itemView(z, zoomRegionLabel(z), "#06b6d4", itemInset))}
              </div>
              <div data-scene-lane="" title={CLICK_TO_ADD_SCENE} onPointerDown={onSceneLaneDown} style={{ position: "absolute", left: 0, top: sceneLaneTop, width: "100%", height: TIMELINE_LAYOUT.track, background: "#0f1c1a", borderTop: "1px solid #262626" }}>
                {laneSegments(segments, selectedSegmentIds).map(({ segment: stored, selected: on }) => {
                  const shown = segmentGhost?.id === String(stored.id) ? { ...stored, ...segmentGhost } : stored;
                  return (
                  <div
                    key={String(stored.id)} data-scene-segment={String(stored.id)} data-from={stored.from} data-frames={stored.durationInFrames}
                    data-selected={on ? "true" : undefined} title={`3D ${stored.presetKey}`} onPointerDown={(e) => onSegmentDown(e, stored)}
                    style={{
                      position: "absolute", left: (shown.from / fps) * pps, width: Math.max(2, (shown.durationInFrames / fps) * pps), top: itemInset,
                      opacity: shown === stored ? 1 : 0.7, cursor: "grab",
                      height: TIMELINE_LAYOUT.item, background: "#14b8a6", borderRadius: 4, boxSizing: "border-box", overflow: "hidden", whiteSpace: "nowrap",
                      fontSize: 11, padding: "2px 6px", color: "#fff", userSelect: "none", border: on ? "2px solid #fff" : "1px solid rgba(0,0,0,0.3)",
                    }}
                  >
                    3D
                  </div>
                  );
                })}
              </div>
              {tracks.map((t, row) => (
                <div key={t.id} style={{ position: "absolute", left: 0, top: tracksTop + row * TIMELINE_LAYOUT.track, width: "100%", height: TIMELINE_LAYOUT.track, borderTop: "1px solid #262626" }}>
                  {t.items.map((it) => itemView(it.data, it.label, it.color, itemInset))}
                </div>
              ))}
              {(segmentGhost?.guides ?? []).map((g) => (
                <div key={`scene-${g}`} data-snap-guide="" style={{ position: "absolute", left: g * pps, top: 0, bottom: 0, width: 1, background: "#facc15", pointerEvents: "none" }} />
              ))}
              {ghost?.guides.map((g) => (
                <div key={g} data-snap-guide="" style={{ position: "absolute", left: g * pps, top: 0, bottom: 0, width: 1, background: "#facc15", pointerEvents: "none" }} />
              ))}
              <div data-timeline-playhead={frame} style={{ position: "absolute", left: (frame / fps) * pps, top: 0, bottom: 0, width: 2, background: "#ef4444", pointerEvents: "none", zIndex: 1 }} />
            </div>
          </div>
        </div>
      )}
    </section>
  );
}
