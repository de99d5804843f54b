// The address of the custom background image: built-in files by their bundle path, addresses as
// they are, any other absolute path through the asset protocol.
import { assetUrl } from "../../api";

const BUNDLE_FOLDERS = ["/wallpapers/", "/environments/", "/textures/", "/hdri/"];

export function backgroundImageUrl(path: string | null, toAsset: (path: string) => string = assetUrl): string | null {
  if (!path) return null;
  if (/^(asset|https?|data|blob):/i.test(path)) return path;
  if (!path.startsWith("/")) return null;
  if (BUNDLE_FOLDERS.some((folder) => path.startsWith(folder))) return path;
  return toAsset(path);
}
