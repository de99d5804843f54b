// Media capture in web views: the media stream switched on, and WebKit's permission requests
// answered. Only the bundle's own pages may use the microphone, and only while the application's
// microphone permission holds; cameras, screens and every other request are denied.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace webview {

enum class MediaRequest {
  Microphone,  // a user-media request for audio only
  DeviceInfo,  // the media devices' names and ids (enumerateDevices)
  Other,       // cameras, screens, audio with video, and any other kind of request
};

// Whether the application's microphone permission holds now. Main thread.
using MicrophoneCheck = std::function<bool()>;

// Whether page_uri lies under origin ("<scheme>://localhost"): the origin itself or a path below it.
bool is_bundle_page(std::string_view page_uri, std::string_view origin);

// The answer to one request: granted only for the microphone or its device list, on a bundle
// page, while microphone_allowed.
bool media_request_granted(MediaRequest request, std::string_view page_uri, std::string_view origin,
                           bool microphone_allowed);

// Which kind a WebKit permission request is.
MediaRequest classify_media_request(WebKitPermissionRequest* request);

// Switches the media stream on in view and answers its "permission-request" signal from
// media_request_granted; an empty check counts as no permission. The view owns the handler.
// Main thread.
void attach_media_permission(WebKitWebView* view, std::string origin, MicrophoneCheck check);

}  // namespace webview
