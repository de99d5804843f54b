// The stickers with a message or a picture of data: a discount badge, a progress ring, a card that
// flips, audio bars, falling code, a comic "BOOM" and a bar chart.
import { seconds, starPoints, type StickerTemplate } from "./stickerTypes";

const view = (children: React.ReactNode, box = "0 0 100 100") => (
  <svg viewBox={box} width="100%" height="100%" style={{ overflow: "visible", display: "block" }}>
    {children}
  </svg>
);
const bold = { fontFamily: "Inter, sans-serif", fontWeight: 800 } as const;

// The same column heights each time: a small fixed generator.
function columnRandom(i: number): number {
  const v = Math.sin((i + 1) * 12.9898) * 43758.5453;
  return v - Math.floor(v);
}

export const WIDGET_STICKERS: StickerTemplate[] = [
  {
    id: "discount-circle", name: "Discount Circle",
    draw: (f) => {
      const s = 1 + 0.05 * Math.sin(seconds(f) * Math.PI * 2);
      return view(
        <g transform={`translate(50 50) scale(${s.toFixed(3)}) translate(-50 -50)`}>
          <polygon points={starPoints(16, 48, 42)} fill="#dc2626" />
          <text x="50" y="50" textAnchor="middle" fontSize="22" fill="#ffffff" style={bold}>50%</text>
          <text x="50" y="68" textAnchor="middle" fontSize="12" fill="#ffffff" style={bold}>OFF</text>
        </g>,
      );
    },
  },
  {
    id: "circular-progress", name: "Circular Progress",
    draw: (f) => {
      const p = Math.min(1, seconds(f) / 3);
      const c = 2 * Math.PI * 40;
      return view(
        <>
          <circle cx="50" cy="50" r="40" fill="none" stroke="#e5e7eb" strokeWidth="10" />
          <circle cx="50" cy="50" r="40" fill="none" stroke="#2563eb" strokeWidth="10" strokeLinecap="round" strokeDasharray={`${(c * p).toFixed(2)} ${c.toFixed(2)}`} transform="rotate(-90 50 50)" />
          <text x="50" y="57" textAnchor="middle" fontSize="20" fill="#111827" style={bold}>{Math.round(p * 100)}%</text>
        </>,
      );
    },
  },
  {
    id: "card-flip", name: "Card Flip",
    draw: (f) => {
      const turn = (seconds(f) * 180) % 360;
      const front = turn < 90 || turn >= 270;
      const sx = Math.abs(Math.cos((turn * Math.PI) / 180));
      return view(
        <g transform={`translate(50 50) scale(${sx.toFixed(3)} 1) translate(-50 -50)`}>
          <rect x="15" y="10" width="70" height="80" rx="8" fill={front ? "#1d4ed8" : "#f8fafc"} stroke="#1e3a8a" strokeWidth="3" />
          <text x="50" y="58" textAnchor="middle" fontSize="26" fill={front ? "#ffffff" : "#1d4ed8"} style={bold}>{front ? "?" : "!"}</text>
        </g>,
      );
    },
  },
  {
    id: "audio-visualiser", name: "Audio Visualiser",
    draw: (f) => {
      const t = seconds(f);
      return view(
        <>
          {Array.from({ length: 9 }, (_, i) => {
            const h = 15 + 65 * (0.5 + 0.5 * Math.sin(t * 6 + i * 0.9) * Math.cos(t * 2.3 + i * 0.4));
            return <rect key={i} x={6 + i * 10} y={90 - h} width="7" height={h} rx="2" fill="#22c55e" />;
          })}
        </>,
      );
    },
  },
  {
    id: "matrix-rain", name: "Matrix Rain",
    draw: (f) => {
      const t = seconds(f);
      return view(
        <>
          <rect x="0" y="0" width="100" height="100" fill="#020617" />
          {Array.from({ length: 10 }, (_, i) => {
            const speed = 30 + 40 * columnRandom(i);
            const head = ((t * speed + columnRandom(i + 20) * 100) % 130) - 15;
            return Array.from({ length: 6 }, (_, j) => (
              <text key={`${i}-${j}`} x={5 + i * 10} y={head - j * 9} fontSize="9" fill="#22c55e" opacity={1 - j / 6} fontFamily="monospace">
                {String.fromCharCode(0x30 + ((i * 7 + j * 3 + Math.floor(t * 8)) % 42))}
              </text>
            ));
          })}
        </>,
      );
    },
  },
  {
    id: "boom-effect", name: "Boom Effect",
    draw: (f) => {
      const p = Math.min(1, seconds(f) / 0.4);
      const s = p < 1 ? 0.3 + 0.9 * p : 1 + 0.03 * Math.sin(seconds(f) * 20);
      return view(
        <g transform={`translate(50 50) scale(${s.toFixed(3)}) translate(-50 -50)`}>
          <polygon points={starPoints(12, 48, 30)} fill="#facc15" stroke="#dc2626" strokeWidth="3" />
          <text x="50" y="58" textAnchor="middle" fontSize="22" fill="#dc2626" style={bold}>BOOM</text>
        </g>,
      );
    },
  },
  {
    id: "bar-chart", name: "Bar Chart",
    draw: (f) => {
      const p = Math.min(1, seconds(f) / 1.2);
      const values = [0.45, 0.7, 0.55, 0.9];
      return view(
        <>
          <line x1="8" y1="92" x2="96" y2="92" stroke="#334155" strokeWidth="2" />
          {values.map((v, i) => {
            const h = 80 * v * p;
            return <rect key={i} x={14 + i * 21} y={92 - h} width="15" height={h} rx="2" fill={["#3b82f6", "#10b981", "#f59e0b", "#ef4444"][i]} />;
          })}
        </>,
      );
    },
  },
];
