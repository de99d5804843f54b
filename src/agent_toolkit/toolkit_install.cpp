/*
 * Brings a folder on disk in line with a table of embedded files, writing only what differs. The
 * folder is made private first, then the owner marker is read: a higher build stamp there ends the
 * run with nothing installed. Otherwise each table entry is compared and replaced through a
 * temporary file and a rename, and the markers follow once all entries are in place. A failure
 * stops the run at once with its text, and the next run picks up by comparing again.
 */
#include "agent_toolkit/toolkit_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "common/paths.h"
#include "common/utf8.h"

namespace fw::agent_toolkit {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::strerror(error); }

// No value means the file could not be read, which callers treat as different or absent. An empty
// file gives an empty string: copying no characters sets the fail bit of `buffer`, while only `in`
// is tested.
std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(buffer).str();
}

// The toolkit's folders are private to the user (0700), also when an older run made them wider.
std::expected<void, std::string> create_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(fmt::format("Could not create {}: {}", folder.string(), error.message()));
  // create_directories accepts a folder that already exists and leaves its mode alone, so the mode
  // is set separately on each call.
  if (::chmod(folder.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("Could not create {}: {}", folder.string(), errno_text(errno)));
  return {};
}

// The atomic write of one target: ".<name>.<pid>.tmp" beside it, then a rename over it.
std::expected<void, std::string> write_through_temp(const fs::path& target, std::string_view contents,
                                                    std::string_view fallback_name) {
  const fs::path parent = target.parent_path();
  if (parent.empty()) return std::unexpected(fmt::format("MCP runtime path has no parent: {}", target.string()));
  if (auto made = create_folder(parent); !made) return made;
  std::string name = target.filename().string();
  // The name goes into the temporary name and error texts, so one that is not valid UTF-8 gives
  // way to the fallback.
  if (name.empty() || !utf8::is_valid(name)) name = std::string(fallback_name);
  const fs::path temp = parent / fmt::format(".{}.{}.tmp", name, static_cast<long long>(::getpid()));
  std::error_code ignored;
  // Clears what a crashed run with the same process id left. Usually there is nothing, so the
  // result is ignored.
  fs::remove(temp, ignored);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // Closing flushes the buffer, so a full disk shows up here, before the rename could put a
    // short file in place.
    if (out) out.close();
    // The mode is set before the rename, so the target appears already private. A failed chmod is
    // turned into a stream failure to share the branch below.
    if (out && ::chmod(temp.c_str(), 0600) != 0) out.setstate(std::ios::failbit);
    if (!out) {
      // Saved first, because the removal may change errno.
      const int error = errno;
      fs::remove(temp, ignored);
      return std::unexpected(fmt::format("Could not write {}: {}", temp.string(), errno_text(error ? error : EIO)));
    }
  }
  // Both names are in one folder, so the rename swaps the file in one step: a reader opens either
  // the old content or the new.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    fs::remove(temp, ignored);
    return std::unexpected(fmt::format("Could not install {}: {}", target.string(), errno_text(error)));
  }
  return {};
}

// Compares whole segments, so "a/../../x" is caught at its second segment while "a..b/x" passes. A
// last segment without a slash ends at the text's length, and the next start then lies past it and
// ends the loop.
bool climbs_or_absolute(std::string_view path) {
  if (path.starts_with('/')) return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::expected<void, std::string> ensure_executable(const fs::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    return std::unexpected(fmt::format("Could not inspect {}: {}", target.string(), errno_text(errno)));
  }
  // One execute bit is enough to leave the mode alone, so 0700 stays. A file fresh from
  // write_through_temp has 0600 and becomes 0755.
  if ((info.st_mode & 0111) != 0) return {};
  if (::chmod(target.c_str(), (info.st_mode & 07777) | 0755) != 0) {
    return std::unexpected(fmt::format("Could not make {} executable: {}", target.string(), errno_text(errno)));
  }
  return {};
}

// Length of the UTF-8 white-space character at `at`, 0 when there is none.
std::size_t whitespace_at(std::string_view text, std::size_t at) {
  // `at` must lie inside the text.
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // Reads past the end give 0, which matches none of the bytes tested below, so a cut-off sequence
  // is not white space.
  auto next = [&](std::size_t k) { return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0; };
  if (c == 0xc2 && (next(1) == 0x85 || next(1) == 0xa0)) return 2;
  if (c == 0xe1 && next(1) == 0x9a && next(2) == 0x80) return 3;
  // U+2003, for example, is e2 80 83 and falls in the range 80 to 8a.
  if (c == 0xe2 && next(1) == 0x80 && ((next(2) >= 0x80 && next(2) <= 0x8a) || next(2) == 0xa8 || next(2) == 0xa9 || next(2) == 0xaf)) return 3;
  if (c == 0xe2 && next(1) == 0x81 && next(2) == 0x9f) return 3;
  if (c == 0xe3 && next(1) == 0x80 && next(2) == 0x80) return 3;
  return 0;
}

}  // namespace

std::optional<std::uint64_t> parse_owner_stamp(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t skip = whitespace_at(text, at);
    if (skip == 0) break;
    at += skip;
  }
  std::size_t end = at;
  while (end < text.size() && whitespace_at(text, end) == 0) ++end;
  std::string_view token = text.substr(at, end - at);
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    // The whole token must be digits: "12x" and "-1001" give none.
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying. For 18446744073709551616 the value so far is 1844674407370955161
    // and the last digit 6 allows only 1844674407370955160, so it is refused; a last digit of 5
    // still fits.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::expected<void, std::string> install_runtime_file(const fs::path& path, std::string_view contents) {
  // Equal content is not rewritten, which keeps the file's modification time.
  if (auto current = read_bytes(path); current && *current == contents) {
    ::chmod(path.c_str(), 0600);  // an older run's wider file
    return {};
  }
  return write_through_temp(path, contents, "mcp");
}

std::expected<std::string, std::string> install_mcp_runtime_into(const fs::path& mcp_dir,
                                                                 std::span<const EmbeddedToolkitFile> files,
                                                                 std::uint64_t build_stamp,
                                                                 std::string_view bundle_version) {
  const fs::path entry = mcp_dir / "framewell-mcp.mjs";
  if (auto made = create_folder(mcp_dir); !made) return std::unexpected(made.error());
  if (auto owner = read_bytes(mcp_dir / ".runtime-owner")) {
    // Only a strictly higher stamp wins: with build 1000, an owner of 1001 keeps the folder, while
    // 1000, 999 or unreadable text lets the installation go on.
    if (auto stamp = parse_owner_stamp(*owner); stamp && *stamp > build_stamp) return entry.string();
  }
  const fs::path runtime = mcp_dir / "runtime";
  for (const EmbeddedToolkitFile& file : files) {
    // Checked as each entry is reached, so entries before a refused one are already written, but
    // no marker is.
    if (climbs_or_absolute(file.path)) {
      return std::unexpected(fmt::format("Invalid embedded MCP runtime path: {}", file.path));
    }
    const fs::path target = runtime / fs::path(std::string(file.path));
    const auto current = read_bytes(target);
    if (!current || *current != file.contents) {
      if (auto written = write_through_temp(target, file.contents, "mcp-binary"); !written) {
        return std::unexpected(written.error());
      }
    }
    // Also runs for unchanged files, so a lost execute bit comes back without a rewrite.
    if (file.executable) {
      if (auto made = ensure_executable(target); !made) return std::unexpected(made.error());
    }
  }
  // No ".app-path" here: on Linux the application is not an ".app" bundle that the server could start.
  const std::pair<fs::path, std::string> markers[] = {
      {runtime / ".bundle-version", std::string(bundle_version) + "\n"},
      {entry, std::string(kEntryModule)},
      {mcp_dir / ".runtime-owner", fmt::format("{} {}\n", build_stamp, bundle_version)},
  };
  // Written in array order. On a first installation the entry module appears only after the files
  // below `runtime`, and the owner marker comes last, so a failed run does not claim the folder
  // for this build.
  for (const auto& [path, contents] : markers) {
    if (auto written = install_runtime_file(path, contents); !written) return std::unexpected(written.error());
  }
  return entry.string();
}

std::expected<std::string, std::string> install_mcp_runtime() {
  auto data = fw::paths::data_dir();
  if (!data) return std::unexpected(std::string("No application data directory"));
  return install_mcp_runtime_into(*data / "Framewell" / "mcp", embedded_toolkit_files(), MCP_RUNTIME_BUILD_STAMP,
                                  MCP_RUNTIME_BUNDLE_VERSION);
}

}  // namespace fw::agent_toolkit
