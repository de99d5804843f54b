// Small fixture folders for the library's unit tests: a temporary folder removed with everything
// below it, whole-file writes and reads, and a bundle's load as text. Test code only; single-threaded use per folder.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "common/json.h"
#include "library/project_bundle.h"

namespace fw::library::testing {

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/fw-library-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `file`, creating its missing parent folders.
inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names of the entries of `folder` (none when it cannot be listed).
inline std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    names.insert(it->path().filename());
  }
  return names;
}

// Sets the modification (and access) time of `file`, a link itself when it is one; true on success.
inline bool set_mtime(const std::filesystem::path& file, std::int64_t seconds, long nanoseconds = 0) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  return ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// `load_project_bundle`'s answer as compact canonical JSON, or "error: <text>".
inline std::string load(const std::string& bundle) {
  auto project = load_project_bundle(bundle);
  return project ? json::write(*project) : "error: " + project.error();
}

}  // namespace fw::library::testing
