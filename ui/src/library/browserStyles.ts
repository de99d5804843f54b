// The file browser's look: a dark library window with card tiles.
import type { CSSProperties } from "react";

export const colors = {
  page: "#17171a",
  panel: "#222226",
  card: "#26262b",
  border: "rgba(255,255,255,0.08)",
  text: "#ececf0",
  muted: "#9a9aa3",
  accent: "#6d8cff",
  danger: "#ff6b6b",
  star: "#f5c451",
};

export const pageStyle: CSSProperties = {
  position: "fixed",
  inset: 0,
  display: "flex",
  flexDirection: "column",
  background: colors.page,
  color: colors.text,
  fontFamily: "Inter, system-ui, sans-serif",
  fontSize: 12,
};

export const headerStyle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  gap: 8,
  padding: "10px 12px",
  borderBottom: `1px solid ${colors.border}`,
  flexWrap: "wrap",
};

export const inputStyle: CSSProperties = {
  background: colors.panel,
  color: colors.text,
  border: `1px solid ${colors.border}`,
  borderRadius: 6,
  padding: "5px 8px",
  font: "inherit",
};

export const buttonStyle: CSSProperties = {
  ...inputStyle,
  cursor: "pointer",
  display: "inline-flex",
  alignItems: "center",
  gap: 4,
};

export const pill = (active: boolean): CSSProperties => ({
  ...buttonStyle,
  borderRadius: 999,
  background: active ? colors.accent : colors.panel,
  color: active ? "#fff" : colors.text,
});

export const gridStyle: CSSProperties = {
  display: "grid",
  gridTemplateColumns: "repeat(auto-fill, minmax(200px, 1fr))",
  gap: 12,
};

export const cardStyle = (opening: boolean): CSSProperties => ({
  position: "relative",
  background: colors.card,
  border: `1px solid ${colors.border}`,
  borderRadius: 10,
  overflow: "hidden",
  cursor: "pointer",
  opacity: opening ? 0.7 : 1,
  outline: "none",
});

export const pictureStyle: CSSProperties = {
  position: "relative",
  aspectRatio: "16 / 10",
  background: "#111114",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  overflow: "hidden",
};

export const fillStyle: CSSProperties = {
  position: "absolute",
  inset: 0,
  width: "100%",
  height: "100%",
  objectFit: "cover",
};

export const tagStyle: CSSProperties = {
  position: "absolute",
  top: 6,
  left: 6,
  padding: "1px 6px",
  borderRadius: 4,
  background: "rgba(0,0,0,0.6)",
  fontSize: 10,
};

export const durationStyle: CSSProperties = { ...tagStyle, top: "auto", left: "auto", right: 6, bottom: 6 };

export const cornerStyle: CSSProperties = {
  position: "absolute",
  top: 4,
  right: 4,
  display: "flex",
  gap: 2,
};

export const cornerButton = (set: boolean): CSSProperties => ({
  border: "none",
  borderRadius: 5,
  padding: 4,
  background: "rgba(0,0,0,0.6)",
  color: set ? colors.star : colors.text,
  cursor: "pointer",
  display: "flex",
});

export const footerStyle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  gap: 8,
  padding: "8px 12px",
  borderTop: `1px solid ${colors.border}`,
};

export const menuStyle: CSSProperties = {
  position: "absolute",
  background: colors.panel,
  border: `1px solid ${colors.border}`,
  borderRadius: 8,
  boxShadow: "0 8px 24px rgba(0,0,0,0.45)",
  padding: 4,
  zIndex: 20,
};

export const menuItemStyle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  gap: 6,
  width: "100%",
  border: "none",
  background: "transparent",
  color: colors.text,
  padding: "6px 8px",
  borderRadius: 5,
  font: "inherit",
  textAlign: "left",
  cursor: "pointer",
};
