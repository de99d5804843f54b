// Meshes and glTF 2.0 files for the model generators: simple solids (boxes, cylinders, spheres,
// tori, cones) baked into one coordinate frame, written as .gltf with a .bin or as one .glb.

// ---- geometry ----------------------------------------------------------------------------------
// A geometry is {positions, normals, uvs, indices} of plain number arrays.

function quad(g, corners, normal, uv = [[0, 0], [1, 0], [1, 1], [0, 1]]) {
  const base = g.positions.length / 3;
  for (let i = 0; i < 4; i++) {
    g.positions.push(...corners[i]);
    g.normals.push(...normal);
    g.uvs.push(...uv[i]);
  }
  g.indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
}

const empty = () => ({ positions: [], normals: [], uvs: [], indices: [] });

/** An axis-aligned box from min to max corner; the top face's uv spans 0..1. */
export function box(min, max) {
  const [x0, y0, z0] = min;
  const [x1, y1, z1] = max;
  const g = empty();
  quad(g, [[x0, y1, z1], [x1, y1, z1], [x1, y1, z0], [x0, y1, z0]], [0, 1, 0], [[0, 1], [1, 1], [1, 0], [0, 0]]);
  quad(g, [[x0, y0, z0], [x1, y0, z0], [x1, y0, z1], [x0, y0, z1]], [0, -1, 0]);
  quad(g, [[x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]], [0, 0, 1], [[0, 1], [1, 1], [1, 0], [0, 0]]);
  quad(g, [[x1, y0, z0], [x0, y0, z0], [x0, y1, z0], [x1, y1, z0]], [0, 0, -1], [[0, 1], [1, 1], [1, 0], [0, 0]]);
  quad(g, [[x1, y0, z1], [x1, y0, z0], [x1, y1, z0], [x1, y1, z1]], [1, 0, 0], [[0, 1], [1, 1], [1, 0], [0, 0]]);
  quad(g, [[x0, y0, z0], [x0, y0, z1], [x0, y1, z1], [x0, y1, z0]], [-1, 0, 0], [[0, 1], [1, 1], [1, 0], [0, 0]]);
  return g;
}

/** A flat four-cornered face (corners counter-clockwise seen from the normal's side). */
export function face(corners, normal) {
  const g = empty();
  quad(g, corners, normal, [[0, 1], [1, 1], [1, 0], [0, 0]]);
  return g;
}

/** A surface of revolution about y: profile [[radius, y], ...] from bottom to top. */
export function lathe(profile, segments = 24) {
  const g = empty();
  for (let i = 0; i <= segments; i++) {
    const a = (i / segments) * 2 * Math.PI;
    const c = Math.cos(a);
    const s = Math.sin(a);
    profile.forEach(([r, y], j) => {
      const prev = profile[Math.max(0, j - 1)];
      const next = profile[Math.min(profile.length - 1, j + 1)];
      const dr = next[0] - prev[0];
      const dy = next[1] - prev[1];
      const len = Math.hypot(dr, dy) || 1;
      g.positions.push(r * c, y, r * s);
      g.normals.push((dy / len) * c, -dr / len, (dy / len) * s);
      g.uvs.push(i / segments, j / (profile.length - 1));
    });
  }
  const rows = profile.length;
  for (let i = 0; i < segments; i++) {
    for (let j = 0; j < rows - 1; j++) {
      const a = i * rows + j;
      const b = (i + 1) * rows + j;
      g.indices.push(a, a + 1, b, b, a + 1, b + 1);
    }
  }
  return g;
}

export const cylinder = (r, h, segments = 24) => lathe([[0, 0], [r, 0], [r, 0], [r, h], [r, h], [0, h]], segments);
export const cone = (r, h, segments = 24) => lathe([[0, 0], [r, 0], [r, 0], [0, h]], segments);
export const sphere = (r, segments = 20) =>
  lathe(Array.from({ length: segments / 2 + 1 }, (_, i) => {
    const a = -Math.PI / 2 + (i / (segments / 2)) * Math.PI;
    return [r * Math.cos(a), r * Math.sin(a)];
  }), segments);

/** A torus about y with ring radius R and tube radius r. */
export function torus(R, r, segments = 32, tube = 12) {
  const g = empty();
  for (let i = 0; i <= segments; i++) {
    const a = (i / segments) * 2 * Math.PI;
    for (let j = 0; j <= tube; j++) {
      const b = (j / tube) * 2 * Math.PI;
      const n = [Math.cos(b) * Math.cos(a), Math.sin(b), Math.cos(b) * Math.sin(a)];
      g.positions.push((R + r * Math.cos(b)) * Math.cos(a), r * Math.sin(b), (R + r * Math.cos(b)) * Math.sin(a));
      g.normals.push(...n);
      g.uvs.push(i / segments, j / tube);
    }
  }
  for (let i = 0; i < segments; i++) {
    for (let j = 0; j < tube; j++) {
      const a = i * (tube + 1) + j;
      const b = (i + 1) * (tube + 1) + j;
      g.indices.push(a, b, a + 1, b, b + 1, a + 1);
    }
  }
  return g;
}

/** The geometry moved through a 3x3 matrix m (row-major) and then by t; normals follow. */
export function transform(g, { m = [1, 0, 0, 0, 1, 0, 0, 0, 1], t = [0, 0, 0] } = {}) {
  const out = { ...g, positions: [], normals: [] };
  for (let i = 0; i < g.positions.length; i += 3) {
    const [x, y, z] = g.positions.slice(i, i + 3);
    out.positions.push(m[0] * x + m[1] * y + m[2] * z + t[0], m[3] * x + m[4] * y + m[5] * z + t[1], m[6] * x + m[7] * y + m[8] * z + t[2]);
    const [a, b, c] = g.normals.slice(i, i + 3);
    const n = [m[0] * a + m[1] * b + m[2] * c, m[3] * a + m[4] * b + m[5] * c, m[6] * a + m[7] * b + m[8] * c];
    const l = Math.hypot(...n) || 1;
    out.normals.push(n[0] / l, n[1] / l, n[2] / l);
  }
  return out;
}

export const moved = (g, t) => transform(g, { t });
export const scaled = (g, [sx, sy, sz], t = [0, 0, 0]) => transform(g, { m: [sx, 0, 0, 0, sy, 0, 0, 0, sz], t });
export function rotatedX(g, a, t = [0, 0, 0]) {
  const c = Math.cos(a);
  const s = Math.sin(a);
  return transform(g, { m: [1, 0, 0, 0, c, -s, 0, s, c], t });
}
export function rotatedZ(g, a, t = [0, 0, 0]) {
  const c = Math.cos(a);
  const s = Math.sin(a);
  return transform(g, { m: [c, -s, 0, s, c, 0, 0, 0, 1], t });
}

export function merge(...parts) {
  const g = empty();
  for (const p of parts) {
    const base = g.positions.length / 3;
    g.positions.push(...p.positions);
    g.normals.push(...p.normals);
    g.uvs.push(...p.uvs);
    g.indices.push(...p.indices.map((i) => i + base));
  }
  return g;
}

// ---- files -------------------------------------------------------------------------------------
const FLOAT = 5126;
const UINT16 = 5123;
const UINT32 = 5125;

export class Gltf {
  constructor(generator) {
    this.json = {
      asset: { version: "2.0", generator },
      scene: 0,
      scenes: [{ nodes: [] }],
      nodes: [],
      meshes: [],
      materials: [],
      accessors: [],
      bufferViews: [],
      buffers: [],
    };
    this.chunks = [];
    this.length = 0;
  }

  view(bytes, target) {
    const pad = (4 - (this.length % 4)) % 4;
    if (pad) this.chunks.push(Buffer.alloc(pad));
    this.length += pad;
    const view = { buffer: 0, byteOffset: this.length, byteLength: bytes.length };
    if (target) view.target = target;
    this.chunks.push(bytes);
    this.length += bytes.length;
    this.json.bufferViews.push(view);
    return this.json.bufferViews.length - 1;
  }

  accessor(values, type, componentType, target, bounds = false) {
    const array = componentType === FLOAT ? Float32Array.from(values) : componentType === UINT16 ? Uint16Array.from(values) : Uint32Array.from(values);
    const size = { SCALAR: 1, VEC2: 2, VEC3: 3 }[type];
    const accessor = { bufferView: this.view(Buffer.from(array.buffer), target), componentType, count: values.length / size, type };
    if (bounds) {
      accessor.min = [Infinity, Infinity, Infinity];
      accessor.max = [-Infinity, -Infinity, -Infinity];
      for (let i = 0; i < values.length; i += 3) {
        for (let c = 0; c < 3; c++) {
          accessor.min[c] = Math.min(accessor.min[c], array[i + c]);
          accessor.max[c] = Math.max(accessor.max[c], array[i + c]);
        }
      }
    }
    this.json.accessors.push(accessor);
    return this.json.accessors.length - 1;
  }

  /** A PBR material: colour [r, g, b] (0..1, linear), roughness, metalness, optional emissive and maps. */
  material(name, { color = [0.8, 0.8, 0.8], roughness = 0.6, metalness = 0, emissive, baseColorTexture, normalTexture, metallicRoughnessTexture } = {}) {
    const pbr = { baseColorFactor: [...color, 1], roughnessFactor: roughness, metallicFactor: metalness };
    if (baseColorTexture !== undefined) pbr.baseColorTexture = { index: baseColorTexture };
    if (metallicRoughnessTexture !== undefined) pbr.metallicRoughnessTexture = { index: metallicRoughnessTexture };
    const material = { name, pbrMetallicRoughness: pbr, doubleSided: true };
    if (emissive) material.emissiveFactor = emissive;
    if (normalTexture !== undefined) material.normalTexture = { index: normalTexture };
    this.json.materials.push(material);
    return this.json.materials.length - 1;
  }

  /** A texture of an image file beside the .gltf. */
  texture(uri) {
    const j = this.json;
    j.images ??= [];
    j.textures ??= [];
    j.samplers ??= [{ magFilter: 9729, minFilter: 9987, wrapS: 10497, wrapT: 10497 }];
    j.images.push({ uri });
    j.textures.push({ sampler: 0, source: j.images.length - 1 });
    return j.textures.length - 1;
  }

  /** A mesh node of one geometry; answers the node index. */
  meshNode(name, geometry, material) {
    const large = geometry.positions.length / 3 > 65535;
    const primitive = {
      attributes: {
        POSITION: this.accessor(geometry.positions, "VEC3", FLOAT, 34962, true),
        NORMAL: this.accessor(geometry.normals, "VEC3", FLOAT, 34962),
        TEXCOORD_0: this.accessor(geometry.uvs, "VEC2", FLOAT, 34962),
      },
      indices: this.accessor(geometry.indices, "SCALAR", large ? UINT32 : UINT16, 34963),
      material,
    };
    this.json.meshes.push({ name, primitives: [primitive] });
    return this.node(name, { mesh: this.json.meshes.length - 1 });
  }

  /** A node; `children` are node indices. */
  node(name, { mesh, children, scale } = {}) {
    const node = { name };
    if (mesh !== undefined) node.mesh = mesh;
    if (children?.length) node.children = children;
    if (scale) node.scale = scale;
    this.json.nodes.push(node);
    return this.json.nodes.length - 1;
  }

  root(node) {
    this.json.scenes[0].nodes.push(node);
  }

  /** {gltf: text, bin: bytes} with the buffer named `binName`. */
  toGltf(binName) {
    const bin = Buffer.concat(this.chunks);
    const json = { ...this.json, buffers: [{ uri: binName, byteLength: bin.length }] };
    return { gltf: `${JSON.stringify(json, null, 2)}\n`, bin };
  }

  /** One binary .glb file. */
  toGlb() {
    const bin = Buffer.concat(this.chunks);
    const binPadded = Buffer.concat([bin, Buffer.alloc((4 - (bin.length % 4)) % 4)]);
    const json = { ...this.json, buffers: [{ byteLength: bin.length }] };
    let text = Buffer.from(JSON.stringify(json), "utf8");
    text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
    const header = Buffer.alloc(12);
    header.writeUInt32LE(0x46546c67, 0);
    header.writeUInt32LE(2, 4);
    header.writeUInt32LE(12 + 8 + text.length + 8 + binPadded.length, 8);
    const chunk = (bytes, type) => {
      const h = Buffer.alloc(8);
      h.writeUInt32LE(bytes.length, 0);
      h.writeUInt32LE(type, 4);
      return Buffer.concat([h, bytes]);
    };
    return Buffer.concat([header, chunk(text, 0x4e4f534a), chunk(binPadded, 0x004e4942)]);
  }
}
