/*
 * Works out folder paths from the environment, then the user's configuration or the user database,
 * then fixed defaults. home_dir is the base for the defaults: xdg_dir serves the four XDG base
 * folders, and user_dir serves videos, pictures and downloads. The latter first consults
 * user-dirs.dirs, which is found through config_dir. Paths are only computed; no folder is created
 * or checked for existence.
 */
#include "common/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fw::paths {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<path> absolute_env(const char* name) {
  auto value = env(name);
  // An empty or relative value counts as unset, so the caller falls back to its default.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return path(*value);
}

std::optional<path> home_from_user_database() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no fixed limit; the buffer then starts at 16384 bytes.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. Doubling stops at 1 MiB, six steps from 16384; a further
    // ERANGE then gives nullopt below.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A zero `rc` with a null `found` means that the database has no entry for this uid.
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::nullopt;
    }
    return path(found->pw_dir);
  }
}

std::optional<path> xdg_dir(const char* variable, const char* default_below_home) {
  // Checked before the home folder, so an absolute value works even when no home can be found.
  if (auto value = absolute_env(variable)) return value;
  if (auto home = home_dir()) return *home / default_below_home;
  return std::nullopt;
}

// Reads the value of `key` from user-dirs.dirs: KEY="$HOME/sub" or KEY="/abs". Other forms, comments
// and malformed lines are skipped; the last valid assignment wins.
std::optional<path> user_dir_from_file(std::string_view key, const std::optional<path>& home) {
  auto config = config_dir();
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs");
  if (!in) return std::nullopt;
  std::optional<path> result;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text(line);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty() || text.front() == '#') continue;
    // Requiring "=" right after the key rejects longer names that begin with it, and also a space
    // before the sign.
    if (!text.starts_with(key) || text.substr(key.size(), 1) != "=") continue;
    text.remove_prefix(key.size() + 1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
      text.remove_suffix(1);
    }
    // The length test stops a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') continue;
    text = text.substr(1, text.size() - 2);
    std::string value;
    for (size_t i = 0; i < text.size(); ++i) {
      // A backslash makes the next character literal, so \" gives a plain quote. A backslash at
      // the very end is kept.
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      value.push_back(text[i]);
    }
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      // Skips only this line; a result from an earlier line stays.
      if (!home) continue;
      // Drops the five characters of "$HOME", then the leading slashes, because joining an
      // absolute path would replace the home folder. "$HOME//Clips" leaves "Clips", and "$HOME/"
      // leaves nothing and means the home folder itself.
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      result = rest.empty() ? *home : *home / rest;
    } else if (!value.empty() && value.front() == '/') {
      result = path(value);
    }
  }
  return result;
}

std::optional<path> user_dir(std::string_view key, const char* default_below_home) {
  auto home = home_dir();
  // An absolute entry in the file can answer even when `home` is empty; the default cannot.
  if (auto from_file = user_dir_from_file(key, home)) return from_file;
  if (home) return *home / default_below_home;
  return std::nullopt;
}

}  // namespace

std::optional<path> home_dir() {
  if (auto home = env("HOME"); home && !home->empty()) return path(*home);
  return home_from_user_database();
}

std::optional<path> data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::optional<path> cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }
std::optional<path> state_dir() { return xdg_dir("XDG_STATE_HOME", ".local/state"); }
std::optional<path> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<path> videos_dir() { return user_dir("XDG_VIDEOS_DIR", "Videos"); }
std::optional<path> pictures_dir() { return user_dir("XDG_PICTURES_DIR", "Pictures"); }
std::optional<path> downloads_dir() { return user_dir("XDG_DOWNLOAD_DIR", "Downloads"); }

path temp_dir() {
  if (auto value = absolute_env("TMPDIR")) return *value;
  return path("/tmp");
}

}  // namespace fw::paths
