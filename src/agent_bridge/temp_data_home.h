// Test helper: a fresh folder as XDG_DATA_HOME for the life of the object. Unit tests only.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fw::agent_bridge::testing {

// The variable is process-wide, so two live objects would compete for it; the later one wins.
class TempDataHome {
 public:
  TempDataHome() {
    // mkdtemp replaces the X characters in place, hence the writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "fw-agent-bridge-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~TempDataHome() {
    std::error_code ignored;
    // Restores owner access first, so a test that locked the root does not block its removal.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// An unopenable file reads as an empty string.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Drops the file type bits: 0100644 becomes 0644. A failed stat gives 0.
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace fw::agent_bridge::testing
