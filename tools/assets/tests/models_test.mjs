// The laptop models as the 3D scene reads them: its screen-finding score picks the emissive
// "screen" mesh, the lid group sits beside a base of at least three meshes, the hinge lies on the
// base's back edge, and the screen's corners meet the scene's fallback corners. The reference
// props are valid glTF 2.0.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { asset, catalogue, pictureSize } from './files.mjs';

// Scale and fallback screen corners (metres) of each device, as the scene keeps them.
const DEVICES = {
  'macbook-pro': { scale: 0.01, corners: [[-0.165, 0.3, -0.06], [0.165, 0.3, -0.06], [0.165, 0.04, -0.04], [-0.165, 0.04, -0.04]] },
  'macbook-neo': { scale: 1, corners: [[-0.14, 0.189, -0.1], [0.14, 0.189, -0.1], [0.14, 0.019, -0.1], [-0.14, 0.019, -0.1]] },
};
const SCREEN_WORDS = ['screen', 'display', 'monitor', 'lcd', 'panel', 'lid'];

function loadGltf(file) {
  const gltf = JSON.parse(readFileSync(file, 'utf8'));
  const bin = readFileSync(path.join(path.dirname(file), gltf.buffers[0].uri));
  assert.equal(gltf.asset.version, '2.0');
  assert.equal(bin.length, gltf.buffers[0].byteLength);
  return { gltf, bin };
}

// Every mesh node with its ancestors' names and its world-space positions (nodes carry no
// transforms other than translations; a rotation or scale would be a fault of the generator here).
function meshNodes({ gltf, bin }) {
  const parents = new Map();
  gltf.nodes.forEach((node, i) => (node.children ?? []).forEach((c) => parents.set(c, i)));
  const out = [];
  gltf.nodes.forEach((node, i) => {
    if (node.mesh === undefined) return;
    const chain = [];
    const offset = [0, 0, 0];
    for (let at = i; at !== undefined; at = parents.get(at)) {
      const n = gltf.nodes[at];
      assert.ok(!n.rotation && !n.scale && !n.matrix, `node ${n.name} has a rotation or scale`);
      (n.translation ?? [0, 0, 0]).forEach((v, k) => (offset[k] += v));
      chain.push(at);
    }
    const points = [];
    for (const primitive of gltf.meshes[node.mesh].primitives) {
      const accessor = gltf.accessors[primitive.attributes.POSITION];
      const view = gltf.bufferViews[accessor.bufferView];
      const floats = new Float32Array(bin.buffer, bin.byteOffset + (view.byteOffset ?? 0) + (accessor.byteOffset ?? 0), accessor.count * 3);
      for (let v = 0; v < accessor.count; v++) points.push([0, 1, 2].map((k) => floats[v * 3 + k] + offset[k]));
      out.push({ index: i, chain, material: gltf.materials[primitive.material], points });
    }
  });
  return out;
}

function bounds(points) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (const p of points) p.forEach((v, k) => ((min[k] = Math.min(min[k], v)), (max[k] = Math.max(max[k], v))));
  return { min, max, size: max.map((v, k) => v - min[k]) };
}

// The scene's score: emissive +10, a screen word in the node or an ancestor +5, in the material +3,
// plus 2 x (the two largest extents' product) / (the largest such product).
function screenOf(gltf, meshes) {
  const area = (m) => {
    const s = [...bounds(m.points).size].sort((a, b) => b - a);
    return s[0] * s[1];
  };
  const largest = Math.max(...meshes.map(area));
  const named = (text) => SCREEN_WORDS.some((w) => (text ?? '').toLowerCase().includes(w));
  const scored = meshes.map((m) => {
    const emissive = m.material?.emissiveTexture || (m.material?.emissiveFactor ?? []).some((c) => c > 0.1);
    return {
      mesh: m,
      score: (emissive ? 10 : 0) + (m.chain.some((n) => named(gltf.nodes[n].name)) ? 5 : 0) + (named(m.material?.name) ? 3 : 0) + (2 * area(m)) / largest,
    };
  });
  return scored.sort((a, b) => b.score - a.score)[0].mesh;
}

describe('laptop models', () => {
  for (const [id, device] of Object.entries(DEVICES)) {
    it(`${id}: screen, lid, hinge and corners`, () => {
      const model = loadGltf(asset(catalogue('scene.json').devices[id]));
      const { gltf } = model;
      const meshes = meshNodes(model);
      const screen = screenOf(gltf, meshes);
      assert.equal(gltf.nodes[screen.index].name, 'screen');

      // The lid: the group above the screen whose parent also holds a sibling of at least 3 meshes.
      const meshCount = (node) => (gltf.nodes[node].mesh !== undefined ? 1 : 0) + (gltf.nodes[node].children ?? []).reduce((n, c) => n + meshCount(c), 0);
      const parentOf = (node) => gltf.nodes.findIndex((n) => (n.children ?? []).includes(node));
      let lid = -1;
      for (const node of screen.chain.slice(1)) {
        const parent = parentOf(node);
        if (parent >= 0 && gltf.nodes[parent].children.some((c) => c !== node && meshCount(c) >= 3)) {
          lid = node;
          break;
        }
      }
      assert.ok(lid >= 0, 'no lid group beside a base of three meshes');
      const base = gltf.nodes[parentOf(lid)].children.find((c) => c !== lid && meshCount(c) >= 3);
      const inside = (node, group) => meshes.filter((m) => m.chain.includes(group) && m.index === node).length > 0;
      const lidBox = bounds(meshes.filter((m) => m.chain.includes(lid)).flatMap((m) => m.points));
      const baseBox = bounds(meshes.filter((m) => m.chain.includes(base)).flatMap((m) => m.points));
      assert.ok(inside(screen.index, lid));

      // The hinge: the lid's longest axis at its centre; on the other axes the lid face nearest
      // the base's centre. It must lie on the base's top and near its back edge.
      const longest = lidBox.size.indexOf(Math.max(...lidBox.size));
      assert.equal(longest, 0, 'the lid is widest across');
      const centre = baseBox.min.map((v, k) => (v + baseBox.max[k]) / 2);
      const hinge = [0, 1, 2].map((k) =>
        k === longest ? (lidBox.min[k] + lidBox.max[k]) / 2 : Math.abs(lidBox.min[k] - centre[k]) < Math.abs(lidBox.max[k] - centre[k]) ? lidBox.min[k] : lidBox.max[k],
      ).map((v) => v * device.scale);
      const top = baseBox.max[1] * device.scale;
      const back = baseBox.min[2] * device.scale;
      assert.ok(Math.abs(hinge[0]) < 0.002, `hinge off centre: ${hinge}`);
      assert.ok(Math.abs(hinge[1] - top) < 0.01, `hinge ${hinge[1]} m not on the base's top ${top} m`);
      assert.ok(hinge[2] - back >= -0.001 && hinge[2] - back < 0.03, `hinge ${hinge[2]} m not at the back edge ${back} m`);

      // Each fallback corner has a screen vertex within 5 mm.
      for (const corner of device.corners) {
        const nearest = Math.min(...screen.points.map((p) => Math.hypot(...p.map((v, k) => v * device.scale - corner[k]))));
        assert.ok(nearest <= 0.005, `${id}: screen corner ${corner} is ${(nearest * 1000).toFixed(1)} mm away`);
      }
      assert.match(readFileSync(asset(`/models/${id}/license.txt`), 'utf8'), /Framewell/);
      for (const image of gltf.images ?? []) assert.ok(readFileSync(asset(`/models/${id}/${image.uri}`)).length > 0);
    });
  }

  it('reference props: one GLB or glTF per listed id, each valid glTF 2.0', () => {
    const props = catalogue('scene.json').referenceProps;
    assert.equal(Object.keys(props).length, 15);
    for (const [id, file] of Object.entries(props)) {
      const bytes = readFileSync(asset(file));
      if (file.endsWith('.glb')) {
        assert.equal(bytes.toString('latin1', 0, 4), 'glTF', id);
        assert.equal(bytes.readUInt32LE(4), 2, id);
        assert.equal(bytes.readUInt32LE(8), bytes.length, `${id}: GLB length`);
        const json = JSON.parse(bytes.toString('utf8', 20, 20 + bytes.readUInt32LE(12)));
        assert.ok(json.meshes.length > 0, id);
      } else {
        const { gltf } = loadGltf(asset(file));
        assert.equal(gltf.images.length, 3, `${id}: three texture maps`);
        for (const image of gltf.images) {
          const size = pictureSize(readFileSync(path.join(path.dirname(asset(file)), image.uri)));
          assert.deepEqual([size.width, size.height], [1024, 1024], `${id}: ${image.uri}`);
        }
      }
    }
    assert.ok(readFileSync(asset('/models/reference-props/README.md'), 'utf8').length > 0);
    assert.match(readFileSync(asset('/models/reference-props/LICENSE.txt'), 'utf8'), /Framewell/);
  });
});
