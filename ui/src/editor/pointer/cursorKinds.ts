// Recorded cursor type names to the pointer pictures' kinds.
import { CURSOR_KINDS } from "../../catalogue/cursors";

const SYSTEM_NAMES: Readonly<Record<string, string>> = {
  arrow: "pointer", iBeam: "ibeamstroke", crosshair: "cross", closedHand: "closedhand", openHand: "openhand", pointingHand: "pointinghand",
  resizeLeft: "resizeleft", resizeRight: "resizeright", resizeLeftRight: "resizeleftright", resizeUp: "resizeup", resizeDown: "resizedown",
  resizeUpDown: "resizeupdown", operationNotAllowed: "notallowed", notAllowed: "notallowed", dragLink: "makealias", makeAlias: "makealias",
  dragCopy: "copy", copy: "copy", contextualMenu: "contextualmenu", zoomIn: "zoomin", zoomOut: "zoomout", help: "help",
  busyButClickable: "busybutclickable", iBeamCursorForVerticalLayout: "ibeamvertical", windowResizeNorthEast: "resizenortheast",
  windowResizeNorthWest: "resizenorthwest", windowResizeSouthEast: "resizesoutheast", windowResizeSouthWest: "resizesouthwest",
  windowResizeNorthWestSouthEast: "resizenorthwestsoutheast", windowResizeNorthEastSouthWest: "resizenortheastsouthwest",
  windowResizeEastWest: "resizeeastwest", windowResizeNorthSouth: "resizenorthsouth", windowResizeNorth: "resizenorth",
  windowResizeEast: "resizeeast", windowResizeSouth: "resizesouth", windowResizeWest: "resizewest", move: "move",
};

const KINDS = new Set(CURSOR_KINDS);

/** The kind drawn for a recorded cursor type: a kind stands for itself; unknown or none is "pointer". */
export function cursorKind(type: string | null | undefined): string {
  if (typeof type !== "string" || type === "") return "pointer";
  if (KINDS.has(type)) return type;
  return Object.prototype.hasOwnProperty.call(SYSTEM_NAMES, type) ? SYSTEM_NAMES[type] : "pointer";
}
