// The liquid's life outside the GPU: the window force, the settle counter, and the presentation
// loop that runs only while there is something to show. Runs on the page's main thread; frame
// times are in seconds, forces in the simulation's units.

export const FLUID = {
  particles: 8192 * 8,
  fillRate: 500,
  gravityY: -96.2361,
  forceMultiplier: 0.4,
  forceDecay: 0.88,
  largestForce: 50,
  velocityDamping: 0.98,
  minFrameTime: 0.00001,
  maxFrameTime: 1 / 60,
} as const;

/** Quiet frames after which the damped liquid counts as settled: ceil(ln 0.001 / ln 0.98), at most 3600. */
export const SETTLE_FRAMES = Math.min(3600, Math.ceil(Math.log(0.001) / Math.log(FLUID.velocityDamping)));

/** What one frame of the loop hands the simulation. */
export interface FluidStep {
  dt: number;
  gravity: [number, number, number];
  activeParticles: number;
}

export interface FluidMotionHost {
  /** The surface takes input: the window is focused and the document is visible and focused. */
  surfaceActive(): boolean;
  requestFrame(callback: (timeMs: number) => void): number;
  cancelFrame(handle: number): void;
  /** Advances and draws one frame. */
  frame(step: FluidStep): void;
}

const clampForce = (v: number) => Math.max(-FLUID.largestForce, Math.min(FLUID.largestForce, v));

export class FluidMotion {
  /** Particles simulated and drawn so far. */
  activeParticles = 0;
  readonly force: [number, number] = [0, 0];
  private quietFrames = 0;
  private frameRequested = false;
  private handle: number | null = null;
  private lastTimeMs: number | null = null;
  private disposed = false;
  private readonly total: number;

  constructor(
    private readonly host: FluidMotionHost,
    private readonly noLiquid = false,
  ) {
    this.total = noLiquid ? 0 : FLUID.particles;
  }

  get filling(): boolean {
    return this.activeParticles < this.total;
  }

  get settled(): boolean {
    return this.noLiquid || this.quietFrames >= SETTLE_FRAMES;
  }

  get running(): boolean {
    return this.handle !== null;
  }

  /** A move of the window at (vx, vy) px/s pushes the liquid the other way; ignored while inactive. */
  applyForce(vx: number, vy: number): void {
    if (this.disposed || !this.host.surfaceActive()) return;
    this.force[0] = clampForce(-vx * FLUID.forceMultiplier);
    this.force[1] = clampForce(-vy * FLUID.forceMultiplier);
    this.disturb();
    this.wake();
  }

  /** The liquid moves again: the settle count starts over. */
  disturb(): void {
    this.quietFrames = 0;
  }

  /** Starts the loop when there is anything to show. */
  wake(): void {
    if (this.disposed || this.handle !== null) return;
    if (this.host.surfaceActive() || this.filling || !this.settled || this.frameRequested) this.schedule();
  }

  /** Asks for at least one more frame. */
  requestPresentationFrame(): void {
    this.frameRequested = true;
    this.wake();
  }

  dispose(): void {
    this.disposed = true;
    if (this.handle !== null) this.host.cancelFrame(this.handle);
    this.handle = null;
  }

  private schedule(): void {
    this.handle = this.host.requestFrame((timeMs) => this.tick(timeMs));
  }

  private tick(timeMs: number): void {
    this.handle = null;
    if (this.disposed) return;
    this.frameRequested = false;
    const wasFilling = this.filling;
    this.activeParticles = Math.min(this.total, this.activeParticles + FLUID.fillRate);
    const elapsed = this.lastTimeMs === null ? FLUID.maxFrameTime : (timeMs - this.lastTimeMs) / 1000;
    this.lastTimeMs = timeMs;
    const dt = Math.max(FLUID.minFrameTime, Math.min(FLUID.maxFrameTime, elapsed));
    this.force[0] *= FLUID.forceDecay;
    this.force[1] *= FLUID.forceDecay;
    this.host.frame({ dt, gravity: [this.force[0], FLUID.gravityY + this.force[1], 0], activeParticles: this.activeParticles });
    if (wasFilling) this.quietFrames = 0;
    else this.quietFrames = Math.min(SETTLE_FRAMES, this.quietFrames + 1);
    if (this.frameRequested || this.filling || !this.settled) this.schedule();
    else this.lastTimeMs = null;
  }
}
