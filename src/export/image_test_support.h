// Test helpers of the export area: decoding with libpng, libjpeg-turbo and libwebp, reading ICC
// profiles back with lcms2, and scratch folders. Included by *_test.cpp only.
#pragma once

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/mux.h>

namespace fw::exports::testing {

using Bytes = std::vector<std::uint8_t>;

// A scratch folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp replaces the six X characters in place, which is why the template is a mutable
    // string and is copied to `path_` only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "fw-export-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    // The error_code overload reports failures without a filesystem_error, which would terminate
    // the program if it left this destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the same folder a second time, possibly while the other object still uses
  // it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Sorted because directory iteration has no defined order; tests can then compare against a
  // fixed list. Only direct children are listed, including dot files such as a leftover temporary
  // file.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened gives an empty result, the same as an empty file.
inline Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when the file system under `folder` stores user extended attributes.
inline bool supports_user_xattrs(const std::filesystem::path& folder) {
  const auto probe = folder / ".xattr-probe";
  // The attribute needs an existing file to sit on. The temporary stream closes at the end of this
  // statement, before setxattr runs.
  std::ofstream(probe).put('x');
  const char value = 1;
  const bool ok = ::setxattr(probe.c_str(), "user.probe", &value, 1, 0) == 0;
  // Removed again so that a later listing of the folder doesn't show the probe.
  std::filesystem::remove(probe);
  return ok;
}

// The value of extended attribute `name`, none when it is not set.
inline std::optional<std::string> read_xattr(const std::filesystem::path& path, const char* name) {
  char value[64];
  // getxattr adds no terminator, so the string is built from the returned length. A value longer
  // than 64 bytes makes the call fail with ERANGE and also reads as none.
  const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
  if (length < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(length));
}

// RGBA test picture: gradients in every channel, alpha varying, some fully transparent pixels with
// colour under them.
inline Bytes test_pattern(std::uint32_t width, std::uint32_t height) {
  Bytes pixels(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
      // The maximum with 1 avoids a division by zero for a one-pixel side. With width 8, x = 3
      // gives 3 * 255 / 7 = 109, and the last column reaches 255.
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, width - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, height - 1));
      // Wraps modulo 256 in the cast: x + y = 100 gives 300, stored as 44.
      p[2] = static_cast<std::uint8_t>((x + y) * 3);
      // Columns 3, 10, 17 and so on are fully transparent but keep the colour set above. Elsewhere
      // alpha falls by 5 per row and wraps: row 51 gives 0, row 52 gives 251.
      p[3] = (x % 7 == 3) ? 0 : static_cast<std::uint8_t>(255 - (y * 5) % 256);
    }
  }
  return pixels;
}

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes pixels;                 // RGBA (PNG, WebP) or RGB (JPEG)
  std::optional<Bytes> icc;     // embedded profile
  std::string icc_name;         // PNG only: the iCCP profile name
};

// Reads the file twice, once for the pixels and once for the profile. Failure in either pass gives
// none, so a result means that both the image data and the leading chunks were readable.
inline std::optional<DecodedImage> decode_png(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The simplified reader gives pixels; the iCCP chunk is read with the full reader below.
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
  // Must be set before the size is computed, since PNG_IMAGE_SIZE derives the bytes per pixel from
  // the format.
  image.format = PNG_FORMAT_RGBA;
  DecodedImage decoded;
  decoded.width = image.width;
  decoded.height = image.height;
  decoded.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) return std::nullopt;

  struct Reader {
    const Bytes* file;
    // Starts behind the 8-byte signature, matching the png_set_sig_bytes call below; the two
    // values must change together.
    std::size_t at = 8;
  } reader{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng's default error handler jumps back here, including for the "truncated" error raised in
  // the read callback.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, std::size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    if (r->at + length > r->file->size()) png_error(p, "truncated");
    std::copy_n(r->file->data() + r->at, length, out);
    r->at += length;
  });
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0) {
    // Name and profile bytes belong to `info`, so both are copied before the structs are
    // destroyed.
    decoded.icc = Bytes(profile, profile + length);
    decoded.icc_name = name;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return decoded;
}

struct JpegDecodeError {
  // Must stay the first member: the error callback receives a pointer to the manager and casts it
  // to the whole struct to reach `jump`.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

inline std::optional<DecodedImage> decode_jpeg(const Bytes& file) {
  jpeg_decompress_struct cinfo{};
  JpegDecodeError error{};
  cinfo.err = jpeg_std_error(&error.manager);
  // Replaces libjpeg's default handler, which would exit the process.
  error.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegDecodeError*>(c->err)->jump, 1); };
  DecodedImage decoded;
  // Armed before the decompressor is created, because creation can fail as well. The zeroed
  // `cinfo` lets the destroy call cope with that early case.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  // Has to precede jpeg_read_header, which otherwise skips APP2 segments. The 0xFFFF limit keeps
  // each segment whole.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  JOCTET* icc = nullptr;
  unsigned int icc_length = 0;
  if (jpeg_read_icc_profile(&cinfo, &icc, &icc_length)) {
    decoded.icc = Bytes(icc, icc + icc_length);
    // libjpeg allocates the joined profile with malloc and leaves freeing it to the caller.
    std::free(icc);
  }
  // Set after the header is read, which fills in the defaults, and before decompression starts,
  // which fixes the output format.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  decoded.width = cinfo.output_width;
  decoded.height = cinfo.output_height;
  decoded.pixels.resize(std::size_t{decoded.width} * decoded.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each call advances `output_scanline`, so the row pointer is worked out afresh from it.
    JSAMPROW row = decoded.pixels.data() + std::size_t{cinfo.output_scanline} * decoded.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return decoded;
}

inline std::optional<DecodedImage> decode_webp(const Bytes& file) {
  int width = 0;
  int height = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
  if (rgba == nullptr) return std::nullopt;
  DecodedImage decoded;
  decoded.width = static_cast<std::uint32_t>(width);
  decoded.height = static_cast<std::uint32_t>(height);
  decoded.pixels.assign(rgba, rgba + std::size_t{decoded.width} * decoded.height * 4);
  // libwebp owns the decoded buffer, hence the copy just before.
  WebPFree(rgba);
  const WebPData data{file.data(), file.size()};
  // The 0 makes the mux refer to `file` instead of copying it. If no mux can be made, the pixels
  // are still returned, without a profile.
  if (WebPMux* mux = WebPMuxCreate(&data, 0)) {
    WebPData chunk{};
    if (WebPMuxGetChunk(mux, "ICCP", &chunk) == WEBP_MUX_OK) decoded.icc = Bytes(chunk.bytes, chunk.bytes + chunk.size);
    WebPMuxDelete(mux);
  }
  return decoded;
}

// What lcms2 reads from a profile: enough to tell sRGB from Display P3 independently of how the
// profile was built.
struct ProfileFacts {
  std::string description;
  cmsColorSpaceSignature data_space{};
  cmsProfileClassSignature device_class{};
  cmsCIEXYZ red{}, green{}, blue{};  // colorants, adapted to D50
  double curve_at_half = 0;          // red tone curve at 0.5
};

inline std::optional<ProfileFacts> read_profile(const Bytes& bytes) {
  cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  if (profile == nullptr) return std::nullopt;
  ProfileFacts facts;
  // Zero-filled so that a failed lookup leaves an empty description.
  char text[256] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
  facts.description = text;
  facts.data_space = cmsGetColorSpace(profile);
  facts.device_class = cmsGetDeviceClass(profile);
  const auto colorant = [&](cmsTagSignature tag) {
    // The returned tag data belongs to the profile and is copied out before it closes. A missing
    // colorant becomes all zeros.
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
    return xyz != nullptr ? *xyz : cmsCIEXYZ{};
  };
  facts.red = colorant(cmsSigRedColorantTag);
  facts.green = colorant(cmsSigGreenColorantTag);
  facts.blue = colorant(cmsSigBlueColorantTag);
  // Without a red curve the value stays 0, which is_profile_of rejects.
  if (const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag))) {
    facts.curve_at_half = cmsEvalToneCurveFloat(curve, 0.5f);
  }
  cmsCloseProfile(profile);
  return facts;
}

// Published D50-adapted colorants of the two spaces (the ICC's sRGB profile and Apple's Display P3).
struct KnownSpace {
  const char* description;
  cmsCIEXYZ red, green, blue;
};
inline constexpr KnownSpace kKnownSrgb{"sRGB IEC61966-2.1", {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971},
                                       {0.1431, 0.0606, 0.7141}};
inline constexpr KnownSpace kKnownDisplayP3{"Display P3", {0.5151, 0.2412, -0.0011}, {0.2920, 0.6922, 0.0419},
                                            {0.1571, 0.0666, 0.7841}};

// Compares each component separately. Red X is 0.4361 for sRGB and 0.5151 for Display P3, a gap of
// 0.079, so the default tolerance cannot confuse the two.
inline bool near(const cmsCIEXYZ& a, const cmsCIEXYZ& b, double tolerance = 0.002) {
  return std::abs(a.X - b.X) <= tolerance && std::abs(a.Y - b.Y) <= tolerance && std::abs(a.Z - b.Z) <= tolerance;
}

// True when `bytes` is an RGB display profile with the primaries, description and sRGB curve of `space`.
inline bool is_profile_of(const Bytes& bytes, const KnownSpace& space) {
  const auto facts = read_profile(bytes);
  // Unreadable bytes stop at the first test. Both spaces share the sRGB curve, which maps 0.5 to
  // about 0.2140; a plain 2.2 gamma gives about 0.2176 and falls outside the 0.001 margin.
  return facts && facts->description == space.description && facts->data_space == cmsSigRgbData &&
         facts->device_class == cmsSigDisplayClass && near(facts->red, space.red) &&
         near(facts->green, space.green) && near(facts->blue, space.blue) &&
         std::abs(facts->curve_at_half - 0.2140) < 0.001;
}

}  // namespace fw::exports::testing
