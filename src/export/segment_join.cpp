/*
 * Copies the video packets of several segment files into one MP4, without decoding them.
 * join_video_segments has join_into write a temporary file and renames it only after the trailer
 * is written. join_into takes the stream parameters from the first segment, then reads the
 * segments in order, shifting each packet's times by that segment's offset. Packets that are not
 * from the chosen video stream are dropped, and the owning pointers close files and free packets
 * on every early return.
 */
#include "export/segment_join.h"

#include <filesystem>
#include <memory>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace fw::exports {
namespace {

using Failure = std::unexpected<std::string>;

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Failure failed(const std::string& what, int code) {
  return Failure(fmt::format("Failed to join render segments: {}: {}", what, av_text(code)));
}

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// Freeing an output context does not close its file, so the file is closed first. `pb` is still
// null when the join fails before avio_open.
struct OutputCloser {
  void operator()(AVFormatContext* c) const {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

std::expected<Input, std::string> open_segment(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); rc < 0) return failed("open " + path, rc);
  Input input(raw);
  if (int rc = avformat_find_stream_info(raw, nullptr); rc < 0) return failed("read " + path, rc);
  return input;
}

// A negative result is an FFmpeg error code, which callers pass on as the cause.
int video_stream_of(AVFormatContext* input) {
  return av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
}

std::expected<void, std::string> join_into(const std::vector<std::string>& segments,
                                           const std::vector<std::int64_t>& offsets_ms, const std::string& part) {
  // Each segment needs its own offset, because offsets_ms[k] is read below without another check.
  if (segments.empty() || segments.size() != offsets_ms.size())
    return Failure(std::string("Failed to join render segments: no segments"));
  auto first = open_segment(segments.front());
  if (!first) return Failure(first.error());
  const int first_stream = video_stream_of(first->get());
  if (first_stream < 0) return failed("no video in " + segments.front(), first_stream);

  AVFormatContext* raw_out = nullptr;
  if (int rc = avformat_alloc_output_context2(&raw_out, nullptr, "mp4", part.c_str()); rc < 0 || !raw_out)
    return failed("mp4 muxer", rc);
  std::unique_ptr<AVFormatContext, OutputCloser> out(raw_out);
  AVStream* stream = avformat_new_stream(raw_out, nullptr);
  if (!stream) return Failure(std::string("Failed to join render segments: video stream: out of memory"));
  const AVStream* model = (*first)->streams[first_stream];
  if (int rc = avcodec_parameters_copy(stream->codecpar, model->codecpar); rc < 0) return failed("stream parameters", rc);
  // The tag belongs to the source container; 0 lets the MP4 muxer choose its own.
  stream->codecpar->codec_tag = 0;
  // Only a request: avformat_write_header may pick another time base, so the packet loop reads
  // stream->time_base back instead of assuming milliseconds.
  stream->time_base = AVRational{1, 1000};
  stream->avg_frame_rate = model->avg_frame_rate;
  if (int rc = avio_open(&raw_out->pb, part.c_str(), AVIO_FLAG_WRITE); rc < 0) return failed("create " + part, rc);
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "faststart", 0);
  const int header = avformat_write_header(raw_out, &options);
  // Freed before the header result is checked, so the failure path does not leak it.
  av_dict_free(&options);
  if (header < 0) return failed("write header", header);

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::int64_t last_dts = AV_NOPTS_VALUE;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    Input input;
    if (k == 0) {
      // The first segment is already open from reading its parameters and has not been read past
      // that, so it is reused.
      input = std::move(*first);
    } else {
      auto opened = open_segment(segments[k]);
      if (!opened) return Failure(opened.error());
      input = std::move(*opened);
    }
    const int index = k == 0 ? first_stream : video_stream_of(input.get());
    if (index < 0) return failed("no video in " + segments[k], index);
    const AVRational from = input->streams[index]->time_base;
    // An offset of 2000 ms becomes 32000 in a time base of 1/16000.
    const std::int64_t offset = av_rescale_q(offsets_ms[k], AVRational{1, 1000}, stream->time_base);
    for (;;) {
      const int read = av_read_frame(input.get(), packet.get());
      if (read == AVERROR_EOF) break;
      if (read < 0) return failed("read " + segments[k], read);
      if (packet->stream_index != index) {
        av_packet_unref(packet.get());
        continue;
      }
      av_packet_rescale_ts(packet.get(), from, stream->time_base);
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
      if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
      // Decode times stay increasing across a join (a segment's first ones lie before its start).
      if (last_dts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && packet->dts <= last_dts) {
        // With last_dts 32000, a packet with dts 31000 and pts 31500 gets 32001 for both, since a
        // packet may not be shown before it is decoded.
        packet->dts = last_dts + 1;
        if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts) packet->pts = packet->dts;
      }
      if (packet->dts != AV_NOPTS_VALUE) last_dts = packet->dts;
      packet->stream_index = stream->index;
      // The byte position in the segment means nothing in the output, so it is marked unknown.
      packet->pos = -1;
      // The muxer takes over the packet's data and leaves the packet blank, so the next read can
      // reuse it without an unref.
      if (int rc = av_interleaved_write_frame(raw_out, packet.get()); rc < 0) return failed("write", rc);
    }
  }
  if (int rc = av_write_trailer(raw_out); rc < 0) return failed("finish", rc);
  return {};
}

}  // namespace

std::expected<void, std::string> join_video_segments(const std::vector<std::string>& segments,
                                                     const std::vector<std::int64_t>& offsets_ms,
                                                     const std::string& output) {
  // A sibling path keeps the rename within one directory.
  const std::string part = output + ".join.part";
  std::error_code ignored;
  auto joined = join_into(segments, offsets_ms, part);
  if (!joined) {
    std::filesystem::remove(part, ignored);
    // This also removes an older file at `output`, so a failed join leaves no earlier result there
    // to be taken for the new one.
    std::filesystem::remove(output, ignored);
    return joined;
  }
  std::error_code renamed;
  std::filesystem::rename(part, output, renamed);
  if (renamed) {
    std::filesystem::remove(part, ignored);
    return Failure(fmt::format("Failed to join render segments: rename to {}: {}", output, renamed.message()));
  }
  return {};
}

}  // namespace fw::exports
