// Radiance RGBE pictures: "#?RADIANCE", "FORMAT=32-bit_rle_rgbe", run-length encoded scanlines.

/** One linear value triple as four RGBE bytes into out at offset. */
function rgbe(r, g, b, out, offset) {
  const v = Math.max(r, g, b);
  if (!(v > 1e-32)) {
    out[offset] = out[offset + 1] = out[offset + 2] = out[offset + 3] = 0;
    return;
  }
  let e = Math.floor(Math.log2(v)) + 1;
  let m = v / 2 ** e; // 0.5 <= m < 1, give or take rounding of log2
  if (m >= 1) {
    m /= 2;
    e += 1;
  } else if (m < 0.5) {
    m *= 2;
    e -= 1;
  }
  const scale = (m * 256) / v;
  out[offset] = Math.min(255, Math.floor(r * scale));
  out[offset + 1] = Math.min(255, Math.floor(g * scale));
  out[offset + 2] = Math.min(255, Math.floor(b * scale));
  out[offset + 3] = e + 128;
}

/** Run-length codes one component of a scanline (runs of 4 or more become runs). */
function encodeComponent(values, out) {
  const n = values.length;
  let i = 0;
  while (i < n) {
    let run = 1;
    while (i + run < n && run < 127 && values[i + run] === values[i]) run++;
    if (run >= 4) {
      out.push(128 + run, values[i]);
      i += run;
      continue;
    }
    // A literal stretch up to the next run of four.
    let end = i;
    while (end < n && end - i < 128) {
      let ahead = 1;
      while (end + ahead < n && ahead < 4 && values[end + ahead] === values[end]) ahead++;
      if (ahead >= 4) break;
      end++;
    }
    out.push(end - i);
    for (let k = i; k < end; k++) out.push(values[k]);
    i = end;
  }
}

/** The file bytes of a width x height picture of linear RGB floats (rows from the top). */
export function encodeRadiance(width, height, rgb) {
  if (width < 8 || width > 32767) throw new Error(`radiance: width ${width} cannot be run-length encoded`);
  const header = Buffer.from(`#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ${height} +X ${width}\n`, "ascii");
  const chunks = [header];
  const row = new Uint8Array(width * 4);
  const component = new Uint8Array(width);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      rgbe(rgb[i], rgb[i + 1], rgb[i + 2], row, x * 4);
    }
    const out = [2, 2, width >> 8, width & 255];
    for (let c = 0; c < 4; c++) {
      for (let x = 0; x < width; x++) component[x] = row[x * 4 + c];
      encodeComponent(component, out);
    }
    chunks.push(Buffer.from(out));
  }
  return Buffer.concat(chunks);
}

/** The mean of each 2 x 2 block. */
export function halve(width, height, rgb) {
  const w = width >> 1;
  const h = height >> 1;
  const out = new Float32Array(w * h * 3);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      for (let c = 0; c < 3; c++) {
        const at = (yy, xx) => rgb[(yy * width + xx) * 3 + c];
        out[(y * w + x) * 3 + c] =
          (at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1)) / 4;
      }
    }
  }
  return out;
}
