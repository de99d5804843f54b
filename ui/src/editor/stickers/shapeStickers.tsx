// The geometric stickers: simple shapes that pulse, spin, bounce, grow, morph, zigzag or flash.
import { regularPolygon, seconds, starPoints, type StickerTemplate } from "./stickerTypes";

const view = (children: React.ReactNode) => (
  <svg viewBox="0 0 100 100" width="100%" height="100%" style={{ overflow: "visible", display: "block" }}>
    {children}
  </svg>
);

export const SHAPE_STICKERS: StickerTemplate[] = [
  {
    id: "pulsing-circle", name: "Pulsing Circle",
    draw: (f) => {
      const s = 1 + 0.12 * Math.sin(seconds(f) * Math.PI * 2);
      return view(<circle cx="50" cy="50" r={38 * s} fill="#ef4444" opacity={0.9} />);
    },
  },
  {
    id: "spinning-square", name: "Spinning Square",
    draw: (f) => view(<rect x="20" y="20" width="60" height="60" rx="6" fill="#3b82f6" transform={`rotate(${(seconds(f) * 180) % 360} 50 50)`} />),
  },
  {
    id: "bouncing-triangle", name: "Bouncing Triangle",
    draw: (f) => {
      const y = -18 * Math.abs(Math.sin(seconds(f) * Math.PI * 1.5));
      return view(<polygon points={regularPolygon(3, 36)} fill="#f59e0b" transform={`translate(0 ${y.toFixed(2)})`} />);
    },
  },
  {
    id: "expanding-hexagon", name: "Expanding Hexagon",
    draw: (f) => {
      const s = 0.5 + 0.5 * ((seconds(f) * 0.8) % 1);
      return view(<polygon points={regularPolygon(6, 44 * s)} fill="none" stroke="#10b981" strokeWidth="6" opacity={1.2 - s} />);
    },
  },
  {
    id: "morphing-star", name: "Morphing Star",
    draw: (f) => {
      const inner = 18 + 14 * (0.5 + 0.5 * Math.sin(seconds(f) * Math.PI * 2));
      return view(<polygon points={starPoints(5, 44, inner)} fill="#facc15" />);
    },
  },
  {
    id: "rotating-octagon", name: "Rotating Octagon",
    draw: (f) => view(<polygon points={regularPolygon(8, 40)} fill="#8b5cf6" transform={`rotate(${(seconds(f) * -90) % 360} 50 50)`} />),
  },
  {
    id: "zigzag-diamond", name: "Zigzag Diamond",
    draw: (f) => {
      const t = seconds(f) * 2;
      const x = 12 * (2 * Math.abs(t % 2 - 1) - 1);
      return view(<polygon points="50,10 85,50 50,90 15,50" fill="#ec4899" transform={`translate(${x.toFixed(2)} 0)`} />);
    },
  },
  {
    id: "flashing-pentagon", name: "Flashing Pentagon",
    draw: (f) => view(<polygon points={regularPolygon(5, 40)} fill="#f97316" opacity={Math.floor(seconds(f) * 4) % 2 === 0 ? 1 : 0.35} />),
  },
];
