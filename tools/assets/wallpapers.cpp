// fw_asset_wallpapers --catalogue <wallpapers.json> --out <dir> [--only name,name…]
//
// Draws every wallpaper that the catalogue lists: 1920 x 1080 gradients, shapes and grain seeded by
// the file's name (a few words of the name pick the colours and the kind of picture), written as
// the listed WebP or JPEG into <dir>/, and a 384 x 216 JPEG of each into <dir>/thumbnails/.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image_io.h"
#include "raster.h"

namespace fs = std::filesystem;
using namespace fw::assets;

namespace {

// The factor divides both sides without remainder, 1920 / 5 = 384 and 1080 / 5 = 216, so a
// thumbnail loses no edge pixels.
constexpr int kWidth = 1920, kHeight = 1080, kThumbFactor = 5;

// `stem` seeds the picture, names the thumbnail and is what --only compares; `file` is the output
// name, and `jpeg` picks the encoder.
struct Entry {
  std::string file;  // "abstract-1.webp"
  std::string stem;  // "abstract-1"
  bool jpeg = false;
};

// The order counts: look_of casts a random 0..4 to this type, so Blobs to Bands can come up by
// chance, while Stars is reached only through a word in the name.
enum class Style { Blobs, Waves, Rings, Landscape, Bands, Stars };

struct Look {
  Style style = Style::Blobs;
  float hue = 0, saturation = 0.6f, lightness = 0.5f;
};

bool has(const std::string& name, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return name.find(w) != std::string::npos; });
}

// Draws a hue and a style at random, then lets words in the name override them. The same `random`
// goes on into the drawing function, so one more or one fewer draw here changes the pictures that
// follow from it.
Look look_of(const std::string& name, Random& random) {
  Look look;
  look.hue = random.uniform();
  look.style = Style(random.below(5));
  struct Hue {
    const char* word;
    float hue;
  };
  static const Hue hues[] = {{"blue", 0.6f},    {"sky", 0.56f},     {"green", 0.36f},    {"red", 0.99f},
                             {"pink", 0.93f},   {"purple", 0.78f},  {"orange", 0.07f},   {"yellow", 0.13f},
                             {"desert", 0.08f}, {"sea", 0.53f},     {"beach", 0.52f},    {"lotus", 0.92f},
                             {"petals", 0.95f}, {"ladybug", 0.01f}, {"clown", 0.06f},    {"dandelion", 0.14f},
                             {"earth", 0.58f},  {"cosmos", 0.7f},   {"tahoe", 0.62f},    {"sonoma", 0.3f},
                             {"sequoia", 0.6f}, {"ventura", 0.05f}, {"monterey", 0.8f},  {"catalina", 0.6f},
                             {"sur", 0.55f},    {"sierra", 0.07f},  {"yosemite", 0.58f}, {"cliffs", 0.1f}};
  // The first word in table order wins, wherever it stands in the name: "desert-blue" becomes
  // blue. The jitter can push the hue slightly outside 0..1, which hsl wraps.
  for (const auto& h : hues) {
    if (name.find(h.word) != std::string::npos) {
      look.hue = h.hue + random.range(-0.02f, 0.02f);
      break;
    }
  }
  if (has(name, {"grey", "silver", "elephant", "zebras", "snow", "appearance"})) look.saturation = 0.08f;
  // The light words are tested after the dark ones and win when a name holds both. "cosmos" gives
  // 0.22, "cosmos-light" 0.72.
  if (has(name, {"dark", "cosmos", "natgeo0", "earth"})) look.lightness = 0.22f;
  if (has(name, {"light", "hello", "imac", "snow"})) look.lightness = 0.72f;
  // The first group that matches decides, so a name with both "earth" and "horizon" becomes a
  // landscape and not stars.
  if (has(name, {"mountain", "peak", "fuji", "cliffs", "yosemite", "sierra", "cirques", "desert", "big-sur",
                 "catalina", "horizon"})) {
    look.style = Style::Landscape;
  } else if (has(name, {"wave", "sea", "beach", "sonoma", "ventura", "tahoe", "sequoia", "monterey"})) {
    look.style = Style::Waves;
  } else if (has(name, {"radial", "lotus", "dandelion", "petals", "hello"})) {
    look.style = Style::Rings;
  } else if (has(name, {"chroma", "stream", "zebras", "graphic"})) {
    look.style = Style::Bands;
  } else if (has(name, {"cosmos", "earth", "mode"})) {
    look.style = Style::Stars;
  }
  return look;
}

// A colour relative to the look. The hue needs no clamp because hsl wraps it; lightness is held
// within 0.02..0.96, so 0.72 + 0.3 gives 0.96 and not white.
Rgb shade(const Look& look, float dh, float dl, float ds = 0) {
  return hsl(look.hue + dh, std::clamp(look.saturation + ds, 0.f, 1.f), std::clamp(look.lightness + dl, 0.02f, 0.96f));
}

// Each pixel is the average of five blob colours, weighted by a Gaussian of the distance to their
// centres. At one radius the weight is e^-1, about 0.37.
void draw_blobs(Image& image, const Look& look, Random& random) {
  struct Blob {
    float x, y, r;
    Rgb c;
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 5; ++i) {
    blobs.push_back({random.range(-0.1f, 1.1f), random.range(-0.1f, 1.1f), random.range(0.25f, 0.6f),
                     shade(look, random.range(-0.12f, 0.12f), random.range(-0.2f, 0.2f), random.range(-0.1f, 0.2f))});
  }
  const Rgb base = shade(look, 0.05f, -0.12f);
  for (int y = 0; y < image.height; ++y) {
    const float v = float(y) / float(image.height);
    for (int x = 0; x < image.width; ++x) {
      // Divided by the height, not the width, so that blobs stay round; u runs from 0 to 1.7778
      // and the centres are stretched to match.
      const float u = float(x) / float(image.height);
      Rgb sum = base * 0.15f;
      // The base colour's fixed weight keeps the divisor above zero far from every blob, where the
      // picture fades to that colour.
      float weight = 0.15f;
      for (const auto& b : blobs) {
        const float dx = u - b.x * 1.7778f, dy = v - b.y;
        const float w = std::exp(-(dx * dx + dy * dy) / (b.r * b.r));
        sum = sum + b.c * w;
        weight += w;
      }
      image.at(x, y) = sum * (1.f / weight);
    }
  }
}

// Stacks 4 to 6 wavy edges from top to bottom and colours a pixel by how many of them lie above
// it.
void draw_waves(Image& image, const Look& look, Random& random) {
  const int layers = 4 + random.below(3);
  std::vector<std::array<float, 6>> wave(layers);
  for (auto& w : wave) {
    // Two sines per edge, each as cycles across the width, phase and height. Values in braces are
    // evaluated left to right, which fixes the order of the random draws.
    w = {random.range(0.6f, 2.2f), random.range(0, 6.28f), random.range(0.02f, 0.08f),
         random.range(2.5f, 5.5f), random.range(0, 6.28f), random.range(0.005f, 0.02f)};
  }
  for (int x = 0; x < image.width; ++x) {
    const float u = float(x) / float(image.width);
    std::vector<float> edge(layers);
    for (int i = 0; i < layers; ++i) {
      const auto& w = wave[i];
      // Rest positions are evenly spaced, at 0.2, 0.4, 0.6 and 0.8 for four layers. They depend on
      // x alone, so the outer loop runs over columns and computes them once for each.
      edge[i] = (float(i) + 1.f) / float(layers + 1) + w[2] * std::sin(u * w[0] * 6.2832f + w[1]) +
                w[5] * std::sin(u * w[3] * 6.2832f + w[4]);
    }
    for (int y = 0; y < image.height; ++y) {
      const float v = float(y) / float(image.height);
      float layer = 0;
      // Counts the edges above the pixel, with a soft step of 0.004 to either side against jagged
      // lines. With two of four passed, t is 0.5. Counting also means that edges may cross without
      // any sorting.
      for (int i = 0; i < layers; ++i) layer += smoothstep(edge[i] - 0.004f, edge[i] + 0.004f, v);
      const float t = layer / float(layers);
      Rgb c = mix(shade(look, -0.06f, 0.22f), shade(look, 0.08f, -0.2f, 0.15f), t);
      c = c * (0.92f + 0.08f * (1 - v));
      image.at(x, y) = c;
    }
  }
}

// Concentric rings over a gradient from light at the centre to dark outside. Distances are in
// picture heights, which keeps the rings circular, and `rings` is their number per height.
void draw_rings(Image& image, const Look& look, Random& random) {
  const float cx = random.range(0.3f, 0.7f) * 1.7778f, cy = random.range(0.3f, 0.7f);
  const float rings = random.range(5, 11);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float u = float(x) / float(image.height), v = float(y) / float(image.height);
      const float d = std::sqrt((u - cx) * (u - cx) + (v - cy) * (v - cy));
      const float ring = 0.5f + 0.5f * std::cos(d * rings * 6.2832f);
      Rgb c = mix(shade(look, 0.0f, 0.25f, -0.1f), shade(look, 0.06f, -0.18f, 0.1f), std::min(1.f, d * 0.9f));
      // A ring crest brightens the colour by 0.35 x 12 %, about 4 %, so the rings stay a faint
      // pattern over the gradient.
      image.at(x, y) = mix(c, c * 1.12f, ring * 0.35f);
    }
  }
}

// Paints sky, sun glow and four ridges over each other, column by column, because the ridge lines
// depend on x only.
void draw_landscape(Image& image, const Look& look, Random& random) {
  const std::uint64_t seed = random.next();
  const float sun_x = random.range(0.2f, 0.8f), sun_y = random.range(0.12f, 0.35f);
  const Rgb sky_top = shade(look, 0.02f, 0.05f, -0.1f), sky_low = shade(look, -0.08f, 0.3f, -0.2f);
  const int ridges = 4;
  for (int x = 0; x < image.width; ++x) {
    const float u = float(x) / float(image.width);
    std::array<float, ridges> top{};
    for (int r = 0; r < ridges; ++r) {
      const float base = 0.45f + 0.12f * float(r);
      // v grows downwards, so subtracting raises the ridge. The absolute value keeps the line at
      // or above its base (0.45, 0.57, 0.69, 0.81) and makes a sharp notch wherever the noise
      // crosses zero.
      top[r] = base - 0.18f * std::abs(fractal_noise(u * (2.f + float(r)), float(r) * 3.1f, seed + r));
    }
    for (int y = 0; y < image.height; ++y) {
      const float v = float(y) / float(image.height);
      Rgb c = mix(sky_top, sky_low, smoothstep(0.f, 0.6f, v));
      const float du = (u - sun_x) * 1.7778f, dv = v - sun_y;
      // A Gaussian spot about 0.06 picture heights in radius. It is added to the sky and can
      // exceed 1; to_rgb8 clamps that later.
      c = c + shade(look, -0.1f, 0.4f) * (0.5f * std::exp(-(du * du + dv * dv) / 0.004f));
      // Far ridges come first so that nearer, darker ones cover them. `inside` is 0 above a ridge
      // line, which leaves the earlier colour as it was.
      for (int r = 0; r < ridges; ++r) {
        const float inside = smoothstep(top[r] - 0.0015f, top[r] + 0.0015f, v);
        const Rgb hill = shade(look, 0.04f * float(r), -0.08f * float(r) - 0.02f, 0.05f);
        c = mix(c, hill * (1.f - 0.15f * (v - top[r])), inside);
      }
      image.at(x, y) = c;
    }
  }
}

// Rotates the coordinates by `angle`: `s` runs across the bands and `t` along them. The inner sine
// shifts the phase by up to 0.6 radians along `t`, which bends the bands.
void draw_bands(Image& image, const Look& look, Random& random) {
  const float angle = random.range(0.3f, 1.2f), frequency = random.range(3, 8), drift = random.range(0, 6.28f);
  const float ca = std::cos(angle), sa = std::sin(angle);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float u = float(x) / float(image.height), v = float(y) / float(image.height);
      const float s = u * ca + v * sa, t = -u * sa + v * ca;
      const float band = 0.5f + 0.5f * std::sin(s * frequency * 6.2832f + 0.6f * std::sin(t * 3.f + drift));
      // Squaring widens the dark part: a band value of 0.5 mixes in only 0.25 of the light colour.
      image.at(x, y) = mix(shade(look, -0.08f, -0.22f, 0.2f), shade(look, 0.08f, 0.2f, 0.1f), band * band);
    }
  }
}

// Lays down the sky and its clouds first, since that pass overwrites every pixel, and then mixes
// the stars into it.
void draw_stars(Image& image, const Look& look, Random& random) {
  const std::uint64_t seed = random.next();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float u = float(x) / float(image.height), v = float(y) / float(image.height);
      // Noise below -0.1 is cut to zero, so clear sky remains between the clouds.
      const float cloud = std::max(0.f, fractal_noise(u * 2.5f, v * 2.5f, seed) + 0.1f);
      Rgb c = mix(hsl(look.hue, 0.5f, 0.04f), hsl(look.hue + 0.06f, 0.7f, 0.12f), v);
      image.at(x, y) = c + shade(look, 0.1f, 0.1f, 0.2f) * (cloud * 0.9f);
    }
  }
  for (int i = 0; i < 900; ++i) {
    // Each star takes its three random values before any edge test, so a star at the border does
    // not shift those after it.
    const int x = random.below(image.width), y = random.below(image.height);
    const float b = random.range(0.3f, 1.f);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (x + dx < 0 || y + dy < 0 || x + dx >= image.width || y + dy >= image.height) continue;
        // The centre gets the full brightness and its eight neighbours a quarter: 0.8 leaves 0.2
        // around it.
        const float k = (dx == 0 && dy == 0) ? b : b * 0.25f;
        Rgb& p = image.at(x + dx, y + dy);
        p = mix(p, Rgb{1, 1, 1}, k);
      }
    }
  }
}

// Everything random here comes from one generator seeded by the name, so a picture depends neither
// on the other entries nor on the thread that draws it.
Image draw(const std::string& name) {
  Random random(fnv1a(name));
  const Look look = look_of(name, random);
  Image image(kWidth, kHeight);
  switch (look.style) {
    case Style::Blobs: draw_blobs(image, look, random); break;
    case Style::Waves: draw_waves(image, look, random); break;
    case Style::Rings: draw_rings(image, look, random); break;
    case Style::Landscape: draw_landscape(image, look, random); break;
    case Style::Bands: draw_bands(image, look, random); break;
    case Style::Stars: draw_stars(image, look, random); break;
  }
  // A soft vignette ties every style together.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float dx = float(x) / kWidth - 0.5f, dy = float(y) / kHeight - 0.5f;
      // Multiplies by 1 in the middle and by 1 - 0.25 x 0.5 = 0.875 in the corners.
      image.at(x, y) = image.at(x, y) * (1.f - 0.25f * (dx * dx + dy * dy));
    }
  }
  return image;
}

std::expected<void, std::string> make(const Entry& entry, const fs::path& out) {
  const Image image = draw(entry.stem);
  // The XOR gives the grain a different starting state from the generator that draw seeds with the
  // same hash.
  const std::uint64_t seed = fnv1a(entry.stem) ^ 0x5eedull;
  Pixels full{kWidth, kHeight, 3, to_rgb8(image, 2.5f, seed)};
  auto written = entry.jpeg ? write_jpeg(out / entry.file, full, 88) : write_webp(out / entry.file, full, 80);
  if (!written) return written;
  // Taken from the float picture, before grain and encoding, so the thumbnail gets only its own,
  // weaker grain.
  const Image small = downsample(image, kThumbFactor);
  Pixels thumb{small.width, small.height, 3, to_rgb8(small, 1.f, seed)};
  return write_jpeg(out / "thumbnails" / (entry.stem + ".jpg"), thumb, 85);
}

// Collects the "platform" files and the "general" names in catalogue order. The first bad entry
// fails the whole catalogue, so nothing is drawn from a partly valid one.
std::expected<std::vector<Entry>, std::string> read_catalogue(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::unexpected("read " + path.string() + ": cannot open");
  // With exceptions off, a syntax error comes back as a discarded value. Missing keys and wrong
  // types still throw below, which the catch turns into an error string.
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("read " + path.string() + ": not JSON");
  std::vector<Entry> entries;
  std::set<std::string> seen;
  // Refuses a slash, so each file lands directly in the output directory. A repeated file name is
  // accepted, but only its first occurrence is kept. Only the ending ".jpg" selects the JPEG
  // writer.
  auto add = [&](const std::string& file) -> std::expected<void, std::string> {
    const auto dot = file.rfind('.');
    if (dot == std::string::npos || file.find('/') != std::string::npos) {
      return std::unexpected("catalogue: bad wallpaper file \"" + file + "\"");
    }
    if (seen.insert(file).second) entries.push_back({file, file.substr(0, dot), file.substr(dot) == ".jpg"});
    return {};
  };
  try {
    const std::set<std::string> jpeg = doc.at("jpeg").get<std::set<std::string>>();
    for (const auto& entry : doc.at("platform")) {
      const std::string path = entry.at("path").get<std::string>();
      if (!path.starts_with("/wallpapers/")) return std::unexpected("catalogue: bad path \"" + path + "\"");
      // 12 is the length of "/wallpapers/", so "/wallpapers/a.jpg" becomes "a.jpg".
      if (auto ok = add(path.substr(12)); !ok) return std::unexpected(ok.error());
    }
    for (const auto& name : doc.at("general")) {
      const std::string stem = name.get<std::string>();
      // General names carry no extension; the "jpeg" list decides which of them become ".jpg" and
      // which ".webp".
      if (auto ok = add(stem + (jpeg.contains(stem) ? ".jpg" : ".webp")); !ok) return std::unexpected(ok.error());
    }
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected("read " + path.string() + ": " + e.what());
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path catalogue, out;
  std::set<std::string> only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--catalogue") catalogue = value;
    else if (name == "--out") out = value;
    else if (name == "--only") {
      // With <=, an empty value still inserts one empty name, so `only` is not empty and the
      // filter below applies.
      for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        only.insert(value.substr(at, comma - at));
        at = comma + 1;
      }
    }
  }
  if (catalogue.empty() || out.empty()) {
    std::fprintf(stderr, "usage: fw_asset_wallpapers --catalogue <json> --out <dir> [--only a,b]\n");
    return 2;
  }
  auto entries = read_catalogue(catalogue);
  if (!entries) {
    std::fprintf(stderr, "fw_asset_wallpapers: %s\n", entries.error().c_str());
    return 1;
  }
  if (!only.empty()) std::erase_if(*entries, [&](const Entry& e) { return !only.contains(e.stem); });
  std::error_code error;
  fs::create_directories(out / "thumbnails", error);
  if (error) {
    std::fprintf(stderr, "fw_asset_wallpapers: create %s: %s\n", out.c_str(), error.message().c_str());
    return 1;
  }
  std::atomic<std::size_t> next{0};
  std::mutex failures_lock;
  std::vector<std::string> failures;
  // hardware_concurrency may return 0, which the clamp raises to one worker. The upper limit also
  // bounds memory, since each worker holds a float picture of about 25 MB.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) {
    threads.emplace_back([&] {
      // The atomic post-increment gives each index to exactly one thread, and a thread ends once
      // its index is past the list. `entries` is only read here, so just `failures` needs the
      // lock.
      for (std::size_t i; (i = next++) < entries->size();) {
        if (auto made = make((*entries)[i], out); !made) {
          std::lock_guard lock(failures_lock);
          failures.push_back((*entries)[i].file + ": " + made.error());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // All threads have been joined, so the list is read without the lock. Its order depends on which
  // worker failed first.
  for (const auto& failure : failures) std::fprintf(stderr, "fw_asset_wallpapers: %s\n", failure.c_str());
  return failures.empty() ? 0 : 1;
}
