/*
 * Checks the naming of flags, the parsing of pressure text and the file reader, the last one with
 * a temporary file that is rewritten between checks.
 */
#include "shell/memory_pressure.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fw::shell {
namespace {

TEST(MemoryPressureLevel, CriticalWinsOverWarn) {
  // Flag value 6 carries both bits 4 and 2, so it shows which of them wins.
  const struct {
    std::uint32_t flags;
    std::string_view level;
  } cases[] = {{4, "critical"}, {6, "critical"}, {2, "warn"}, {1, "normal"}, {0, "normal"}};
  for (const auto& c : cases) EXPECT_EQ(memory_pressure_level(c.flags), c.level) << c.flags;
}

TEST(PsiPressureFlags, MapsStallSharesToFlags) {
  // In the second row only "some" reaches 10 percent, which gives 2; in the third both do and
  // "full" decides.
  const struct {
    const char* text;
    std::optional<std::uint32_t> flags;
  } cases[] = {
      {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n", 1},
      {"some avg10=12.50 avg60=1.00 avg300=0.00 total=9\nfull avg10=2.00 avg60=0.00 avg300=0.00 total=3\n", 2},
      {"some avg10=40.00 avg60=1.00 avg300=0.00 total=9\nfull avg10=25.00 avg60=0.00 avg300=0.00 total=3\n", 4},
      {"garbage", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(psi_pressure_flags(c.text), c.flags) << c.text;
}

TEST(ReadMemoryPressureLevel, UnreadableOrUnparsableIsNormal) {
  EXPECT_EQ(read_memory_pressure_level("/nonexistent/pressure/memory"), "normal");
  const auto file = std::filesystem::temp_directory_path() / "fw-psi-test";
  // The unnamed stream closes at the end of the statement, so the text is in the file before it is
  // read.
  std::ofstream(file) << "some avg10=50.00 avg60=0 avg300=0 total=1\nfull avg10=50.00 avg60=0 avg300=0 total=1\n";
  EXPECT_EQ(read_memory_pressure_level(file), "critical");
  std::ofstream(file) << "nonsense";
  EXPECT_EQ(read_memory_pressure_level(file), "normal");
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace fw::shell
