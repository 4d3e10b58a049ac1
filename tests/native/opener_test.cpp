/*
 * Checks that a folder is shown through the desktop's file manager service when one answers on the
 * session bus, and otherwise opened by the default application, as a PDF is. Each test runs in a
 * child process that builds its own surroundings: a private bus with a fake service on it, or a
 * fake application registered in temporary XDG folders. The child compares what the fake received
 * with what it asked for, and reports through its exit code and standard error.
 */
#include "platform/opener.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "files/file_commands.h"
#include "files_test_support.h"
#include "wait_support.h"

namespace vaxel {
namespace {

using testing_files::read_all;
using testing_files::ScopedEnv;
using testing_files::TempDir;

// A private session bus: a real dbus-daemon for the life of the object.
class PrivateBus {
 public:
  // --fork puts the daemon in the background, so pclose need not wait for it to end. The address
  // is read first and the pid second. If the daemon cannot be started, address_ stays empty and
  // the test gives up early.
  PrivateBus() {
    // Its standard error goes nowhere: a daemon holding the test's pipe open would
    // keep the test runner waiting for it.
    FILE* out = popen("exec dbus-daemon --session --fork --print-address=1 --print-pid=1 "
                      "2>/dev/null </dev/null", "r");
    if (!out) return;
    char line[512];
    if (fgets(line, sizeof line, out)) address_ = std::string(line, strcspn(line, "\n"));
    if (fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    pclose(out);
  }
  ~PrivateBus() {
    // The guard matters because kill with pid 0 would signal the test's own process group.
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int pid_ = 0;
};

// A stand-in for the desktop's file manager service that records ShowFolders calls.
class FakeFileManager {
 public:
  explicit FakeFileManager(const std::string& address) {
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock lock(mutex_);
    // Waits until the service thread has finished its setup, successful or not. serving_ is
    // written before ready_ is set under the mutex, so it can be read without a lock once the
    // constructor returns.
    cv_.wait(lock, [&] { return ready_; });
  }
  ~FakeFileManager() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool serving() const { return serving_; }
  std::string shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
      "</method></interface></node>";

  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers an object's method calls to the context that was the thread's default at
    // registration. Pushing it first makes on_call run on this thread's loop.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a caller that finds the name also
    // finds the object behind it.
    if (bus && info &&
        g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr)) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      serving_ = reply != nullptr;
      if (reply) g_variant_unref(reply);
    }
    // This part runs after a failed setup too, so the constructor is still released. With serving_
    // false the loop is skipped and the thread goes straight to its cleanup.
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    cv_.notify_all();
    if (serving_) g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    if (info) g_dbus_node_info_unref(info);
    if (bus) g_object_unref(bus);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* fm = static_cast<FakeFileManager*>(self);
    if (std::string(method) == "ShowFolders") {
      GVariant* uris = g_variant_get_child_value(parameters, 0);
      gsize n = 0;
      const gchar** list = g_variant_get_strv(uris, &n);
      // The URIs are recorded before the reply is sent, so a caller that waits for the reply then
      // finds them in shown(). The lock is needed because shown() runs on another thread.
      std::lock_guard lock(fm->mutex_);
      for (gsize i = 0; i < n; ++i) fm->shown_ += std::string(list[i]) + "\n";
      // Only the array is freed here: its strings belong to the variant, so they are copied before
      // the variant is released.
      g_free(list);
      g_variant_unref(uris);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool serving_ = false;
  GMainLoop* loop_ = nullptr;
  std::string shown_;
};

// A file that exists is taken as complete, so whatever writes it must make it appear in one step.
std::string wait_for_file(const std::string& path) {
  testing_waits::wait_until([&] { return std::filesystem::exists(path); });
  return read_all(path);
}

// GLib keeps the session bus and the application database per process, so each
// case runs in a fresh process with its own environment.
TEST(OpenerDeathTest, FileManagerServiceReceivesTheFolderUri) {
  // The threadsafe style runs the test binary again for the child instead of only forking, so the
  // child inherits no GLib state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto show_in_fresh_process = [] {
    TempDir dir;
    std::string folder = dir.mkdir("my notes");
    PrivateBus bus;
    // Exit codes 3 and 4 mean the bus or the fake service did not start; 1 means the call itself
    // gave a wrong result.
    if (bus.address().empty()) return 3;
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // Declared after the bus, so it is destroyed first and its thread ends while the daemon still
    // runs.
    FakeFileManager manager(bus.address());
    if (!manager.serving()) return 4;
    Status s = open_in_file_manager(folder);
    std::string shown = manager.shown();
    // The space in "my notes" must arrive as %20, and on_call adds a newline per URI, so exactly
    // one URI passes.
    std::string want = "file://" + dir.path() + "/my%20notes\n";
    bool ok = s.ok() && shown == want;
    fprintf(stderr, "%s\n", ok ? "shown" : s.ok() ? shown.c_str() : s.error().c_str());
    return ok ? 0 : 1;
  };
  // The lambda returns before _exit runs, so its locals are destroyed and the daemon and temporary
  // folder are cleaned up.
  EXPECT_EXIT(_exit(show_in_fresh_process()), ::testing::ExitedWithCode(0), "shown");
}

TEST(OpenerDeathTest, WithoutAFileManagerServiceTheDefaultApplicationOpensIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto open_in_fresh_process = [] {
    TempDir dir;
    std::string record = dir / "opened.txt";
    // The script writes to a .part file and renames it, so wait_for_file never reads a
    // half-written record.
    std::string script = dir.write("bin/fake-open", "#!/bin/sh\necho \"$1\" > '" + record +
                                                        ".part' && mv '" + record + ".part' '" +
                                                        record + "'\n");
    chmod(script.c_str(), 0755);
    dir.write("data/applications/vaxel-fake-open.desktop",
              "[Desktop Entry]\nType=Application\nName=Fake\nExec=" + script +
                  " %u\nMimeType=inode/directory;application/pdf;\n");
    dir.write("config/mimeapps.list",
              "[Default Applications]\ninode/directory=vaxel-fake-open.desktop\n"
              "application/pdf=vaxel-fake-open.desktop\n");
    ScopedEnv data("XDG_DATA_HOME", dir / "data");
    ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    // Points at a socket that does not exist, so no file manager service can be reached and the
    // default application has to be used.
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir / "no-bus");
    std::string folder = dir.mkdir("docs");
    Status s = open_in_file_manager(folder);
    std::string opened = wait_for_file(record);
    // GIO hands a local file to the application as a path or as a file:// URI.
    bool folder_ok = s.ok() && (opened == folder + "\n" || opened == "file://" + folder + "\n");
    // Without this the second wait would return at once with the folder's record.
    std::filesystem::remove(record);
    std::string pdf = dir.write("out.pdf", "%PDF-1.7\n");
    Status p = open_with_default_app(pdf);
    opened = wait_for_file(record);
    bool pdf_ok = p.ok() && (opened == pdf + "\n" || opened == "file://" + pdf + "\n");
    fprintf(stderr, "%s %s\n", folder_ok ? "folder-opened" : s.ok() ? "not opened" : s.error().c_str(),
            pdf_ok ? "pdf-opened" : opened.c_str());
    return folder_ok && pdf_ok ? 0 : 1;
  };
  EXPECT_EXIT(_exit(open_in_fresh_process()), ::testing::ExitedWithCode(0),
              "folder-opened pdf-opened");
}

}  // namespace
}  // namespace vaxel
