// The glow colour of the frame, kept in a three.js colour that lights read each frame: the manual
// colour, or in "auto" mode the running sample of the composition (see glowColor.ts), taken at
// most every 200 ms of wall time while the scene draws.
import { useEffect, useMemo, useRef } from "react";
import { useFrame, useThree } from "@react-three/fiber";
import { Color, SRGBColorSpace } from "three";
import { blendGlow, firstReadySource, GLOW_SAMPLE_MS, GlowSampler, type Rgb } from "./glowColor";

export function useGlowColor(mode: "auto" | "manual", manual: string, composition?: () => HTMLElement | null): Color {
  const color = useMemo(() => new Color(), []);
  const running = useRef<Rgb>([1, 1, 1]);
  const last = useRef(-Infinity);
  const sampler = useMemo(() => new GlowSampler(), []);
  const invalidate = useThree((s) => s.invalidate);
  // On demand the scene would not draw for the sample alone: ask for a frame at the sampling rate.
  useEffect(() => {
    if (mode !== "auto") return;
    const id = window.setInterval(() => invalidate(), GLOW_SAMPLE_MS);
    return () => window.clearInterval(id);
  }, [mode]);
  useFrame(() => {
    if (mode !== "auto") {
      color.set(manual);
      return;
    }
    const now = performance.now();
    if (now - last.current >= GLOW_SAMPLE_MS) {
      last.current = now;
      const root = composition?.();
      const source = root ? firstReadySource(root) : null;
      const sample = source ? sampler.sample(source) : null;
      if (sample) running.current = blendGlow(running.current, sample);
    }
    color.setRGB(...running.current, SRGBColorSpace);
  });
  return color;
}
