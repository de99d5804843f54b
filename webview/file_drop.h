// Files dropped on a web view from other applications: each view is a drag destination for
// "text/uri-list" and hands the local paths to its own page as "framewell://drag-drop"
// {paths, position: {x, y}, rejected}. Drags that start inside the process stay WebKit's.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

typedef struct _WebKitWebView WebKitWebView;

namespace webview {

inline constexpr std::string_view kDragDropEvent = "framewell://drag-drop";

// The local paths a "text/uri-list" body names: "file:" URIs with no host or "localhost",
// percent-decoded, in order; comment lines, other schemes and remote hosts are left out.
std::vector<std::string> local_paths_from_uri_list(std::string_view uri_list);

// The page event for `paths` dropped at `x`, `y` (view pixels): `paths` holds the regular files,
// `rejected` the base names of the rest (folders, devices, pipes, sockets, missing paths). The
// types are checked with stat (links followed); nothing is opened.
fw::json::Value file_drop_payload(const std::vector<std::string>& paths, double x, double y);

// Called on the main thread with the payload of each drop of local files on the view.
using FileDropHandler = std::function<void(fw::json::Value payload)>;

// Makes `view` a drag destination for "text/uri-list" and calls `handler` for drops from other
// applications. Main thread; the handler lives as long as the view.
void install_file_drop(WebKitWebView* view, FileDropHandler handler);

}  // namespace webview
