// Sizes on the settings window's disk bar.

const GIB = 2 ** 30;
const MIB = 2 ** 20;

/** Gigabytes with one decimal from 2^30 bytes, else whole megabytes, else whole kilobytes. */
export function formatBytes(bytes: number): string {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  if (bytes >= MIB) return `${Math.round(bytes / MIB)} MB`;
  return `${Math.round(bytes / 1024)} KB`;
}

export interface DiskBarModel {
  usedShare: number;
  low: boolean;
  marker: number | null;
  usedText: string;
  availableText: string;
}

export function diskBarModel(availableBytes: number, totalBytes: number, thresholdGb: number): DiskBarModel | null {
  if (!(totalBytes > 0) || !(availableBytes >= 0)) return null;
  const marker = 1 - (thresholdGb * GIB) / totalBytes;
  return {
    usedShare: Math.min(1, Math.max(0, 1 - availableBytes / totalBytes)),
    low: availableBytes / GIB < thresholdGb,
    marker: marker > 0 && marker < 1 ? marker : null,
    usedText: `${formatBytes(totalBytes - availableBytes)} used`,
    availableText: `${formatBytes(availableBytes)} available`,
  };
}
