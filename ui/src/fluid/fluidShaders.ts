// WGSL of the liquid: a moving-least-squares material point method on a 64^3 grid with quadratic
// B-spline weights, grid sums as fixed-point atomics (x 10^7), then lit sphere sprites and a soft
// golden-angle blur that melts them into one shape.

const COMMON = /* wgsl */ `
struct Particle { position: vec3f, velocity: vec3f, c: mat3x3f };
struct Params {
  gravity: vec3f, dt: f32,
  count: u32, stiffness: f32, restDensity: f32, viscosity: f32,
};
const N: i32 = 64;
const SCALE: f32 = 10000000.0;
@group(0) @binding(0) var<storage, read_write> particles: array<Particle>;
@group(0) @binding(1) var<storage, read_write> cells: array<atomic<i32>>;
@group(0) @binding(2) var<storage, read_write> cellVelocity: array<vec4f>;
@group(0) @binding(3) var<uniform> params: Params;

fn cellIndex(c: vec3i) -> i32 { return (c.z * N + c.y) * N + c.x; }
fn inGrid(c: vec3i) -> bool { return all(c >= vec3i(0)) && all(c < vec3i(N)); }
fn weights(d: vec3f) -> array<vec3f, 3> {
  return array<vec3f, 3>(0.5 * (0.5 - d) * (0.5 - d), 0.75 - d * d, 0.5 * (0.5 + d) * (0.5 + d));
}
fn encode(v: f32) -> i32 { return i32(clamp(v * SCALE, -2.0e9, 2.0e9)); }
fn decode(v: i32) -> f32 { return f32(v) / SCALE; }
`;

export const COMPUTE_SHADER = /* wgsl */ `${COMMON}
@compute @workgroup_size(64) fn clearGrid(@builtin(global_invocation_id) id: vec3u) {
  let i = i32(id.x);
  if (i >= N * N * N) { return; }
  for (var k = 0; k < 4; k++) { atomicStore(&cells[i * 4 + k], 0); }
}

@compute @workgroup_size(64) fn particleToGrid1(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= params.count) { return; }
  let p = particles[id.x];
  let x = p.position * f32(N);
  let base = vec3i(floor(x));
  let w = weights(x - vec3f(base) - 0.5);
  for (var gx = 0; gx < 3; gx++) { for (var gy = 0; gy < 3; gy++) { for (var gz = 0; gz < 3; gz++) {
    let c = base + vec3i(gx - 1, gy - 1, gz - 1);
    if (!inGrid(c)) { continue; }
    let weight = w[gx].x * w[gy].y * w[gz].z;
    let toCell = vec3f(c) + 0.5 - x;
    let momentum = weight * (p.velocity + p.c * toCell);
    let i = cellIndex(c) * 4;
    atomicAdd(&cells[i], encode(momentum.x));
    atomicAdd(&cells[i + 1], encode(momentum.y));
    atomicAdd(&cells[i + 2], encode(momentum.z));
    atomicAdd(&cells[i + 3], encode(weight));
  }}}
}

@compute @workgroup_size(64) fn particleToGrid2(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= params.count) { return; }
  let p = particles[id.x];
  let x = p.position * f32(N);
  let base = vec3i(floor(x));
  let w = weights(x - vec3f(base) - 0.5);
  var density = 0.0;
  for (var gx = 0; gx < 3; gx++) { for (var gy = 0; gy < 3; gy++) { for (var gz = 0; gz < 3; gz++) {
    let c = base + vec3i(gx - 1, gy - 1, gz - 1);
    if (!inGrid(c)) { continue; }
    density += w[gx].x * w[gy].y * w[gz].z * decode(atomicLoad(&cells[cellIndex(c) * 4 + 3]));
  }}}
  density = max(density, 1e-4);
  let pressure = max(0.0, (pow(density / params.restDensity, 5.0) - 1.0) * params.stiffness);
  let stress = mat3x3f(-pressure, 0.0, 0.0, 0.0, -pressure, 0.0, 0.0, 0.0, -pressure)
             + (p.c + transpose(p.c)) * params.viscosity;
  let term = stress * (-4.0 / density * params.dt);
  for (var gx = 0; gx < 3; gx++) { for (var gy = 0; gy < 3; gy++) { for (var gz = 0; gz < 3; gz++) {
    let c = base + vec3i(gx - 1, gy - 1, gz - 1);
    if (!inGrid(c)) { continue; }
    let weight = w[gx].x * w[gy].y * w[gz].z;
    let momentum = term * (weight * (vec3f(c) + 0.5 - x));
    let i = cellIndex(c) * 4;
    atomicAdd(&cells[i], encode(momentum.x));
    atomicAdd(&cells[i + 1], encode(momentum.y));
    atomicAdd(&cells[i + 2], encode(momentum.z));
  }}}
}

@compute @workgroup_size(64) fn updateGrid(@builtin(global_invocation_id) id: vec3u) {
  let i = i32(id.x);
  if (i >= N * N * N) { return; }
  let mass = decode(atomicLoad(&cells[i * 4 + 3]));
  var v = vec3f(0.0);
  if (mass > 0.0) {
    v = vec3f(decode(atomicLoad(&cells[i * 4])), decode(atomicLoad(&cells[i * 4 + 1])), decode(atomicLoad(&cells[i * 4 + 2]))) / mass;
  }
  let c = vec3i(i % N, (i / N) % N, i / (N * N));
  if (c.x < 1 || c.x > N - 2) { v.x = 0.0; }
  if (c.y < 1 || c.y > N - 2) { v.y = 0.0; }
  if (c.z < 1 || c.z > N - 2) { v.z = 0.0; }
  cellVelocity[i] = vec4f(v, mass);
}

fn roundedBox(p: vec3f, half: vec3f, radius: f32) -> f32 {
  let q = abs(p - 0.5) - (half - radius);
  return length(max(q, vec3f(0.0))) + min(max(q.x, max(q.y, q.z)), 0.0) - radius;
}

@compute @workgroup_size(64) fn gridToParticle(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= params.count) { return; }
  var p = particles[id.x];
  let x = p.position * f32(N);
  let base = vec3i(floor(x));
  let w = weights(x - vec3f(base) - 0.5);
  var v = vec3f(0.0);
  var b = mat3x3f(vec3f(0.0), vec3f(0.0), vec3f(0.0));
  for (var gx = 0; gx < 3; gx++) { for (var gy = 0; gy < 3; gy++) { for (var gz = 0; gz < 3; gz++) {
    let c = base + vec3i(gx - 1, gy - 1, gz - 1);
    if (!inGrid(c)) { continue; }
    let weight = w[gx].x * w[gy].y * w[gz].z;
    let cv = cellVelocity[cellIndex(c)].xyz;
    let toCell = vec3f(c) + 0.5 - x;
    v += weight * cv;
    b += mat3x3f(cv * toCell.x, cv * toCell.y, cv * toCell.z) * weight;
  }}}
  p.c = b * 4.0;
  v = (v + params.gravity * params.dt) / f32(N);
  p.position = clamp(p.position + v * params.dt, vec3f(1.0 / f32(N)), vec3f(f32(N - 1) / f32(N)));
  let half = vec3f((0.5 * f32(N) - 9.0) / f32(N));
  let radius = 6.0 / f32(N);
  let predicted = p.position + v * params.dt * 2.0;
  let outside = roundedBox(predicted, half, radius);
  if (outside > 0.0) {
    let e = 0.0005;
    let normal = normalize(vec3f(
      roundedBox(predicted + vec3f(e, 0.0, 0.0), half, radius) - roundedBox(predicted - vec3f(e, 0.0, 0.0), half, radius),
      roundedBox(predicted + vec3f(0.0, e, 0.0), half, radius) - roundedBox(predicted - vec3f(0.0, e, 0.0), half, radius),
      roundedBox(predicted + vec3f(0.0, 0.0, e), half, radius) - roundedBox(predicted - vec3f(0.0, 0.0, e), half, radius)));
    let inside = predicted - normal * outside * 1.3;
    v += inside - predicted;
  }
  p.velocity = v * f32(N) * 0.98;
  particles[id.x] = p;
}
`;

export const PARTICLE_SHADER = /* wgsl */ `
struct Particle { position: vec3f, velocity: vec3f, c: mat3x3f };
struct View { projection: mat4x4f, view: mat4x4f, size: f32 };
@group(0) @binding(0) var<storage, read> particles: array<Particle>;
@group(0) @binding(1) var<uniform> camera: View;
struct Out { @builtin(position) position: vec4f, @location(0) corner: vec2f };

@vertex fn vertexMain(@builtin(vertex_index) v: u32, @builtin(instance_index) i: u32) -> Out {
  let corners = array<vec2f, 6>(vec2f(-1, -1), vec2f(1, -1), vec2f(1, 1), vec2f(-1, -1), vec2f(1, 1), vec2f(-1, 1));
  let centre = camera.view * vec4f(particles[i].position - 0.5, 1.0);
  var out: Out;
  out.corner = corners[v];
  out.position = camera.projection * (centre + vec4f(corners[v] * camera.size, 0.0, 0.0));
  return out;
}

@fragment fn fragmentMain(in: Out) -> @location(0) vec4f {
  let r2 = dot(in.corner, in.corner);
  if (r2 > 1.0) { discard; }
  let n = vec3f(in.corner, sqrt(1.0 - r2));
  let albedo = vec3f(0.637, 0.117, 0.019); // #D15F26 in linear light
  let light = 0.6 + 0.8 * max(dot(n, normalize(vec3f(1, 1, 1))), 0.0) + 0.4 * max(dot(n, normalize(vec3f(-1, -1, 0.5))), 0.0);
  return vec4f(albedo * light * 0.9, 1.0);
}
`;

export const BLUR_SHADER = /* wgsl */ `
@group(0) @binding(0) var source: texture_2d<f32>;
struct Out { @builtin(position) position: vec4f };

@vertex fn vertexMain(@builtin(vertex_index) v: u32) -> Out {
  let corners = array<vec2f, 3>(vec2f(-1, -1), vec2f(3, -1), vec2f(-1, 3));
  var out: Out;
  out.position = vec4f(corners[v], 0.0, 1.0);
  return out;
}

@fragment fn fragmentMain(in: Out) -> @location(0) vec4f {
  let size = vec2i(textureDimensions(source));
  var colour = vec3f(0.0);
  var alpha = 0.0;
  for (var i = 0; i <= 40; i++) {
    let angle = f32(i) * 2.39996323;
    let radius = sqrt(f32(i) / 40.0) * 30.0;
    let at = clamp(vec2i(in.position.xy + vec2f(cos(angle), sin(angle)) * radius), vec2i(0), size - 1);
    let s = textureLoad(source, at, 0);
    colour += s.rgb * s.a;
    alpha += s.a;
  }
  let mean = alpha / 41.0;
  let rgb = select(vec3f(0.0), colour / alpha, alpha > 0.0);
  let a = clamp(mean * 200.0 - 80.0, 0.0, 0.85);
  return vec4f(rgb * a, a);
}
`;
