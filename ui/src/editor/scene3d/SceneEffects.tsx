// The post-processing chain of the scene settings: depth of field (focused on the laptop's screen
// with autofocus), bloom, vignette, chromatic aberration and film grain. Without any of them the
// scene is drawn straight, without a composer.
import type { ReactElement } from "react";
import { Bloom, ChromaticAberration, DepthOfField, EffectComposer, Noise, Vignette } from "@react-three/postprocessing";
import { BlendFunction } from "postprocessing";
import { Vector2 } from "three";
import type { SceneSettings } from "../mockup/sceneDefaults";
import type { ScreenGeometry } from "../mockup/screenGeometry";
import { lensBlur } from "./lensBlur";

export function SceneEffects({ settings, screen }: { settings: SceneSettings; screen: ScreenGeometry }) {
  const { lens, postProcessing: post } = settings;
  // The focus range is set from a typical viewing distance; autofocus follows the screen itself.
  const blur = lensBlur(lens, 1);
  const effects: ReactElement[] = [];
  if (blur) {
    effects.push(
      <DepthOfField
        key="dof"
        worldFocusDistance={blur.worldFocusDistance}
        worldFocusRange={blur.worldFocusRange}
        bokehScale={blur.bokehScale}
        target={lens.autofocus ? screen.center : undefined}
      />,
    );
  }
  if (post.bloom.enabled && post.bloom.intensity > 0) {
    effects.push(
      <Bloom key="bloom" mipmapBlur intensity={post.bloom.intensity} luminanceThreshold={post.bloom.luminanceThreshold} luminanceSmoothing={post.bloom.luminanceSmoothing} />,
    );
  }
  if (post.chromaticAberration.enabled && post.chromaticAberration.offset > 0) {
    const o = post.chromaticAberration.offset;
    effects.push(<ChromaticAberration key="ca" offset={new Vector2(o, o)} radialModulation={false} modulationOffset={0} />);
  }
  if (post.vignette.enabled) effects.push(<Vignette key="vignette" offset={post.vignette.offset} darkness={post.vignette.darkness} />);
  if (post.noise.enabled && post.noise.opacity > 0) {
    effects.push(<Noise key="noise" premultiply blendFunction={BlendFunction.SOFT_LIGHT} opacity={post.noise.opacity} />);
  }
  if (effects.length === 0) return null;
  return (
    <EffectComposer key={effects.map((e) => e.key).join("+")} multisampling={0}>
      {effects}
    </EffectComposer>
  );
}
