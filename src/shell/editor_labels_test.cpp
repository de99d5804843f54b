// The editor-label rule: "editor-" followed by the canonical decimal form of a non-zero number.
#include "shell/editor_labels.h"

#include <gtest/gtest.h>

namespace fw::shell {
namespace {

// The largest 64-bit value and its successor differ only in the last digit, so the pair pins the
// overflow check to its exact limit.
TEST(EditorLabels, OnlyCanonicalNonZeroNumbersAfterThePrefix) {
  const struct {
    const char* label;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {"editor-1", 1},
      {"editor-42", 42},
      {"editor-18446744073709551615", UINT64_MAX},
      {"editor-18446744073709551616", std::nullopt},  // overflow
      {"editor-0", std::nullopt},
      {"editor-01", std::nullopt},
      {"editor-00", std::nullopt},
      {"editor-", std::nullopt},
      {"editor-+1", std::nullopt},
      {"editor--1", std::nullopt},
      {"editor- 1", std::nullopt},
      {"editor-1 ", std::nullopt},
      {"editor-1a", std::nullopt},
      {"editor-١", std::nullopt},  // non-ASCII digit
      {"Editor-1", std::nullopt},
      {"parked-editor-1", std::nullopt},
      {"main", std::nullopt},
  };
  // The label is printed on failure, since all cases share this one expectation.
  for (const auto& c : cases)
    EXPECT_EQ(parse_label_number_suffix(c.label, kEditorLabelPrefix), c.number) << c.label;
  // The same label is refused above under the shorter prefix: a prefix must match from the label's
  // first byte, not somewhere inside it.
  EXPECT_EQ(parse_label_number_suffix("parked-editor-7", kParkedEditorLabelPrefix), 7u);
}

}  // namespace
}  // namespace fw::shell
