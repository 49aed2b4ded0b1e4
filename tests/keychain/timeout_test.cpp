// A secret service that takes calls and never answers them, as a locked keyring does while
// its unlock prompt waits for the user: every operation must give up at its time limit.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>

#include "keychain/keychain.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Answers what a client needs to get going (properties, a plain session) and swallows the
// rest, so the calls that would touch an item hang.
GDBusMessage* stalling_service(GDBusConnection* conn, GDBusMessage* msg, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(msg) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return msg;
  const char* member = g_dbus_message_get_member(msg);
  const char* iface = g_dbus_message_get_interface(msg);
  std::string m = member ? member : "", i = iface ? iface : "";
  GDBusMessage* reply = nullptr;
  if (i == "org.freedesktop.DBus.Properties" && m == "GetAll") {
    reply = g_dbus_message_new_method_reply(msg);
    g_dbus_message_set_body(reply, g_variant_new_parsed("(@a{sv} {},)"));
  } else if (i == "org.freedesktop.Secret.Service" && m == "OpenSession") {
    const char* algorithm = nullptr;
    g_variant_get_child(g_dbus_message_get_body(msg), 0, "&s", &algorithm);
    if (std::string(algorithm) == "plain") {
      reply = g_dbus_message_new_method_reply(msg);
      g_dbus_message_set_body(reply, g_variant_new("(vo)", g_variant_new_string(""),
                                                   "/org/freedesktop/secrets/session/s1"));
    } else {
      reply = g_dbus_message_new_method_error(msg, "org.freedesktop.DBus.Error.NotSupported", "only plain");
    }
  }
  if (reply) {
    g_dbus_connection_send_message(conn, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
  }
  g_object_unref(msg);
  return nullptr;  // never handled any further: unanswered calls stay unanswered
}

class KeychainTimeout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // points DBUS_SESSION_BUS_ADDRESS at the private bus
    GError* err = nullptr;
    service_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    ASSERT_NE(service_, nullptr) << (err ? err->message : "");
    GVariant* r = g_dbus_connection_call_sync(service_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    ASSERT_NE(r, nullptr) << (err ? err->message : "");
    g_variant_unref(r);
    g_dbus_connection_add_filter(service_, stalling_service, nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    if (service_) {
      g_dbus_connection_close_sync(service_, nullptr, nullptr);
      g_object_unref(service_);
    }
    if (bus_) {
      // The process keeps its bus connection (the secret service client holds it), so stop the
      // daemon without waiting for that connection to go away; releasing the object would wait.
      g_test_dbus_stop(bus_);
    }
  }
  static inline GTestDBus* bus_ = nullptr;
  static inline GDBusConnection* service_ = nullptr;
};

TEST_F(KeychainTimeout, EveryOperationEndsAtItsLimit) {
  const auto limit = 300ms;
  const std::string timed_out = "no answer within 0.3 s (the keyring may be locked)";

  auto t0 = Clock::now();
  auto set = keychain::set_key("anthropic", "sk-hidden-9876", limit);
  auto set_took = Clock::now() - t0;
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "Could not save to keyring: " + timed_out);
  EXPECT_GE(set_took, limit);
  EXPECT_LT(set_took, 3s);

  t0 = Clock::now();
  auto del = keychain::delete_key("openai", limit);
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error(), "Could not remove from keyring: " + timed_out);
  EXPECT_LT(Clock::now() - t0, 3s);

  t0 = Clock::now();
  EXPECT_EQ(keychain::get_key("anthropic", limit), std::nullopt);
  EXPECT_EQ(keychain::key_hint("openai", limit), std::nullopt);
  EXPECT_LT(Clock::now() - t0, 5s);
}

}  // namespace
