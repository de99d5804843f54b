// `test_audio_trim` on crafted recording folders, through the router.
#include "audio_capture/audio_trim_command.h"

#include <gtest/gtest.h>

#include "audio/test_wav_support.h"
#include "audio/wav_file.h"
#include "shell/test_runtime.h"

namespace fw::audio {
namespace {

using fw::shell::testing::AnswerLog;
using fw::shell::testing::describe;
using fw::shell::testing::FakeRuntime;
using testing::ScratchDir;

// Sends one command through a fresh router and returns its answer as text. Nothing is shared
// between calls except the folder on disk, so a test may call it again after changing the files.
std::string call(const std::string& dir) {
  FakeRuntime runtime;
  fw::shell::Router router(runtime);
  register_audio_capture_commands(router);
  AnswerLog log;
  fw::shell::Invocation invocation{"test_audio_trim", "main", fw::shell::Body(json::Value{{"recordingDir", dir}}),
                                   log.responder()};
  // True only says that the command was accepted; the answer arrives once the queued task has run.
  EXPECT_TRUE(router.dispatch_app_command(invocation));
  ::testing::internal::CaptureStdout();
  // Runs the command's work here, between the capture calls, so that its progress lines stay out
  // of the test output.
  runtime.run_tasks();
  ::testing::internal::GetCapturedStdout();
  // A handler that answered twice or not at all yields this text and fails the comparison in the
  // caller.
  return log.answers.size() == 1 ? describe(log.answers[0]) : "no single answer";
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  testing::write_bytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// Each case gets one check further than the one before it, which pins the order of the refusals as
// well as their words.
TEST(TestAudioTrim, RefusalsInOrder) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  EXPECT_EQ(call(d + "/nope"), "error: Recording directory not found: " + d + "/nope");
  EXPECT_EQ(call(d), "error: metadata.json not found in: " + d);
  struct Case {
    const char* metadata;
    std::string answer;
  };
  const Case cases[] = {
      {"{", "error: Failed to parse metadata: "},
      {"[]", "error: No timing info in metadata"},
      {R"({"version":"0.2.0"})", "error: No timing info in metadata"},
      {R"({"timing":5})", "error: Missing first_audio_chunk_ms"},
      {R"({"timing":{"first_audio_chunk_ms":1,"first_video_frame_ms":2.0}})", "error: Missing first_video_frame_ms"},
      {R"({"timing":{"first_audio_chunk_ms":1,"first_video_frame_ms":2,"last_video_frame_ms":null}})",
       "error: Missing last_video_frame_ms"},
      {R"({"timing":{"first_audio_chunk_ms":1,"first_video_frame_ms":2,"last_video_frame_ms":3}})",
       "error: audio-raw.wav not found in: " + d},
  };
  for (const Case& c : cases) {
    write_text(dir / "metadata.json", c.metadata);
    const std::string got = call(d);
    // Only the beginning is compared, because the parser's own message follows the fixed words in
    // the first case.
    EXPECT_EQ(got.substr(0, c.answer.size()), c.answer) << c.metadata;
  }
}

TEST(TestAudioTrim, TrimsTheRawFileAndReports) {
  ScratchDir dir;
  const std::string d = dir.path().string();
  write_text(dir / "metadata.json",
             R"({"timing":{"first_audio_chunk_ms":100,"first_video_frame_ms":150,"last_video_frame_ms":650}})");
  {
    // The writer lives in its own block, so it is destroyed, and the file closed, before the
    // command reads it.
    auto writer = WavWriter::create(dir / "audio-raw.wav", kRecorderWavSpec);
    // 96000 samples are 48000 stereo frames, one second at 48 kHz, so the cut from 150 to 650 ms
    // lies well inside.
    for (int i = 0; i < 2 * 48000; ++i) (void)writer->write_sample(0.25f);
  }
  // The answer is shown as a JSON string, hence the escaped line breaks.
  const std::string expected =
      "value: \"✅ Audio trim test completed!\\n\\nTiming from metadata:\\n- Audio starts: 100ms\\n"
      "- Video starts: 150ms\\n- Video ends: 650ms\\n- Video duration: 500ms\\n- Audio-video offset: 50ms\\n\\n"
      "Trim parameters:\\n- Start: 150ms\\n- End: 650ms\\n- Duration: 500ms\\n\\nOutput: " +
      d + "/audio-test.wav\\n\\nExpected behavior:\\n"
          "- Audio should start at the same time as video (0ms in normalized timeline)\\n"
          "- Audio should have the same duration as video (500ms)\\n"
          "- The trimmed audio should be synchronized with the video\\n\"";
  EXPECT_EQ(call(d), expected);
  auto out = read_wav_f32(dir / "audio-test.wav");
  ASSERT_TRUE(out);
  // 500 ms at 48 frames per ms are 24000 frames, with two samples each.
  EXPECT_EQ(out->samples.size(), 2u * 24000u);
}

}  // namespace
}  // namespace fw::audio
