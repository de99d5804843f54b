// Low-disk warning of a running recording and the pill that shows it.

export interface DiskWarning {
  available_gb: number;
  level: "warning" | "critical";
}

/** Critical below min(threshold, 1) GB, a warning below the threshold, else none. */
export function diskWarningOf(availableGb: number, thresholdGb: number): DiskWarning | null {
  if (!Number.isFinite(availableGb)) return null;
  if (availableGb < Math.min(thresholdGb, 1)) return { available_gb: availableGb, level: "critical" };
  if (availableGb < thresholdGb) return { available_gb: availableGb, level: "warning" };
  return null;
}

/** "819MB" below 1 GB, else "4.2GB". */
export function diskPillText(availableGb: number): string {
  if (availableGb < 1) return `${Math.round(availableGb * 1024)}MB`;
  return `${availableGb.toFixed(1)}GB`;
}

export const DISK_PILL_COLORS = {
  warning: "rgba(245, 158, 11, 0.85)",
  critical: "rgba(239, 68, 68, 0.85)",
} as const;
