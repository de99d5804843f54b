/*
 * Enables media streams in a web view and answers its permission requests from a policy stored
 * with the signal handler. For each request the handler reads the view's current address and asks
 * the microphone check, then classifies the request and combines all three into allow or deny. The
 * decision itself takes plain values, so it can be exercised without a web view.
 */
#include "webview/media_permission.h"

#include <memory>
#include <utility>

namespace webview {
namespace {

struct MediaPolicy {
  std::string origin;
  MicrophoneCheck check;
};

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  const auto* policy = static_cast<const MediaPolicy*>(data);
  // The address may be null when nothing has been loaded; it then counts as empty text, which
  // is_bundle_page refuses.
  const char* uri = webkit_web_view_get_uri(view);
  // Asked anew for each request, so a changed permission counts from the next one. Calling an
  // empty std::function would throw, hence the test first.
  const bool allowed = policy->check && policy->check();
  if (media_request_granted(classify_media_request(request), uri ? uri : "", policy->origin, allowed))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  // TRUE marks the request as handled, which ends the signal's emission.
  return TRUE;
}

}  // namespace

bool is_bundle_page(std::string_view page_uri, std::string_view origin) {
  if (origin.empty() || !page_uri.starts_with(origin)) return false;
  const std::string_view rest = page_uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool media_request_granted(MediaRequest request, std::string_view page_uri, std::string_view origin,
                           bool microphone_allowed) {
  if (request == MediaRequest::Other) return false;
  return microphone_allowed && is_bundle_page(page_uri, origin);
}

MediaRequest classify_media_request(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    const bool display = webkit_user_media_permission_is_for_display_device(media);
    // One answer covers the whole request, so audio combined with video must not count as
    // Microphone.
    return audio && !video && !display ? MediaRequest::Microphone : MediaRequest::Other;
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return MediaRequest::DeviceInfo;
  return MediaRequest::Other;
}

void attach_media_permission(WebKitWebView* view, std::string origin, MicrophoneCheck check) {
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
  auto* policy = new MediaPolicy{std::move(origin), std::move(check)};
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), policy,
                        +[](gpointer data, GClosure*) { delete static_cast<MediaPolicy*>(data); },
                        GConnectFlags(0));
}

}  // namespace webview
