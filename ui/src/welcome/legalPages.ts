// The maker's terms and privacy pages, fixed by the interface's build (vite.config.ts).
declare const __FRAMEWELL_LEGAL_PAGES__: { terms: string; privacy: string };

export const LEGAL_PAGES: { readonly terms: string; readonly privacy: string } = __FRAMEWELL_LEGAL_PAGES__;
