// For the end-to-end tests only: in a test-rig build the core marks every page with
// window.__FRAMEWELL_TEST_RIG__, and the window event "framewell:rig-throw" then makes the page's
// render fail with the event's detail as the message, so the error boundary and its crash dialog
// meet a real failure. Without the mark (every release build) this renders nothing and listens to
// nothing.
import { useEffect, useState } from "react";

export const RIG_THROW_EVENT = "framewell:rig-throw";

declare global {
  interface Window {
    __FRAMEWELL_TEST_RIG__?: boolean;
  }
}

export function RigThrow(): null {
  const [failure, setFailure] = useState<Error | null>(null);
  useEffect(() => {
    if (window.__FRAMEWELL_TEST_RIG__ !== true) return;
    const onThrow = (event: Event) => setFailure(new Error(String((event as CustomEvent).detail)));
    window.addEventListener(RIG_THROW_EVENT, onThrow);
    return () => window.removeEventListener(RIG_THROW_EVENT, onThrow);
  }, []);
  if (failure) throw failure;
  return null;
}
