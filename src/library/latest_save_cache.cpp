/*
 * Hands out shared pointers to constant documents, so one that a caller has found stays valid
 * after its key is replaced or erased.
 */
#include "library/latest_save_cache.h"

namespace fw::library {

LatestSaveCache& LatestSaveCache::instance() {
  // Initialised once, even when several threads make the first call together.
  static LatestSaveCache cache;
  return cache;
}

LatestSaveCache::Document LatestSaveCache::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : found->second;
}

void LatestSaveCache::put(const std::string& key, Document document) {
  std::lock_guard lock(mutex_);
  entries_[key] = std::move(document);
}

void LatestSaveCache::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

}  // namespace fw::library
