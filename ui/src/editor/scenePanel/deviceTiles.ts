// The device picker's tiles: the colours of each laptop's static thumbnail (the attribution record
// shown under a tile is the device model's own).
import type { DeviceId } from "../../catalogue/scene";

/** Chassis and screen colours of the tile's drawing. */
export const DEVICE_THUMBNAIL: Readonly<Record<DeviceId, { chassis: string; edge: string; screen: string }>> = {
  "macbook-pro": { chassis: "#c4c7cc", edge: "#8e9298", screen: "#15171a" },
  "macbook-neo": { chassis: "#3a4150", edge: "#232833", screen: "#0d0f13" },
};

/** Links open in the system browser; only web addresses are passed on. */
export const isWebAddress = (url: string): boolean => /^https?:\/\//i.test(url);
