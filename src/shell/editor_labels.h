// Window labels that carry a number ("editor-7", "parked-editor-7").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace fw::shell {

inline constexpr std::string_view kEditorLabelPrefix = "editor-";
inline constexpr std::string_view kParkedEditorLabelPrefix = "parked-editor-";

// The number after `prefix` when the rest of `label` is the canonical decimal form of a non-zero
// integer: digits only, no sign, no leading zero, no overflow of 64 bits. Otherwise nothing.
std::optional<std::uint64_t> parse_label_number_suffix(std::string_view label, std::string_view prefix);

}  // namespace fw::shell
