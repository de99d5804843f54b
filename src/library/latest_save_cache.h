// `LatestSaveCache`: the process-wide map from a project's `save_cache_key` to the `ProjectSave`
// document last saved for it, or last loaded as its newest save. Created empty on first use, lives
// as long as the process; every call holds the map's own mutex only for its single look-up, insert or
// removal. Any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/json.h"

namespace fw::library {

class LatestSaveCache {
 public:
  using Document = std::shared_ptr<const json::Value>;

  static LatestSaveCache& instance();

  // The cached document, or null.
  Document find(const std::string& key) const;
  // Replaces the entry of `key`.
  void put(const std::string& key, Document document);
  void erase(const std::string& key);

 private:
  mutable std::mutex mutex_;  // guards entries_
  std::map<std::string, Document> entries_;
};

}  // namespace fw::library
