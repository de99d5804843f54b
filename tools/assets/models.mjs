#!/usr/bin/env node
// node models.mjs --catalogue <scene.json> --out <dir>
//
// The 3D scene's models, drawn from simple solids:
//   macbook-pro/, macbook-neo/   "scene.gltf", "scene.bin", "license.txt" (their "textures/" maps
//                                come from fw_asset_textures first). A base group of four meshes
//                                beside a "lid" group of the lid shell and the emissive "screen",
//                                whose corners are the scene's fallback screen corners. The pro is
//                                in centimetres (the scene scales it by 0.01), the neo in metres.
//   reference-props/             the catalogue's props as GLB (the gamepad as glTF with
//                                "gamepad.bin" and three maps), "README.md" and "LICENSE.txt".
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { Gltf, box, cone, cylinder, face, lathe, merge, moved, rotatedX, rotatedZ, scaled, sphere, torus } from "./gltf.mjs";
import { random } from "./noise.mjs";

const GENERATOR = "Framewell tools/assets/models.mjs";
const srgb = (hex) => [(hex >> 16) & 255, (hex >> 8) & 255, hex & 255].map((c) => Math.pow(c / 255, 2.2));

const add = (a, b) => a.map((v, i) => v + b[i]);
const mul = (a, k) => a.map((v) => v * k);
const norm = (a) => mul(a, 1 / Math.hypot(...a));

// ---- laptops -------------------------------------------------------------------------------------
// Dimensions in metres; `unit` scales them into the file's unit (100: centimetres).
function laptop({ name, unit, corners, base, finish }) {
  const g = new Gltf(GENERATOR);
  const u = (p) => p.map((v) => v * unit);
  const chassis = g.material(`${name}-chassis`, { color: finish === "midnight" ? srgb(0x2b2f38) : srgb(0xc9cbcf), roughness: 0.42, metalness: 0.85, baseColorTexture: g.texture("textures/chassis.jpg") });
  const keys = g.material(`${name}-keyboard`, { color: [1, 1, 1], roughness: 0.7, metalness: 0.1, baseColorTexture: g.texture("textures/keyboard.png") });
  const pad = g.material(`${name}-trackpad`, { color: finish === "midnight" ? srgb(0x353a45) : srgb(0xb9bbbf), roughness: 0.3, metalness: 0.6 });
  const glass = g.material("screen", { color: [0.01, 0.01, 0.012], roughness: 0.05, metalness: 0, emissive: [0.2, 0.22, 0.25] });

  const { width, depth, thickness, back } = base;
  const baseNodes = [
    g.meshNode("base_bottom", scaledBox([-width / 2, 0, back], [width / 2, thickness, back + depth], unit), chassis),
    g.meshNode("keyboard_deck", scaledBox([-width * 0.4, thickness, back + 0.018], [width * 0.4, thickness + 0.0004, back + depth * 0.48], unit), keys),
    g.meshNode("trackpad", scaledBox([-width * 0.18, thickness, back + depth * 0.58], [width * 0.18, thickness + 0.0003, back + depth * 0.92], unit), pad),
    g.meshNode("hinge", moved(rotatedZ(cylinder(0.005 * unit, width * 0.8 * unit, 16), Math.PI / 2), u([width * 0.4, thickness, back + 0.004])), chassis),
  ];

  // The lid's frame from the screen corners: origin at the bottom edge's middle, up along the left
  // edge, the normal facing the viewer.
  const [tl, tr, br, bl] = corners;
  const origin = mul(add(bl, br), 0.5);
  const up = norm(add(tl, mul(bl, -1)));
  const right = [1, 0, 0];
  const normal = [0, -up[2], up[1]];
  const height = Math.hypot(...add(tl, mul(bl, -1)));
  const halfWidth = (tr[0] - tl[0]) / 2;
  const at = (x, a, b) => u(add(add(add(origin, mul(right, x)), mul(up, a)), mul(normal, b)));
  const shellCorner = (x, a, b) => at(x, a, b);
  const bezel = 0.008;
  const chin = base.chin;
  const shell = slab(shellCorner, [-halfWidth - bezel, halfWidth + bezel], [-chin, height + bezel], [-0.006, -0.0005]);
  const screen = face([u(bl), u(br), u(tr), u(tl)], normal);
  const lidNodes = [g.meshNode("lid_shell", shell, chassis), g.meshNode("screen", screen, glass)];

  const baseGroup = g.node("base", { children: baseNodes });
  const lid = g.node("lid", { children: lidNodes });
  g.root(g.node(name, { children: [baseGroup, lid] }));
  return g;
}

const scaledBox = (min, max, unit) => box(min.map((v) => v * unit), max.map((v) => v * unit));

// A box given by its frame function corner(x, a, b) over the three ranges.
function slab(corner, [x0, x1], [a0, a1], [b0, b1]) {
  const c = (i, j, k) => corner([x0, x1][i], [a0, a1][j], [b0, b1][k]);
  const faces = [
    [[c(0, 0, 1), c(1, 0, 1), c(1, 1, 1), c(0, 1, 1)]],
    [[c(1, 0, 0), c(0, 0, 0), c(0, 1, 0), c(1, 1, 0)]],
    [[c(0, 1, 1), c(1, 1, 1), c(1, 1, 0), c(0, 1, 0)]],
    [[c(0, 0, 0), c(1, 0, 0), c(1, 0, 1), c(0, 0, 1)]],
    [[c(1, 0, 1), c(1, 0, 0), c(1, 1, 0), c(1, 1, 1)]],
    [[c(0, 0, 0), c(0, 0, 1), c(0, 1, 1), c(0, 1, 0)]],
  ];
  return merge(...faces.map(([q]) => {
    const e1 = q[1].map((v, i) => v - q[0][i]);
    const e2 = q[2].map((v, i) => v - q[0][i]);
    const n = norm([e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]);
    return face(q, n);
  }));
}

const LAPTOPS = {
  "macbook-pro": {
    unit: 100,
    finish: "silver",
    corners: [[-0.165, 0.3, -0.06], [0.165, 0.3, -0.06], [0.165, 0.04, -0.04], [-0.165, 0.04, -0.04]],
    base: { width: 0.336, depth: 0.227, thickness: 0.015, back: -0.062, chin: 0.022 },
    title: "MacBook Pro stand-in",
  },
  "macbook-neo": {
    unit: 1,
    finish: "midnight",
    corners: [[-0.14, 0.189, -0.1], [0.14, 0.189, -0.1], [0.14, 0.019, -0.1], [-0.14, 0.019, -0.1]],
    base: { width: 0.3, depth: 0.21, thickness: 0.009, back: -0.105, chin: 0.009 },
    title: "MacBook Neo stand-in",
  },
};

function licence(title, file) {
  return [
    `${title}`,
    "",
    `Made by the Framewell project: drawn from simple solids by ${file}; no outside model is used.`,
    "It is part of Framewell and distributed under the same terms as Framewell.",
    "",
  ].join("\n");
}

// ---- reference props (metres, standing on y = 0) ----------------------------------------------------
function prop(build) {
  const g = new Gltf(GENERATOR);
  const parts = [];
  const mat = new Map();
  const material = (name, options) => {
    if (!mat.has(name)) mat.set(name, g.material(name, options));
    return mat.get(name);
  };
  build((name, geometry, materialName, options) => parts.push(g.meshNode(name, geometry, material(materialName, options))));
  g.root(g.node("model", { children: parts }));
  return g;
}

const wood = { color: srgb(0x9a6a44), roughness: 0.7 };
const ceramic = (hex) => ({ color: srgb(hex), roughness: 0.25 });
const matte = (hex) => ({ color: srgb(hex), roughness: 0.8 });

const PROPS = {
  "photoreal-desk-lamp": (m) => {
    m("base", cylinder(0.07, 0.02), "metal", { color: srgb(0x2d2f33), roughness: 0.35, metalness: 0.9 });
    m("arm_lower", rotatedZ(cylinder(0.008, 0.25, 12), -0.35, [0, 0.02, 0]), "metal");
    m("arm_upper", rotatedZ(cylinder(0.008, 0.22, 12), 1.1, [0.085, 0.255, 0]), "metal");
    m("shade", rotatedZ(cone(0.06, 0.09), 2.4, [-0.1, 0.35, 0]), "shade", matte(0xd8c9a8));
    m("bulb", moved(sphere(0.022, 12), [-0.1, 0.3, 0]), "bulb", { color: [1, 0.95, 0.8], emissive: [1, 0.85, 0.6] });
  },
  "photoreal-books": (m) => {
    const colours = [0x7b2d26, 0x2e4a6b, 0x3f6b3a, 0xc9a04a];
    colours.forEach((c, i) => m(`book_${i}`, box([-0.11 + i * 0.004, i * 0.032, -0.075], [0.11 - i * 0.006, (i + 1) * 0.032, 0.075 - i * 0.004]), `cover_${i}`, matte(c)));
  },
  "photoreal-plant-succulent": (m) => {
    m("pot", lathe([[0, 0], [0.05, 0], [0.06, 0.08], [0.055, 0.08], [0, 0.07]]), "pot", ceramic(0xe7e1d6));
    const r = random(11);
    for (let i = 0; i < 9; i++) {
      const a = (i / 9) * 2 * Math.PI;
      m(`leaf_${i}`, scaled(sphere(0.02, 10), [1, 0.45, 2.2], [Math.cos(a) * 0.025, 0.085 + r() * 0.02, Math.sin(a) * 0.025]), "leaf", matte(0x6f9a63));
    }
  },
  "photoreal-plant-ivy": (m) => {
    m("pot", cylinder(0.07, 0.12), "pot", ceramic(0x9c5b3b));
    const r = random(23);
    for (let i = 0; i < 14; i++) {
      m(`leaves_${i}`, moved(sphere(0.04 + r() * 0.02, 10), [(r() - 0.5) * 0.18, 0.13 + r() * 0.12 - (i > 9 ? 0.15 : 0), (r() - 0.5) * 0.18]), "ivy", matte(0x3e6e34));
    }
  },
  "photoreal-carrot-cake": (m) => {
    m("plate", cylinder(0.13, 0.012), "plate", ceramic(0xf2efe9));
    m("cake", moved(cylinder(0.1, 0.08), [0, 0.012, 0]), "sponge", matte(0xb9783f));
    m("frosting", moved(cylinder(0.102, 0.014), [0, 0.092, 0]), "frosting", matte(0xf4eee2));
    for (let i = 0; i < 8; i++) {
      const a = (i / 8) * 2 * Math.PI;
      m(`carrot_${i}`, rotatedZ(cone(0.008, 0.025, 8), Math.PI / 2, [Math.cos(a) * 0.07, 0.11, Math.sin(a) * 0.07]), "carrot", matte(0xe4792b));
    }
  },
  "photoreal-croissant": (m) => {
    m("croissant", scaled(torus(0.045, 0.028, 24, 12), [1.2, 0.8, 1], [0, 0.022, 0]), "pastry", matte(0xc98a3c));
  },
  "photoreal-tea-set": (m) => {
    m("pot", moved(scaled(sphere(0.07, 20), [1, 0.85, 1]), [0, 0.06, 0]), "porcelain", ceramic(0xf5f3ee));
    m("lid_knob", moved(sphere(0.012, 10), [0, 0.125, 0]), "porcelain");
    m("spout", rotatedZ(cone(0.016, 0.08, 12), -1.0, [0.06, 0.05, 0]), "porcelain");
    m("handle", rotatedX(torus(0.03, 0.007, 20, 8), Math.PI / 2, [-0.075, 0.065, 0]), "porcelain");
    m("cup", moved(lathe([[0, 0], [0.03, 0], [0.038, 0.05], [0.034, 0.05], [0, 0.006]]), [0.16, 0.008, 0.04]), "porcelain");
    m("saucer", moved(cylinder(0.06, 0.008), [0.16, 0, 0.04]), "porcelain");
  },
  "photoreal-camera": (m) => {
    m("body", box([-0.07, 0, -0.03], [0.07, 0.085, 0.03]), "leather", matte(0x1f1f1f));
    m("top", box([-0.065, 0.085, -0.028], [0.065, 0.095, 0.028]), "chrome", { color: srgb(0xcfd2d6), roughness: 0.2, metalness: 1 });
    m("lens", rotatedX(cylinder(0.028, 0.045), Math.PI / 2, [0, 0.045, 0.03]), "chrome");
    m("glass", rotatedX(cylinder(0.02, 0.002), Math.PI / 2, [0, 0.045, 0.076]), "glass", { color: [0.02, 0.03, 0.05], roughness: 0.05 });
  },
  "photoreal-picture-frame": (m) => {
    m("frame", box([-0.1, 0, -0.01], [0.1, 0.25, 0.01]), "frame", wood);
    m("picture", face([[-0.085, 0.015, 0.0105], [0.085, 0.015, 0.0105], [0.085, 0.235, 0.0105], [-0.085, 0.235, 0.0105]], [0, 0, 1]), "picture", matte(0x6b8fb3));
    m("stand", rotatedX(box([-0.02, 0, -0.005], [0.02, 0.2, 0.005]), -0.35, [0, 0, -0.012]), "frame");
  },
  "photoreal-wooden-elephant": (m) => {
    m("body", moved(scaled(sphere(0.05, 20), [1.4, 1, 1]), [0, 0.09, 0]), "wood", wood);
    m("head", moved(sphere(0.035, 16), [0.075, 0.115, 0]), "wood");
    m("trunk", rotatedZ(cone(0.014, 0.07, 10), Math.PI, [0.1, 0.1, 0]), "wood");
    for (const [x, z] of [[-0.04, -0.025], [-0.04, 0.025], [0.04, -0.025], [0.04, 0.025]]) m(`leg_${x}_${z}`, moved(cylinder(0.014, 0.06, 12), [x, 0, z]), "wood");
    m("ear_left", moved(scaled(sphere(0.025, 12), [0.3, 1, 1]), [0.07, 0.12, 0.035]), "wood");
    m("ear_right", moved(scaled(sphere(0.025, 12), [0.3, 1, 1]), [0.07, 0.12, -0.035]), "wood");
  },
  "photoreal-popcorn-plate": (m) => {
    m("plate", lathe([[0, 0], [0.1, 0], [0.13, 0.025], [0.125, 0.025], [0, 0.008]]), "plate", ceramic(0xe4e7ea));
    const r = random(37);
    for (let i = 0; i < 40; i++) {
      const a = r() * 2 * Math.PI;
      const d = Math.sqrt(r()) * 0.085;
      m(`kernel_${i}`, moved(sphere(0.012 + r() * 0.005, 8), [Math.cos(a) * d, 0.02 + r() * 0.03, Math.sin(a) * d]), "popcorn", matte(0xf1e2b8));
    }
  },
  "photoreal-flowers-vase": (m) => {
    m("vase", lathe([[0, 0], [0.04, 0], [0.055, 0.08], [0.03, 0.17], [0.035, 0.2], [0, 0.19]]), "vase", ceramic(0x4f7fa8));
    const colours = [0xe94f64, 0xf2c14e, 0xf4f1ea, 0xc45ab3];
    for (let i = 0; i < 6; i++) {
      const a = (i / 6) * 2 * Math.PI;
      m(`stem_${i}`, rotatedZ(cylinder(0.003, 0.16, 6), Math.cos(a) * 0.25, [Math.sin(a) * 0.01, 0.18, 0]), "stem", matte(0x3f7a3a));
      m(`flower_${i}`, moved(sphere(0.022, 12), [Math.sin(Math.cos(a) * -0.25) * 0.16, 0.33 + (i % 2) * 0.02, Math.sin(a) * 0.03]), `petal_${i % 4}`, matte(colours[i % 4]));
    }
  },
  "book-stack": (m) => {
    m("book_lower", box([-0.09, 0, -0.065], [0.09, 0.028, 0.065]), "cover_a", matte(0x5b3a6e));
    m("book_upper", box([-0.08, 0.028, -0.06], [0.085, 0.05, 0.058]), "cover_b", matte(0xd2b48c));
  },
  "character-base": (m) => {
    m("stand", cylinder(0.05, 0.012), "stand", matte(0x30343a));
    m("body", moved(lathe([[0, 0], [0.03, 0], [0.034, 0.05], [0.026, 0.1], [0, 0.11]]), [0, 0.012, 0]), "figure", matte(0x8aa1b8));
    m("head", moved(sphere(0.025, 16), [0, 0.145, 0]), "figure");
  },
};

function gamepad() {
  const g = new Gltf(GENERATOR);
  const shell = g.material("gamepad-shell", {
    color: [1, 1, 1],
    roughness: 1,
    metalness: 1,
    baseColorTexture: g.texture("gamepad-basecolor.jpg"),
    normalTexture: g.texture("gamepad-normal.png"),
    metallicRoughnessTexture: g.texture("gamepad-metallic-roughness.png"),
  });
  const dark = g.material("gamepad-buttons", { color: srgb(0x2b2b2e), roughness: 0.5 });
  const red = g.material("gamepad-action", { color: srgb(0xb8323a), roughness: 0.4 });
  const nodes = [
    g.meshNode("body", box([-0.075, 0, -0.03], [0.075, 0.022, 0.03]), shell),
    g.meshNode("grip_left", moved(cylinder(0.03, 0.022, 20), [-0.07, 0, 0.005]), shell),
    g.meshNode("grip_right", moved(cylinder(0.03, 0.022, 20), [0.07, 0, 0.005]), shell),
    g.meshNode("dpad", merge(box([-0.062, 0.022, -0.004], [-0.038, 0.026, 0.004]), box([-0.054, 0.022, -0.012], [-0.046, 0.026, 0.012])), dark),
    g.meshNode("button_a", moved(cylinder(0.0055, 0.004, 16), [0.05, 0.022, 0.004]), red),
    g.meshNode("button_b", moved(cylinder(0.0055, 0.004, 16), [0.064, 0.022, -0.006]), red),
  ];
  g.root(g.node("gamepad", { children: nodes }));
  return g;
}

function write(path, data) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, data);
}

function main() {
  const args = process.argv.slice(2);
  const o = {};
  for (let i = 0; i < args.length; i += 2) o[args[i].replace(/^--/, "")] = args[i + 1];
  if (!o.catalogue || !o.out) throw new Error("usage: models.mjs --catalogue <json> --out <dir>");
  const catalogue = JSON.parse(readFileSync(o.catalogue, "utf8"));
  for (const [id, path] of Object.entries(catalogue.devices)) {
    const spec = LAPTOPS[id];
    if (!spec) throw new Error(`models: no drawing for device "${id}"`);
    const { gltf, bin } = laptop({ name: id, ...spec }).toGltf("scene.bin");
    const folder = join(o.out, dirname(path.replace(/^\/models\//, "")));
    write(join(folder, "scene.gltf"), gltf);
    write(join(folder, "scene.bin"), bin);
    write(join(folder, "license.txt"), licence(spec.title, "tools/assets/models.mjs"));
  }
  const props = Object.entries(catalogue.referenceProps);
  for (const [id, path] of props) {
    const file = join(o.out, path.replace(/^\/models\//, ""));
    if (id === "retro-gamepad") {
      const { gltf, bin } = gamepad().toGltf("gamepad.bin");
      write(file, gltf);
      write(join(dirname(file), "gamepad.bin"), bin);
    } else {
      if (!PROPS[id]) throw new Error(`models: no drawing for reference prop "${id}"`);
      write(file, prop(PROPS[id]).toGlb());
    }
  }
  const readme = [
    "# Reference props",
    "",
    "Desk objects of the 3D scene, drawn from simple solids by Framewell's own generator",
    "(tools/assets/models.mjs); no outside model is used. Sizes are in metres, standing on y = 0.",
    "",
    ...props.map(([id, path]) => `- ${id}: ${path}`),
    "",
  ];
  write(join(o.out, "reference-props", "README.md"), readme.join("\n"));
  write(join(o.out, "reference-props", "LICENSE.txt"), licence("Reference props", "tools/assets/models.mjs"));
}

try {
  main();
} catch (error) {
  console.error(`models.mjs: ${error instanceof Error ? error.message : error}`);
  process.exit(1);
}
