// The 3D mock-up's store: the saved state (see mockupState.ts) plus what the page holds unsaved
// (selection, playhead, the measured screen geometry, portal elements, the segment armed for
// position capture, the 2D zoom at segment entry). Boundary keyframes are rebuilt whenever the
// segments or the screen geometry change. Main thread only.
import { create } from "zustand";
import { mergePatch, stripUnsafe } from "../agent/safeMerge";
import { boundaryKeyframes, cameraAtFrame, type BoundaryKeyframe, type CameraContext } from "./cameraTimeline";
import { deviceScreenOverlay, fallbackGeometry, type ScreenGeometry } from "./deviceModels";
import { applyVisualChange, editingTarget, type EditingTarget, type VisualChange } from "./editingTargets";
import {
  defaultMockupState, defaultSceneSettings, normaliseMockupState, presetLiveCamera, cameraRecordOf, savedMockupState, type AnglePresetKey, type CameraPose,
  type CameraRecord, type DeviceId, type SegmentId, compareSegments, sameSegmentId, type MockupState, type ScreenOverlay, type Vec3, type ViewSegment, type ZoomTransform,
} from "./mockupState";
import { BOKEH_PRESETS, type SceneSettings } from "./sceneDefaults";

export type Corners = ScreenGeometry["corners"];

/** The frame's 2D zoom when a segment is entered (composition pixels for the translation). */
export interface Entry2DZoom {
  scale: number;
  translateX: number;
  translateY: number;
}

/** What the camera needs to know of the project. */
export interface MockupProject {
  /** Composition width / height. */
  aspect: number;
  durationInFrames: number;
}

export interface MockupPageState {
  selectedSegmentIds: SegmentId[];
  playheadFrame: number;
  screenWorldCenter: Vec3 | null;
  screenWorldCorners: Corners | null;
  globalMediaPortalEl: HTMLElement | null;
  globalCameraPortalEl: HTMLElement | null;
  armedSegmentId: SegmentId | null;
  entry2DZoom: Entry2DZoom | null;
  project: MockupProject;
  /** Every segment's start and end keyframe (user keyframes at those frames win); rebuilt when the
   * segments or the screen geometry change. `cameraKeyframes` holds the user's keyframes only. */
  boundaryKeyframes: BoundaryKeyframe[];
}

type SceneGroup = "bokeh" | "background" | "deskSurface" | "lens" | "screenReflection" | "postProcessing";

export interface MockupActions {
  setEnabled(enabled: boolean): void;
  addKeyframe(keyframe: CameraRecord): void;
  removeKeyframe(frame: number): void;
  updateKeyframe(frame: number, patch: Partial<CameraRecord>): void;
  moveKeyframe(from: number, to: number): void;
  setKeyframes(keyframes: CameraRecord[]): void;
  getCameraAtFrame(frame: number): CameraRecord;
  loadState(state: unknown, options?: { replace?: boolean }): void;
  /** The saved form. */
  getState(): MockupState;
  setLiveCamera(camera: CameraRecord): void;
  syncLiveCameraToFrame(frame: number): void;
  setScreenOverlay(patch: Partial<ScreenOverlay>, target?: EditingTarget): void;
  resetScreenOverlay(target?: EditingTarget): void;
  setSceneSettings(patch: Partial<SceneSettings> | Record<string, unknown>, target?: EditingTarget): void;
  setBokeh(patch: Partial<SceneSettings["bokeh"]>, target?: EditingTarget): void;
  setBackground(patch: Partial<SceneSettings["background"]>, target?: EditingTarget): void;
  setDeskSurface(patch: Partial<SceneSettings["deskSurface"]>, target?: EditingTarget): void;
  setLens(patch: Partial<SceneSettings["lens"]>, target?: EditingTarget): void;
  setScreenReflection(patch: Partial<SceneSettings["screenReflection"]>, target?: EditingTarget): void;
  setPostProcessing(patch: Record<string, unknown>, target?: EditingTarget): void;
  applyBokehPreset(key: string, target?: EditingTarget): void;
  resetSceneSettings(target?: EditingTarget): void;
  /** The device model; its screen geometry falls back to the model's until the model reports its own. */
  setSelectedModel(model: DeviceId, target?: EditingTarget): void;
  setZoomTransform(transform: ZoomTransform): void;
  setScreenWorldCenter(center: Vec3 | null): void;
  setScreenWorldCorners(corners: Corners | null): void;
  setLiveScreenWorldGeometry(center: Vec3 | null, corners: Corners | null): void;
  applyAnglePreset(key: AnglePresetKey, frame: number, segmentId?: SegmentId): void;
  updateSegmentCameraAngle(id: SegmentId, angles: { azimuthDeg?: number | null; elevationDeg?: number | null }): void;
  setSegmentCamera(id: SegmentId, camera: CameraPose): void;
  setGlobalMediaPortalEl(el: HTMLElement | null): void;
  setGlobalCameraPortalEl(el: HTMLElement | null): void;
  addViewSegment(segment: ViewSegment): void;
  updateViewSegment(id: SegmentId, patch: Partial<ViewSegment>): void;
  removeViewSegment(id: SegmentId): void;
  setViewSegments(segments: ViewSegment[]): void;
  setSelectedSegmentIds(ids: SegmentId[]): void;
  setPlayheadFrame(frame: number): void;
  setArmedSegmentId(id: SegmentId | null): void;
  setEntry2DZoom(zoom: Entry2DZoom | null): void;
  setProject(project: MockupProject): void;
  /** The editing target of a visual change made without one. */
  currentTarget(): EditingTarget;
  cameraContext(): CameraContext;
}

export type MockupStore = MockupState & MockupPageState & MockupActions;

const sortSegments = (segments: ViewSegment[]) => [...segments].sort(compareSegments);
const sameVec = (a: readonly number[] | null, b: readonly number[] | null) =>
  a === b || (a !== null && b !== null && a.length === b.length && a.every((v, i) => v === b[i]));
const sameCorners = (a: Corners | null, b: Corners | null) => a === b || (a !== null && b !== null && a.every((c, i) => sameVec(c, b[i])));

function pageDefaults(): MockupPageState {
  return {
    selectedSegmentIds: [], playheadFrame: 0, screenWorldCenter: null, screenWorldCorners: null, globalMediaPortalEl: null,
    globalCameraPortalEl: null, armedSegmentId: null, entry2DZoom: null, project: { aspect: 16 / 9, durationInFrames: 1 },
    boundaryKeyframes: [],
  };
}

function contextOf(s: MockupState & MockupPageState): CameraContext {
  return { screenCenter: s.screenWorldCenter, screenCorners: s.screenWorldCorners, aspect: s.project.aspect, durationInFrames: s.project.durationInFrames };
}

const withBoundaryKeyframes = (s: MockupState & MockupPageState): Pick<MockupPageState, "boundaryKeyframes"> =>
  ({ boundaryKeyframes: boundaryKeyframes(s, contextOf(s)) });

export const useMockupStore = create<MockupStore>((set, get) => {
  const segmentsChanged = (viewSegments: ViewSegment[], extra: Partial<MockupState> = {}) => {
    const next = { ...get(), ...extra, viewSegments: sortSegments(viewSegments) };
    set({ ...extra, viewSegments: next.viewSegments, ...withBoundaryKeyframes(next) });
  };
  const keyframesChanged = (keyframes: CameraRecord[]) => {
    const cameraKeyframes = [...keyframes].sort((a, b) => a.frame - b.frame);
    set({ cameraKeyframes, ...withBoundaryKeyframes({ ...get(), cameraKeyframes }) });
  };
  const editSegment = (id: SegmentId, edit: (s: ViewSegment) => ViewSegment) =>
    segmentsChanged(get().viewSegments.map((s) => (sameSegmentId(s.id, id) ? edit(s) : s)));
  const visual = (change: VisualChange, target?: EditingTarget) => {
    const state = get();
    const next = applyVisualChange(state, target ?? state.currentTarget(), change);
    set({ selectedModel: next.selectedModel, sceneSettings: next.sceneSettings, screenOverlay: next.screenOverlay, viewSegments: next.viewSegments });
  };
  const sceneGroup = (group: SceneGroup) => (patch: Record<string, unknown>, target?: EditingTarget) =>
    visual((v) => ({ ...v, sceneSettings: { ...v.sceneSettings, [group]: mergePatch(v.sceneSettings[group], patch) } }), target);
  const geometryChanged = (center: Vec3 | null, corners: Corners | null) => {
    const s = get();
    if (sameVec(center, s.screenWorldCenter) && sameCorners(corners, s.screenWorldCorners)) return;
    const next = { ...s, screenWorldCenter: center, screenWorldCorners: corners };
    set({ screenWorldCenter: center, screenWorldCorners: corners, ...withBoundaryKeyframes(next) });
  };
  return {
    ...defaultMockupState(),
    ...pageDefaults(),

    setEnabled: (enabled) => set({ enabled }),
    addKeyframe: (keyframe) => keyframesChanged([...get().cameraKeyframes.filter((k) => k.frame !== keyframe.frame), structuredClone(keyframe)]),
    removeKeyframe: (frame) => keyframesChanged(get().cameraKeyframes.filter((k) => k.frame !== frame)),
    updateKeyframe: (frame, patch) =>
      keyframesChanged(get().cameraKeyframes.map((k) => (k.frame === frame ? { ...k, ...structuredClone(patch), frame } : k))),
    moveKeyframe: (from, to) => {
      const s = get();
      keyframesChanged(s.cameraKeyframes.filter((k) => k.frame !== to || from === to).map((k) => (k.frame === from ? { ...k, frame: to } : k)));
      if (s.selectedKeyframeFrame === from) set({ selectedKeyframeFrame: to });
    },
    setKeyframes: (keyframes) => keyframesChanged(structuredClone(keyframes)),
    getCameraAtFrame: (frame) => cameraRecordOf(cameraAtFrame(get(), frame, contextOf(get())), frame),

    loadState: (stored, options = {}) => {
      const replace = options.replace ?? true;
      const state = normaliseMockupState(replace ? stored : mergePatch(savedMockupState(get()), stripUnsafe(stored)));
      const next = { ...get(), ...state };
      set({ ...state, ...withBoundaryKeyframes(next), selectedSegmentIds: [], armedSegmentId: null });
    },
    getState: () => savedMockupState(get()),

    setLiveCamera: (camera) => set({ liveCamera: structuredClone(camera) }),
    syncLiveCameraToFrame: (frame) => set({ liveCamera: { ...get().getCameraAtFrame(frame), frame } }),

    setScreenOverlay: (patch, target) => visual((v) => ({ ...v, screenOverlay: mergePatch(v.screenOverlay, patch) }), target),
    resetScreenOverlay: (target) => visual((v) => ({ ...v, screenOverlay: deviceScreenOverlay(v.selectedModel) }), target),
    setSceneSettings: (patch, target) => visual((v) => ({ ...v, sceneSettings: mergePatch(v.sceneSettings, patch) }), target),
    setBokeh: sceneGroup("bokeh"),
    setBackground: sceneGroup("background"),
    setDeskSurface: sceneGroup("deskSurface"),
    setLens: sceneGroup("lens"),
    setScreenReflection: sceneGroup("screenReflection"),
    setPostProcessing: sceneGroup("postProcessing"),
    applyBokehPreset: (key, target) => {
      const preset = BOKEH_PRESETS[key];
      if (!preset) return;
      const { backgroundColor, ...bokeh } = preset;
      visual((v) => ({
        ...v,
        sceneSettings: { ...v.sceneSettings, backgroundColor, bokeh: { ...v.sceneSettings.bokeh, ...bokeh, preset: key, intensity: 0.05, depthMin: -1.5 } },
      }), target);
    },
    resetSceneSettings: (target) => visual((v) => ({ ...v, sceneSettings: defaultSceneSettings() }), target),
    setSelectedModel: (model, target) => {
      visual((v) => ({ ...v, selectedModel: model, screenOverlay: { ...v.screenOverlay, ...deviceScreenOverlay(model) } }), target);
      const geometry = fallbackGeometry(model);
      geometryChanged(geometry.center, geometry.corners);
    },

    setZoomTransform: (transform) => set({ zoomTransform: { ...transform } }),
    setScreenWorldCenter: (center) => geometryChanged(center, get().screenWorldCorners),
    setScreenWorldCorners: (corners) => geometryChanged(get().screenWorldCenter, corners),
    setLiveScreenWorldGeometry: (center, corners) => geometryChanged(center, corners),

    applyAnglePreset: (key, frame, segmentId) => {
      const s = get();
      const id = segmentId ?? s.viewSegments.find((seg) => frame >= seg.from && frame < seg.from + seg.durationInFrames)?.id;
      if (id === undefined) {
        const fallback = fallbackGeometry(s.selectedModel);
        const geometry = { center: s.screenWorldCenter ?? fallback.center, corners: s.screenWorldCorners ?? fallback.corners };
        set({ liveCamera: { ...presetLiveCamera(key, geometry, s.project.aspect), frame } });
        return;
      }
      editSegment(id, ({ azimuthDeg: _a, elevationDeg: _e, customCamera: _c, ...rest }) => ({
        ...rest, presetKey: key, scalePreset: rest.scalePreset === "custom" && _c ? "fit" : rest.scalePreset,
      }));
    },
    updateSegmentCameraAngle: (id, angles) => editSegment(id, (seg) => {
      const next: ViewSegment = { ...seg };
      for (const key of ["azimuthDeg", "elevationDeg"] as const) {
        const value = angles[key];
        if (value === null) delete next[key];
        else if (value !== undefined) next[key] = value;
      }
      delete next.customCamera;
      return next;
    }),
    setSegmentCamera: (id, camera) => editSegment(id, (seg) => ({ ...seg, scalePreset: "custom", scale: 1, customCamera: structuredClone(camera) })),

    setGlobalMediaPortalEl: (el) => set({ globalMediaPortalEl: el }),
    setGlobalCameraPortalEl: (el) => set({ globalCameraPortalEl: el }),

    addViewSegment: (segment) => segmentsChanged([...get().viewSegments.filter((s) => !sameSegmentId(s.id, segment.id)), structuredClone(segment)]),
    updateViewSegment: (id, patch) => editSegment(id, (seg) => ({ ...seg, ...structuredClone(patch), id })),
    removeViewSegment: (id) => {
      const s = get();
      const viewSegments = s.viewSegments.filter((seg) => !sameSegmentId(seg.id, id));
      segmentsChanged(viewSegments, { enabled: s.enabled && viewSegments.length > 0 });
      set({ selectedSegmentIds: s.selectedSegmentIds.filter((x) => !sameSegmentId(x, id)), armedSegmentId: sameSegmentId(s.armedSegmentId, id) ? null : s.armedSegmentId });
    },
    setViewSegments: (segments) => segmentsChanged(structuredClone(segments)),

    setSelectedSegmentIds: (ids) => set({ selectedSegmentIds: [...ids] }),
    setPlayheadFrame: (frame) => {
      if (get().playheadFrame !== frame) set({ playheadFrame: frame });
    },
    setArmedSegmentId: (id) => set({ armedSegmentId: id }),
    setEntry2DZoom: (zoom) => set({ entry2DZoom: zoom ? { ...zoom } : null }),
    setProject: (project) => {
      const s = get();
      if (s.project.aspect === project.aspect && s.project.durationInFrames === project.durationInFrames) return;
      const next = { ...s, project: { ...project } };
      set({ project: next.project, ...withBoundaryKeyframes(next) });
    },
    currentTarget: () => {
      const s = get();
      return editingTarget(s.viewSegments, s.selectedSegmentIds, s.playheadFrame);
    },
    cameraContext: () => contextOf(get()),
  };
});
