// The screen-lock answer and the export activity's inhibitors over a private bus with fake logind and
// screen-saver services (GIO's test bus runs its own dbus-daemon).
#include "export_helpers/session_bus_calls.h"

#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "export_helpers/export_activity.h"
#include "export_helpers/fake_desktop_bus.h"

namespace fw::native {
namespace {

using testing::FakeDesktopBus;

class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
    client_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    if (client_ != nullptr) g_object_unref(client_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  GTestDBus* bus_ = nullptr;
  std::string address_;
  GDBusConnection* client_ = nullptr;
};

// Guards the lock answer: either service saying so locks; nothing there, or both saying no, does not.
TEST_F(PrivateBus, LockedWhenLogindOrTheScreenSaverSaysSo) {
  const unsigned pid = static_cast<unsigned>(::getpid());
  EXPECT_FALSE(session_locked(client_, client_, pid)) << "no services on the bus";
  struct Case {
    const char* what;
    FakeDesktopBus::Options options;
    bool locked;
  } cases[] = {
      {"screen saver active", {.screen_saver_active = true}, true},
      {"logind locked hint", {.screen_saver = false, .logind = true, .locked_hint = true}, true},
      {"both say no", {.logind = true}, false},
  };
  for (const Case& c : cases) {
    FakeDesktopBus fake(address_, c.options);
    ASSERT_TRUE(fake.ok()) << c.what;
    EXPECT_EQ(session_locked(client_, client_, pid), c.locked) << c.what;
    if (c.options.logind) EXPECT_EQ(fake.calls().front(), "GetSessionByPID(" + std::to_string(pid) + ")") << c.what;
  }
  EXPECT_FALSE(session_locked(nullptr, nullptr, pid)) << "no buses at all";
}

// Guards the 200 ms bound: a screen saver that never answers does not hold the render up.
TEST_F(PrivateBus, AServiceThatNeverAnswersCountsAsUnlocked) {
  FakeDesktopBus fake(address_, {.screen_saver_hangs = true});
  ASSERT_TRUE(fake.ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(session_locked(nullptr, client_, 1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(fake.calls(), (std::vector<std::string>{"GetActive"}));
}

// Guards what a token holds and gives back: the screen-saver cookie and logind's idle inhibitor.
TEST_F(PrivateBus, ActivityInhibitsOnBothServicesAndReleasesOnce) {
  FakeDesktopBus fake(address_, {.logind = true});
  ASSERT_TRUE(fake.ok());
  ExportActivity* activity = begin_activity(client_, client_);
  ASSERT_NE(activity, nullptr);
  EXPECT_EQ(activity->screen_saver_cookie, 77u);
  EXPECT_TRUE(activity->idle_inhibitor.has_value());
  EXPECT_EQ(fake.calls(), (std::vector<std::string>{
                              "Inhibit(Framewell,Exporting a Framewell video)=77",
                              "login1.Inhibit(idle,Framewell,Exporting a Framewell video,block)"}));
  EXPECT_FALSE(fake.inhibitor_released());
  end_activity(activity);
  EXPECT_EQ(fake.calls().back(), "UnInhibit(77)");
  EXPECT_TRUE(fake.inhibitor_released());
}

}  // namespace
}  // namespace fw::native
