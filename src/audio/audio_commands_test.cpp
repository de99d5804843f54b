// `extract_wav_peaks` through the router: work on the blocking pool, the compact float answer.
#include "audio/audio_commands.h"

#include <gtest/gtest.h>

#include "audio/test_wav_support.h"
#include "audio/wav_file.h"
#include "shell/test_runtime.h"

namespace fw::audio {
namespace {

using fw::shell::testing::AnswerLog;
using fw::shell::testing::describe;
using fw::shell::testing::FakeRuntime;

// Sends one command and returns its answer as text. The handler answers from a queued task, so the
// log is read after run_tasks, and exactly one answer is expected.
std::string call(fw::shell::Router& router, FakeRuntime& runtime, const json::Value& args) {
  AnswerLog log;
  fw::shell::Invocation invocation{"extract_wav_peaks", "editor-1", fw::shell::Body(args), log.responder()};
  EXPECT_TRUE(router.dispatch_app_command(invocation));
  runtime.run_tasks();
  EXPECT_EQ(log.answers.size(), 1u);
  // EXPECT_EQ does not stop the function, so an empty log must not be indexed.
  return log.answers.empty() ? "none" : describe(log.answers[0]);
}

TEST(AudioCommands, ExtractWavPeaksAnswersCompactFloats) {
  testing::ScratchDir dir;
  const auto path = dir / "audio.wav";
  {
    // The inner scope destroys the writer before the file is read; nothing else here closes it.
    auto writer = WavWriter::create(path, kRecorderWavSpec);
    for (int i = 0; i < 4800; ++i) {
      const float v = i < 2400 ? 0.3f : 0.2f;
      (void)writer->write_sample(v);
      (void)writer->write_sample(v);
    }
  }
  FakeRuntime runtime;
  fw::shell::Router router(runtime);
  register_commands(router);
  // Peaks are relative to the loudest: the 0.3 half gives 1.0 and the 0.2 half 0.2 / 0.3 =
  // 0.6666666.
  EXPECT_EQ(call(router, runtime,
                 {{"filePath", path.string()}, {"startTimeS", 0.0}, {"durationS", 0.1}, {"peaksPerSecond", 20}}),
            "value: [1.0,1.0,1.0,1.0,1.0,0.6666666,0.6666666,0.6666666,0.6666666,0.6666666]");
  // The reader's own error arrives unchanged, without the "join: " prefix the handler puts on
  // exceptions.
  EXPECT_EQ(call(router, runtime,
                 {{"filePath", (dir / "none.wav").string()}, {"startTimeS", 0.0}, {"durationS", 1.0},
                  {"peaksPerSecond", 20}}),
            "error: open " + (dir / "none.wav").string() + ": No such file or directory");
}

}  // namespace
}  // namespace fw::audio
