// Microphone capture from a page: the permission answer in a real window of the shell with
// WebKit's mock capture devices, and the decision table behind it. Needs an X server (the e2e rig).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "webview/app.h"
#include "webview/main_loop_test_support.h"
#include "webview/media_permission.h"
#include "webview/window.h"

namespace {

using fw::json::Value;
using webview::MediaRequest;
using webview::test_support::pump_until;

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

std::unique_ptr<webview::App> g_app;
bool g_microphone_allowed = false;

Value eval(const std::string& label, const std::string& body) {
  std::optional<std::expected<std::string, std::string>> result;
  g_app->evaluate(label, body, [&](std::expected<std::string, std::string> r) { result = std::move(r); });
  if (!pump_until([&] { return result.has_value(); })) return Value("evaluation timed out");
  if (!*result) return Value("error: " + result->error());
  return Value::parse(**result);
}

// The outcome of getUserMedia in a bundle page: "granted" or the error's name.
Value capture(const std::string& label, const char* constraints) {
  return eval(label, std::string("try { const s = await navigator.mediaDevices.getUserMedia(") + constraints +
                         "); s.getTracks().forEach((t) => t.stop()); return 'granted'; } catch (e) { return e.name; }");
}

class MediaPermissionX11 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto key = webview::generate_invoke_key();
    ASSERT_TRUE(key);
    webview::AppOptions options;
    options.invoke_key = *key;
    auto app = webview::App::create(options);
    ASSERT_TRUE(app) << app.error();
    g_app = std::move(*app);
    g_app->set_file_provider([](const webview::SchemeRequest&) {
      webview::Response r;
      r.mime = "text/html";
      const std::string page = "<!doctype html><html><body>bundle page</body></html>";
      r.body.assign(page.begin(), page.end());
      return r;
    });
    g_app->set_microphone_check([] { return g_microphone_allowed; });
  }
  static void TearDownTestSuite() { g_app.reset(); }
};

// Guards the answer a bundle page sees through the application's own windows: the microphone
// while the application's permission holds, NotAllowedError without it, and never a camera.
// A shown bundle page (WebKit holds capture requests of hidden pages until they show) with WebKit's
// mock devices standing in for the machine's microphone and camera.
webview::Window* open_voice_page(const std::string& label) {
  webview::WindowOptions o;
  o.label = label;
  o.url = "index.html";
  o.visible = true;
  auto w = g_app->create_window(o);
  EXPECT_TRUE(w) << (w ? "" : w.error());
  if (!w) return nullptr;
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings((*w)->web_view()), TRUE);
  EXPECT_TRUE(pump_until([&] { return eval(label, "return typeof navigator.mediaDevices;") == "object"; }));
  return *w;
}

// Guards the answer a bundle page sees through the shell's own windows: the microphone while the
// application's permission holds, NotAllowedError without it, and never a camera. WebKit keeps a
// grant for the page's life, so each answer is asked of a fresh page.
TEST_F(MediaPermissionX11, BundlePagesGetTheMicrophoneOnlyWithThePermission) {
  g_microphone_allowed = false;
  webview::Window* denied = open_voice_page("denied");
  ASSERT_TRUE(denied);
  EXPECT_EQ(capture("denied", "{audio: true}"), "NotAllowedError");
  denied->destroy();

  g_microphone_allowed = true;
  webview::Window* camera = open_voice_page("camera");
  ASSERT_TRUE(camera);
  EXPECT_EQ(capture("camera", "{video: true}"), "NotAllowedError");
  EXPECT_EQ(capture("camera", "{audio: true, video: true}"), "NotAllowedError");
  camera->destroy();

  webview::Window* granted = open_voice_page("granted");
  ASSERT_TRUE(granted);
  EXPECT_EQ(capture("granted", "{audio: true}"), "granted");
  granted->destroy();
}

}  // namespace
