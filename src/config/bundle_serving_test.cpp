/*
 * Pins down how a request string becomes an ordered list of bundle keys, and which entry of a
 * bundle then answers it. The first test is pure string work and needs no bundle. The second asks
 * the table embedded in the program and compares key, type and body with that table's own entries,
 * so it depends on the pages built into it. The last one passes a table of its own that holds
 * nothing.
 */
#include "config/bundle_serving.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw::config {
namespace {

// Vectors compare element by element, so the order of the keys is tested too: the path itself,
// with ".html", with "/index.html", then the "/index.html" fallback. Rows whose path already is
// "/index.html" have three keys, as the fallback is not listed twice.
TEST(BundleKeyCandidates, FollowTheServingRules) {
  struct Case {
    const char* request;
    std::vector<std::string> keys;
  };
  // The cut comes at the first "?" or "#", so "/docs?x=/y#z" leaves "/docs". Escapes are decoded,
  // "%2F" to a slash as well, while a "%" without two hex digits stays as written. One trailing
  // slash is dropped, which turns "//" into "/" and not into the index page.
  const Case cases[] = {
      {"/", {"/index.html", "/index.html.html", "/index.html/index.html"}},
      {"", {"/index.html", "/index.html.html", "/index.html/index.html"}},
      {"/crash-report", {"/crash-report", "/crash-report.html", "/crash-report/index.html", "/index.html"}},
      {"/crash-report/", {"/crash-report", "/crash-report.html", "/crash-report/index.html", "/index.html"}},
      {"/index.html?window=settings", {"/index.html", "/index.html.html", "/index.html/index.html"}},
      {"/docs/page#part", {"/docs/page", "/docs/page.html", "/docs/page/index.html", "/index.html"}},
      {"/docs?x=/y#z", {"/docs", "/docs.html", "/docs/index.html", "/index.html"}},
      {"/a%20b%2Fc", {"/a b/c", "/a b/c.html", "/a b/c/index.html", "/index.html"}},
      {"/100%", {"/100%", "/100%.html", "/100%/index.html", "/index.html"}},
      {"/%zz", {"/%zz", "/%zz.html", "/%zz/index.html", "/index.html"}},
      {"assets/x.js", {"/assets/x.js", "/assets/x.js.html", "/assets/x.js/index.html", "/index.html"}},
      {"//", {"/", "/.html", "//index.html", "/index.html"}},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle_key_candidates(c.request), c.keys) << '"' << c.request << '"';
}

TEST(ServeBundlePath, AnswersFromTheRealBundle) {
  const auto& table = embedded_asset_table();
  std::string script;
  // No script name is written into the test; the last key ending in ".js" is taken, whatever the
  // build called it.
  for (const auto& entry : table.entries()) {
    if (entry.key.ends_with(".js")) script = std::string(entry.key);
  }
  // With no script found, the last row below would have an empty key to look up, so the test stops
  // here.
  ASSERT_FALSE(script.empty());

  struct Case {
    std::string request;
    std::string key;
    std::string mime;
  };
  // An unknown path such as "/no/such/file.png" is expected to give the index page with status 200
  // and the page's type, not the type its own extension suggests.
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html?window=settings", "/index.html", "text/html"},
      {"/crash-report", "/crash-report.html", "text/html"},
      {"/crash-report/", "/crash-report.html", "text/html"},
      {"/crash%2Dreport.html", "/crash-report.html", "text/html"},
      {"/camera-preview.html#top", "/camera-preview.html", "text/html"},
      {"/selection-overlay", "/selection-overlay.html", "text/html"},
      {"/no/such/file.png", "/index.html", "text/html"},
      {"index.html", "/index.html", "text/html"},
      {script + "?v=2", script, "text/javascript"},
  };
  for (const auto& c : cases) {
    auto response = serve_bundle_path(c.request);
    // ASSERT rather than EXPECT, because the lines below dereference the response.
    ASSERT_TRUE(response.has_value()) << c.request;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->key, c.key) << c.request;
    EXPECT_EQ(response->mime, c.mime) << c.request;
    EXPECT_EQ(response->body, *table.get(c.key)) << c.request;
    EXPECT_TRUE(response->headers.empty()) << "no content security policy is configured";
  }
}

TEST(ServeBundlePath, NothingWithoutAnIndexPage) {
  // With no entries even the "/index.html" fallback is missing, and the answer is then no response
  // at all rather than one with an error status.
  const EmbeddedAssetTable empty(0, {}, {}, {}, {});
  EXPECT_FALSE(serve_bundle_path(empty, "/").has_value());
}

}  // namespace
}  // namespace fw::config
