// The panel of a selected image or video clip, with the tabs "Settings", "Style" and "AI". With no
// clip of its kind selected, or while a clip's media is being replaced, it shows the stock search.
import { useEffect, useState } from "react";
import { AnimationPicker } from "../annotate/AnimationPicker";
import { isMediaClip } from "../composition/canvasLayout";
import { stylesOf } from "../composition/compositionLayers";
import type { Size } from "../firstTimeline";
import { isRecordingVideo } from "../document/recordingVideos";
import type { EditorDocument, Overlay } from "../document/savedState";
import { AiTab } from "./AiTab";
import { MaskEntry } from "./MaskEntry";
import { chip, CONTROL } from "./panelStyles";
import { SettingsTab } from "./SettingsTab";
import { placeStockItem, replaceWithStockItem } from "./stockChoice";
import { StockSearch } from "./StockSearch";
import type { MediaKind } from "./stockMedia";
import { StyleTab } from "./StyleTab";

type Edit = (run: (doc: EditorDocument) => EditorDocument) => void;

export const MEDIA_TABS = [
  { key: "settings", label: "Settings" },
  { key: "style", label: "Style" },
  { key: "ai", label: "AI" },
] as const;
type TabKey = (typeof MEDIA_TABS)[number]["key"];

/** A clip the media panel edits: an image, or a video that is neither a camera nor the recording's own. */
export const isPanelMedia = (o: Overlay): boolean => isMediaClip(o) && !(o.type === "video" && isRecordingVideo(o));

/** The selected clip of the kind, if any. */
export function selectedMedia(doc: EditorDocument, kind: MediaKind): Overlay | null {
  const o = doc.overlays.find((x) => x.id === doc.selectedOverlayId);
  return o && o.type === kind && isPanelMedia(o) ? o : null;
}

export interface MediaPanelProps {
  kind: MediaKind;
  doc: EditorDocument;
  edit: Edit;
  canvas: Size;
  playhead: () => number;
}

export function MediaPanel({ kind, doc, edit, canvas, playhead }: MediaPanelProps) {
  const clip = selectedMedia(doc, kind);
  const [tab, setTab] = useState<TabKey>("settings");
  const [replacing, setReplacing] = useState(false);
  useEffect(() => setReplacing(false), [clip?.id]);

  if (!clip || replacing) {
    return (
      <div data-framewell-panel={kind}>
        <StockSearch
          kind={kind}
          onCancel={clip ? () => setReplacing(false) : undefined}
          onChoose={(item) => {
            setReplacing(false);
            edit((d) => (clip ? replaceWithStockItem(d, clip.id, item) : placeStockItem(d, item, playhead(), canvas)));
          }}
        />
      </div>
    );
  }

  return (
    <div data-framewell-panel={kind} data-framewell-media-clip={clip.id}>
      <div role="tablist" aria-label={kind === "image" ? "Image" : "Video"} style={{ display: "flex", gap: 4, marginBottom: 6 }}>
        {MEDIA_TABS.map((t) => (
          <button key={t.key} type="button" role="tab" aria-selected={tab === t.key} {...{ [CONTROL]: `tab.${t.key}` }} style={chip(tab === t.key)} onClick={() => setTab(t.key)}>
            {t.label}
          </button>
        ))}
        <button type="button" {...{ [CONTROL]: "replace" }} style={{ ...chip(false), marginLeft: "auto" }} onClick={() => setReplacing(true)}>Replace</button>
      </div>
      {tab === "settings" && (
        <>
          <SettingsTab doc={doc} clip={clip} edit={edit} canvas={canvas} />
          <MaskEntry clip={clip} doc={doc} edit={edit} playhead={playhead} />
        </>
      )}
      {tab === "style" && (
        <StyleTab
          clip={clip}
          edit={edit}
          animations={
            <AnimationPicker
              value={stylesOf(clip).animation}
              controlAttribute={CONTROL}
              onChange={(animation) => edit((d) => ({ ...d, overlays: d.overlays.map((o) => (o.id === clip.id ? { ...o, styles: { ...stylesOf(o), animation } } : o)) }))}
            />
          }
        />
      )}
      {tab === "ai" && <AiTab clip={clip} edit={edit} canvas={canvas} playhead={playhead} />}
    </div>
  );
}
