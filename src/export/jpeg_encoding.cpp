// Baseline JPEG encoder over libjpeg-turbo: JFIF 1.02, Y/Cb/Cr all sampled 1 × 1, IJG-scaled Annex K
// quantisation tables, the typical Annex K Huffman tables, ICC profile in APP2 "ICC_PROFILE" segments,
// the frame header (SOF0) ahead of the quantisation tables.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "export/encoder_support.h"
#include "export/image_encoding.h"

namespace fw::exports {
namespace {

// ICC.1 Annex B: at most 65,519 profile bytes per APP2 segment and at most 255 segments.
constexpr std::size_t kIccBytesPerSegment = 65519;
constexpr std::size_t kMaxIccProfile = 255 * kIccBytesPerSegment;
constexpr std::size_t kOutputBufferSize = 64 * 1024;

enum class JpegStep { encode, profile };

// Passes libjpeg's output on with the frame header moved forward: libjpeg writes its DQT segments
// before SOF0, the file puts SOF0 first (SOI, APP0, APP2…, SOF0, DQT, DQT, DHT…, SOS). Holds the
// bytes up to the SOS marker, reorders those segments, then passes everything else straight through.
class HeaderOrderSink final : public ByteSink {
 public:
  explicit HeaderOrderSink(ByteSink& out) : out_(out) {}

  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
    if (passing_) return out_.write(bytes);
    header_.insert(header_.end(), bytes.begin(), bytes.end());
    return release_header_when_complete();
  }

  // Writes whatever is still held (a stream that never reached SOS) unchanged.
  std::expected<void, std::string> finish() {
    if (passing_) return {};
    passing_ = true;
    return out_.write(header_);
  }

 private:
  struct Segment {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint8_t marker = 0;
  };

  std::expected<void, std::string> release_header_when_complete() {
    if (header_.size() < 2) return {};
    if (header_[0] != 0xFF || header_[1] != 0xD8) return finish();  // not a JFIF stream: leave it alone
    std::vector<Segment> segments;
    std::size_t at = 2;
    for (;;) {
      if (header_.size() < at + 4) return {};  // wait for the rest of the marker and its length
      if (header_[at] != 0xFF) return finish();
      const std::uint8_t marker = header_[at + 1];
      if (marker == 0xDA) break;  // SOS: everything from here on stays in place
      const std::size_t end = at + 2 + (std::size_t{header_[at + 2]} << 8 | header_[at + 3]);
      if (header_.size() < end) return {};
      segments.push_back({at, end, marker});
      at = end;
    }
    const auto is = [](std::uint8_t marker) { return [marker](const Segment& s) { return s.marker == marker; }; };
    const auto frame = std::find_if(segments.begin(), segments.end(), is(0xC0));
    const auto first_table = std::find_if(segments.begin(), segments.end(), is(0xDB));
    if (frame != segments.end() && first_table < frame) std::rotate(first_table, frame, frame + 1);

    std::vector<std::uint8_t> ordered;
    ordered.reserve(header_.size());
    ordered.insert(ordered.end(), header_.begin(), header_.begin() + 2);
    for (const Segment& segment : segments) {
      ordered.insert(ordered.end(), header_.begin() + static_cast<std::ptrdiff_t>(segment.begin),
                     header_.begin() + static_cast<std::ptrdiff_t>(segment.end));
    }
    ordered.insert(ordered.end(), header_.begin() + static_cast<std::ptrdiff_t>(at), header_.end());
    header_.clear();
    passing_ = true;
    return out_.write(ordered);
  }

  ByteSink& out_;
  std::vector<std::uint8_t> header_;
  bool passing_ = false;
};

// Shared with libjpeg's callbacks through `client_data`. libjpeg reports errors by longjmp, so the
// frames it jumps over (the callbacks and `write_jpeg`) hold no objects with destructors.
struct JpegWriteState {
  jpeg_error_mgr errors{};
  jpeg_destination_mgr destination{};
  std::jmp_buf jump{};
  ByteSink* sink = nullptr;
  std::uint8_t* buffer = nullptr;  // kOutputBufferSize bytes, owned by the caller of write_jpeg
  JpegStep step = JpegStep::encode;
  std::string sink_error;            // the sink's text when a write failed
  char message[JMSG_LENGTH_MAX] = {};  // libjpeg's text
};

JpegWriteState& state_of(j_common_ptr cinfo) { return *static_cast<JpegWriteState*>(cinfo->client_data); }

void on_jpeg_error(j_common_ptr cinfo) {
  JpegWriteState& state = state_of(cinfo);
  (*cinfo->err->format_message)(cinfo, state.message);
  std::longjmp(state.jump, 1);
}

void on_jpeg_message(j_common_ptr) {}

bool forward_to_sink(JpegWriteState& state, std::size_t length) noexcept {
  try {
    if (auto written = state.sink->write({state.buffer, length}); !written) {
      state.sink_error = std::move(written.error());
      return false;
    }
    return true;
  } catch (...) {
    state.sink_error = "out of memory";
    return false;
  }
}

void on_init_destination(j_compress_ptr cinfo) {
  JpegWriteState& state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
  cinfo->dest->next_output_byte = state.buffer;
  cinfo->dest->free_in_buffer = kOutputBufferSize;
}

boolean on_empty_output_buffer(j_compress_ptr cinfo) {
  JpegWriteState& state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
  if (!forward_to_sink(state, kOutputBufferSize)) std::longjmp(state.jump, 1);
  cinfo->dest->next_output_byte = state.buffer;
  cinfo->dest->free_in_buffer = kOutputBufferSize;
  return TRUE;
}

void on_term_destination(j_compress_ptr cinfo) {
  JpegWriteState& state = state_of(reinterpret_cast<j_common_ptr>(cinfo));
  if (!forward_to_sink(state, kOutputBufferSize - cinfo->dest->free_in_buffer)) std::longjmp(state.jump, 1);
}

bool write_jpeg(jpeg_compress_struct& cinfo, JpegWriteState& state, std::span<const std::uint8_t> rgb,
                std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> icc_profile,
                std::uint8_t quality) {
  if (setjmp(state.jump)) return false;
  jpeg_create_compress(&cinfo);
  cinfo.client_data = &state;
  cinfo.dest = &state.destination;
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.write_JFIF_header = TRUE;
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;
  jpeg_set_quality(&cinfo, quality, TRUE);  // 0 acts as 1; baseline clamps every step to 1..255
  for (int component = 0; component < 3; ++component) {
    cinfo.comp_info[component].h_samp_factor = 1;
    cinfo.comp_info[component].v_samp_factor = 1;
  }
  cinfo.optimize_coding = FALSE;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  if (!icc_profile.empty()) {
    state.step = JpegStep::profile;
    jpeg_write_icc_profile(&cinfo, icc_profile.data(), static_cast<unsigned int>(icc_profile.size()));
    state.step = JpegStep::encode;
  }
  const std::size_t row_bytes = std::size_t{width} * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + row_bytes * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

std::expected<void, std::string> encode_snapshot_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                      std::uint32_t height, std::span<const std::uint8_t> icc_profile,
                                                      std::uint8_t quality, ByteSink& out) {
  if (auto checked = check_pixel_buffer(rgb, width, height, 3); !checked) {
    return std::unexpected("JPEG encode failed: " + checked.error());
  }
  if (icc_profile.size() > kMaxIccProfile) return std::unexpected(std::string{"JPEG encode failed: ICC profile too large"});
  if (auto checked = check_side_limit(width, height, kMaxJpegSide); !checked) {
    return std::unexpected("JPEG encode failed: " + checked.error());
  }
  std::vector<std::uint8_t> buffer(kOutputBufferSize);
  HeaderOrderSink ordered{out};
  JpegWriteState state;
  state.sink = &ordered;
  state.buffer = buffer.data();
  state.destination.init_destination = on_init_destination;
  state.destination.empty_output_buffer = on_empty_output_buffer;
  state.destination.term_destination = on_term_destination;
  jpeg_compress_struct cinfo{};
  cinfo.err = jpeg_std_error(&state.errors);
  state.errors.error_exit = on_jpeg_error;
  state.errors.output_message = on_jpeg_message;
  cinfo.client_data = &state;
  const bool written = write_jpeg(cinfo, state, rgb, width, height, icc_profile, quality);
  jpeg_destroy_compress(&cinfo);
  if (written) {
    if (auto flushed = ordered.finish(); !flushed) return std::unexpected("JPEG encode failed: " + flushed.error());
    return {};
  }
  const std::string cause = state.sink_error.empty() ? std::string{state.message} : state.sink_error;
  return std::unexpected((state.step == JpegStep::profile ? "JPEG ICC profile failed: " : "JPEG encode failed: ") + cause);
}

}  // namespace fw::exports
