// Windows with data stores of their own (a data folder each): the shell's schemes and invoke
// channel work in them, their web storage is kept apart from every other view, and a store can be
// listed and removed once no window uses it. Needs an X server (run under the e2e rig).
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "webview/app.h"
#include "webview/data_store.h"
#include "webview/main_loop_test_support.h"

namespace webview {
namespace {

namespace fs = std::filesystem;
using fw::json::Value;
using namespace std::chrono_literals;
using test_support::pump_until;

std::unique_ptr<App> g_app;
fs::path g_root;

Value eval(const std::string& label, const std::string& body) {
  std::optional<std::expected<std::string, std::string>> result;
  g_app->evaluate(label, body, [&](std::expected<std::string, std::string> r) { result = std::move(r); });
  if (!pump_until([&] { return result.has_value(); })) return Value("evaluation timed out");
  if (!*result) return Value("error: " + result->error());
  return Value::parse(**result);
}

Window* open_page(const std::string& label, std::optional<fs::path> folder) {
  WindowOptions o;
  o.label = label;
  o.url = "index.html";
  o.visible = false;
  o.data_directory = std::move(folder);
  auto w = g_app->create_window(o);
  EXPECT_TRUE(w) << (w ? "" : w.error());
  if (!w) return nullptr;
  EXPECT_TRUE(pump_until([&] { return eval(label, "return typeof window.__FRAMEWELL__;") == "object"; }))
      << "page API of " << label << " never appeared";
  return *w;
}

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

class DataStoreX11 : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto key = generate_invoke_key();
    ASSERT_TRUE(key);
    AppOptions options;
    options.invoke_key = *key;
    auto app = App::create(options);
    ASSERT_TRUE(app) << app.error();
    g_app = std::move(*app);
    g_app->set_file_provider([](const SchemeRequest&) {
      Response r;
      r.mime = "text/html";
      const std::string page = "<!doctype html><html><body>store page</body></html>";
      r.body.assign(page.begin(), page.end());
      return r;
    });
    g_app->set_invoke_handler([](Invocation inv) { inv.responder.resolve(Value(inv.label)); });
    g_root = fs::temp_directory_path() / ("webview-stores-" + std::to_string(::getpid()));
    fs::remove_all(g_root);
  }
  static void TearDownTestSuite() {
    g_app.reset();
    std::error_code ignored;  // WebKit may still be closing files in its stores
    fs::remove_all(g_root, ignored);
  }
};

TEST_F(DataStoreX11, OwnStoresServeTheSchemesAndKeepStorageApart) {
  Window* a = open_page("store-a", g_root / "stores" / "a");
  Window* b = open_page("store-b", g_root / "stores" / "b");
  Window* shared = open_page("shared", std::nullopt);
  ASSERT_TRUE(a && b && shared);
  // The invoke channel and the built-in files answer in views of their own context.
  EXPECT_EQ(eval("store-a", "return await window.__FRAMEWELL__.invoke('who', {});"), "store-a");
  EXPECT_EQ(eval("store-b", "return (await (await fetch('framewell://localhost/x')).text()).includes('store page');"),
            true);
  EXPECT_EQ(a->data_directory(), g_root / "stores" / "a");
  EXPECT_FALSE(shared->data_directory());
  EXPECT_EQ(mode_of(g_root / "stores" / "a"), 0700u);

  ASSERT_EQ(eval("store-a", "localStorage.setItem('k', 'from a'); return localStorage.getItem('k');"), "from a");
  EXPECT_EQ(eval("store-b", "return localStorage.getItem('k');"), nullptr);
  EXPECT_EQ(eval("shared", "return localStorage.getItem('k');"), nullptr);

  const auto in_use = g_app->data_stores_in_use();
  EXPECT_EQ(in_use, (std::vector<fs::path>{g_root / "stores" / "a", g_root / "stores" / "b"}));
  const auto refused = g_app->remove_data_store(g_root / "stores" / "a");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "removing data store " + (g_root / "stores" / "a").string() + ": in use by window store-a");

  EXPECT_EQ(list_data_stores(g_root / "stores"), (std::vector<fs::path>{g_root / "stores" / "a", g_root / "stores" / "b"}));
  a->destroy();
  EXPECT_EQ(g_app->data_stores_in_use(), (std::vector<fs::path>{g_root / "stores" / "b"}));
  ASSERT_TRUE(g_app->remove_data_store(g_root / "stores" / "a"));
  EXPECT_FALSE(fs::exists(g_root / "stores" / "a"));
  EXPECT_TRUE(g_app->remove_data_store(g_root / "stores" / "a"));  // already gone
  EXPECT_EQ(list_data_stores(g_root / "stores"), (std::vector<fs::path>{g_root / "stores" / "b"}));
  EXPECT_TRUE(list_data_stores(g_root / "missing").empty());
  b->destroy();
  shared->destroy();
}

// After its window ends, WebKit's network process may still be writing and deleting journals in the
// store while it is removed.
TEST_F(DataStoreX11, RemovalOutlastsFilesComingAndGoingUnderIt) {
  for (int round = 0; round < 20; ++round) {
    const fs::path store = g_root / "churned";
    fs::create_directories(store / "cache");
    for (int i = 0; i < 200; ++i) std::ofstream(store / "cache" / ("entry-" + std::to_string(i))) << "x";
    // The writer deletes the old entries as removal walks them, with a short-lived journal now and then.
    std::thread writer([&] {
      for (int i = 199; i >= 0; --i) {
        ::unlink((store / "cache" / ("entry-" + std::to_string(i))).c_str());
        if (i % 20 != 0) continue;
        const auto journal = store / "cache" / "journal";
        const int fd = ::open(journal.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) return;  // the folder is gone, as it would be for WebKit
        ::close(fd);
        ::unlink(journal.c_str());
      }
    });
    const auto removed = g_app->remove_data_store(store);
    writer.join();
    ASSERT_TRUE(removed) << "round " << round << ": " << removed.error();
    EXPECT_FALSE(fs::exists(store));
  }
}

TEST_F(DataStoreX11, AFolderThatCannotBeMadeFailsTheWindow) {
  fs::create_directories(g_root);
  std::ofstream(g_root / "plain-file") << "x";
  WindowOptions o;
  o.label = "no-store";
  o.data_directory = g_root / "plain-file" / "store";
  auto w = g_app->create_window(o);
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().starts_with("creating window no-store: creating the data folder ")) << w.error();
  EXPECT_EQ(g_app->window("no-store"), nullptr);
  o.data_directory = "relative/store";
  EXPECT_FALSE(g_app->create_window(o));
}

TEST_F(DataStoreX11, FeaturesAreSwitchedByTheirWebKitName) {
  Window* w = open_page("features", std::nullopt);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->set_feature_enabled("NoSuchFeatureAnywhere", true));
  // WebGPU may or may not be in this WebKit's list; switching it must not disturb the page.
  (void)w->set_feature_enabled("WebGPU", true);
  EXPECT_EQ(eval("features", "return 1 + 1;"), 2);
  w->destroy();
}

}  // namespace
}  // namespace webview
