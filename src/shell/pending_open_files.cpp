/*
 * Converts between file URLs and local paths, and holds a process-wide queue of paths to open. The
 * conversions share no state; launch_file_urls() builds on file_url_of_path(), and
 * local_path_of_file_url() undoes the encoding. The queue takes texts as given, without checking
 * or deduplicating them, and taking empties it under the same lock that appending uses.
 */
#include "shell/pending_open_files.h"

#include <mutex>
#include <utility>

#include "common/percent_coding.h"
#include "common/utf8.h"

namespace fw::shell {
namespace {

struct PendingOpenFiles {
  std::mutex mutex;
  std::vector<std::string> paths;  // guarded by mutex, in arrival order
};

// The object is not deleted, so a thread that calls in while statics are being destroyed still
// finds a usable mutex.
PendingOpenFiles& pending() {
  static PendingOpenFiles* files = new PendingOpenFiles();  // lives until the process ends
  return *files;
}

// Folds only `text`, so `prefix` must be given in lower case; ASCII letters alone are folded,
// whatever the locale.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> local_path_of_file_url(std::string_view url) {
  if (!starts_with_ignoring_case(url, "file:")) return std::nullopt;
  std::string_view rest = url.substr(5);
  if (const auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    // The length check turns the prefix match into a full match: "localhost2" has 10 characters
    // and is refused.
    const bool local = host.empty() || (host.size() == 9 && starts_with_ignoring_case(host, "localhost"));
    if (!local) return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  return utf8::lossy(percent_decode_lenient(rest));
}

std::string file_url_of_path(const std::filesystem::path& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : absolute.string()) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      // A space is 0x20, so the digits are kHex[2] and kHex[0], giving "%20".
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::vector<std::string> launch_file_urls(const std::vector<std::string>& arguments,
                                          const std::filesystem::path& working_dir) {
  std::vector<std::string> urls;
  for (const auto& argument : arguments) {
    if (argument.empty() || argument.front() == '-') continue;
    if (starts_with_ignoring_case(argument, "file:")) {
      urls.push_back(argument);
      continue;
    }
    std::filesystem::path path(argument);
    if (path.is_relative()) path = working_dir / path;
    // Resolves "." and ".." in the text alone, without following symlinks: "../a" under "/work
    // dir" becomes "/a".
    urls.push_back(file_url_of_path(path.lexically_normal()));
  }
  return urls;
}

void append_pending_open_files(const std::vector<std::string>& paths) {
  auto& files = pending();
  std::lock_guard lock(files.mutex);
  files.paths.insert(files.paths.end(), paths.begin(), paths.end());
}

std::vector<std::string> take_pending_open_files() {
  auto& files = pending();
  std::lock_guard lock(files.mutex);
  return std::exchange(files.paths, {});
}

}  // namespace fw::shell
