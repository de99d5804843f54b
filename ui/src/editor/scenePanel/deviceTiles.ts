// The device picker's tiles: each laptop's attribution record (shown as links under its tile) and
// the colours of its static thumbnail. Both models are the project's own, generated from simple
// solids by its asset tools, and ship under Framewell's licence.
import type { DeviceId } from "../../catalogue/scene";

export interface Attribution {
  title: string;
  author: string;
  authorUrl: string;
  sourceUrl: string;
  license: string;
  licenseUrl: string;
}

const PROJECT_URL = "https://framewell.app";

export const DEVICE_ATTRIBUTION: Readonly<Record<DeviceId, Attribution>> = {
  "macbook-pro": {
    title: "MacBook Pro stand-in", author: "Framewell", authorUrl: PROJECT_URL, sourceUrl: PROJECT_URL,
    license: "Framewell licence", licenseUrl: PROJECT_URL,
  },
  "macbook-neo": {
    title: "MacBook Neo stand-in", author: "Framewell", authorUrl: PROJECT_URL, sourceUrl: PROJECT_URL,
    license: "Framewell licence", licenseUrl: PROJECT_URL,
  },
};

/** Chassis and screen colours of the tile's drawing. */
export const DEVICE_THUMBNAIL: Readonly<Record<DeviceId, { chassis: string; edge: string; screen: string }>> = {
  "macbook-pro": { chassis: "#c4c7cc", edge: "#8e9298", screen: "#15171a" },
  "macbook-neo": { chassis: "#3a4150", edge: "#232833", screen: "#0d0f13" },
};

/** Links open in the system browser; only web addresses are passed on. */
export const isWebAddress = (url: string): boolean => /^https?:\/\//i.test(url);
