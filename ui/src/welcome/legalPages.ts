// The maker's terms and privacy pages and support address, fixed by the interface's build (vite.config.ts).
declare const __FRAMEWELL_LEGAL_PAGES__: { terms: string; privacy: string; support: string };

export const LEGAL_PAGES: { readonly terms: string; readonly privacy: string; readonly support: string } =
  __FRAMEWELL_LEGAL_PAGES__;
