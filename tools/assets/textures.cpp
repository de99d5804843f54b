// fw_asset_textures wood <file.webp>          the desk's 1024 x 1024 wood
// fw_asset_textures laptop <dir> <finish>     keyboard.png and chassis.jpg of a laptop model
// fw_asset_textures gamepad <dir>             the gamepad's three 1024 x 1024 maps
//
// Procedural surface maps for the 3D scene; the same bytes on every run.
#include <cmath>
#include <cstdio>
#include <string>

#include "image_io.h"
#include "raster.h"

namespace fs = std::filesystem;
using namespace fw::assets;

namespace {

// Builds the colour of each pixel in layers: ring grain, fibre, dark plank seams, then a tint per
// plank. The plank number also goes into the noise seeds, so the grain does not run on across a
// seam.
std::expected<void, std::string> wood(const fs::path& file) {
  constexpr int n = 1024;
  Image image(n, n);
  const Rgb light = hex(0xb98a5a), dark = hex(0x6e4424), warm = hex(0x9a6438);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float u = float(x) / n, v = float(y) / n;
      // Planks along x; the grain is rings cut at a slant, warped by noise.
      const int plank = int(v * 5);
      const float local = v * 5 - float(plank);
      const float warp = fractal_noise(u * 3.f, v * 12.f, 11 + plank) * 0.9f;
      // A sawtooth: local * 7 * 3 makes about 21 rings over a plank before the warp bends them.
      // Cubing it below keeps most of a ring light and darkens it towards its hard edge.
      const float rings = std::fmod((local * 7.f + warp * 2.f + u * 0.4f + float(plank) * 0.37f) * 3.f, 1.f);
      const float fibre = 0.5f + 0.5f * value_noise(u * 220.f, v * 9.f, 97 + plank);
      Rgb c = mix(light, dark, std::pow(rings, 3.f) * 0.7f);
      c = mix(c, warm, 0.25f * fibre);
      // The second smoothstep has its edges reversed, so it falls to 0 at local = 1; at 0.994 it
      // is 0.5. The product is 1 inside the plank and 0 on both seams, where the colour drops to
      // 55 %.
      const float seam = smoothstep(0.f, 0.012f, local) * smoothstep(1.f, 0.988f, local);
      // (plank * 37) % 5 gives 0, 2, 4, 1, 3 for the five planks, so neighbours differ clearly
      // while the tint stays between 0.94 and 1.
      image.at(x, y) = c * (0.55f + 0.45f * seam) * (0.94f + 0.06f * float((plank * 37) % 5) / 4.f);
    }
  }
  return write_webp(file, {n, n, 3, to_rgb8(image, 1.5f, 7)}, 82);
}

// Every finish other than "midnight" gets the light body. The keyboard is written first, and a
// failure there means that no chassis is made.
std::expected<void, std::string> laptop(const fs::path& dir, const std::string& finish) {
  const Rgb body = finish == "midnight" ? hex(0x2b2f38) : hex(0xc9cbcf);
  const Rgb key = finish == "midnight" ? hex(0x121317) : hex(0x1b1c1f);
  // Keyboard deck: 6 rows of keys with a wide space bar.
  Image keys(1024, 512);
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 1024; ++x) {
      Rgb c = body;
      const float v = float(y) / 512.f * 6.f;
      const int row = int(v);
      const float fy = v - float(row);
      // The top row has 16 keys, the bottom row 11 columns and the rows between 14. `u` counts in
      // columns, so its fraction is the place within a key.
      const int columns = row == 0 ? 16 : (row == 5 ? 11 : 14);
      const float u = float(x) / 1024.f * float(columns);
      const int column = int(u);
      float fx = u - float(column);
      if (row == 5) {
        // The space bar takes five columns in the middle.
        if (column >= 3 && column < 8) fx = (u - 3.f) / 5.f;
      }
      const bool gap = fx < 0.06f || fx > 0.94f || fy < 0.08f || fy > 0.92f;
      if (!gap) c = key;
      keys.at(x, y) = c;
    }
  }
  if (auto ok = write_png(dir / "keyboard.png", {1024, 512, 3, to_rgb8(keys)}); !ok) return ok;
  Image metal(512, 512);
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      // Noise that is slow along x and fast along y leaves long horizontal streaks. They vary the
      // body colour between 0.93 and 1.01 of its value.
      const float brush = value_noise(float(x) * 0.02f, float(y) * 1.3f, 3) * 0.04f;
      metal.at(x, y) = body * (0.97f + brush);
    }
  }
  return write_jpeg(dir / "chassis.jpg", {512, 512, 3, to_rgb8(metal, 1.f, 5)}, 88);
}

// Fills base colour, roughness and a height field in one pass, then derives the normals in a
// second, because each normal needs height values from the next row and column too.
std::expected<void, std::string> gamepad(const fs::path& dir) {
  constexpr int n = 1024;
  Image base(n, n), normal(n, n), rough(n, n);
  const Rgb shell = hex(0xd8d4c8), grip = hex(0x6d6a66), accent = hex(0x7a3f8f);
  std::vector<float> height(std::size_t(n) * n);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float u = float(x) / n, v = float(y) / n;
      const bool lower = v > 0.62f;
      // The stripe ends at v = 0.592, above the grip that starts at 0.62, so it always lies on the
      // shell and keeps the shell's relief and roughness.
      const bool stripe = std::abs(v - 0.58f) < 0.012f;
      Rgb c = lower ? grip : shell;
      if (stripe) c = accent;
      const float speck = value_noise(u * 300.f, v * 300.f, 21);
      base.at(x, y) = c * (0.97f + 0.03f * speck);
      height[std::size_t(y) * n + x] = (lower ? 0.6f : 0.2f) * value_noise(u * 160.f, v * 160.f, 33);
      // glTF metallic-roughness: green is roughness, blue metalness.
      rough.at(x, y) = Rgb{1.f, lower ? 0.85f : 0.45f, 0.f};
    }
  }
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Wraps around the edges: x = -1 reads column 1023 and x = 1024 reads column 0, so the
      // border pixels need no special case.
      auto h = [&](int xx, int yy) { return height[std::size_t((yy + n) % n) * n + (xx + n) % n]; };
      const float dx = (h(x + 1, y) - h(x - 1, y)) * 2.f, dy = (h(x, y + 1) - h(x, y - 1)) * 2.f;
      const float len = std::sqrt(dx * dx + dy * dy + 1.f);
      // Packs a unit normal from -1..1 into 0..1; flat ground gives bytes 128, 128, 255. The sign
      // of dy is opposite to that of dx because rows run downwards while green points up.
      normal.at(x, y) = Rgb{0.5f - 0.5f * dx / len, 0.5f + 0.5f * dy / len, 0.5f + 0.5f / len};
    }
  }
  if (auto ok = write_jpeg(dir / "gamepad-basecolor.jpg", {n, n, 3, to_rgb8(base, 1.f, 9)}, 88); !ok) return ok;
  // The two data maps go out as PNG and without grain, since noise or JPEG loss would alter the
  // normals and the roughness.
  if (auto ok = write_png(dir / "gamepad-normal.png", {n, n, 3, to_rgb8(normal)}); !ok) return ok;
  return write_png(dir / "gamepad-metallic-roughness.png", {n, n, 3, to_rgb8(rough)});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  // Starts as the usage error, so an unknown mode or a wrong number of arguments falls through to
  // the report below.
  std::expected<void, std::string> done = std::unexpected("usage: fw_asset_textures wood <file> | laptop <dir> <finish> | gamepad <dir>");
  std::error_code error;
  if (what == "wood" && argc == 3) {
    // A bare file name has an empty parent, so the error is left unread. A directory that really
    // is missing shows when the writer opens its file.
    fs::create_directories(fs::path(argv[2]).parent_path(), error);
    done = wood(argv[2]);
  } else if (what == "laptop" && argc == 4) {
    fs::create_directories(argv[2], error);
    done = laptop(argv[2], argv[3]);
  } else if (what == "gamepad" && argc == 3) {
    fs::create_directories(argv[2], error);
    done = gamepad(argv[2]);
  }
  if (!done) {
    std::fprintf(stderr, "fw_asset_textures: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
