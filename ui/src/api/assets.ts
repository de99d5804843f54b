// Asset-protocol addresses of local files. The shell serves only files inside the allowed scope.
import { pageApi } from "./core";

export function assetUrl(path: string): string {
  return pageApi().convertFileSrc(path);
}
