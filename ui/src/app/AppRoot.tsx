// The root of every index.html page: the error boundary around the page the query chose, and
// the relay of the Edit menu's undo and redo.
import { Suspense, useEffect } from "react";
import { isInsideApp } from "../api";
import { ErrorBoundary } from "./ErrorBoundary";
import { startHistoryRelay } from "./historyRelay";
import { choosePage } from "./pageChoice";
import { PAGES } from "./pages";
import { RigThrow } from "./rigThrow";

export function AppRoot({ search = window.location.search }: { search?: string }) {
  const page = choosePage(search);
  const Page = PAGES[page];

  useEffect(() => {
    if (!isInsideApp()) return;
    let stop: (() => void) | undefined;
    let cancelled = false;
    startHistoryRelay().then(
      (unlisten) => (cancelled ? unlisten() : (stop = unlisten)),
      (error: unknown) => console.debug("[history] menu relay unavailable", error),
    );
    return () => {
      cancelled = true;
      stop?.();
    };
  }, []);

  return (
    <ErrorBoundary renderWindow={page === "render"}>
      <RigThrow />
      <Suspense fallback={null}>
        <Page />
      </Suspense>
    </ErrorBoundary>
  );
}
