// Test helper: a fresh folder as HOME (XDG_DATA_HOME unset, so data lives in ~/.local/share) for the
// life of the object, and small file helpers. Unit tests only.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "agent_bridge/temp_data_home.h"

namespace fw::agent_toolkit::testing {

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fw-agent-toolkit-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    if (const char* home = ::getenv("HOME")) saved_home_ = home;
    if (const char* data = ::getenv("XDG_DATA_HOME")) saved_data_ = data;
    ::setenv("HOME", root_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  ~TempHome() {
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
    if (saved_data_) ::setenv("XDG_DATA_HOME", saved_data_->c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / ".local/share"; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> saved_home_, saved_data_;
};

// Writes `text` to `path` (parents made) with `mode`.
inline void write_file(const std::filesystem::path& path, const std::string& text, unsigned mode = 0644) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

// A shell script at `path` whose body follows "#!/bin/sh".
inline void write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n", 0755);
}

// The file helpers of the bridge's tests serve here too.
using agent_bridge::testing::mode_of;
using agent_bridge::testing::read_text;

}  // namespace fw::agent_toolkit::testing
