// The Device section: a tile per laptop model (a static drawing, the label and the attribution
// links); choosing one sets the model and its screen defaults at the editing target.
import { invoke } from "../../api";
import { DEVICES, DEVICE_IDS } from "../mockup/deviceModels";
import type { DeviceId } from "../mockup/mockupState";
import { useMockupStore } from "../mockup/mockupStore";
import { DEVICE_THUMBNAIL, isWebAddress } from "./deviceTiles";
import { CONTROL, Section } from "./FieldRows";

function openLink(url: string) {
  if (!isWebAddress(url)) return;
  void invoke("plugin:opener|open_url", { url }).catch((error) => console.warn("[scene-panel] opening a link failed:", error));
}

function Link({ url, text }: { url: string; text: string }) {
  return (
    <a href={url} onClick={(e) => { e.preventDefault(); openLink(url); }} style={{ color: "#93c5fd" }}>{text}</a>
  );
}

function Thumbnail({ id }: { id: DeviceId }) {
  const c = DEVICE_THUMBNAIL[id];
  return (
    <svg viewBox="0 0 120 72" width={120} height={72} aria-hidden="true">
      <rect x={22} y={6} width={76} height={50} rx={4} fill={c.edge} />
      <rect x={26} y={10} width={68} height={43} rx={2} fill={c.screen} />
      <path d="M10 58 H110 L104 66 H16 Z" fill={c.chassis} stroke={c.edge} strokeWidth={1} />
    </svg>
  );
}

export function DeviceSection({ model }: { model: DeviceId }) {
  return (
    <Section id="device" title="Device">
      <div style={{ display: "flex", gap: 8, flexWrap: "wrap" }}>
        {DEVICE_IDS.map((id) => {
          const a = DEVICES[id].attribution;
          return (
            <figure key={id} style={{ margin: 0, width: 132, fontSize: 11 }}>
              <button type="button" {...{ [CONTROL]: `device.${id}` }} aria-pressed={model === id}
                onClick={() => useMockupStore.getState().setSelectedModel(id)}
                style={{ display: "block", width: "100%", padding: 4, background: model === id ? "#1e3a5f" : "#222", border: model === id ? "2px solid #3b82f6" : "1px solid #3a3a3a", borderRadius: 6, color: "#eee" }}>
                <Thumbnail id={id} />
                <div style={{ fontSize: 12 }}>{DEVICES[id].label}</div>
              </button>
              <figcaption data-framewell-scene-attribution={id} style={{ marginTop: 2, color: "#aaa", lineHeight: 1.4 }}>
                <Link url={a.sourceUrl} text={a.title} /> by <Link url={a.authorUrl} text={a.author} />
                <br />
                <Link url={a.licenseUrl} text={a.license} />
              </figcaption>
            </figure>
          );
        })}
      </div>
    </Section>
  );
}
