// fw_asset_panoramas --in <dir> --out <dir> --ids a,b,…
//
// Tone-maps each "<in>/<id>.hdr" (a 2048 x 1024 Radiance panorama) into the background picture
// "<out>/<id>.webp" at the same size and the picker tile "<out>/<id>-thumb.webp" (256 x 128).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "image_io.h"
#include "radiance.h"
#include "raster.h"

namespace fs = std::filesystem;
using namespace fw::assets;

namespace {

// A filmic curve with a soft shoulder, then sRGB encoding.
float tone(float linear) {
  // Exposure of 0.9 first, with negative radiance cut to zero. The curve tends to 2.51 / 2.43, a
  // little above 1, so the clamp is needed: radiance beyond about 8 becomes plain white. A linear
  // 1.0 gives x = 0.9, mapped 0.78 and an encoded value of about 0.90.
  const float x = std::max(0.f, linear * 0.9f);
  const float mapped = (x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f);
  const float c = std::clamp(mapped, 0.f, 1.f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

// Tone-maps one panorama at full size and makes the tile from that result, so both share the same
// colours. If the large picture cannot be written, no tile is attempted.
std::expected<void, std::string> make(const fs::path& in, const fs::path& out, const std::string& id) {
  auto hdr = read_radiance(in / (id + ".hdr"));
  if (!hdr) return std::unexpected(hdr.error());
  if (hdr->width != 2 * hdr->height) return std::unexpected(id + ".hdr is not a 2:1 panorama");
  Image picture(hdr->width, hdr->height);
  for (std::size_t i = 0; i < picture.px.size(); ++i) {
    picture.px[i] = {tone(hdr->rgb[i * 3]), tone(hdr->rgb[i * 3 + 1]), tone(hdr->rgb[i * 3 + 2])};
  }
  if (auto ok = write_webp(out / (id + ".webp"), {picture.width, picture.height, 3, to_rgb8(picture)}, 80); !ok) {
    return ok;
  }
  // The factor follows from the width: 2048 / 256 = 8, which turns 2048 x 1024 into 256 x 128.
  const Image thumb = downsample(picture, picture.width / 256);
  return write_webp(out / (id + "-thumb.webp"), {thumb.width, thumb.height, 3, to_rgb8(thumb)}, 85);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path in, out;
  std::vector<std::string> ids;
  // Options come in pairs; an unknown name is skipped together with its value, and a last name
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--in") in = value;
    else if (name == "--out") out = value;
    else if (name == "--ids") {
      // "a,b" is cut at 0 and 2. A trailing comma adds no empty id, because the loop ends once
      // `at` reaches the size.
      for (std::size_t at = 0; at < value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        ids.push_back(value.substr(at, comma - at));
        at = comma + 1;
      }
    }
  }
  if (in.empty() || out.empty() || ids.empty()) {
    std::fprintf(stderr, "usage: fw_asset_panoramas --in <dir> --out <dir> --ids a,b\n");
    return 2;
  }
  std::error_code error;
  fs::create_directories(out, error);
  int failed = 0;
  // One failed id does not stop the others; it only turns the exit code into 1, while 2 stands for
  // bad usage.
  for (const auto& id : ids) {
    if (auto made = make(in, out, id); !made) {
      std::fprintf(stderr, "fw_asset_panoramas: %s\n", made.error().c_str());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
