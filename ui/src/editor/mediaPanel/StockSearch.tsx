// The stock-media search of the image and video panels over the registered sources.
import { useEffect, useState, type CSSProperties } from "react";
import { mediaSources, noMediaText, searchStock, type MediaKind, type StockItem } from "./stockMedia";

const field: CSSProperties = { width: "100%", boxSizing: "border-box", background: "#111", color: "#eee", border: "1px solid #3a3a3a", borderRadius: 4, padding: "4px 6px", fontSize: 12 };

export function StockSearch({ kind, onChoose, onCancel }: { kind: MediaKind; onChoose: (item: StockItem) => void; onCancel?: () => void }) {
  const [query, setQuery] = useState("");
  const [items, setItems] = useState<StockItem[]>([]);
  const [searching, setSearching] = useState(false);
  const hasSources = mediaSources(kind).length > 0;

  useEffect(() => {
    if (!hasSources) return;
    const abort = new AbortController();
    setSearching(true);
    searchStock(query.trim(), kind, abort.signal).then((found) => {
      if (abort.signal.aborted) return;
      setItems(found);
      setSearching(false);
    });
    return () => abort.abort();
  }, [query, kind, hasSources]);

  return (
    <section data-framewell-media-stock={kind} style={{ fontSize: 12 }}>
      <input type="search" aria-label={`Search ${kind}s`} placeholder={`Search ${kind}s`} value={query} onChange={(e) => setQuery(e.target.value)} style={field} />
      {!searching && items.length === 0 && <p data-framewell-media-stock-empty="">{noMediaText(kind)}</p>}
      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 6, marginTop: 6 }}>
        {items.map((item) => (
          <button key={item.id} type="button" title={item.name} onClick={() => onChoose(item)} style={{ padding: 0, border: "1px solid #333", background: "#111" }}>
            {item.thumbnail ? <img src={item.thumbnail} alt={item.name} style={{ width: "100%", display: "block" }} /> : item.name}
          </button>
        ))}
      </div>
      {onCancel && <button type="button" onClick={onCancel} style={{ marginTop: 8, fontSize: 12 }}>Cancel</button>}
    </section>
  );
}
