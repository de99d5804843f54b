// Web data stores kept in folders of their own (WindowOptions::data_directory): listing them on
// disk. Removal goes through App::remove_data_store, which refuses a store in use.
#pragma once

#include <filesystem>
#include <vector>

namespace webview {

// The folders directly below `root` (each one data store), sorted; empty when `root` is missing
// or unreadable. Blocking file work; any thread.
std::vector<std::filesystem::path> list_data_stores(const std::filesystem::path& root);

}  // namespace webview
