// Which cards are visible: within 250 pixels of the scrolled grid's viewport.
import { useCallback, useEffect, useRef, useState } from "react";

export const VISIBLE_MARGIN_PX = 250;

/** Answers the visible paths and the `observe(path, element)` callback that cards register with. */
export function useVisibleCards(root: HTMLElement | null): { visible: ReadonlySet<string>; observe(path: string, element: HTMLElement | null): void } {
  const [visible, setVisible] = useState<ReadonlySet<string>>(() => new Set());
  const elements = useRef(new Map<string, HTMLElement>());
  const observer = useRef<IntersectionObserver | null>(null);
  const pending = useRef(new Map<string, boolean>());
  const flushHandle = useRef(0);

  const update = useCallback((path: string, shown: boolean) => {
    pending.current.set(path, shown);
    if (flushHandle.current) return;
    flushHandle.current = requestAnimationFrame(() => {
      flushHandle.current = 0;
      const changes = pending.current;
      pending.current = new Map();
      setVisible((before) => {
        let changed = false;
        const next = new Set(before);
        for (const [p, on] of changes) {
          if (on === next.has(p)) continue;
          changed = true;
          if (on) next.add(p);
          else next.delete(p);
        }
        return changed ? next : before;
      });
    });
  }, []);

  useEffect(() => {
    if (typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const path = (entry.target as HTMLElement).dataset.framewellLibraryCard;
          if (path !== undefined) update(path, entry.isIntersecting);
        }
      },
      { root, rootMargin: `${VISIBLE_MARGIN_PX}px 0px` },
    );
    observer.current = io;
    for (const element of elements.current.values()) io.observe(element);
    return () => {
      io.disconnect();
      observer.current = null;
    };
  }, [root, update]);

  useEffect(() => () => cancelAnimationFrame(flushHandle.current), []);

  const observe = useCallback(
    (path: string, element: HTMLElement | null) => {
      const before = elements.current.get(path);
      if (before === element) return;
      if (before) {
        observer.current?.unobserve(before);
        elements.current.delete(path);
        update(path, false);
      }
      if (!element) return;
      elements.current.set(path, element);
      // Without an observer (no layout engine) every card counts as visible.
      if (observer.current) observer.current.observe(element);
      else if (typeof IntersectionObserver === "undefined") update(path, true);
    },
    [update],
  );

  return { visible, observe };
}
