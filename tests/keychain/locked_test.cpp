// A real locked keyring that wants to show its unlock prompt: a private gnome-keyring on a
// private bus (so the shared test keyring is never locked), with the system prompter reachable.
// Every operation must end at its time limit instead of waiting for the user.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "keychain/keychain.hpp"
#include "support/temp_dir.hpp"
#include "util/child.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const login = "/org/freedesktop/secrets/collection/login";
const char* const password = "locked-test";

GVariant* secrets_call(const char* iface, const char* method, GVariant* args) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", iface,
                                            method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  if (!r) ADD_FAILURE() << method << ": " << (err ? err->message : "");
  g_clear_error(&err);
  g_object_unref(bus);
  return r;
}

void lock_login() {
  const char* paths[] = {login, nullptr};
  if (GVariant* r = secrets_call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths)))
    g_variant_unref(r);
}

// Unlocks through the daemon's own password call, so no prompt is involved.
void unlock_login() {
  GVariant* s = secrets_call("org.freedesktop.Secret.Service", "OpenSession",
                             g_variant_new("(sv)", "plain", g_variant_new_string("")));
  ASSERT_NE(s, nullptr);
  const char* session = nullptr;
  GVariant* out = nullptr;
  g_variant_get(s, "(v&o)", &out, &session);
  GVariant* secret = g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                                   g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1),
                                   "text/plain");
  if (GVariant* r = secrets_call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                 "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", login, secret)))
    g_variant_unref(r);
  g_variant_unref(out);
  g_variant_unref(s);
}

bool service_running() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  gboolean owned = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
  }
  return owned;
}

class KeychainLocked : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto daemon = util::find_program("gnome-keyring-daemon");
    if (!daemon) return;
    home_ = new testsupport::TempDir();
    auto run = home_->path() / "run";
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
    // The daemon keeps its keyrings and control socket under these.
    ::setenv("HOME", home_->path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Only the system prompter can be started on this bus (it shows the unlock prompt).
    auto services = home_->path() / "services";
    std::filesystem::create_directories(services);
    testsupport::write_file(services / "org.gnome.keyring.SystemPrompter.service",
                            "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/usr/libexec/gcr-prompter\n");
    g_test_dbus_add_service_dir(bus_, services.c_str());
    g_test_dbus_up(bus_);

    // gnome-keyring-daemon --unlock reads the new login keyring's password on its input.
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv{*daemon, "--foreground", "--unlock", "--components=secrets"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ASSERT_EQ(rc, 0);
    daemon_.pid = pid;
    ASSERT_EQ(::write(in[1], password, std::strlen(password)), static_cast<ssize_t>(std::strlen(password)));
    ::close(in[1]);
    for (int i = 0; i < 100 && !service_running(); ++i) std::this_thread::sleep_for(50ms);
  }
  static void TearDownTestSuite() {
    util::kill_and_wait(daemon_);
    // The process keeps its bus connection, so stop the daemon without waiting for it to go.
    if (bus_) g_test_dbus_stop(bus_);
    delete home_;
  }
  void SetUp() override {
    if (!daemon_.pid || daemon_.pid < 0) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    ASSERT_TRUE(service_running()) << "the private keyring did not start";
    ASSERT_EQ(util::try_wait(daemon_), std::nullopt) << "the keyring daemon ended";
  }

  static inline testsupport::TempDir* home_ = nullptr;
  static inline GTestDBus* bus_ = nullptr;
  static inline util::Child daemon_{};
};

TEST_F(KeychainLocked, OperationsGiveUpInsteadOfWaitingForThePrompt) {
  ASSERT_TRUE(keychain::set_key("openai", "sk-before-lock"));
  lock_login();

  const auto limit = 500ms, bound = limit + 1500ms;
  auto t0 = Clock::now();
  EXPECT_EQ(keychain::get_key("openai", limit), std::nullopt);
  EXPECT_LT(Clock::now() - t0, bound);

  t0 = Clock::now();
  auto set = keychain::set_key("openai", "sk-while-locked", limit);
  EXPECT_LT(Clock::now() - t0, bound);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().rfind("Could not save to keyring: ", 0), 0u) << set.error();
  EXPECT_EQ(set.error().find("sk-"), std::string::npos);

  // The keyring daemon itself is still there (the prompt was left open, not dismissed).
  EXPECT_EQ(util::try_wait(daemon_), std::nullopt) << "the keyring daemon ended";

  unlock_login();
  // Nothing was written while locked; once unlocked the key reads again.
  EXPECT_EQ(keychain::get_key("openai"), "sk-before-lock");
  EXPECT_TRUE(keychain::delete_key("openai"));
}

}  // namespace
