import { calibrationParams, renderSyncCalibration } from "./app/syncCalibrationPage";

let context: AudioContext | null = null;
renderSyncCalibration(document, calibrationParams(window.location.search), {
  now: () => performance.now(),
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (id) => cancelAnimationFrame(id),
  audioContext: () => {
    if (!context && typeof AudioContext === "function") context = new AudioContext({ latencyHint: "interactive" });
    return context;
  },
});
