// The lighting scenes: each maps a view direction to linear radiance, drawn as an equirectangular
// panorama. Rooms are boxes around the viewer with windows and lamps as bright patches (well
// above 1.0), so the scene lights a model; outdoor scenes have a sky, a sun and a horizon.
import { fbm, noise2 } from "./noise.mjs";

const rgb = (hex, k = 1) => [((hex >> 16) & 255) / 255 * k, ((hex >> 8) & 255) / 255 * k, (hex & 255) / 255 * k];
const scale = (c, k) => [c[0] * k, c[1] * k, c[2] * k];
const mix = (a, b, t) => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];


// The wall of a box room hit by a ray from `eye`: {face, p (hit point), u, v (metres along the wall)}.
function hitRoom(room, d) {
  const { half, eye } = room;
  let best = { t: Infinity };
  for (let axis = 0; axis < 3; axis++) {
    if (Math.abs(d[axis]) < 1e-9) continue;
    const bound = d[axis] > 0 ? half[axis][1] : half[axis][0];
    const t = (bound - eye[axis]) / d[axis];
    if (t > 0 && t < best.t) best = { t, axis, positive: d[axis] > 0 };
  }
  const p = [eye[0] + d[0] * best.t, eye[1] + d[1] * best.t, eye[2] + d[2] * best.t];
  const faces = [["west", "east"], ["floor", "ceiling"], ["north", "south"]];
  const face = faces[best.axis][best.positive ? 1 : 0];
  // Wall coordinates: u along the wall, v up (floor and ceiling: x and z).
  const u = best.axis === 0 ? p[2] : p[0];
  const v = best.axis === 1 ? p[2] : p[1];
  return { face, p, u, v };
}

const inRect = (u, v, [u0, v0, u1, v1]) => u >= u0 && u <= u1 && v >= v0 && v <= v1;

function sky(d, { zenith, horizon, sun, sunColour, sunRadius = 0.03 }) {
  const elevation = Math.max(0, d[1]);
  let c = mix(horizon, zenith, Math.pow(elevation, 0.6));
  const dot = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
  if (dot > Math.cos(sunRadius)) c = sunColour;
  else c = [c[0] + sunColour[0] * 0.004 * Math.pow(Math.max(0, dot), 64), c[1] + sunColour[1] * 0.004 * Math.pow(Math.max(0, dot), 64), c[2] + sunColour[2] * 0.004 * Math.pow(Math.max(0, dot), 64)];
  return c;
}

const normalise = (v) => {
  const l = Math.hypot(v[0], v[1], v[2]);
  return [v[0] / l, v[1] / l, v[2] / l];
};

// Planks: alternate tones in bands along u.
const planks = (u, v, a, b, width = 0.18) => ((Math.floor(u / width) + Math.floor(v / 1.2 + (Math.floor(u / width) % 3) * 0.33)) % 2 ? a : b);

const artistWorkshop = {
  room: { half: [[-4, 4], [-1.5, 2.5], [-5, 5]], eye: [0, 0, 0] },
  shade({ face, u, v }) {
    if (face === "ceiling") {
      const skylight = Math.abs(u) < 1.2 && Math.abs(v - 0.5) < 3;
      return skylight ? rgb(0xeef4ff, 14) : rgb(0xf1ede6, 0.85);
    }
    if (face === "floor") return planks(u, v, rgb(0xa77b52, 0.32), rgb(0x8c6444, 0.3));
    if (face === "east" || face === "west") {
      for (const z of [-3, 0, 3]) if (inRect(u, v, [z - 1.1, -0.2, z + 1.1, 2.1])) return rgb(0xdbe8ff, face === "east" ? 9 : 6);
      return rgb(0xf3eee4, 0.75);
    }
    const canvases = [[-3, 0.1, -1.6, 1.3, 0xc9553a], [-1.2, -0.2, 0.6, 1.6, 0x3a6fc9], [1.2, 0.3, 2.6, 1.4, 0xe0b53c], [2.9, -0.4, 3.7, 0.5, 0x4f9a5c]];
    for (const [u0, v0, u1, v1, hex] of canvases) if (inRect(u, v, [u0, v0, u1, v1])) return rgb(hex, 0.55);
    if (v < -1.1) return rgb(0x6b5a4a, 0.3);
    return rgb(0xefe9de, 0.8);
  },
};

const brownPhotostudio = {
  room: { half: [[-5, 5], [-1.4, 3], [-5, 5]], eye: [0, 0, 0] },
  shade({ face, u, v }) {
    if (face === "ceiling") return Math.abs(u) < 0.8 && Math.abs(v) < 0.8 ? rgb(0xfff1de, 18) : rgb(0x2a1c12, 0.4);
    if (face === "floor") return rgb(0x3a281c, 0.35);
    if (face === "east" && inRect(u, v, [-1.4, -0.2, 1.4, 1.8])) return rgb(0xfff4e6, 24);
    if (face === "west" && inRect(u, v, [-1, 0, 1, 1.4])) return rgb(0xffe7cc, 10);
    const mottle = 0.85 + 0.15 * fbm(u * 0.8, v * 0.8, 5);
    return rgb(0x7a4f31, 0.45 * mottle);
  },
};

const londonHall = {
  room: { half: [[-6, 6], [-1.6, 10], [-14, 14]], eye: [0, 0, 0] },
  shade({ face, u, v, p }) {
    if (face === "ceiling") {
      for (const z of [-8, 0, 8]) if (Math.hypot(p[0], p[2] - z) < 0.6) return rgb(0xffe3b0, 40);
      return (Math.floor(p[0] / 2) + Math.floor(p[2] / 2)) % 2 ? rgb(0xd8ccb4, 0.5) : rgb(0xcabd9f, 0.45);
    }
    if (face === "floor") return (Math.floor(p[0]) + Math.floor(p[2])) % 2 ? rgb(0xe8e2d6, 0.45) : rgb(0x3b3a38, 0.3);
    if (face === "east" || face === "west") {
      const bay = ((u % 4) + 4) % 4;
      const arch = bay > 1 && bay < 3 && (v < 6 ? v > 1 : Math.hypot(bay - 2, v - 6) < 1);
      if (arch) return rgb(0xcfe0ff, face === "west" ? 12 : 8);
      if (bay < 0.35 || bay > 3.65) return rgb(0xbfae8c, 0.55);
    }
    return rgb(0xe6dcc6, 0.6);
  },
};

const christmasStudio = {
  room: { half: [[-4, 4], [-1.4, 2.4], [-4, 4]], eye: [0, 0, 0] },
  shade({ face, u, v }) {
    if (face === "ceiling") return Math.hypot(u, v) < 0.5 ? rgb(0xffd9a8, 16) : rgb(0x3a2418, 0.5);
    if (face === "floor") return planks(u, v, rgb(0x6d4128, 0.3), rgb(0x5b3520, 0.28), 0.22);
    // String lights sag along every wall; bulbs every 0.35 m, warm and coloured.
    const sag = 1.9 - 0.25 * Math.pow(Math.sin(((u + 4) / 8) * Math.PI * 3), 2);
    const bulb = Math.round(u / 0.35);
    if (Math.hypot(u - bulb * 0.35, v - sag) < 0.045) {
      const colours = [0xffb347, 0xff5a4f, 0x7cff8a, 0xfff2c4];
      return rgb(colours[((bulb % 4) + 4) % 4], 30);
    }
    if (face === "north") {
      const tree = v > -1.4 && v < 1.4 && Math.abs(u + 1.5) < (1.4 - v) * 0.45;
      if (tree) return rgb(0x1f5a2c, 0.35);
      if (inRect(u, v, [1, -1.4, 2.6, -0.4])) return rgb(0xff8a3c, 5);
    }
    if (face === "south" && inRect(u, v, [-1.2, 0, 1.2, 1.5])) return rgb(0xb8cdf0, 5);
    return rgb(0x8a3f2c, 0.4);
  },
};

function outdoor({ sunDir, sunColour, zenith, horizon, ground, skyline }) {
  const sun = normalise(sunDir);
  return (d) => {
    if (d[1] < 0) {
      const t = -1.6 / d[1];
      return ground(d[0] * t, d[2] * t, d);
    }
    const azimuth = Math.atan2(d[0], -d[2]);
    const elevation = Math.asin(Math.min(1, d[1]));
    const building = skyline?.(azimuth, elevation);
    if (building) return building;
    return sky(d, { zenith, horizon, sun, sunColour });
  };
}

const ninomaruTeien = outdoor({
  sunDir: [0.5, 0.62, -0.6],
  sunColour: rgb(0xfff2d8, 260),
  zenith: rgb(0x4d7fd0, 1.3),
  horizon: rgb(0xd8e6f5, 2.6),
  ground(x, z) {
    const r = Math.hypot(x - 4, z + 6);
    if (r < 4) return rgb(0x3b6f86, 0.25 + 0.05 * noise2(x * 2, z * 2, 9));
    if (Math.abs(x) < 0.8) return rgb(0xc9bba2, 0.45);
    return rgb(0x4f7a32, 0.16 + 0.05 * fbm(x * 0.7, z * 0.7, 3));
  },
  skyline(azimuth, elevation) {
    const trees = 0.06 + 0.05 * fbm(azimuth * 4, 0.5, 12) + (Math.abs(azimuth - 2.2) < 0.35 ? 0.12 - Math.abs(azimuth - 2.2) * 0.3 : 0);
    if (elevation < trees) return rgb(0x2f4d22, 0.12 + 0.04 * noise2(azimuth * 30, elevation * 30, 4));
    return null;
  },
});

const blueGrotto = {
  room: { half: [[-6, 6], [-1, 4], [-8, 8]], eye: [0, 0, 0] },
  shade({ face, u, v, p }) {
    if (face === "floor") {
      const ripple = 0.8 + 0.2 * noise2(p[0] * 3, p[2] * 3, 2);
      return [0.05 * ripple, 0.55 * ripple, 1.8 * ripple];
    }
    if (face === "south" && Math.hypot(u - 1, (v + 1) * 2.2) < 1.6) return rgb(0xeaf6ff, 22);
    const rock = 0.5 + 0.5 * fbm(u * 0.9 + v * 0.3, v * 0.9 + (face === "ceiling" ? p[2] : 0), 21);
    const glow = Math.max(0, 1 - (p[1] + 1) / 3);
    return [0.02 + 0.02 * rock, 0.05 + 0.12 * glow * rock, 0.09 + 0.35 * glow * rock];
  },
};

const caveWall = {
  room: { half: [[-3, 3], [-1.4, 2.6], [-4, 4]], eye: [0, 0, 0] },
  shade({ face, u, v, p }) {
    for (const [x, y, z] of [[-2.9, 1.2, 1.5], [2.9, 1.0, -2]]) {
      if (Math.hypot(p[0] - x, p[1] - y, p[2] - z) < 0.16) return rgb(0xffa04a, 16);
    }
    const stone = 0.5 + 0.5 * fbm(u * 1.4, v * 1.4 + (face === "floor" || face === "ceiling" ? p[2] : 0), 31);
    const base = face === "floor" ? rgb(0x3b342d, 0.12) : rgb(0x6b6055, 0.14);
    return scale(base, 0.6 + 0.8 * stone);
  },
};

const potsdamerPlatz = outdoor({
  sunDir: [-0.45, 0.66, -0.6],
  sunColour: rgb(0xfff0dc, 320),
  zenith: rgb(0x3f6fc4, 1.1),
  horizon: rgb(0xcfdcf0, 2.4),
  ground(x, z) {
    const tile = (Math.floor(x / 1.5) + Math.floor(z / 1.5)) % 2 ? 0.26 : 0.22;
    return rgb(0xb9b4ab, tile);
  },
  skyline(azimuth, elevation) {
    // Towers by azimuth sector; their faces are window grids that catch the sky.
    const sector = Math.floor((azimuth + Math.PI) / 0.22);
    const height = 0.12 + 0.4 * Math.abs(Math.sin(sector * 12.9898) * 0.5 + Math.sin(sector * 4.1) * 0.3);
    if (elevation > height) return null;
    const local = (azimuth + Math.PI) / 0.22 - sector;
    if (local < 0.04) return rgb(0x2b2e33, 0.2);
    const glass = sector % 3 === 0;
    const window = Math.floor(local * 9) % 2 === 0 && Math.floor(elevation * 90) % 3 !== 0;
    if (glass) return rgb(0x8fb3d9, 0.9 + 0.3 * elevation);
    return window ? rgb(0xa9c3de, 0.6) : rgb(sector % 2 ? 0xb49a7e : 0xd1c7b8, 0.45);
  },
});

const rooms = { "artist-workshop": artistWorkshop, "brown-photostudio": brownPhotostudio, "london-hall": londonHall, "christmas-studio": christmasStudio, "blue-grotto": blueGrotto, "cave-wall": caveWall };
const skies = { "ninomaru-teien": ninomaruTeien, potsdamer_platz: potsdamerPlatz };

export const SCENE_NOTES = {
  "artist-workshop": "a bright studio: skylights, tall windows on two walls, canvases, a plank floor",
  "brown-photostudio": "a warm brown studio with two softboxes and a ceiling lamp",
  "london-hall": "a tall hall with arched windows, three lamps and a chequered floor",
  "christmas-studio": "a warm room with string lights, a tree, a fire and a window",
  "ninomaru-teien": "a garden: sky and sun, a tree line, a pond and a gravel path",
  "blue-grotto": "a cave over glowing blue water with a bright opening",
  "cave-wall": "a dim stone cave lit by two lanterns",
  potsdamer_platz: "a city square: sky, sun, towers of glass and stone, a tiled plaza",
};

/** The radiance function of a scene id: (direction [x, y, z], unit length) -> [r, g, b]. */
export function sceneOf(id) {
  if (rooms[id]) {
    const scene = rooms[id];
    return (d) => scene.shade(hitRoom(scene.room, d));
  }
  if (skies[id]) return skies[id];
  throw new Error(`scenes: no scene "${id}"`);
}

/** A width x (width/2) equirectangular panorama of a scene as linear RGB floats. */
export function renderPanorama(id, width) {
  const height = width / 2;
  const shade = sceneOf(id);
  const out = new Float32Array(width * height * 3);
  for (let y = 0; y < height; y++) {
    const theta = ((y + 0.5) / height) * Math.PI;
    const sinT = Math.sin(theta);
    const cosT = Math.cos(theta);
    for (let x = 0; x < width; x++) {
      const phi = ((x + 0.5) / width - 0.5) * 2 * Math.PI;
      const c = shade([sinT * Math.sin(phi), cosT, -sinT * Math.cos(phi)]);
      const i = (y * width + x) * 3;
      out[i] = c[0];
      out[i + 1] = c[1];
      out[i + 2] = c[2];
    }
  }
  return out;
}

