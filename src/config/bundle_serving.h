// Serving requests of the built-in file scheme from the interface bundle. The shell's scheme
// provider calls serve_bundle_path for every request of a bundle page; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/asset_table.h"

namespace fw::config {

struct BundleResponse {
  int status = 200;
  std::string key;   // the bundle key that answered ("/index.html")
  std::string mime;  // from the key's extension, else from the content
  std::vector<std::uint8_t> body;  // decoded bytes, owned by the response
  // Extra response headers. None: no content security policy and no extra headers are configured.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The keys to try for a request path, in order: query and fragment dropped, one trailing "/" dropped,
// percent-decoded; "" becomes "index.html", else one leading "/" is dropped; then "/p", "/p.html",
// "/p/index.html", "/index.html" (repeats left out).
std::vector<std::string> bundle_key_candidates(std::string_view request_path);

// The first candidate that the table holds and that decodes. Nothing only when not even
// "/index.html" answers.
std::optional<BundleResponse> serve_bundle_path(const EmbeddedAssetTable& table, std::string_view request_path);

// The same against this build's bundle.
std::optional<BundleResponse> serve_bundle_path(std::string_view request_path);

}  // namespace fw::config
