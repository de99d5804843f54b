// Bundle paths of the 3D mock-up's files: device models, reference props, environments with
// their lighting, the default lighting, desk textures and the menu-bar masks.
import catalogue from "./scene.json";

export type DeviceId = keyof typeof catalogue.devices;

export const DEVICE_MODELS: Readonly<Record<DeviceId, string>> = catalogue.devices;
export const ENVIRONMENT_IDS: readonly string[] = catalogue.environments;
export const DEFAULT_LIGHTING = catalogue.lighting;
export const DESK_TEXTURES: Readonly<Record<string, string>> = catalogue.deskTextures;
export const REFERENCE_PROPS: Readonly<Record<string, string>> = catalogue.referenceProps;

export interface EnvironmentFiles {
  picture: string;
  thumbnail: string;
  lighting: string;
}

export function environmentFiles(id: string): EnvironmentFiles {
  return {
    picture: `/environments/${id}.webp`,
    thumbnail: `/environments/${id}-thumb.webp`,
    lighting: `/environments/hdr/${id}.hdr`,
  };
}

export type MenuBarIcon = keyof typeof catalogue.menubarIcons;

/** The white-on-transparent mask of a menu-bar icon and its width/height ratio. */
export function menuBarIcon(name: MenuBarIcon): { path: string; aspect: number } {
  const [width, height] = catalogue.menubarIcons[name];
  return { path: `/menubar-icons/${name}@4x.png`, aspect: width / height };
}

export const MENU_BAR_ICONS = Object.keys(catalogue.menubarIcons) as MenuBarIcon[];
