// Microphone capture from a page: the permission answer over a real WebKit web view with WebKit's
// mock capture devices, and the decision table behind it.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>

#include "webview/media_permission.h"

namespace {

using webview::MediaRequest;

constexpr const char* kOrigin = "fwmedia://localhost";

// Guards that only the bundle's pages get the microphone (and its device names), and only while
// the application holds the permission; an origin that merely starts alike is another origin.
TEST(MediaPermission, DecisionTable) {
  struct Case {
    MediaRequest request;
    const char* uri;
    bool allowed;
    bool granted;
  };
  const Case cases[] = {
      {MediaRequest::Microphone, "fwmedia://localhost/index.html?window=editor", true, true},
      {MediaRequest::DeviceInfo, "fwmedia://localhost/index.html", true, true},
      {MediaRequest::Microphone, "fwmedia://localhost", true, true},
      {MediaRequest::Microphone, "fwmedia://localhost/index.html", false, false},
      {MediaRequest::Other, "fwmedia://localhost/index.html", true, false},
      {MediaRequest::Microphone, "fwmedia://localhost.example/index.html", true, false},
      {MediaRequest::Microphone, "https://example.com/", true, false},
      {MediaRequest::Microphone, "", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(webview::media_request_granted(c.request, c.uri, kOrigin, c.allowed), c.granted) << c.uri;
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  static const std::string page =
      "<!doctype html><script>"
      "const want = location.hash === '#video' ? {audio: true, video: true} : {audio: true};"
      "navigator.mediaDevices.getUserMedia(want)"
      ".then((s) => { s.getTracks().forEach((t) => t.stop()); document.title = 'granted'; })"
      ".catch((e) => { document.title = e.name; });"
      "</script>";
  GInputStream* body = g_memory_input_stream_new_from_data(page.data(), gssize(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, body, gint64(page.size()), "text/html");
  g_object_unref(body);
}

// The page's getUserMedia outcome: "granted" or the error's name ("" after 20 s).
std::string capture_outcome(const char* url, bool allowed) {
  static WebKitWebContext* context = [] {
    WebKitWebContext* c = webkit_web_context_new_ephemeral();
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(c), "fwmedia");
    webkit_web_context_register_uri_scheme(c, "fwmedia", serve_page, nullptr, nullptr);
    return c;
  }();
  GtkWidget* window = gtk_offscreen_window_new();
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
  webview::attach_media_permission(view, kOrigin, [allowed] { return allowed; });
  webkit_web_view_load_uri(view, url);
  const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  std::string title;
  while (g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    const char* t = webkit_web_view_get_title(view);
    title = t ? t : "";
    if (!title.empty()) break;
    g_usleep(2000);
  }
  gtk_widget_destroy(window);
  return title;
}

// Guards the answer a page sees: the microphone with the permission, NotAllowedError without it,
// for a camera, or for a page outside the bundle.
TEST(MediaPermission, PagesSeeTheAnswer) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs the rig's X server";
  EXPECT_EQ(capture_outcome("fwmedia://localhost/index.html", true), "granted");
  EXPECT_EQ(capture_outcome("fwmedia://localhost/index.html", false), "NotAllowedError");
  EXPECT_EQ(capture_outcome("fwmedia://localhost/index.html#video", true), "NotAllowedError");
  EXPECT_EQ(capture_outcome("fwmedia://elsewhere/index.html", true), "NotAllowedError");
}

}  // namespace
