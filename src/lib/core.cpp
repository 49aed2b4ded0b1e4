/*
 * Builds the windowless core step by step, and allocates AppState only after the steps that can
 * end the start have succeeded. An earlier failure returns its error text, and the objects opened
 * so far are released by their destructors. The hooks installed last lead back into the same
 * state, so capture can be queried and stopped through services.
 */
#include "lib/core.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "capture/session.hpp"
#include "transcribe/recognise.hpp"
#include "diag/diag.hpp"
#include "http/client.hpp"
#include "lib/paths.hpp"
#include "util/fs.hpp"

namespace lib {

std::string start_line() { return fmt::format("Tolvik {} started, pid {}", TOLVIK_VERSION, ::getpid()); }

util::Result<std::unique_ptr<AppState>> setup_core() {
  auto dir = data_dir();
  if (!dir) return util::fail(dir.error());
  if (auto made = util::ensure_private_dir(*dir); !made) return util::fail(made.error());
  // This run owns the folder now (the single-instance lock is taken before set-up).
  util::remove_write_leftovers(*dir);
  // Everything in it is the user's alone, also what earlier versions left readable.
  util::make_tree_private(*dir);

  Settings settings = Settings::load(*dir / "settings.json");
  settings.normalise();

  // The folder and the switch are set before the first log call, so the start line already follows
  // the user's setting.
  diag::set_log_dir(*dir / "logs");
  diag::set_enabled(settings.diagnostic_logging);
  diag::log(start_line());

  auto db = Storage::open(*dir / "tolvik.db");
  if (!db) return util::fail(db.error());

  auto client = http::Client::create();
  if (!client) return util::fail(client.error());

  auto state = std::make_unique<AppState>();
  state->http = std::move(*client);
  state->storage = std::make_unique<Storage>(std::move(*db));
  state->data_dir = *dir;
  state->services.speech_tool = speech::default_tool();
  state->settings.set(settings);
  // The hooks keep a raw pointer to the state that owns them. Moving the unique_ptr out does not
  // move the object, so the pointer stays valid. services.emit is read when a stop runs, so it may
  // be filled in after set-up.
  AppState* app = state.get();
  state->services.recognition = transcribe::whisper_engine();
  state->services.capture_running = [app] { return capture::status(*app).active; };
  state->services.stop_capture = [app] { capture::stop(*app, app->services.emit); };
  return state;
}

}  // namespace lib
