// The mask editor's tracking pass: started from the draft at the current source frame, reviewed,
// then merged into the draft or discarded. Closing the editor or the window cancels a running job.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../api";
import type { Overlay } from "../document/savedState";
import { localMediaPath, sourceSegmentEnd, sourceSignature } from "./clipSource";
import type { MaskDraft } from "./maskEdit";
import { appliedText, mergeTrackedPoses, TRACK_TEXTS, trackingRequest } from "./tracking";
import { MaskTrackingRun, type TrackingState } from "./trackingJob";

export interface MaskTrackingControls {
  state: TrackingState;
  /** The draft with the reviewed poses merged, shown while they are reviewed. */
  preview: MaskDraft | null;
  start(): void;
  stop(): void;
  apply(): void;
  discard(): void;
}

/** What a result depends on: the clip's source, its stored mask and the draft. */
const signatureOf = (overlay: Overlay | null, draft: MaskDraft) =>
  overlay ? JSON.stringify([sourceSignature(overlay), overlay.mask ?? null, draft]) : "";

export function useMaskTracking(input: {
  overlay: Overlay | null;
  draft: MaskDraft;
  setDraft(draft: MaskDraft): void;
  sourceFrame: number;
  fps: number;
}): MaskTrackingControls {
  const [state, setState] = useState<TrackingState>({ kind: "idle" });
  const latest = useRef(input);
  latest.current = input;
  const startedWith = useRef("");
  const runRef = useRef<MaskTrackingRun | null>(null);

  useEffect(() => {
    const run = new MaskTrackingRun({ invoke: (cmd, args) => invoke(cmd, args) }, setState);
    runRef.current = run;
    const leave = () => run.dispose();
    window.addEventListener("pagehide", leave);
    window.addEventListener("beforeunload", leave);
    return () => {
      window.removeEventListener("pagehide", leave);
      window.removeEventListener("beforeunload", leave);
      run.dispose();
    };
  }, []);

  const unchanged = () => signatureOf(latest.current.overlay, latest.current.draft) === startedWith.current;

  const start = () => {
    const { overlay, draft, sourceFrame, fps } = latest.current;
    const run = runRef.current;
    if (!overlay || !run || run.running) return;
    const made = trackingRequest(draft, {
      mediaPath: overlay.type === "video" ? localMediaPath(overlay) : null,
      fps,
      sourceFrame,
      segmentEnd: sourceSegmentEnd(overlay, sourceFrame, fps),
    });
    if ("error" in made) {
      setState({ kind: "message", text: made.error, error: true });
      return;
    }
    startedWith.current = signatureOf(overlay, draft);
    void run.start(made.request, unchanged);
  };

  const apply = () => {
    if (state.kind !== "review") return;
    if (!unchanged()) {
      setState({ kind: "message", text: TRACK_TEXTS.changedBeforeApply, error: false });
      return;
    }
    latest.current.setDraft(mergeTrackedPoses(latest.current.draft, state.result));
    setState({ kind: "message", text: appliedText(state.result), error: false });
  };

  return {
    state,
    preview: state.kind === "review" ? mergeTrackedPoses(input.draft, state.result) : null,
    start,
    stop: () => void runRef.current?.stop(),
    apply,
    discard: () => setState({ kind: "idle" }),
  };
}
