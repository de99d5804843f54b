// The application's identity constants.
#pragma once

#include <string_view>

namespace fw::config {

inline constexpr std::string_view kProductName = "Framewell";
inline constexpr std::string_view kVersionText = "0.3.1";
inline constexpr std::string_view kIdentifier = "app.framewell";

}  // namespace fw::config
