// ai_stream and ai_cancel: one streamed chat request per call, pieces pushed as "ai:delta".
#include "claude/stream.hpp"
#include "diag/diag.hpp"
#include "keychain/keychain.hpp"
#include "lib/app_state.hpp"
#include "lib/core.hpp"

namespace lib {

namespace {

using cmd::Call;
using cmd::Mode;
using cmd::Reply;

Reply ai_stream(Call& c) {
  auto request = c.args.record<claude::AiRequest>("request", claude::read_request);
  AppState& app = c.app();
  // A copy taken under the settings lock: changes made while the reply streams don't reach this
  // request, and the lock isn't held meanwhile.
  Settings snapshot = app.settings.get();
  if (!app.http) return util::fail("The network client is not available.");

  // The keyring may wait on a prompt: ask it from the blocking pool.
  claude::KeyLookup key = [&](const std::string& provider) -> util::Result<std::optional<std::string>> {
    return c.blocking([&] { return keychain::get_key(provider); });
  };
  // Both callbacks lock the map just for one insertion or removal, so ai_cancel can get in while
  // the stream runs.
  claude::CancelRegistry registry{
      [&](const std::string& id, claude::CancelFlag flag) {
        app.ai_requests.with([&](auto& m) { m[id] = std::move(flag); });
      },
      [&](const std::string& id) { app.ai_requests.with([&](auto& m) { m.erase(id); }); },
  };
  const cmd::Events& events = c.events;
  auto on_delta = [&](const claude::AiDelta& d) { events.emit("ai:delta", claude::to_json(d)); };
  auto on_usage = [&](const claude::UsageRecord& u) {
    // A failed write is only logged; the user still gets the reply.
    if (auto r = app.storage->usage_add(u.model, u.input_tokens, u.output_tokens, u.purpose); !r)
      diag::log("could not record usage: " + r.error());
  };
  // The callbacks refer to locals of this function, so they must not be used after this call
  // returns.
  auto reply = claude::stream(*app.http, snapshot, request, key, registry, on_delta, on_usage, app.services.ai);
  if (!reply) return util::fail(claude::text(reply.error()));
  return claude::to_json(*reply);
}

// Sets the flag under the map's lock, so the entry can't be erased between lookup and store. The
// entry itself stays, as removal belongs to the registry. An unknown id changes nothing and gets
// the same null reply.
Reply ai_cancel(Call& c) {
  auto id = c.args.text("requestId");
  c.app().ai_requests.with([&](auto& m) {
    auto it = m.find(id);
    if (it != m.end()) it->second->store(true);
  });
  return cmd::null_reply();
}

}  // namespace

void register_ai_commands(cmd::Dispatcher& d) {
  d.add("ai_stream", Mode::Async, ai_stream);
  d.add("ai_cancel", Mode::Main, ai_cancel);
}

}  // namespace lib
