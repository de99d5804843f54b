/*
 * Maps a request path to a bundle file: bundle_key_candidates lists keys from the exact path to
 * the start page, and serve_bundle_path answers with the first that decodes.
 */
#include "config/bundle_serving.h"

#include <algorithm>

#include "common/percent_coding.h"
#include "config/mime_type.h"

namespace fw::config {

std::vector<std::string> bundle_key_candidates(std::string_view request_path) {
  // Cutting comes before decoding, so an encoded "?" stays in the name: "/a%3Fb?x=1" gives "a?b".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode_lenient(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }

  std::vector<std::string> candidates;
  for (std::string key : {"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html",
                          std::string("/index.html")}) {
    // An empty path makes "/index.html" both first and last, leaving three keys instead of four.
    if (std::ranges::find(candidates, key) == candidates.end()) candidates.push_back(std::move(key));
  }
  return candidates;
}

std::optional<BundleResponse> serve_bundle_path(const EmbeddedAssetTable& table, std::string_view request_path) {
  for (std::string& key : bundle_key_candidates(request_path)) {
    auto body = table.get(key);
    if (!body) continue;
    BundleResponse response;
    // The type is worked out before the key and body are moved away.
    response.mime = std::string(mime_type_for(key, *body));
    response.key = std::move(key);
    response.body = std::move(*body);
    return response;
  }
  return std::nullopt;
}

std::optional<BundleResponse> serve_bundle_path(std::string_view request_path) {
  return serve_bundle_path(embedded_asset_table(), request_path);
}

}  // namespace fw::config
