// The liquid on the GPU: WebGPU buffers, the compute passes of one simulation step, and the two
// render passes (sprites into an offscreen texture, then the blur onto the canvas). Main thread.
// WebGPU's types are not in the DOM library of this TypeScript, so the handles are loosely typed.
import { BLUR_SHADER, COMPUTE_SHADER, PARTICLE_SHADER } from "./fluidShaders";
import { FLUID, type FluidStep } from "./fluidMotion";

type Gpu = any;

const GRID_CELLS = 64 * 64 * 64;
const PARTICLE_BYTES = 80; // vec3 position, vec3 velocity (16 each), mat3x3 C (48)
const PARTICLE_SIZE = 0.038;
const STIFFNESS = 10;
const REST_DENSITY = 0.4;
const VISCOSITY = 1;

export interface FluidRenderer {
  resize(width: number, height: number, pixelRatio: number): void;
  frame(step: FluidStep): void;
  destroy(): void;
}

/** The GPU adapter, or null when this browser has no WebGPU. */
export async function requestFluidAdapter(): Promise<Gpu | null> {
  const gpu = (navigator as Gpu).gpu;
  if (!gpu) return null;
  try {
    return (await gpu.requestAdapter()) ?? null;
  } catch {
    return null;
  }
}

/** Initial particles: random in x and z over 0.1..0.9 and y over 0.1..0.18, lowest first. */
export function initialParticles(count: number, random: () => number = Math.random): Float32Array {
  const points = Array.from({ length: count }, () => [0.1 + 0.8 * random(), 0.1 + 0.08 * random(), 0.1 + 0.8 * random()]);
  points.sort((a, b) => a[1] - b[1]);
  const data = new Float32Array((count * PARTICLE_BYTES) / 4);
  points.forEach((p, i) => data.set(p, (i * PARTICLE_BYTES) / 4));
  return data;
}

function perspective(fovY: number, aspect: number, near: number, far: number): Float32Array {
  const f = 1 / Math.tan(fovY / 2);
  // Column-major, depth 0..1 as WebGPU expects.
  return new Float32Array([f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, far / (near - far), -1, 0, 0, (near * far) / (near - far), 0]);
}

function lookAt(eye: number[], target: number[]): Float32Array {
  const sub = (a: number[], b: number[]) => a.map((v, i) => v - b[i]);
  const norm = (a: number[]) => a.map((v) => v / Math.hypot(...a));
  const cross = (a: number[], b: number[]) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const dot = (a: number[], b: number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const z = norm(sub(eye, target));
  const x = norm(cross([0, 1, 0], z));
  const y = cross(z, x);
  return new Float32Array([x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0, -dot(x, eye), -dot(y, eye), -dot(z, eye), 1]);
}

export async function createFluidRenderer(adapter: Gpu, canvas: HTMLCanvasElement, particleCount: number): Promise<FluidRenderer> {
  const device: Gpu = await adapter.requestDevice();
  const usage = (window as Gpu).GPUBufferUsage;
  const textureUsage = (window as Gpu).GPUTextureUsage;
  const context: Gpu = canvas.getContext("webgpu" as "2d");
  if (!context) throw new Error("no WebGPU canvas context");
  const format = (navigator as Gpu).gpu.getPreferredCanvasFormat();
  context.configure({ device, format, alphaMode: "premultiplied" });

  const particles = device.createBuffer({ size: Math.max(1, particleCount) * PARTICLE_BYTES, usage: usage.STORAGE | usage.COPY_DST });
  if (particleCount > 0) device.queue.writeBuffer(particles, 0, initialParticles(particleCount));
  const cells = device.createBuffer({ size: GRID_CELLS * 16, usage: usage.STORAGE });
  const cellVelocity = device.createBuffer({ size: GRID_CELLS * 16, usage: usage.STORAGE });
  const params = device.createBuffer({ size: 32, usage: usage.UNIFORM | usage.COPY_DST });
  const camera = device.createBuffer({ size: 144, usage: usage.UNIFORM | usage.COPY_DST });

  const computeModule = device.createShaderModule({ code: COMPUTE_SHADER });
  const passes = ["clearGrid", "particleToGrid1", "particleToGrid2", "updateGrid", "gridToParticle"].map((entryPoint) =>
    device.createComputePipeline({ layout: "auto", compute: { module: computeModule, entryPoint } }),
  );
  const computeGroups = passes.map((pipeline) =>
    device.createBindGroup({
      layout: pipeline.getBindGroupLayout(0),
      entries: [particles, cells, cellVelocity, params].map((buffer, binding) => ({ binding, resource: { buffer } })),
    }),
  );

  const spriteModule = device.createShaderModule({ code: PARTICLE_SHADER });
  const sprites = device.createRenderPipeline({
    layout: "auto",
    vertex: { module: spriteModule, entryPoint: "vertexMain" },
    fragment: { module: spriteModule, entryPoint: "fragmentMain", targets: [{ format: "rgba8unorm" }] },
    primitive: { topology: "triangle-list" },
    depthStencil: { format: "depth24plus", depthWriteEnabled: true, depthCompare: "less" },
  });
  const spriteGroup = device.createBindGroup({
    layout: sprites.getBindGroupLayout(0),
    entries: [
      { binding: 0, resource: { buffer: particles } },
      { binding: 1, resource: { buffer: camera } },
    ],
  });
  const blurModule = device.createShaderModule({ code: BLUR_SHADER });
  const blur = device.createRenderPipeline({
    layout: "auto",
    vertex: { module: blurModule, entryPoint: "vertexMain" },
    fragment: { module: blurModule, entryPoint: "fragmentMain", targets: [{ format }] },
    primitive: { topology: "triangle-list" },
  });

  let offscreen: Gpu = null;
  let depth: Gpu = null;
  let blurGroup: Gpu = null;

  const renderer: FluidRenderer = {
    resize(width, height, pixelRatio) {
      canvas.width = Math.max(1, Math.round(width * pixelRatio));
      canvas.height = Math.max(1, Math.round(height * pixelRatio));
      offscreen?.destroy();
      depth?.destroy();
      const size = [canvas.width, canvas.height];
      offscreen = device.createTexture({ size, format: "rgba8unorm", usage: textureUsage.RENDER_ATTACHMENT | textureUsage.TEXTURE_BINDING });
      depth = device.createTexture({ size, format: "depth24plus", usage: textureUsage.RENDER_ATTACHMENT });
      blurGroup = device.createBindGroup({ layout: blur.getBindGroupLayout(0), entries: [{ binding: 0, resource: offscreen.createView() }] });
      const view = new Float32Array(36);
      view.set(perspective((40 * Math.PI) / 180, canvas.width / canvas.height, 0.01, 10), 0);
      view.set(lookAt([0, -0.2, 1.6], [0, 0, 0]), 16);
      view[32] = PARTICLE_SIZE;
      device.queue.writeBuffer(camera, 0, view);
    },
    frame(step) {
      if (!offscreen) return;
      const uniform = new ArrayBuffer(32);
      new Float32Array(uniform, 0, 4).set([...step.gravity, step.dt]);
      new Uint32Array(uniform, 16, 1)[0] = step.activeParticles;
      new Float32Array(uniform, 20, 3).set([STIFFNESS, REST_DENSITY, VISCOSITY]);
      device.queue.writeBuffer(params, 0, uniform);
      const encoder = device.createCommandEncoder();
      const compute = encoder.beginComputePass();
      passes.forEach((pipeline, i) => {
        compute.setPipeline(pipeline);
        compute.setBindGroup(0, computeGroups[i]);
        const overGrid = i === 0 || i === 3;
        compute.dispatchWorkgroups(Math.ceil((overGrid ? GRID_CELLS : step.activeParticles) / 64));
      });
      compute.end();
      const draw = encoder.beginRenderPass({
        colorAttachments: [{ view: offscreen.createView(), clearValue: [0, 0, 0, 0], loadOp: "clear", storeOp: "store" }],
        depthStencilAttachment: { view: depth.createView(), depthClearValue: 1, depthLoadOp: "clear", depthStoreOp: "store" },
      });
      draw.setPipeline(sprites);
      draw.setBindGroup(0, spriteGroup);
      draw.draw(6, step.activeParticles);
      draw.end();
      const present = encoder.beginRenderPass({
        colorAttachments: [{ view: context.getCurrentTexture().createView(), clearValue: [0, 0, 0, 0], loadOp: "clear", storeOp: "store" }],
      });
      present.setPipeline(blur);
      present.setBindGroup(0, blurGroup);
      present.draw(3);
      present.end();
      device.queue.submit([encoder.finish()]);
    },
    destroy() {
      for (const resource of [particles, cells, cellVelocity, params, camera, offscreen, depth]) {
        try {
          resource?.destroy();
        } catch {
          // Teardown goes on past a resource that is already gone.
        }
      }
      try {
        context.unconfigure();
      } catch {
        // As above.
      }
      try {
        device.destroy();
      } catch {
        // As above.
      }
    },
  };
  return renderer;
}

