// The emoji stickers ("emoji-<name>"): one character, gently bobbing, drawn as large as the box.
import { seconds, type StickerTemplate } from "./stickerTypes";

export const EMOJI: Readonly<Record<string, string>> = {
  fire: "\u{1F525}", heart: "\u2764\uFE0F", star: "\u2B50", rocket: "\u{1F680}", party: "\u{1F389}", "thumbs-up": "\u{1F44D}",
  laugh: "\u{1F602}", smile: "\u{1F60A}", wow: "\u{1F62E}", cool: "\u{1F60E}", clap: "\u{1F44F}", "hundred": "\u{1F4AF}",
  eyes: "\u{1F440}", check: "\u2705", warning: "\u26A0\uFE0F", lightbulb: "\u{1F4A1}", sparkles: "\u2728",
};

export const EMOJI_STICKERS: StickerTemplate[] = Object.entries(EMOJI).map(([name, character]) => ({
  id: `emoji-${name}`,
  name: `Emoji ${name}`,
  draw: (f) => {
    const y = -4 * Math.sin(seconds(f) * Math.PI * 2);
    const size = Math.min(f.width, f.height) * 0.85;
    return (
      <div style={{ width: "100%", height: "100%", display: "flex", alignItems: "center", justifyContent: "center", fontSize: size, lineHeight: 1, transform: `translateY(${y.toFixed(2)}px)` }}>
        {character}
      </div>
    );
  },
}));
