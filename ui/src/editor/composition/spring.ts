// Damped springs in closed form: one spring per named number, re-anchored whenever its target or
// configuration changes, and the zoom camera's ease curve (the unit step response of its spring).
// Times in ms; velocities in units per second.

export interface SpringConfig {
  stiffness: number;
  damping: number;
  /** Default 1; 0 puts every number on its target at once. */
  mass?: number;
  /** Default false: a number that crosses its target stops there. */
  clamp?: boolean;
}

/** The zoom camera's spring. */
export const ZOOM_SPRING: Readonly<Required<SpringConfig>> = Object.freeze({ stiffness: 204, damping: 41, mass: 2.3, clamp: false });

export const MASS_ERROR = "Mass value must be greater or equal 0";
export const STIFFNESS_ERROR = "Stiffness value must be greater than 0";

function checked(config: SpringConfig): Required<SpringConfig> {
  const mass = config.mass ?? 1;
  if (!(mass >= 0)) throw new Error(MASS_ERROR);
  if (!(config.stiffness > 0)) throw new Error(STIFFNESS_ERROR);
  return { stiffness: config.stiffness, damping: config.damping, mass, clamp: config.clamp ?? false };
}

interface Track {
  anchorTimeMs: number;
  anchorX: number;
  anchorV: number;
  target: number;
}

/** Position and velocity of one spring `seconds` after its anchor. */
export function springState(config: Required<SpringConfig>, track: Track, seconds: number): { x: number; v: number } {
  const { stiffness, damping, mass } = config;
  if (seconds <= 0) return { x: track.anchorX, v: track.anchorV };
  if (mass <= 0) return { x: track.target, v: 0 };
  const omega = Math.sqrt(stiffness / mass);
  const zeta = damping / (2 * Math.sqrt(stiffness * mass));
  const u = track.anchorX - track.target;
  const v = track.anchorV;
  const r = seconds;
  let x: number;
  let velocity: number;
  if (zeta < 1) {
    const wd = omega * Math.sqrt(1 - zeta * zeta);
    const g = (v + zeta * omega * u) / wd;
    const decay = Math.exp(-zeta * omega * r);
    const c = Math.cos(wd * r);
    const s = Math.sin(wd * r);
    x = track.target + decay * (u * c + g * s);
    velocity = decay * ((g * wd - zeta * omega * u) * c - (u * wd + zeta * omega * g) * s);
  } else if (zeta === 1) {
    const p = v + omega * u;
    const decay = Math.exp(-omega * r);
    x = track.target + (u + p * r) * decay;
    velocity = (p - omega * (u + p * r)) * decay;
  } else {
    const y = Math.sqrt(zeta * zeta - 1);
    const r1 = -omega * (zeta + y);
    const r2 = -omega * (zeta - y);
    const A = (v - r2 * u) / (r1 - r2);
    const B = u - A;
    x = track.target + A * Math.exp(r1 * r) + B * Math.exp(r2 * r);
    velocity = A * r1 * Math.exp(r1 * r) + B * r2 * Math.exp(r2 * r);
  }
  if (config.clamp && u !== 0 && r >= crossingTime(omega, zeta, u, v)) return { x: track.target, v: 0 };
  return { x, v: velocity };
}

/** Seconds until a spring released u from its target with velocity v first reaches it (Infinity if never). */
function crossingTime(omega: number, zeta: number, u: number, v: number): number {
  if (zeta < 1) {
    const wd = omega * Math.sqrt(1 - zeta * zeta);
    const g = (v + zeta * omega * u) / wd;
    // u cos(wd r) + g sin(wd r) = R cos(wd r - phi) is 0 first at wd r = phi + pi/2 (mod pi).
    const phase = (((Math.atan2(g, u) + Math.PI / 2) % Math.PI) + Math.PI) % Math.PI;
    return (phase > 0 ? phase : Math.PI) / wd;
  }
  if (zeta === 1) {
    const p = v + omega * u;
    const r = -u / p;
    return p !== 0 && r > 0 ? r : Infinity;
  }
  const y = Math.sqrt(zeta * zeta - 1);
  const r1 = -omega * (zeta + y);
  const r2 = -omega * (zeta - y);
  const A = (v - r2 * u) / (r1 - r2);
  const ratio = -(u - A) / A;
  const r = ratio > 0 ? Math.log(ratio) / (r1 - r2) : -1;
  return r > 0 ? r : Infinity;
}

/** Springs for a record of named numbers; each starts at rest at its value, at time 0. */
export class MultiSpring {
  private config: Required<SpringConfig>;
  private tracks = new Map<string, Track>();
  private nowMs = 0;

  constructor(initial: Record<string, number>, config: SpringConfig) {
    this.config = checked(config);
    for (const [name, value] of Object.entries(initial)) this.tracks.set(name, { anchorTimeMs: 0, anchorX: value, anchorV: 0, target: value });
  }

  get timeMs(): number {
    return this.nowMs;
  }

  private stateOf(track: Track): { x: number; v: number } {
    return springState(this.config, track, (this.nowMs - track.anchorTimeMs) / 1000);
  }

  private reanchor(track: Track): void {
    const { x, v } = this.stateOf(track);
    track.anchorTimeMs = this.nowMs;
    track.anchorX = x;
    track.anchorV = v;
  }

  /** The record at the current time. */
  get value(): Record<string, number> {
    const out: Record<string, number> = {};
    for (const [name, track] of this.tracks) out[name] = this.stateOf(track).x;
    return out;
  }

  /** New targets; a changed one re-anchors at the current time first, an unknown name starts at rest on it. */
  setTargetValue(targets: Record<string, number>): void {
    for (const [name, target] of Object.entries(targets)) {
      const track = this.tracks.get(name);
      if (!track) {
        this.tracks.set(name, { anchorTimeMs: this.nowMs, anchorX: target, anchorV: 0, target });
      } else if (track.target !== target) {
        this.reanchor(track);
        track.target = target;
      }
    }
  }

  /** Every number at rest on its target now. */
  snapToTarget(): void {
    for (const track of this.tracks.values()) {
      track.anchorTimeMs = this.nowMs;
      track.anchorX = track.target;
      track.anchorV = 0;
    }
  }

  updateConfig(partial: Partial<SpringConfig>): void {
    const next = checked({ ...this.config, ...partial });
    for (const track of this.tracks.values()) this.reanchor(track);
    this.config = next;
  }

  advanceTimeTo(ms: number): void {
    this.nowMs = ms;
  }
}

const OMEGA = Math.sqrt(ZOOM_SPRING.stiffness / ZOOM_SPRING.mass);
const ZETA = ZOOM_SPRING.damping / (2 * Math.sqrt(ZOOM_SPRING.stiffness * ZOOM_SPRING.mass));
const OMEGA_D = OMEGA * Math.sqrt(1 - ZETA * ZETA);

/** The zoom ease E(t) for normalised time t: 0 at or before 0, 1 at or after 1. */
export function zoomEase(t: number): number {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  const decay = Math.exp(-ZETA * OMEGA * t);
  return Math.min(1, 1 - decay * (Math.cos(OMEGA_D * t) + ((ZETA * OMEGA) / OMEGA_D) * Math.sin(OMEGA_D * t)));
}
