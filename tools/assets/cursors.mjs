#!/usr/bin/env node
// node cursors.mjs --catalogue <cursors.json> --out <dir>
//
// Draws the two pointer themes as SVG, "<dir>/<theme>/<kind>.svg" for the catalogue's 42 kinds.
// Every picture is 32 units high and 32 x aspect wide (its viewBox has the kind's aspect), and its
// working point lies exactly on the catalogue's hot spot: arrows put their tip there with nothing
// above or to the left of it; the other kinds are centred on it. "macos-tahoe" draws dark shapes
// with a light rim, "macos-classic" light shapes with a dark rim and squarer corners.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const H = 32;
const LOOKS = {
  "macos-tahoe": { body: "#1d1d1f", rim: "#ffffff", rimWidth: 1.4, round: 1 },
  "macos-classic": { body: "#ffffff", rim: "#000000", rimWidth: 1.2, round: 0.35 },
};
const BADGE = { green: "#2fb94a", red: "#e5484d", blue: "#3b82f6", light: "#ffffff", dark: "#1d1d1f" };
const BALL = ["#ff6b6b", "#ffb347", "#ffe66d", "#6bd88a", "#4aa8ff", "#a57cf5"];

const n3 = (v) => String(Math.round(v * 1000) / 1000);

// ---- shapes ------------------------------------------------------------------------------------
const poly = (points, fill) => ({ kind: "poly", points, fill });
const rrect = (x, y, w, h, r, fill) => ({ kind: "rrect", x, y, w, h, r, fill });
const circle = (cx, cy, r, fill) => ({ kind: "circle", cx, cy, r, fill });

const rotate = (points, angle, [cx, cy]) =>
  points.map(([x, y]) => {
    const c = Math.cos(angle);
    const s = Math.sin(angle);
    return [cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c];
  });
const move = (points, dx, dy) => points.map(([x, y]) => [x + dx, y + dy]);
const grow = (points, k) => points.map(([x, y]) => [x * k, y * k]);

function signedArea(points) {
  let a = 0;
  for (let i = 0; i < points.length; i++) {
    const [x0, y0] = points[i];
    const [x1, y1] = points[(i + 1) % points.length];
    a += x0 * y1 - x1 * y0;
  }
  return a / 2;
}

// The polygon moved inwards by d (mitred corners).
function inset(points, d) {
  const sign = Math.sign(signedArea(points));
  const lines = points.map((p, i) => {
    const q = points[(i + 1) % points.length];
    const len = Math.hypot(q[0] - p[0], q[1] - p[1]);
    const e = [(q[0] - p[0]) / len, (q[1] - p[1]) / len];
    const n = [-e[1] * sign, e[0] * sign];
    return { a: [p[0] + n[0] * d, p[1] + n[1] * d], e };
  });
  return lines.map((line, i) => {
    const prev = lines[(i + lines.length - 1) % lines.length];
    const cross = prev.e[0] * line.e[1] - prev.e[1] * line.e[0];
    if (Math.abs(cross) < 1e-9) return line.a;
    const t = ((line.a[0] - prev.a[0]) * line.e[1] - (line.a[1] - prev.a[1]) * line.e[0]) / cross;
    return [prev.a[0] + prev.e[0] * t, prev.a[1] + prev.e[1] * t];
  });
}

function shrink(shape, d) {
  if (shape.kind === "poly") return { ...shape, points: inset(shape.points, d) };
  if (shape.kind === "rrect") return { ...shape, x: shape.x + d, y: shape.y + d, w: shape.w - 2 * d, h: shape.h - 2 * d, r: Math.max(0, shape.r - d) };
  return { ...shape, r: shape.r - d };
}

function element(shape, fill) {
  if (shape.kind === "poly") return `<path d="M${shape.points.map(([x, y]) => `${n3(x)} ${n3(y)}`).join(" L")} Z" fill="${fill}"/>`;
  if (shape.kind === "rrect") {
    return `<rect x="${n3(shape.x)}" y="${n3(shape.y)}" width="${n3(shape.w)}" height="${n3(shape.h)}" rx="${n3(shape.r)}" fill="${fill}"/>`;
  }
  return `<circle cx="${n3(shape.cx)}" cy="${n3(shape.cy)}" r="${n3(shape.r)}" fill="${fill}"/>`;
}

// A group of shapes drawn as one silhouette: every rim first, then every body on top.
function silhouette(shapes, look) {
  return [...shapes.map((s) => element(s, look.rim)), ...shapes.map((s) => element(shrink(s, look.rimWidth), s.fill ?? look.body))];
}

// ---- glyphs (coordinates in picture units; (x, y) is the working point) --------------------------
// The arrow: tip at (0, 0), a vertical left edge and the tail down to the right; 24 units high at k 1.
const ARROW = [[0, 0], [0, 20.4], [4.7, 16.1], [8.4, 24], [11.6, 22.5], [8, 14.7], [14.2, 14.7]];
const arrow = (x, y, k) => poly(move(grow(ARROW, k), x, y));

function doubleArrow(length, angle, centre, heads = 2) {
  const [l, t, hl, hw] = [length / 2, 2.1, 5.2, 5.4];
  const points = heads === 2
    ? [[-l, 0], [-l + hl, -hw], [-l + hl, -t], [l - hl, -t], [l - hl, -hw], [l, 0], [l - hl, hw], [l - hl, t], [-l + hl, t], [-l + hl, hw]]
    : [[-l, -t], [l - hl, -t], [l - hl, -hw], [l, 0], [l - hl, hw], [l - hl, t], [-l, t]];
  return poly(rotate(move(points, centre[0], centre[1]), angle, centre));
}

function ibeam(cx, cy, height, vertical) {
  const bar = 2.4;
  const serif = 8;
  const shapes = [rrect(cx - bar / 2, cy - height / 2, bar, height, 0.6), rrect(cx - serif / 2, cy - height / 2, serif, 2.6, 1), rrect(cx - serif / 2, cy + height / 2 - 2.6, serif, 2.6, 1)];
  if (!vertical) return shapes;
  // The same shapes turned a quarter about the working point.
  return shapes.map((s) => rrect(cx - (s.y + s.h - cy), cy + (s.x - cx), s.h, s.w, s.r));
}

function hand(cx, cy, pose) {
  // The palm's top middle sits 3 units above the working point for the open hands.
  const shapes = [];
  const palmTop = cy - 3;
  shapes.push(rrect(cx - 7.5, palmTop, 15, 13.5, 5));
  const fingers = pose === "closed" ? [[-6.4, 4.5], [-2.6, 5.2], [1.2, 5.2], [5, 4.5]] : [[-6.6, 10.5], [-2.7, 12.5], [1.2, 12], [5, 9.5]];
  for (const [dx, h] of fingers) shapes.push(rrect(cx + dx, palmTop - h + 4, 3.6, h + 2, 1.8));
  const thumb = pose === "closed" ? [[-6.5, 5.5], [-11.6, 2.2], [-9.2, -0.8], [-4.8, 1.5]] : [[-6.5, 8], [-13.8, 1.8], [-10.8, -1.4], [-4.6, 3.6]];
  shapes.push(poly(move(thumb, cx, palmTop)));
  return shapes;
}

function pointingHand(x, y) {
  // (x, y) lies inside the index finger, 5 units below its tip.
  return [
    rrect(x - 2.1, y - 5, 4.2, 17, 2.1),
    rrect(x - 2.6, y + 6, 14.5, 13.5, 4.5),
    rrect(x + 2.2, y + 4.2, 3.4, 6.5, 1.7),
    rrect(x + 5.6, y + 4.8, 3.4, 6.2, 1.7),
    rrect(x + 8.6, y + 5.8, 3.1, 5.6, 1.5),
    poly(move([[-2.2, 12.5], [-8.2, 7], [-5.6, 4.2], [-1.4, 7.6]], x, y)),
  ];
}

function magnifier(cx, cy, sign, look) {
  const lens = circle(cx, cy, 8.6, look === LOOKS["macos-tahoe"] ? "#f2f2f5" : "#ffffff");
  const handle = poly(rotate(move([[6.4, -1.8], [14.5, -1.8], [14.5, 1.8], [6.4, 1.8]], cx, cy), Math.PI / 4, [cx, cy]));
  const parts = [...silhouette([handle, lens], look)];
  parts.push(element(rrect(cx - 4.2, cy - 1, 8.4, 2, 0.6), look.rim === "#ffffff" ? BADGE.dark : BADGE.dark));
  if (sign === "+") parts.push(element(rrect(cx - 1, cy - 4.2, 2, 8.4, 0.6), BADGE.dark));
  return parts;
}

function badge(cx, cy, kind, look) {
  const parts = silhouette([circle(cx, cy, 5.6, kind === "copy" ? BADGE.green : kind === "notallowed" ? BADGE.red : BADGE.light)], look);
  if (kind === "copy") {
    parts.push(element(rrect(cx - 3, cy - 0.8, 6, 1.6, 0.5), BADGE.light), element(rrect(cx - 0.8, cy - 3, 1.6, 6, 0.5), BADGE.light));
  } else if (kind === "notallowed") {
    parts.push(element(poly(rotate([[cx - 3.2, cy - 0.8], [cx + 3.2, cy - 0.8], [cx + 3.2, cy + 0.8], [cx - 3.2, cy + 0.8]], Math.PI / 4, [cx, cy])), BADGE.light));
  } else if (kind === "makealias") {
    parts.push(`<path d="M${n3(cx - 2.6)} ${n3(cy + 2.4)} C${n3(cx - 2.6)} ${n3(cy - 1.6)} ${n3(cx - 0.5)} ${n3(cy - 2)} ${n3(cx + 1.2)} ${n3(cy - 2)}" fill="none" stroke="${BADGE.dark}" stroke-width="1.5" stroke-linecap="round"/>`);
    parts.push(element(poly([[cx + 0.6, cy - 4.4], [cx + 3.6, cy - 2], [cx + 0.6, cy + 0.4]]), BADGE.dark));
  } else if (kind === "busybutclickable") {
    parts.pop();
    parts.push(...ballSlices(cx, cy, 5.6 - look.rimWidth));
  }
  return parts;
}

function ballSlices(cx, cy, r) {
  return BALL.map((colour, i) => {
    const a0 = (i / BALL.length) * 2 * Math.PI - Math.PI / 2;
    const a1 = ((i + 1) / BALL.length) * 2 * Math.PI - Math.PI / 2;
    const p = (a) => `${n3(cx + r * Math.cos(a))} ${n3(cy + r * Math.sin(a))}`;
    return `<path d="M${n3(cx)} ${n3(cy)} L${p(a0)} A${n3(r)} ${n3(r)} 0 0 1 ${p(a1)} Z" fill="${colour}"/>`;
  });
}

function menuBadge(x, y, look) {
  const parts = silhouette([rrect(x, y, 11, 10, 1.6, BADGE.light)], look);
  for (let i = 0; i < 3; i++) parts.push(element(rrect(x + 2.4, y + 2.5 + i * 2, 6.2, 0.9, 0.4), BADGE.dark));
  return parts;
}

// The arrow's scale so that it fits right and below of its tip with a one-unit margin.
const arrowScale = (x, y, width, room = 1) => Math.min((H - y - 1) / 24, (width - x - 1) / 14.2, room * 1.25);

function draw(kind, entry, look, width) {
  const x = entry.hotspotX * width;
  const y = entry.hotspotY * H;
  const centre = [x, y];
  switch (kind) {
    case "pointer":
      return silhouette([arrow(x, y, arrowScale(x, y, width))], look);
    case "contextualmenu":
    case "copy":
    case "notallowed":
    case "busybutclickable":
    case "makealias": {
      const alias = kind === "makealias" && x > width / 2;
      const k = Math.min(arrowScale(x, y, width), alias ? 0.8 : 0.95);
      const parts = silhouette([arrow(x, y, k)], look);
      if (kind === "contextualmenu") return [...parts, ...menuBadge(Math.min(width - 12, x + 9 * k), Math.min(H - 11, y + 15 * k), look)];
      const bx = alias ? x - 7 : Math.min(width - 6.2, x + 14 * k);
      const by = Math.min(H - 6.2, y + 21 * k);
      return [...parts, ...badge(bx, by, kind, look)];
    }
    case "ibeam":
      return silhouette(ibeam(x, y, 22, false), look);
    case "ibeamstroke":
      return silhouette(ibeam(x, y, 26, false), look);
    case "ibeamvertical":
    case "ibeamverticalstroke":
      return silhouette(ibeam(x, y, kind === "ibeamvertical" ? 22 : 26, true), look);
    case "crosshair":
      return silhouette([rrect(x - 1.5, y - 13, 3, 26, 0.4), rrect(x - 13, y - 1.5, 26, 3, 0.4)], look);
    case "cross":
      return silhouette([rrect(x - 1.6, y - 11, 3.2, 22, 0.8), rrect(x - 11, y - 1.6, 22, 3.2, 0.8)], look);
    case "cell":
      return silhouette([rrect(x - 3.6, y - 11, 7.2, 22, 1.2 * look.round), rrect(x - 11, y - 3.6, 22, 7.2, 1.2 * look.round)], look);
    case "move":
      return silhouette([doubleArrow(26, 0, centre), doubleArrow(26, Math.PI / 2, centre)], look);
    case "openhand":
      return silhouette(hand(x, y, "open"), look);
    case "closedhand":
      return silhouette(hand(x, y, "closed"), look);
    case "pointinghand":
      return silhouette(pointingHand(x, y), look);
    case "help": {
      const parts = silhouette([circle(x, y, 11)], look);
      parts.push(`<path d="M${n3(x - 3.6)} ${n3(y - 2.6)} A3.8 3.8 0 1 1 ${n3(x + 1.4)} ${n3(y + 0.9)} C${n3(x + 0.2)} ${n3(y + 1.5)} ${n3(x)} ${n3(y + 2.2)} ${n3(x)} ${n3(y + 3)}" fill="none" stroke="${look.rim}" stroke-width="2.4" stroke-linecap="round"/>`);
      parts.push(element(circle(x, y + 6.4, 1.5), look.rim));
      return parts;
    }
    case "zoomin":
    case "zoomout":
      return magnifier(x, y, kind === "zoomin" ? "+" : "-", look);
    case "beachball":
      return [element(circle(x, y, 11.5), look.rim), ...ballSlices(x, y, 11.5 - look.rimWidth)];
    case "screenshotselection":
      return silhouette([rrect(x - 1.4, y - 12, 2.8, 24, 0.3), rrect(x - 12, y - 1.4, 24, 2.8, 0.3), rrect(x - 2.6, y - 2.6, 5.2, 5.2, 0.8)], look);
    case "screenshotwindow": {
      const parts = silhouette([rrect(x - 6, y - 10.5, 12, 5, 1.5), rrect(x - 12, y - 7.5, 24, 16.5, 3.5 * look.round)], look);
      parts.push(element(circle(x, y + 0.8, 5.2), look.rim), element(circle(x, y + 0.8, 3.4), look.body));
      return parts;
    }
    case "proof": {
      // A pen whose nib point is the working point, its body reaching down to the right.
      const pen = [[0, 0], [1.2, 7.2], [13, 27], [18.5, 23.8], [6.8, 4]];
      return silhouette([poly(move(pen, x, y))], look);
    }
    default: {
      // The resize family: double arrows on an axis, single arrows to a side, and arrows on a bar.
      const single = { resizenorth: -Math.PI / 2, resizeeast: 0, resizesouth: Math.PI / 2, resizewest: Math.PI, resizenortheast: -Math.PI / 4, resizenorthwest: (-3 * Math.PI) / 4, resizesoutheast: Math.PI / 4, resizesouthwest: (3 * Math.PI) / 4 };
      const double = { resizeleftright: 0, resizeeastwest: 0, resizeupdown: Math.PI / 2, resizenorthsouth: Math.PI / 2, resizenortheastsouthwest: -Math.PI / 4, resizenorthwestsoutheast: Math.PI / 4 };
      const barred = { resizeleft: Math.PI, resizeright: 0, resizeup: -Math.PI / 2, resizedown: Math.PI / 2 };
      if (kind in double) return silhouette([doubleArrow(kind.length > 24 ? 24 : 26, double[kind], centre)], look);
      if (kind in single) return silhouette([doubleArrow(20, single[kind], centre, 1)], look);
      if (kind in barred) {
        const a = barred[kind];
        const arrowPart = doubleArrow(18, a, [x + Math.cos(a) * 2.5, y + Math.sin(a) * 2.5], 1);
        const bar = poly(rotate(move([[-11.4, -7], [-7.2, -7], [-7.2, 7], [-11.4, 7]], x, y), a, centre));
        return silhouette([arrowPart, bar], look);
      }
      throw new Error(`cursors: no drawing for kind "${kind}"`);
    }
  }
}

function main() {
  const args = process.argv.slice(2);
  const o = {};
  for (let i = 0; i < args.length; i += 2) o[args[i].replace(/^--/, "")] = args[i + 1];
  if (!o.catalogue || !o.out) throw new Error("usage: cursors.mjs --catalogue <json> --out <dir>");
  const catalogue = JSON.parse(readFileSync(o.catalogue, "utf8"));
  for (const theme of catalogue.themes) {
    const look = LOOKS[theme.id];
    if (!look) throw new Error(`cursors: no look for theme "${theme.id}"`);
    mkdirSync(join(o.out, theme.id), { recursive: true });
    for (const kind of catalogue.kinds) {
      const listed = theme.entries[kind] ?? {};
      const entry = { hotspotX: listed.hotspotX ?? 0.5, hotspotY: listed.hotspotY ?? 0.5, aspectRatio: listed.aspectRatio ?? 1 };
      const width = H * entry.aspectRatio;
      const body = draw(kind, entry, look, width);
      const svg = [
        `<svg xmlns="http://www.w3.org/2000/svg" width="${n3(width)}" height="${H}" viewBox="0 0 ${n3(width)} ${H}">`,
        `<!-- Framewell pointer "${kind}" (${theme.label}); hot spot ${entry.hotspotX}, ${entry.hotspotY} of the picture. -->`,
        ...body,
        "</svg>",
        "",
      ].join("\n");
      writeFileSync(join(o.out, theme.id, `${kind}.svg`), svg);
    }
  }
}

try {
  main();
} catch (error) {
  console.error(`cursors.mjs: ${error instanceof Error ? error.message : error}`);
  process.exit(1);
}
