// The settings window's live microphone meter: the level monitor polled every 80 ms, never twice
// at once, keeping the last 48 levels.
import { useEffect, useState } from "react";
import { invoke } from "../api";
import { errorMessage } from "./media";

export const METER_SAMPLES = 48;
export const METER_POLL_MS = 80;

const silence = () => new Array<number>(METER_SAMPLES).fill(0);

function levelsOf(answer: unknown): number[] {
  if (!Array.isArray(answer)) return [];
  return answer.map((level) => (typeof level === "number" && Number.isFinite(level) ? Math.min(1, Math.max(0, level)) : 0));
}

export function useMicMeter(active: boolean, deviceId: string | null): { samples: number[]; error: string | null } {
  const [samples, setSamples] = useState<number[]>(silence);
  const [error, setError] = useState<string | null>(null);

  // Leaving the active state (or closing the window) stops the monitor.
  useEffect(() => {
    if (!active) return;
    return () => {
      setSamples(silence());
      setError(null);
      invoke("stop_mic_level_monitor").catch(() => undefined);
    };
  }, [active]);

  // Becoming active and every device change start the monitor on the device and poll it.
  useEffect(() => {
    if (!active) return;
    let live = true;
    let reading = false;
    setSamples(silence());
    setError(null);
    invoke("start_mic_level_monitor", { deviceId }).catch((failure: unknown) => {
      if (live) setError(errorMessage(failure));
    });
    const timer = setInterval(() => {
      if (reading) return;
      reading = true;
      invoke("read_mic_level_monitor").then(
        (answer) => {
          const levels = levelsOf(answer);
          if (live && levels.length > 0) setSamples((previous) => [...previous, ...levels].slice(-METER_SAMPLES));
          reading = false;
        },
        (failure: unknown) => {
          if (live) setError(errorMessage(failure));
          reading = false;
        },
      );
    }, METER_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [active, deviceId]);

  return { samples, error };
}

export function barHeight(level: number): number {
  return Math.max(2, Math.round(level * 40));
}

export function barOpacity(index: number, count: number): number {
  return count <= 1 ? 1 : 0.35 + (0.65 * index) / (count - 1);
}
