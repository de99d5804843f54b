// The menu bar along the top edge of the device's screen, drawn inside the projected composition
// element (so it follows the projection) in the composition's own pixels. Shown while the frame's
// segment (or the global screen overlay) enables it, fading in above blend 0.6.
import type { CSSProperties } from "react";
import { createPortal } from "react-dom";
import { primaryPointerStore } from "../pointer/pointerStore";
import {
  FALLBACK_APP_NAME, MENU_ITEMS, MENU_METRICS, MENU_TEXT, STATUS_ICONS, menuBarAppName, menuBarClock, menuBarHeight, menuBarIcon,
  menuBarOpacity, menuBarTheme, type MenuSourceArea,
} from "./menuBar";
import type { MockupFrame } from "./screenProjection";

export interface MenuBarProps {
  host: HTMLElement | null;
  frame: MockupFrame;
  /** The composition's background value (the "auto" theme reads it). */
  background: string;
  sourceAreas: readonly MenuSourceArea[];
  /** Recording milliseconds of the frame (clicks at or before it name the application). */
  timeMs: number;
}

function Icon({ name, height, color }: { name: Parameters<typeof menuBarIcon>[0]; height: number; color: string }) {
  const icon = menuBarIcon(name);
  const mask = `url("${icon.path}") center / contain no-repeat`;
  return <span data-framewell-menubar-icon={name} style={{ display: "inline-block", width: height * icon.aspect, height, background: color, WebkitMask: mask, mask }} />;
}

export function MenuBar({ host, frame, background, sourceAreas, timeMs }: MenuBarProps) {
  const settings = frame.overlay.menuBar;
  const opacity = menuBarOpacity(frame.blend);
  if (!host || !settings?.enabled || opacity <= 0) return null;
  const { content, surface } = frame;
  const k = content.scale > 0 ? content.scale : 1;
  const h = menuBarHeight(surface.height, frame.overlay.notchHeightPercent);
  const theme = menuBarTheme(settings.theme, background);
  const color = MENU_TEXT[theme];
  const clicks = primaryPointerStore.clickEvents.filter((c) => c.eventType === "mouseDown");
  const name = menuBarAppName(settings.appNameOverride, sourceAreas, clicks.map((c) => ({ ...c, eventType: "mousedown" })), timeMs) || FALLBACK_APP_NAME;
  const font = (share: number): CSSProperties => ({ fontSize: h * share, lineHeight: 1, whiteSpace: "nowrap" });
  const bar: CSSProperties = {
    position: "absolute", left: -content.left / k, top: -content.top / k, width: surface.width / k, height: h / k, zIndex: 20000,
    pointerEvents: "none", opacity, color, fontFamily: "Inter, system-ui, sans-serif",
    background: theme === "light" ? "rgba(246,246,246,0.72)" : "rgba(20,20,22,0.6)",
  };
  const row: CSSProperties = {
    position: "absolute", inset: 0, transform: `scale(${1 / k})`, transformOrigin: "0 0", width: surface.width, height: h,
    display: "flex", alignItems: "center", justifyContent: "space-between", boxSizing: "border-box",
    padding: `0 ${h * MENU_METRICS.sidePadding}px`,
  };
  const side: CSSProperties = { display: "flex", alignItems: "center", gap: h * 0.6 };
  return createPortal(
    <div data-framewell-menubar={theme} style={bar}>
      <div style={row}>
        <div style={side}>
          <Icon name="apple" height={h * MENU_METRICS.logo} color={color} />
          <span data-framewell-menubar-app="true" style={{ ...font(MENU_METRICS.nameFont), fontWeight: 600 }}>{name}</span>
          {MENU_ITEMS.map((item) => <span key={item} style={font(MENU_METRICS.font)}>{item}</span>)}
        </div>
        <div style={side}>
          {STATUS_ICONS.map((icon) => <Icon key={icon} name={icon} height={h * MENU_METRICS.icon} color={color} />)}
          <span data-framewell-menubar-clock="true" style={font(MENU_METRICS.font)}>{menuBarClock(new Date())}</span>
        </div>
      </div>
    </div>,
    host,
  );
}
