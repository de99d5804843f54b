// The glow colour of the frame, kept in a three.js colour that lights read each frame: the manual
// colour, or in "auto" mode the running sample of the composition (see glowColor.ts), taken at
// most every 200 ms of wall time while the scene draws. A still composition whose colour has caught
// up asks for no frames.
import { useEffect, useMemo, useRef } from "react";
import { useFrame, useThree } from "@react-three/fiber";
import { Color, SRGBColorSpace } from "three";
import { blendGlow, firstReadySource, GLOW_SAMPLE_MS, GlowSampler, glowSettled, type Rgb } from "./glowColor";

export function useGlowColor(mode: "auto" | "manual", manual: string, composition?: () => HTMLElement | null): Color {
  const color = useMemo(() => new Color(), []);
  const running = useRef<Rgb>([1, 1, 1]);
  const last = useRef(-Infinity);
  const sampler = useMemo(() => new GlowSampler(), []);
  const invalidate = useThree((s) => s.invalidate);
  const compositionRef = useRef(composition);
  compositionRef.current = composition;
  const sampleNow = (): Rgb | null => {
    const root = compositionRef.current?.();
    const source = root ? firstReadySource(root) : null;
    return source ? sampler.sample(source) : null;
  };
  // On demand the scene would not draw for the sample alone: ask for a frame at the sampling rate
  // while the sample would still move the colour.
  useEffect(() => {
    if (mode !== "auto") return;
    const id = window.setInterval(() => {
      const sample = sampleNow();
      if (sample && !glowSettled(running.current, sample)) invalidate();
    }, GLOW_SAMPLE_MS);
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
      const sample = sampleNow();
      if (sample) running.current = blendGlow(running.current, sample);
    }
    color.setRGB(...running.current, SRGBColorSpace);
  });
  return color;
}
