// The main window's capture widget: screenshots, recordings and the files it opens.
import { useEffect, useMemo, useState } from "react";
import { useStore } from "zustand";
import { currentWindow, invoke, pluginCall } from "../api";
import { useAgentBridge, WIDGET_SURFACE } from "../agentBridge/pageBridge";
import { FluidGlass } from "../fluid/FluidGlass";
import { CaptureFlow } from "../widget/captureFlow";
import { WidgetFace, type FaceActions } from "../widget/WidgetFace";
import { createWidgetStore } from "../widget/widgetStore";
import { startWidgetSession } from "../widget/widgetSession";

const logged = (prefix: string) => (error: unknown) => console.error(prefix, error);

export default function CaptureWidgetPage() {
  useAgentBridge(WIDGET_SURFACE);
  const [store] = useState(createWidgetStore);
  const [flow] = useState(() => new CaptureFlow(store));
  const windowFocused = useStore(store, (state) => state.windowFocused);

  useEffect(() => {
    flow.attach();
    const stop = startWidgetSession(flow);
    return () => {
      stop();
      flow.dispose();
    };
  }, [flow]);

  const actions = useMemo<FaceActions>(
    () => ({
      closeWindow: () => void currentWindow().close().catch(logged("[widget] Failed to close the window:")),
      minimizeWindow: () => void currentWindow().minimize().catch(logged("[widget] Failed to minimise the window:")),
      cancelSelection: () => void flow.cancelSelection(),
      startSelection: (mode) => void flow.enterSelectionMode(mode),
      startFromSources: () => void flow.startFromSources(),
      stopRecording: () => void flow.stopRecording().catch(logged("[stopRecording] Error:")),
      openFileBrowser: () => void invoke("open_file_browser").catch(logged("[widget] open_file_browser failed:")),
      openSettings: () => void invoke("open_settings").catch(logged("[widget] open_settings failed:")),
      startDragging: () =>
        void pluginCall("window", "start_dragging", { label: currentWindow().label }).catch(
          logged("[widget] Failed to drag the window:"),
        ),
    }),
    [flow],
  );

  return (
    <>
      <FluidGlass windowFocused={windowFocused} />
      <WidgetFace store={store} actions={actions} />
    </>
  );
}
