// The operating system's description of an error number with the number itself, as the file
// commands answer it: "No such file or directory (os error 2)". Any thread.
#pragma once

#include <string>
#include <system_error>

#include <fmt/format.h>

namespace fw {

inline std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", std::system_category().message(error), error);
}

inline std::string os_error_text(const std::error_code& error) {
  return error.category() == std::system_category() || error.category() == std::generic_category()
             ? os_error_text(error.value())
             : error.message();
}

}  // namespace fw
