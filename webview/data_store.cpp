#include "webview/data_store.h"

#include <algorithm>

#include <fmt/format.h>

#include "webview/app_impl.h"

namespace webview {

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
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (ec) return std::unexpected(fmt::format("removing data store {}: {}", folder.string(), ec.message()));
  return {};
}

}  // namespace webview
