// The converter's rates: pass-through at 48 kHz, exact totals at 44.1 kHz over many buffers, the
// even samples at 96 kHz, and the channel mapping.
#include "mic_capture/mic_rate_converter.h"

#include <gtest/gtest.h>

namespace fw::native::mic {
namespace {

TEST(MicRateConverter, PassesFortyEightKilohertzMonoUnchanged) {
  MicRateConverter converter(48000, 1);
  std::vector<float> in(960);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
  std::vector<float> out;
  ASSERT_EQ(converter.convert(in, out), 960u);
  for (std::size_t i = 0; i < 960; ++i) {
    EXPECT_EQ(out[2 * i], in[i]);
    EXPECT_EQ(out[2 * i + 1], in[i]);
  }
}

TEST(MicRateConverter, RatesOverManyBuffersSumToTheExactCount) {
  struct Case {
    std::uint32_t rate;
    std::size_t buffer;
  };
  for (const Case c : {Case{44100, 960}, Case{44100, 441}, Case{22050, 333}, Case{96000, 960}, Case{16000, 1}}) {
    MicRateConverter converter(c.rate, 2);
    std::vector<float> in(c.buffer * 2);
    std::vector<float> out;
    std::uint64_t total_in = 0;
    std::uint64_t total_out = 0;
    std::uint64_t next = 0;  // the value each input frame carries: its index
    for (int b = 0; total_in < 30ull * c.rate; ++b) {
      for (std::size_t i = 0; i < c.buffer; ++i, ++next) {
        in[2 * i] = static_cast<float>(next % 1000);
        in[2 * i + 1] = -1.0f;
      }
      out.clear();
      total_out += converter.convert(in, out);
      total_in += c.buffer;
      for (std::size_t k = 1; k < out.size(); k += 2) ASSERT_EQ(out[k], -1.0f);
    }
    // Every output frame whose input position lies at or before the last input frame is out.
    const std::uint64_t expected = (total_in - 1) * 48000 / c.rate + 1;
    EXPECT_EQ(total_out, expected) << c.rate << "/" << c.buffer;
  }
}

TEST(MicRateConverter, NinetySixKilohertzTakesEvenSamplesAndMonoBuffersCarryOver) {
  MicRateConverter converter(96000, 3);
  std::vector<float> in;
  for (int i = 0; i < 960; ++i) {
    in.push_back(static_cast<float>(i));
    in.push_back(static_cast<float>(-i));
    in.push_back(1000.0f);  // a third channel is ignored
  }
  std::vector<float> out;
  ASSERT_EQ(converter.convert(in, out), 480u);
  EXPECT_EQ(out[2 * 7], 14.0f);
  EXPECT_EQ(out[2 * 7 + 1], -14.0f);

  // 44.1 kHz: the output that falls between two buffers interpolates across them.
  MicRateConverter split(44100, 1);
  std::vector<float> a{0, 1, 2}, b{3, 4, 5};
  std::vector<float> joined;
  split.convert(a, joined);
  split.convert(b, joined);
  MicRateConverter whole(44100, 1);
  std::vector<float> all{0, 1, 2, 3, 4, 5}, expected;
  whole.convert(all, expected);
  EXPECT_EQ(joined, expected);
}

}  // namespace
}  // namespace fw::native::mic
