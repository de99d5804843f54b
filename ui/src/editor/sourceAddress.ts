// Addresses of overlay sources as the layers load them.

/**
 * "/api/…" against the page's base address, any other "/…" prefixed with `baseUrl` when one is
 * known, everything else unchanged.
 */
export function resolveSourceAddress(address: string, baseUrl?: string | null, pageBase?: string): string {
  if (address.startsWith("/api/")) {
    const base = pageBase ?? (typeof document !== "undefined" ? document.baseURI : undefined);
    if (!base) return address;
    try {
      return new URL(address, base).href;
    } catch {
      return address;
    }
  }
  if (address.startsWith("/") && baseUrl) return `${baseUrl.replace(/\/+$/, "")}${address}`;
  return address;
}
