// The operating system's description of a failed call with its error number, as the file commands
// answer it: "No such file or directory (os error 2)". Any thread.
#pragma once

#include <string>
#include <system_error>

#include "common/file_read.h"

namespace fw {

// os_error_text of a std::filesystem error; other categories give their own message.
inline std::string os_error_text(const std::error_code& error) {
  return error.category() == std::system_category() || error.category() == std::generic_category()
             ? os_error_text(error.value())
             : error.message();
}

}  // namespace fw
