#include "keychain/keychain.hpp"

#include <libsecret/secret.h>

#include <atomic>
#include <cctype>
#include <fmt/format.h>

#include "platform/words.hpp"
#include "util/utf8.hpp"

namespace keychain {

namespace {

using Clock = std::chrono::steady_clock;

std::string word() { return platform::words::keychain; }

// The word at the start of a sentence.
std::string word_capitalised() {
  std::string w = word();
  if (!w.empty()) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
  return w;
}

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "com.tolvik.app.ApiKey";
    v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;  // items stored by other tools are found too
    v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

std::string error_text(GError* e) {
  std::string t = e && e->message ? e->message : "unknown error";
  return util::valid_utf8(t);
}

// What one asynchronous call left behind. Shared by the waiter and the call's callback; the
// last of the two frees it, so a call abandoned after a time-out can still end safely.
struct Pending {
  std::atomic<int> refs{2};
  std::atomic<GAsyncResult*> result{nullptr};
  void unref() {
    if (refs.fetch_sub(1) == 1) {
      if (GAsyncResult* r = result.load()) g_object_unref(r);
      delete this;
    }
  }
};

void on_ready(GObject*, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  p->result.store(G_ASYNC_RESULT(g_object_ref(res)));
  p->unref();
}

// One keyring operation: libsecret's asynchronous calls run on a private main context of the
// calling thread, so that the operation can be given up when its deadline passes.
class Operation {
 public:
  explicit Operation(std::chrono::milliseconds limit)
      : limit_(limit), deadline_(Clock::now() + limit), ctx_(g_main_context_new()) {
    g_main_context_push_thread_default(ctx_);
  }
  ~Operation() {
    if (service_) g_object_unref(service_);
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Runs `start(cancellable, callback, data)` and then `finish(result)` when the call ends in
  // time. Returns false on a time-out. A call that runs out of time is left behind, not
  // cancelled: cancelling a call that waits at an unlock prompt makes the client dismiss the
  // prompt, and gnome-keyring aborts on that. The prompt stays for the user to answer; the
  // call's later steps never run, because nothing iterates this context any more.
  template <class Start, class Finish>
  bool run(Start&& start, Finish&& finish) {
    auto* p = new Pending();
    start(static_cast<GCancellable*>(nullptr), on_ready, p);
    bool done = iterate_until(*p, deadline_);
    if (done) finish(p->result.load());
    p->unref();
    return done;
  }

  // Reaches the Secret Service; fails with "Keyring unavailable: {}". Each operation has its
  // own client rather than libsecret's shared one, whose cached session goes stale for good
  // when the keyring daemon is restarted. A client is cheap next to a keyring round trip.
  util::Status connect() {
    GError* err = nullptr;
    bool in_time = run(
        [](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
          secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, c, cb, d);
        },
        [&](GAsyncResult* r) { service_ = secret_service_open_finish(r, &err); });
    if (!in_time) return util::fail(fmt::format("{} unavailable: {}", word_capitalised(), timed_out()));
    if (!service_) {
      std::string why = error_text(err);
      g_clear_error(&err);
      return util::fail(fmt::format("{} unavailable: {}", word_capitalised(), why));
    }
    return {};
  }

  SecretService* service() const { return service_; }

  // The description of a time-out, for the error texts.
  std::string timed_out() const {
    return fmt::format("no answer within {:g} s (the {} may be locked)", limit_.count() / 1000.0, word());
  }

 private:
  bool iterate_until(Pending& p, Clock::time_point until) {
    while (!p.result.load()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      GSource* timer = g_timeout_source_new(static_cast<guint>(left));
      g_source_set_callback(timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timer, ctx_);
      g_main_context_iteration(ctx_, TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    return true;
  }

  std::chrono::milliseconds limit_;
  Clock::time_point deadline_;
  GMainContext* ctx_;
  SecretService* service_ = nullptr;
};

// The item's attributes; the table is released by the caller.
GHashTable* attributes(const Entry& e) {
  return secret_attributes_build(schema(), "service", e.service.c_str(), "account", e.account.c_str(), nullptr);
}

std::string account_of(const std::string& provider) { return provider + "_api_key"; }

}  // namespace

util::Status check_provider(const std::string& provider) {
  if (provider == "anthropic" || provider == "openai") return {};
  return util::fail(fmt::format("Unknown AI provider: {}", provider));
}

namespace {

// The provider was checked by the caller.
util::Result<Entry> entry_in(Operation& op, const std::string& provider) {
  if (auto ok = op.connect(); !ok) return util::fail(ok.error());
  return Entry{service_name, account_of(provider)};
}

}  // namespace

util::Result<Entry> entry(const std::string& provider, std::chrono::milliseconds limit) {
  if (auto ok = check_provider(provider); !ok) return util::fail(ok.error());
  Operation op(limit);
  return entry_in(op, provider);
}

std::optional<std::string> get_key(const std::string& provider, std::chrono::milliseconds limit) {
  if (!check_provider(provider)) return std::nullopt;
  Operation op(limit);
  auto e = entry_in(op, provider);
  if (!e) return std::nullopt;
  GHashTable* attrs = attributes(*e);
  SecretValue* value = nullptr;
  op.run(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_lookup(op.service(), schema(), attrs, c, cb, d);
      },
      [&](GAsyncResult* r) {
        GError* err = nullptr;
        value = secret_service_lookup_finish(op.service(), r, &err);
        g_clear_error(&err);
      });
  g_hash_table_unref(attrs);
  if (!value) return std::nullopt;
  gsize len = 0;
  const gchar* bytes = secret_value_get(value, &len);
  std::optional<std::string> key;
  if (bytes) key.emplace(bytes, len);
  secret_value_unref(value);
  // A secret that is not text is unreadable as a key.
  if (!key || !util::is_valid_utf8(*key) || util::trim(*key).empty()) return std::nullopt;
  return key;
}

util::Status set_key(const std::string& provider, const std::string& key, std::chrono::milliseconds limit) {
  std::string trimmed(util::trim(key));
  if (trimmed.empty()) return util::fail("API key is empty");
  if (auto ok = check_provider(provider); !ok) return ok;
  Operation op(limit);
  auto e = entry_in(op, provider);
  if (!e) return util::fail(e.error());
  GHashTable* attrs = attributes(*e);
  SecretValue* value = secret_value_new(trimmed.data(), static_cast<gssize>(trimmed.size()), "text/plain");
  std::string label = fmt::format("Tolvik {} API key", provider == "openai" ? "OpenAI" : "Anthropic");
  std::optional<std::string> failure;
  bool in_time = op.run(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_store(op.service(), schema(), attrs, SECRET_COLLECTION_DEFAULT, label.c_str(), value, c, cb, d);
      },
      [&](GAsyncResult* r) {
        GError* err = nullptr;
        if (!secret_service_store_finish(op.service(), r, &err)) failure = error_text(err);
        g_clear_error(&err);
      });
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  if (!in_time) failure = op.timed_out();
  if (failure) return util::fail(fmt::format("Could not save to {}: {}", word(), *failure));
  return {};
}

util::Status delete_key(const std::string& provider, std::chrono::milliseconds limit) {
  if (auto ok = check_provider(provider); !ok) return ok;
  Operation op(limit);
  auto e = entry_in(op, provider);
  if (!e) return util::fail(e.error());
  GHashTable* attrs = attributes(*e);
  std::optional<std::string> failure;
  bool in_time = op.run(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        secret_service_clear(op.service(), schema(), attrs, c, cb, d);
      },
      [&](GAsyncResult* r) {
        GError* err = nullptr;
        // False without an error: there was no item, which is what was asked for.
        if (!secret_service_clear_finish(op.service(), r, &err) && err) failure = error_text(err);
        g_clear_error(&err);
      });
  g_hash_table_unref(attrs);
  if (!in_time) failure = op.timed_out();
  if (failure) return util::fail(fmt::format("Could not remove from {}: {}", word(), *failure));
  return {};
}

std::optional<std::string> key_hint(const std::string& provider, std::chrono::milliseconds limit) {
  auto key = get_key(provider, limit);
  if (!key) return std::nullopt;
  std::string_view t = util::trim(*key);
  std::size_t n = util::char_count(t);
  if (n <= 4) return std::string(t);
  return std::string(t.substr(util::first_chars(t, n - 4).size()));  // the last four characters
}

namespace commands {

util::Result<util::ordered_json> key_status(const std::string& provider) {
  if (auto ok = check_provider(provider); !ok) return util::fail(ok.error());
  return util::ordered_json(get_key(provider).has_value());
}

util::Result<util::ordered_json> key_hint(const std::string& provider) {
  if (auto ok = check_provider(provider); !ok) return util::fail(ok.error());
  auto hint = keychain::key_hint(provider);
  if (!hint) return util::ordered_json(nullptr);
  return util::ordered_json(*hint);
}

util::Result<util::ordered_json> key_set(const std::string& provider, const std::string& key) {
  if (auto ok = check_provider(provider); !ok) return util::fail(ok.error());
  if (auto ok = set_key(provider, key); !ok) return util::fail(ok.error());
  return util::ordered_json(nullptr);
}

util::Result<util::ordered_json> key_delete(const std::string& provider) {
  if (auto ok = delete_key(provider); !ok) return util::fail(ok.error());
  return util::ordered_json(nullptr);
}

}  // namespace commands

}  // namespace keychain
