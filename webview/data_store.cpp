#include "webview/data_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "webview/app_impl.h"

namespace webview {
namespace {

constexpr int kFolderReads = 5;

int remove_tree(int parent, const char* name);

int remove_folder(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  int failure = 0;
  for (int read = 0; read < kFolderReads; ++read) {
    failure = 0;
    const int listing = ::dup(fd);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
      failure = errno;
      if (listing >= 0) ::close(listing);
      break;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      failure = entry->d_type == DT_DIR ? remove_folder(fd, entry->d_name) : remove_tree(fd, entry->d_name);
      if (failure) break;
    }
    ::closedir(dir);
    if (failure) break;
    if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) break;
    failure = errno;
    if (failure != ENOTEMPTY && failure != EEXIST) break;
  }
  ::close(fd);
  return failure;
}

// Removes a file, a link or a folder with everything in it; never follows a link. 0 or an errno.
int remove_tree(int parent, const char* name) {
  if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  return remove_folder(parent, name);
}

}  // namespace

std::vector<std::filesystem::path> list_data_stores(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> stores;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) stores.push_back(it->path());
  }
  std::sort(stores.begin(), stores.end());
  return stores;
}

std::vector<std::filesystem::path> App::data_stores_in_use() const {
  std::lock_guard lock(impl_->stores_mutex);
  std::vector<std::filesystem::path> folders;
  for (const auto& [folder, label] : impl_->stores_in_use) folders.push_back(folder);
  return folders;
}

std::expected<void, std::string> App::remove_data_store(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(impl_->stores_mutex);
    if (auto it = impl_->stores_in_use.find(folder); it != impl_->stores_in_use.end()) {
      return std::unexpected(
          fmt::format("removing data store {}: in use by window {}", folder.string(), it->second));
    }
  }
  // WebKit's network process may still be writing and deleting the store's files (SQLite journals)
  // after its window ended, so the walk takes an entry that vanished as removed and reads a folder
  // again when a file appeared in it.
  const int failure = remove_tree(AT_FDCWD, folder.c_str());
  const std::error_code ec(failure, std::generic_category());
  if (ec) return std::unexpected(fmt::format("removing data store {}: {}", folder.string(), ec.message()));
  return {};
}

}  // namespace webview
