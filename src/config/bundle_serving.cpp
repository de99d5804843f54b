#include "config/bundle_serving.h"

#include <algorithm>

#include "config/mime_type.h"

namespace fw::config {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::vector<std::string> bundle_key_candidates(std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }

  std::vector<std::string> candidates;
  for (std::string key : {"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html",
                          std::string("/index.html")}) {
    if (std::ranges::find(candidates, key) == candidates.end()) candidates.push_back(std::move(key));
  }
  return candidates;
}

std::optional<BundleResponse> serve_bundle_path(const EmbeddedAssetTable& table, std::string_view request_path) {
  for (std::string& key : bundle_key_candidates(request_path)) {
    auto body = table.get(key);
    if (!body) continue;
    BundleResponse response;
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
