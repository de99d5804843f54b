// The library window ("file-browser"): every recording, screenshot and exported image of the library
// folders as a searchable, sortable grid. Opening goes through the capture widget.
import { FolderOpen, Search, Star, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { currentWindow, invoke, pluginCall } from "../api";
import { useAgentBridge, WIDGET_SURFACE } from "../agentBridge/pageBridge";
import { dialogAnswerPath, libraryItemFromPath, OPEN_DIALOG_FILTERS } from "../app/fileKinds";
import { bundleSaves, listSaves, type SaveEntry } from "../editor/document/saveHistory";
import { nextPosterBatch } from "../library/browserRules";
import { buttonStyle, colors, footerStyle, gridStyle, headerStyle, inputStyle, menuItemStyle, menuStyle, pageStyle, pill } from "../library/browserStyles";
import { CaptureCard, type CardActions } from "../library/CaptureCard";
import { asLibraryItems, baseName, FILTERS, itemName, matchesFilter, matchesSearch, searchTerms, sortItems, SORT_OPTIONS, type FilterKey, type LibraryItem, type SortKey } from "../library/libraryItems";
import { readFavourites, readNotes, readSort, withNote, withoutItem, writeFavourites, writeNotes, writeSort, type Notes } from "../library/libraryStorage";
import { openThroughWidget } from "../library/openThroughWidget";
import { SaveHistoryPopup, type HistoryAnchor } from "../library/SaveHistoryPopup";
import { useVisibleCards } from "../library/useVisibleCards";
import { errorMessage } from "../widget/media";

/** The agent bridge surface this page attaches with, and its control ids. */
export const FILE_BROWSER_SURFACE = WIDGET_SURFACE;
export const FILE_BROWSER_CONTROLS = { browse: "library.browse", openInFinder: "library.openInFinder" } as const;

const NARROW_PX = 740;
/** Cards put on the page at first, and added each frame after, so a large library paints at once. */
const FIRST_CARDS = 60;
const MORE_CARDS = 150;
const OPEN_FAILED = "Framewell could not open this file.";

function useReducedMotion(): boolean {
  const query = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;
  const [reduced, setReduced] = useState(() => query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    const change = () => setReduced(query.matches);
    query.addEventListener?.("change", change);
    return () => query.removeEventListener?.("change", change);
  }, [query]);
  return reduced;
}

function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.innerWidth <= NARROW_PX);
  useEffect(() => {
    const resize = () => setNarrow(window.innerWidth <= NARROW_PX);
    window.addEventListener("resize", resize);
    return () => window.removeEventListener("resize", resize);
  }, []);
  return narrow;
}

function Skeleton() {
  return (
    <div aria-busy="true" aria-label="Loading captures" data-framewell-library-skeleton="" style={gridStyle}>
      <style>{"@keyframes framewell-shimmer{0%{opacity:.45}50%{opacity:.9}100%{opacity:.45}}"}</style>
      {Array.from({ length: 9 }, (_, i) => (
        <div key={i} style={{ height: 170, borderRadius: 10, background: colors.card, animation: "framewell-shimmer 1.4s ease-in-out infinite" }} />
      ))}
      <span style={{ position: "absolute", width: 1, height: 1, overflow: "hidden" }}>Loading captures</span>
    </div>
  );
}

export default function FileBrowserPage() {
  useAgentBridge(FILE_BROWSER_SURFACE);
  const [items, setItems] = useState<LibraryItem[]>([]);
  const [firstLoad, setFirstLoad] = useState(true);
  const [refreshing, setRefreshing] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [filter, setFilter] = useState<FilterKey>("all");
  const [sort, setSort] = useState<SortKey>(readSort);
  const [search, setSearch] = useState("");
  const [favourites, setFavourites] = useState<string[]>(readFavourites);
  const [notes, setNotes] = useState<Notes>(readNotes);
  const [posters, setPosters] = useState<ReadonlyMap<string, string>>(() => new Map());
  const [previewing, setPreviewing] = useState<string | null>(null);
  const [opening, setOpening] = useState<string | null>(null);
  const [lastOpened, setLastOpened] = useState<string | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<ReadonlySet<string>>(() => new Set());
  const [history, setHistory] = useState<{ item: LibraryItem; anchor: HistoryAnchor } | null>(null);
  const [historySaves, setHistorySaves] = useState<SaveEntry[] | null>(null);
  const [finderMenu, setFinderMenu] = useState(false);
  const [grid, setGrid] = useState<HTMLElement | null>(null);
  const reducedMotion = useReducedMotion();
  const narrow = useNarrow();
  const { visible, observe } = useVisibleCards(grid);

  const loadNumber = useRef(0);
  const requested = useRef(new Set<string>());
  const batchRunning = useRef(false);
  const [batchEnded, setBatchEnded] = useState(0);
  const openingRef = useRef(false);
  const itemsRef = useRef(items);
  itemsRef.current = items;

  const load = useCallback(async () => {
    const number = ++loadNumber.current;
    setRefreshing(true);
    setLoadError(null);
    try {
      const answer = await invoke("list_framewell_files");
      if (number !== loadNumber.current) return;
      requested.current = new Set();
      setItems(asLibraryItems(answer));
      setPosters(new Map());
    } catch (error) {
      if (number !== loadNumber.current) return;
      setLoadError(errorMessage(error));
    } finally {
      if (number === loadNumber.current) {
        setRefreshing(false);
        setFirstLoad(false);
      }
    }
  }, []);

  useEffect(() => {
    void load();
    let stop: (() => void) | null = null;
    let gone = false;
    currentWindow()
      .onFocusChanged((focused) => {
        if (focused) void load();
        else setPreviewing(null);
      })
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
      .catch((error: unknown) => console.error("[Library] Failed to follow the window's focus:", error));
    return () => {
      gone = true;
      stop?.();
    };
  }, [load]);

  const terms = useMemo(() => searchTerms(search), [search]);
  const matching = useMemo(() => items.filter((item) => matchesSearch(item, terms, notes[item.path])), [items, terms, notes]);
  const counts = useMemo(() => {
    const count: Record<FilterKey, number> = { all: matching.length, recording: 0, screenshot: 0 };
    for (const item of matching) if (item.item_type === "recording" || item.item_type === "screenshot") count[item.item_type]++;
    return count;
  }, [matching]);
  const { favouriteItems, otherItems } = useMemo(() => {
    const shown = sortItems(matching.filter((item) => matchesFilter(item, filter)), sort);
    const starred = new Set(favourites);
    return { favouriteItems: shown.filter((item) => starred.has(item.path)), otherItems: shown.filter((item) => !starred.has(item.path)) };
  }, [matching, filter, sort, favourites]);
  const shownItems = useMemo(() => [...favouriteItems, ...otherItems], [favouriteItems, otherItems]);
  const [cardLimit, setCardLimit] = useState(FIRST_CARDS);
  useEffect(() => {
    if (cardLimit >= shownItems.length) return;
    const frame = requestAnimationFrame(() => setCardLimit((limit) => limit + MORE_CARDS));
    return () => cancelAnimationFrame(frame);
  }, [cardLimit, shownItems.length]);

  // Posters: one batch at a time, visible cards only; the next batch when one ends.
  useEffect(() => {
    if (batchRunning.current) return;
    const batch = nextPosterBatch(shownItems, visible, posters, requested.current);
    if (batch.length === 0) return;
    batchRunning.current = true;
    for (const path of batch) requested.current.add(path);
    invoke<unknown>("ensure_recording_posters", { paths: batch })
      .then((answer) => {
        if (!Array.isArray(answer)) return;
        const listed = new Set(itemsRef.current.map((item) => item.path));
        const made = batch.flatMap((path, i) => (typeof answer[i] === "string" && answer[i] !== "" && listed.has(path) ? [[path, answer[i] as string] as const] : []));
        if (made.length) setPosters((before) => new Map([...before, ...made]));
      })
      .catch((error: unknown) => console.error("[Library] Poster generation failed", error))
      .finally(() => {
        batchRunning.current = false;
        setBatchEnded((n) => n + 1);
      });
  }, [shownItems, visible, posters, batchEnded]);

  const openItem = useCallback(async (item: LibraryItem | (Record<string, unknown> & { path: string; name?: string }), saveTimestamp?: number) => {
    if (openingRef.current) return;
    if (!item.path) {
      setOpenError("No file path was provided.");
      return;
    }
    openingRef.current = true;
    setPreviewing(null);
    setHistory(null);
    setOpenError(null);
    setOpening(item.path);
    try {
      const result = await openThroughWidget(item, saveTimestamp);
      if (result.ok) setLastOpened(itemName(item as LibraryItem));
      else setOpenError(result.message || OPEN_FAILED);
    } finally {
      openingRef.current = false;
      setOpening(null);
    }
  }, []);

  const favouritesRef = useRef(favourites);
  favouritesRef.current = favourites;
  const notesRef = useRef(notes);
  notesRef.current = notes;

  const removeItem = useCallback(async (item: LibraryItem) => {
    let confirmed = false;
    try {
      confirmed = (await pluginCall<boolean>("dialog", "confirm", {
        title: "Delete capture",
        message: `Delete "${itemName(item)}"? It will be moved to the Trash.`,
        kind: "warning",
        okButtonLabel: "Delete",
        cancelButtonLabel: "Cancel",
      })) === true;
    } catch (error) {
      console.error("[Library] Failed to ask before deleting:", error);
    }
    if (!confirmed) return;
    setDeleting((before) => new Set(before).add(item.path));
    try {
      await invoke("delete_browser_item", { path: item.path });
      setItems((before) => before.filter((i) => i.path !== item.path));
      const rest = withoutItem(favouritesRef.current, notesRef.current, item.path);
      setFavourites(rest.favourites);
      writeFavourites(rest.favourites);
      setNotes(rest.notes);
      writeNotes(rest.notes);
      setPreviewing((path) => (path === item.path ? null : path));
    } catch (error) {
      console.error("[Library] Failed to delete the capture:", error);
    } finally {
      setDeleting((before) => {
        const next = new Set(before);
        next.delete(item.path);
        return next;
      });
    }
  }, []);

  const actions = useMemo<CardActions>(
    () => ({
      open: (item) => void openItem(item),
      toggleFavourite: (path) => {
        const before = favouritesRef.current;
        const next = before.includes(path) ? before.filter((p) => p !== path) : [...before, path];
        setFavourites(next);
        writeFavourites(next);
      },
      saveNote: (path, text) => {
        const next = withNote(notesRef.current, path, text);
        setNotes(next);
        writeNotes(next);
      },
      remove: (item) => void removeItem(item),
      showHistory: (item, button) => {
        const r = button.getBoundingClientRect();
        setHistorySaves(null);
        setHistory({ item, anchor: { left: r.left, right: r.right, top: r.top, bottom: r.bottom } });
        listSaves(bundleSaves(invoke, item.path)).then(setHistorySaves, () => setHistorySaves([]));
      },
      startPreview: (path) => setPreviewing(path),
      endPreview: (path) => setPreviewing((current) => (current === path ? null : current)),
      observe,
    }),
    [openItem, removeItem, observe],
  );

  const browse = async () => {
    if (openingRef.current) return;
    let path: string | null = null;
    try {
      path = dialogAnswerPath(await pluginCall("dialog", "open", { title: "Open Framewell, Video, or Image", directory: false, multiple: false, filters: OPEN_DIALOG_FILTERS }));
    } catch (error) {
      console.error("[Library] The open dialog failed:", error);
    }
    if (!path) return;
    const item = libraryItemFromPath(path);
    if (!item) {
      setOpenError(`Unsupported file type: ${path}`);
      return;
    }
    await openItem({ ...item, name: baseName(path) });
  };

  const reveal = (kind: "recording" | "screenshot") => {
    setFinderMenu(false);
    invoke("open_projects_folder", { kind }).catch((error: unknown) => console.error("[Library] Failed to open the folder:", error));
  };

  useEffect(() => {
    if (!finderMenu) return;
    const close = (event: Event) => {
      if (event.target instanceof Element && event.target.closest("[data-framewell-finder-menu]")) return;
      setFinderMenu(false);
    };
    document.addEventListener("pointerdown", close, true);
    return () => document.removeEventListener("pointerdown", close, true);
  }, [finderMenu]);

  const changeSort = (key: SortKey) => {
    setSort(key);
    writeSort(key);
  };

  const status = opening ? "Opening project…" : lastOpened ? `Opened ${lastOpened}` : `${shownItems.length} captures`;
  const trimmedSearch = search.trim();
  const card = (item: LibraryItem) => (
    <CaptureCard
      key={item.path}
      item={item}
      poster={posters.get(item.path) ?? item.poster_path ?? null}
      favourite={favourites.includes(item.path)}
      note={notes[item.path]}
      previewing={previewing === item.path}
      opening={opening === item.path}
      deleting={deleting.has(item.path)}
      reducedMotion={reducedMotion}
      actions={actions}
    />
  );

  let body;
  if (firstLoad) body = <Skeleton />;
  else if (loadError !== null)
    body = (
      <div role="alert" style={{ padding: 24, textAlign: "center" }}>
        <div style={{ fontWeight: 600 }}>Failed to load files</div>
        <div style={{ color: colors.muted, marginTop: 4 }}>{loadError}</div>
      </div>
    );
  else if (shownItems.length === 0)
    body = (
      <div data-framewell-library-empty="" style={{ padding: 48, textAlign: "center", color: colors.muted }}>
        <FolderOpen size={36} />
        <div style={{ color: colors.text, fontWeight: 600, marginTop: 8 }}>{trimmedSearch ? `Nothing matches “${trimmedSearch}”` : "No files found"}</div>
        <div style={{ marginTop: 4 }}>{trimmedSearch ? "Try a window name, a note, or part of the file name" : "Record or screenshot something to get started"}</div>
      </div>
    );
  else
    body = (
      <>
        {favouriteItems.length ? (
          <section>
            <h2 style={{ fontSize: 12, margin: "0 0 8px", display: "flex", alignItems: "center", gap: 4 }}>
              <Star size={12} color={colors.star} fill={colors.star} /> Favourites <span style={{ color: colors.muted }}>{favouriteItems.length}</span>
            </h2>
            <div style={gridStyle}>{favouriteItems.slice(0, cardLimit).map(card)}</div>
          </section>
        ) : null}
        {otherItems.length ? (
          <section style={{ marginTop: favouriteItems.length ? 16 : 0 }}>
            {favouriteItems.length ? (
              <h2 style={{ fontSize: 12, margin: "0 0 8px" }}>
                All captures <span style={{ color: colors.muted }}>{otherItems.length}</span>
              </h2>
            ) : null}
            <div style={gridStyle}>{otherItems.slice(0, Math.max(0, cardLimit - favouriteItems.length)).map(card)}</div>
          </section>
        ) : null}
      </>
    );

  return (
    <main data-framewell-page="file-browser" style={pageStyle}>
      <header data-framewell-drag-region="" style={headerStyle}>
        <div style={{ position: "relative", display: "flex", alignItems: "center", flex: "1 1 180px" }}>
          <Search size={13} color={colors.muted} style={{ position: "absolute", left: 8 }} />
          <input
            type="search"
            value={search}
            placeholder="Search…"
            aria-label="Search captures"
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                e.preventDefault();
                setSearch("");
              }
            }}
            style={{ ...inputStyle, width: "100%", paddingLeft: 26, paddingRight: 24 }}
          />
          {search !== "" ? (
            <button type="button" aria-label="Clear search" onClick={() => setSearch("")} style={{ position: "absolute", right: 4, border: "none", background: "transparent", color: colors.muted, cursor: "pointer", display: "flex" }}>
              <X size={13} />
            </button>
          ) : null}
        </div>
        {narrow ? (
          <select aria-label="Filter captures" value={filter} onChange={(e) => setFilter(e.target.value as FilterKey)} style={inputStyle}>
            {FILTERS.map((f) => (
              <option key={f.key} value={f.key}>{`${f.label} (${counts[f.key]})`}</option>
            ))}
          </select>
        ) : (
          <div role="radiogroup" aria-label="Filter captures" style={{ display: "flex", gap: 4 }}>
            {FILTERS.map((f) => (
              <button key={f.key} type="button" role="radio" aria-checked={filter === f.key} data-framewell-filter={f.key} style={pill(filter === f.key)} onClick={() => setFilter(f.key)}>
                {f.label} <span style={{ opacity: 0.7 }}>{counts[f.key]}</span>
              </button>
            ))}
          </div>
        )}
        <select aria-label="Sort captures" value={sort} onChange={(e) => changeSort(e.target.value as SortKey)} style={inputStyle}>
          {SORT_OPTIONS.map((o) => (
            <option key={o.key} value={o.key}>{o.label}</option>
          ))}
        </select>
      </header>
      {openError !== null ? (
        <div role="alert" data-framewell-open-error="" style={{ display: "flex", gap: 8, alignItems: "center", padding: "6px 12px", background: "rgba(255,107,107,0.12)", color: colors.danger }}>
          <strong>Could not open file</strong>
          <span style={{ flex: 1 }}>{openError}</span>
          <button type="button" aria-label="Dismiss" onClick={() => setOpenError(null)} style={{ border: "none", background: "transparent", color: "inherit", cursor: "pointer", display: "flex" }}>
            <X size={13} />
          </button>
        </div>
      ) : null}
      <div ref={setGrid} data-framewell-library-grid="" style={{ flex: 1, overflowY: "auto", padding: 12, position: "relative" }}>
        {body}
      </div>
      <footer style={footerStyle}>
        <button type="button" data-framewell-control={FILE_BROWSER_CONTROLS.browse} style={buttonStyle} disabled={opening !== null} onClick={() => void browse()}>
          {opening !== null ? "Opening..." : "Browse..."}
        </button>
        <div style={{ position: "relative" }} data-framewell-finder-menu="">
          <button type="button" data-framewell-control={FILE_BROWSER_CONTROLS.openInFinder} style={buttonStyle} onClick={() => setFinderMenu((open) => !open)}>
            Open in Finder
          </button>
          {finderMenu ? (
            <div role="menu" style={{ ...menuStyle, bottom: "calc(100% + 4px)", left: 0, minWidth: 140 }}>
              <button type="button" role="menuitem" style={menuItemStyle} onClick={() => reveal("recording")}>Recordings</button>
              <button type="button" role="menuitem" style={menuItemStyle} onClick={() => reveal("screenshot")}>Screenshots</button>
            </div>
          ) : null}
        </div>
        <span data-framewell-library-status="" style={{ flex: 1, color: colors.muted, textAlign: "center" }}>{status}</span>
        <button type="button" style={buttonStyle} disabled={opening !== null} onClick={() => void load()}>
          {refreshing ? "Refreshing…" : "Refresh"}
        </button>
      </footer>
      {history ? (
        <SaveHistoryPopup
          anchor={history.anchor}
          saves={historySaves}
          onClose={() => setHistory(null)}
          onPick={(save) => void openItem(history.item, save.timestamp)}
        />
      ) : null}
    </main>
  );
}
