// The moving pattern of the composition render benchmark: frame n of width × height BGRA pixels
// (diagonal colour bands moving 8 px a frame over a vertical green ramp, and a white square crossing
// the frame). Written once to a file by tools/composition-fixture and drawn again by the page, so both
// sides of the benchmark get the same bytes. Self-contained (its source is sent to the page).
export function fillFrame(pixels, n, width, height) {
  const words = new Uint32Array(pixels.buffer, pixels.byteOffset, width * height);
  const side = height >> 2;
  const left = (n * 16) % (width - side);
  const top = (height - side) >> 1;
  for (let y = 0; y < height; y++) {
    const green = ((y * 255) / (height - 1)) | 0;
    const row = y * width;
    for (let x = 0; x < width; x++) {
      const band = ((x + y + n * 8) >> 5) & 7;
      // Little-endian words: bytes B, G, R, A.
      words[row + x] = (band * 32) | (green << 8) | ((255 - band * 32) << 16) | 0xff000000;
    }
  }
  for (let y = top; y < top + side; y++) words.fill(0xffffffff, y * width + left, y * width + left + side);
}
