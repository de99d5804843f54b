// The asset protocol: "asset://localhost/<percent-encoded absolute path>" serves local files that
// lie inside the asset scope. Pure apart from reading the file system; any thread.
#pragma once

#include <string>
#include <string_view>

#include "webview/asset_scope.h"
#include "webview/response.h"

namespace webview {

// The asset address of a local file: "asset://localhost/" + the path percent-encoded whole.
std::string asset_url(std::string_view path);

// MIME type of a file name by its extension; "application/octet-stream" when unknown.
std::string mime_for_path(std::string_view path);

// Answers one asset request. The path is decoded, canonicalised with realpath and only then
// matched against `scope`: outside 403 (empty body), missing 404 (403 when even its lexical form
// lies outside), a "Range" header 206 / multipart 206 / 416. Every answer carries CORS headers for
// `allow_origin` (the bundle origin) and "Accept-Ranges: bytes"; "OPTIONS" is a preflight (204).
Response serve_asset(const SchemeRequest& request, const AssetScope& scope, std::string_view allow_origin);

}  // namespace webview
