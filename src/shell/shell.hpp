#pragma once
// The application shell on GTK 3 + WebKitGTK 4.1 (X11): the configured windows with their web
// views, the pages served from the binary on tolvik://localhost/, the bridge between pages and
// core, and the main-thread plumbing. Nothing here knows the commands; it carries messages.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/bridge.hpp"
#include "command/command.hpp"
#include "config/config.hpp"
#include "util/result.hpp"

typedef struct _GtkWindow GtkWindow;

namespace shell {

// Ready: after setup, before the loop runs. ExitRequested: SIGTERM, SIGINT or SIGHUP (the owner
// decides; without a run-event handler the shell exits with 0). Exit: once, after the loop
// has ended and before run() returns. Reopen has no source on X11 (a second start is the
// single-instance logic's business).
enum class RunEvent { Ready, Reopen, ExitRequested, Exit };

enum class WindowEvent { Moved, Resized, CloseRequested, Focused, Unfocused };

struct Hooks {
  // Called once on the main thread when the loop is ready, after the configured windows exist.
  // An error ends the program with "Failed to setup app: {}".
  std::function<util::Status()> setup;
  // Run events (after setup for Ready). Exit is delivered once, just before the loop ends.
  std::function<void(RunEvent)> on_run_event;
  // Window events by label. CloseRequested: the shell hides the window instead of closing it.
  std::function<void(const std::string& label, WindowEvent)> on_window_event;
};

class App {
 public:
  // Initialises GTK on its X11 backend. Fails with a clear text when there is no X display.
  static util::Result<std::unique_ptr<App>> build(const config::Config& config, Hooks hooks);
  virtual ~App() = default;

  // Creates the configured windows (in configuration order; hidden ones are realized but not
  // mapped), calls setup, runs the loop; returns the exit code. A window that cannot be
  // created or a failed setup writes "Failed to setup app: {}" to standard error and returns
  // 1 without running the loop (no Exit event then).
  virtual int run() = 0;
  // Ends the loop with this code; callable from any thread.
  virtual void exit(int code) = 0;

  // Messages to the pages (any thread, ordered per window, never waits for the main thread).
  // A window's messages wait until its page has loaded; labels that are not configured are
  // dropped. windows() lists the configured labels.
  virtual cmd::Outbox& outbox() = 0;
  // Work for the main thread.
  virtual cmd::MainThread& main_thread() = 0;
  // Where the pages' messages go (set before the loop runs).
  virtual void set_bridge(cmd::Bridge* bridge) = 0;
  // The shell operations that pages may ask for (window size, visibility, drag, clipboard,
  // message dialog).
  virtual cmd::PageOps& page_ops() = 0;

  // Windows by label (main thread only). Null when the window does not exist.
  virtual GtkWindow* window(const std::string& label) = 0;
  // Creates a window from its definition when it is missing (main thread only).
  virtual util::Result<GtkWindow*> create_window(const std::string& label) = 0;
};

}  // namespace shell
