// Test helper of the export helpers: a fake screen saver (org.freedesktop.ScreenSaver) and a fake
// logind (org.freedesktop.login1) served on a bus from a thread of their own, recording the calls
// they get. Included by *_test.cpp only.
#pragma once

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fw::native::testing {

// Runs the fake services on a thread with its own GLib main context, so a test can make blocking
// bus calls on its thread while the answers come from here. The constructor returns once serve has
// reported, and ok tells whether the chosen services were set up; the destructor stops the loop
// and waits for the thread.
class FakeDesktopBus {
 public:
  struct Options {
    bool screen_saver = true;
    bool screen_saver_active = false;
    bool screen_saver_hangs = false;  // GetActive never answers
    bool logind = false;
    bool locked_hint = false;
  };

  // Connects to the bus at `address` and owns the names of the chosen services.
  FakeDesktopBus(const std::string& address, Options options) : options_(options) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    // Started in the body rather than the initialiser list, because serve uses members declared
    // after thread_. Waiting on the future below also makes loop_ visible to this side.
    thread_ = std::thread([this, address, &ready] { serve(address, ready); });
    ok_ = started.get();
  }
  ~FakeDesktopBus() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    // Members may go only after the thread has ended, since serve still uses hung_ and the pipe's
    // read end on its way out.
    thread_.join();
  }
  FakeDesktopBus(const FakeDesktopBus&) = delete;
  FakeDesktopBus& operator=(const FakeDesktopBus&) = delete;

  bool ok() const { return ok_; }
  // "Inhibit(app,reason)=cookie", "UnInhibit(cookie)", "GetActive", "login1.Inhibit(what,who,why,mode)",
  // "GetSessionByPID(pid)", in order.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Whether the idle inhibitor's descriptor handed out by the fake logind has been closed by its holder.
  bool inhibitor_released() {
    // Once the last write end of the pipe is closed, read gives 0; while one is open the
    // non-blocking read fails with -1 instead of waiting. Before an inhibitor was given out the
    // answer is false.
    if (inhibitor_read_end_ < 0) return false;
    char byte;
    return ::read(inhibitor_read_end_, &byte, 1) == 0;
  }

 private:
  // serve picks these interfaces by position (0 screen saver, 1 manager, 2 session), so their
  // order matters. GDBus checks method calls against this description before on_call sees them.
  static constexpr const char* kXml =
      "<node>"
      "<interface name='org.freedesktop.ScreenSaver'>"
      "<method name='GetActive'><arg type='b' direction='out'/></method>"
      "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
      "</interface>"
      "<interface name='org.freedesktop.login1.Manager'>"
      "<method name='GetSessionByPID'><arg type='u' direction='in'/><arg type='o' direction='out'/></method>"
      "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
      "</interface>"
      "<interface name='org.freedesktop.login1.Session'><property name='LockedHint' type='b' access='read'/></interface>"
      "</node>";

  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeDesktopBus*>(data);
    const std::string name = method;
    if (std::string(interface) == "org.freedesktop.ScreenSaver") {
      if (name == "GetActive") {
        self->record("GetActive");
        if (self->options_.screen_saver_hangs) {
          // Keeps the invocation unanswered, so the caller has to run into its own timeout; serve
          // drops this reference after the loop.
          self->hung_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
          return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", self->options_.screen_saver_active));
      } else if (name == "Inhibit") {
        const char* application = nullptr;
        const char* reason = nullptr;
        g_variant_get(parameters, "(&s&s)", &application, &reason);
        self->record(std::string("Inhibit(") + application + "," + reason + ")=77");
        // The cookie is fixed, so a matching release is recorded as UnInhibit(77).
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 77u));
      } else {
        guint32 cookie = 0;
        g_variant_get(parameters, "(u)", &cookie);
        self->record("UnInhibit(" + std::to_string(cookie) + ")");
        g_dbus_method_invocation_return_value(invocation, nullptr);
      }
      return;
    }
    if (name == "GetSessionByPID") {
      guint32 pid = 0;
      g_variant_get(parameters, "(u)", &pid);
      self->record("GetSessionByPID(" + std::to_string(pid) + ")");
      // Must equal the path serve registers the session object under, or reading LockedHint would
      // find no object.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/freedesktop/login1/session/fake"));
      return;
    }
    // What remains is logind's Inhibit. A pipe plays its lock: the caller gets the write end, and
    // the read end kept here tells when that is closed.
    const char *what, *who, *why, *mode;
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    self->record(std::string("login1.Inhibit(") + what + "," + who + "," + why + "," + mode + ")");
    int ends[2];
    if (::pipe(ends) != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
      return;
    }
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    self->inhibitor_read_end_ = ends[0];
    GUnixFDList* list = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
    // The 0 is an index into the descriptor list, not a descriptor.
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
    // No reference to the write end may stay here, or inhibitor_released would never see end of
    // file.
    g_object_unref(list);
  }

  // LockedHint is the only property declared, so the name needs no check.
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                          gpointer data) {
    return g_variant_new_boolean(static_cast<FakeDesktopBus*>(data)->options_.locked_hint);
  }

  void serve(const std::string& address, std::promise<bool>& ready) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls to the context that is the thread's default when an object is
    // registered, so this has to come before the registrations.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool ok = bus != nullptr;
    if (error != nullptr) g_error_free(error);
    GDBusNodeInfo* node = ok ? g_dbus_node_info_new_for_xml(kXml, nullptr) : nullptr;
    const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
    const auto own = [&](const char* name, const char* path, int interface) {
      // The object is registered before the name is requested, so whoever finds the name also
      // finds the object. After a failure ok stays false and later steps are skipped.
      ok = ok && g_dbus_connection_register_object(bus, path, node->interfaces[interface], &vtable, this, nullptr,
                                                   nullptr) != 0;
      GVariant* reply = ok ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "RequestName",
                                                         g_variant_new("(su)", name, 4u), nullptr,
                                                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
                           : nullptr;
      if (reply == nullptr) ok = false;
      else g_variant_unref(reply);
    };
    if (options_.screen_saver) own("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", 0);
    if (options_.logind) {
      own("org.freedesktop.login1", "/org/freedesktop/login1", 1);
      ok = ok && g_dbus_connection_register_object(bus, "/org/freedesktop/login1/session/fake", node->interfaces[2],
                                                   &vtable, this, nullptr, nullptr) != 0;
    }
    // Created even when ok is false: the thread still runs the loop, and the destructor can stop
    // it in the same way.
    loop_ = g_main_loop_new(context, FALSE);
    ready.set_value(ok);
    g_main_loop_run(loop_);
    for (GDBusMethodInvocation* invocation : hung_) g_object_unref(invocation);
    if (inhibitor_read_end_ >= 0) ::close(inhibitor_read_end_);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  Options options_;
  bool ok_ = false;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  // Touched on the serving thread only, so it needs no lock.
  std::vector<GDBusMethodInvocation*> hung_;
  // Set on the serving thread and read by the test's, hence atomic; -1 until logind's Inhibit has
  // handed out a pipe.
  std::atomic<int> inhibitor_read_end_{-1};
};

}  // namespace fw::native::testing
