// What the retention rule needs of each save file ("manual" and "timestamp"), remembered per version
// of the file so that a save does not re-read and re-parse every other save of its folder. A version is
// the file's size and nanosecond modification time (links followed); a file whose version changed is
// read again, so the memo answers exactly what a fresh read would. Process-wide, behind its own mutex;
// any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace fw::library {

// Of a save file that reads as UTF-8 and parses.
struct SaveFields {
  bool manual = false;                     // "manual" is the boolean true
  std::optional<std::int64_t> timestamp;  // "timestamp" when it is an integer within i64
};

struct FileVersion {
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// The version of `file`, or none when it cannot be examined.
std::optional<FileVersion> file_version(const std::filesystem::path& file);

class SaveFieldsMemo {
 public:
  static SaveFieldsMemo& instance();

  // The fields remembered for `file` at `version`, or none.
  std::optional<SaveFields> find(const std::filesystem::path& file, const FileVersion& version) const;
  void remember(const std::filesystem::path& file, const FileVersion& version, const SaveFields& fields);
  // Forgets every file of `folder` whose name is not in `names` (the names a listing just met).
  void keep_only(const std::filesystem::path& folder, const std::set<std::string>& names);

 private:
  struct Entry {
    FileVersion version;
    SaveFields fields;
  };
  mutable std::mutex mutex_;  // guards folders_
  std::map<std::string, std::map<std::string, Entry>> folders_;  // folder path -> file name -> entry
};

}  // namespace fw::library
