// The scene's picture and lighting files, loaded once per address and shared: colour pictures in
// sRGB, HDR lighting as equirectangular maps. Addresses are bundle paths or asset URLs.
import { EquirectangularReflectionMapping, SRGBColorSpace, TextureLoader, type DataTexture, type Texture } from "three";
import { RGBELoader } from "three/examples/jsm/loaders/RGBELoader.js";
import type { AssetCache } from "./useAsset";

export const pictures: AssetCache<Texture> = new Map();
export const lightings: AssetCache<DataTexture> = new Map();

export async function loadPicture(url: string): Promise<Texture> {
  const texture = await new TextureLoader().loadAsync(url);
  texture.colorSpace = SRGBColorSpace;
  return texture;
}

export async function loadLighting(url: string): Promise<DataTexture> {
  const texture = await new RGBELoader().loadAsync(url);
  texture.mapping = EquirectangularReflectionMapping;
  return texture;
}
