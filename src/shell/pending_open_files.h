// The files that the system (or the command line at launch) asked the application to open, kept
// until a page takes them. Process-wide list, created on first use, guarded by its own mutex; any
// thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::shell {

// The local path of a "file:" URL: it needs a path and no host or the host "localhost"; the path is
// percent-decoded (invalid UTF-8 replaced by U+FFFD). Anything else gives nothing. Pure.
std::optional<std::string> local_path_of_file_url(std::string_view url);

// The "file://" URL of an absolute path, every byte outside the unreserved set and "/" percent-encoded.
std::string file_url_of_path(const std::filesystem::path& absolute);

// Launch arguments (argv without argv[0]) as file URLs: options (a leading "-") are skipped, "file:"
// URLs are kept as given, other texts are paths made absolute against `working_dir`. Pure.
std::vector<std::string> launch_file_urls(const std::vector<std::string>& arguments,
                                          const std::filesystem::path& working_dir);

// Appends `paths` in order.
void append_pending_open_files(const std::vector<std::string>& paths);
// Moves the whole list out, oldest first, and leaves it empty.
std::vector<std::string> take_pending_open_files();

}  // namespace fw::shell
