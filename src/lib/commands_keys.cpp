// API-key commands (the keyring, on the blocking pool) and spoken output.
#include "keychain/keychain.hpp"
#include "lib/app_state.hpp"
#include "lib/core.hpp"
#include "speech/speech.hpp"

namespace lib {

namespace {

using cmd::Call;
using cmd::Mode;
using cmd::Reply;

}  // namespace

// The handlers read their arguments before entering c.blocking, and the bodies capture those
// locals by reference. That holds because c.blocking hands back the body's result, so the locals
// are still alive while the body runs.
void register_key_commands(cmd::Dispatcher& d) {
  d.add("key_status", Mode::AsyncBlocking, [](Call& c) -> Reply {
    auto provider = c.args.text("provider");
    return c.blocking([&] { return keychain::commands::key_status(provider); });
  });
  d.add("key_hint", Mode::AsyncBlocking, [](Call& c) -> Reply {
    auto provider = c.args.text("provider");
    return c.blocking([&] { return keychain::commands::key_hint(provider); });
  });
  d.add("key_set", Mode::AsyncBlocking, [](Call& c) -> Reply {
    auto provider = c.args.text("provider");
    auto key = c.args.text("key");
    return c.blocking([&] { return keychain::commands::key_set(provider, key); });
  });
  d.add("key_delete", Mode::AsyncBlocking, [](Call& c) -> Reply {
    auto provider = c.args.text("provider");
    return c.blocking([&] { return keychain::commands::key_delete(provider); });
  });
  d.add("tts_speak", Mode::AsyncBlocking, [](Call& c) -> Reply {
    auto text = c.args.text("text");
    AppState& app = c.app();
    // Speaking is started outside c.blocking, so a failed start replies with its error at once and
    // there is no pid to wait for.
    auto pid = speech::start_speaking(app.speech, app.services.speech_tool, text);
    if (!pid) return util::fail(pid.error());
    // The reply is held back until the wait for this pid ends, so the page can take it as the end
    // of the speech.
    c.blocking([&] { speech::wait_for_speech(app.speech, *pid); });
    return cmd::null_reply();
  });
  d.add("tts_stop", Mode::Main, [](Call& c) -> Reply { return speech::tts_stop(c.app().speech); });
}

}  // namespace lib
