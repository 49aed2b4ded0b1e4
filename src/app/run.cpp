#include "app/run.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

#include "command/bridge.hpp"
#include "config/config.hpp"
#include "desktop/desktop.hpp"
#include "diag/diag.hpp"
#include "lib/core.hpp"
#include "lib/instance.hpp"
#include "lib/paths.hpp"
#include "lib/services_setup.hpp"
#include "platform/linux/gtk_dialogs.hpp"
#include "shell/shell.hpp"
#include "util/fs.hpp"
#include "whisper/blas.hpp"

namespace app {

namespace {

// Builds the shell configuration on a thread of its own with an 8 MiB stack.
std::optional<config::Config> build_config_on_thread() {
  struct Job {
    std::optional<config::Config> result;
    bool failed = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t t;
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    try {
      j->result = config::build();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "could not build the shell configuration: %s\n", e.what());
      j->failed = true;
    }
    return nullptr;
  };
  if (pthread_create(&t, &attr, body, &job) != 0) {
    pthread_attr_destroy(&attr);
    std::fprintf(stderr, "error while building Tolvik: could not start the configuration thread\n");
    std::exit(1);
  }
  pthread_attr_destroy(&attr);
  pthread_join(t, nullptr);
  if (job.failed) std::exit(101);
  return job.result;
}

}  // namespace

int run() {
  whisper::blas::hold_to_one_thread();  // while this is the only thread
  auto cfg = build_config_on_thread();

  // The data folder is the user's alone, also what the web view's own processes store there
  // (they inherit the mask when they start).
  util::keep_created_files_private();

  // One instance per data folder: a second start shows the running one's main window.
  std::unique_ptr<lib::Instance> instance;
  if (auto dir = lib::data_dir(); dir && util::ensure_private_dir(*dir)) {
    auto acquired = lib::Instance::acquire(*dir);
    if (acquired && !*acquired) return 0;  // the running instance was asked to show itself
    if (acquired) instance = std::move(*acquired);
    else diag::log(acquired.error());
  }

  std::unique_ptr<AppState> state;
  std::unique_ptr<shell::App> shell_app;
  std::unique_ptr<platform::Dialogs> dialogs;
  std::unique_ptr<cmd::Runtime> runtime;
  std::unique_ptr<cmd::Dispatcher> dispatcher;
  std::unique_ptr<cmd::Bridge> bridge;
  std::unique_ptr<desktop::Desktop> desk;  // ended first: it holds windows, the tray and a thread
  std::unique_ptr<detect::Detector> detector;  // the call-detection thread, joined at exit
  std::atomic<bool> exit_logged{false};
  bool started = false;  // set-up succeeded: only a started app has an exit to log
  std::atomic<bool> stopping{false};

  auto show_main = [&] {
    if (desk) return desk->show_existing("main");  // unminimised, shown and focused
    if (GtkWindow* w = shell_app->window("main")) {
      gtk_widget_show(GTK_WIDGET(w));
      gtk_window_present(w);
    }
  };

  // Every way out (signals, the shell's own quit, the tray) comes through here once.
  auto begin_exit = [&](bool capture_stopped) {
    if (stopping.exchange(true)) return;
    if (!capture_stopped && state && state->services.stop_capture) state->services.stop_capture();
    if (instance) instance->stop();
    if (detector) detector->stop();
    shell_app->exit(0);
  };

  shell::Hooks hooks;
  hooks.setup = [&]() -> util::Status {
    auto built = lib::setup_core();
    if (!built) return util::fail(built.error());
    state = std::move(*built);
    state->services.dialogs = dialogs.get();
    state->services.emit = [&](const std::string& event, const util::ordered_json& payload) {
      dispatcher->events().emit(event, payload);
    };
    // The tray's quit has stopped the capture already.
    desk = std::make_unique<desktop::Desktop>(*shell_app, *state, [&] { begin_exit(true); });
    state->services.desktop = desk.get();
    dispatcher->set_state(state.get());
    // The desktop: the tray, the windows' options, the frame saver, the shortcuts. Only the
    // tray can fail the start; the rest logs its own problems.
    Settings settings = state->settings.get();
    if (auto tray = desk->build_tray(); !tray) return util::fail(tray.error());
    desk->apply_dock_visibility(settings);
    desk->apply_always_on_top(settings);
    desk->spawn_saver();
    detector = lib::start_services(*state, dispatcher->events());
    desk->apply_capture_privacy(settings.hide_from_capture);
    desk->register_shortcuts(settings);
    if (instance) {
      auto listening = instance->listen([&](const std::string& startup_id) {
        shell_app->main_thread().post([&, startup_id] {
          // The launcher's id carries the time of the click, which lets the window take the
          // focus; handing it to the window also ends the launcher's busy feedback.
          if (GtkWindow* w = shell_app->window("main"); w && !startup_id.empty())
            gtk_window_set_startup_id(w, startup_id.c_str());
          show_main();
        });
      });
      if (!listening) diag::log("could not listen for other starts: " + listening.error());
    }
    started = true;
    return {};
  };
  hooks.on_run_event = [&](shell::RunEvent e) {
    switch (e) {
      case shell::RunEvent::Ready: {
        if (desk) {
          desk->restore_position("main");
          desk->restore_position("assistant");
        }
        if (GtkWindow* w = shell_app->window("assistant")) gtk_widget_hide(GTK_WIDGET(w));
        break;
      }
      case shell::RunEvent::Reopen: show_main(); break;
      case shell::RunEvent::ExitRequested: begin_exit(false); break;
      case shell::RunEvent::Exit:
        if (desk) {
          desk->stop_saver();
          desk->save_positions();
        }
        if (started && !exit_logged.exchange(true)) diag::log("exited");
        break;
    }
  };
  hooks.on_window_event = [&](const std::string& label, shell::WindowEvent e) {
    if (!state) return;
    if (e == shell::WindowEvent::Moved || e == shell::WindowEvent::Resized) {
      state->positions_dirty.store(true, std::memory_order_relaxed);
      if (desk) desk->note_moved(label);
    }
  };

  auto built = shell::App::build(*cfg, hooks);
  if (!built) {
    std::fprintf(stderr, "error while building Tolvik: %s\n", built.error().c_str());
    return 1;
  }
  shell_app = std::move(*built);
  dialogs = std::make_unique<platform::linux_gtk::GtkDialogs>(shell_app->main_thread());
  runtime = std::make_unique<cmd::Runtime>();
  dispatcher = std::make_unique<cmd::Dispatcher>(shell_app->outbox(), *runtime, shell_app->main_thread());
  lib::register_commands(*dispatcher);
  bridge = std::make_unique<cmd::Bridge>(*dispatcher, shell_app->page_ops());
  shell_app->set_bridge(bridge.get());

  int code = shell_app->run();
  if (instance) instance->stop();
  if (detector) detector->stop();
  runtime->shutdown(std::chrono::seconds(3));
  if (started && !exit_logged.exchange(true)) diag::log("exited");
  return code;
}

}  // namespace app
