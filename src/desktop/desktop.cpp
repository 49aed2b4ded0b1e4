/*
 * Carries window, tray, shortcut and click-through requests to the GTK main thread and keeps
 * window frames across runs. Requests enter through post, which does not wait for another thread's
 * work, or on_main, which does; the functions ending in _now assume they are already there.
 * last_place_ holds positions in GTK's logical units, while saved frames and screens use those
 * units times the scale factor. A saver thread polls positions_dirty, has the main thread read the
 * frames, and writes them itself. The saver and the capture-stop threads must be joined before the
 * object goes.
 */
#include "desktop/desktop.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <future>

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "platform/opener.hpp"
#include "platform/words.hpp"
#include "shell/shell.hpp"
#include "util/utf8.hpp"

// X11 last: its macros (Status among them) must not reach the headers above.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#undef Status

namespace desktop {

namespace {

constexpr const char* labels[] = {"main", "assistant"};

bool blank(const std::string& s) { return util::trim(s).empty(); }

int scale_of(GtkWindow* w) {
  int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  return s > 0 ? s : 1;
}

bool iconified(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED);
}

// Monitor rectangles multiplied by their scale, the unit saved frames use, so restore_position can
// compare the two. A monitor at x 1920, 1920 wide, with scale 2 becomes x 3840, width 3840. Empty
// when there is no display or no monitor.
std::vector<Screen> screens() {
  std::vector<Screen> out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  auto add = [&](GdkMonitor* m) {
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    int s = gdk_monitor_get_scale_factor(m);
    if (s < 1) s = 1;
    out.push_back(Screen{r.x * s, r.y * s, r.width * s, r.height * s});
  };
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(d, i)) add(m);
  if (out.empty())
    if (GdkMonitor* m = gdk_display_get_primary_monitor(d)) add(m);
  return out;
}

// The window manager's frame around an X window (the window itself when it has none).
Window frame_of(Display* dpy, Window w) {
  // Climbs from parent to parent until the next one up is the root window. If a query fails, the
  // last window reached is the answer.
  for (;;) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) return w;
    if (kids) XFree(kids);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

// An empty input shape lets every click through to what lies beneath; none restores the
// window's own. Set on the window and on the frame a window manager put around it.
util::Status set_input_passthrough(GtkWindow* win, bool on) {
  GtkWidget* widget = GTK_WIDGET(win);
  // Realizing creates the GdkWindow even for a window that was not shown yet; without it there
  // would be nothing to set a shape on.
  gtk_widget_realize(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return util::fail("the window has no X11 surface");
  Display* dpy = GDK_WINDOW_XDISPLAY(gdk);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XShapeQueryExtension(dpy, &event_base, &error_base) || !XShapeQueryVersion(dpy, &major, &minor) ||
      (major == 1 && minor < 1))
    return util::fail("the X server cannot pass clicks through a window (no input shapes)");
  if (on) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
  GdkDisplay* display = gdk_window_get_display(gdk);
  // The frame belongs to the window manager and can vanish between the query and the shape
  // request. GDK's default handling of such an X error ends the program; the trap turns it into a
  // code that is returned as a failure.
  gdk_x11_display_error_trap_push(display);
  Window own = GDK_WINDOW_XID(gdk);
  Window frame = frame_of(dpy, own);
  if (frame != own) {
    // Zero rectangles set an empty shape, while a mask of None removes the shape altogether; the
    // two are opposites here.
    if (on)
      XShapeCombineRectangles(dpy, frame, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else
      XShapeCombineMask(dpy, frame, ShapeInput, 0, 0, None, ShapeSet);
  }
  int error = gdk_x11_display_error_trap_pop(display);
  if (error != 0) return util::fail(fmt::format("the X server refused the input shape (error {})", error));
  return {};
}

}  // namespace

Desktop::Desktop(shell::App& app, AppState& state, std::function<void()> quit)
    : app_(app), state_(state), events_(app.outbox()), quit_(std::move(quit)) {
  // The owner number is the lib::Shortcut value itself. register_shortcuts and replace_shortcut
  // pass the same cast to Hotkeys, so a key press finds its way back to the right setting.
  hotkeys_ = std::make_unique<Hotkeys>([this](int owner) { on_shortcut(static_cast<lib::Shortcut>(owner)); });
}

// Both kinds of thread are joined here, since destroying a std::thread that is still joinable
// terminates the program. A capture stop still under way therefore delays destruction until it
// returns.
Desktop::~Desktop() {
  stop_saver();
  for (auto& t : stoppers_)
    if (t.joinable()) t.join();
}

// On the main thread the function runs at once, before post returns, so nested calls such as
// toggle_now to show keep their order. From another thread it is only queued, and what it captures
// must outlive the caller's frame.
void Desktop::post(std::function<void()> fn) {
  if (app_.main_thread().is_current())
    fn();
  else
    app_.main_thread().post(std::move(fn));
}

util::Status Desktop::on_main(std::function<util::Status()> fn) {
  if (app_.main_thread().is_current()) return fn();
  // The promise is shared because the queued function can outlive this call: after ten seconds the
  // caller gets an error, but the work is not cancelled and may still run and set its value. For
  // the same reason fn must not refer to the caller's locals.
  auto promise = std::make_shared<std::promise<util::Status>>();
  auto answer = promise->get_future();
  app_.main_thread().post([promise, fn = std::move(fn)] { promise->set_value(fn()); });
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return util::fail("the window did not answer in time");
  return answer.get();
}

// ---------------------------------------------------------------------------------------------
// Window options

void Desktop::apply_capture_privacy(bool on) {
  if (!on) return;  // nothing is hidden from capture: that is already the case
  post([this] {
    for (const char* label : labels)
      if (app_.window(label))
        diag::log(fmt::format("could not change capture privacy for {}: {}", label,
                              "X11 has no way to keep a window out of screen captures"));
  });
}

void Desktop::apply_dock_visibility(const Settings& s) {
  // The flag is copied out because s is a reference that may be gone when the posted function
  // runs.
  bool in_taskbar = s.show_in_dock;
  post([this, in_taskbar] {
    GtkWindow* main = app_.window("main");
    if (!main) {
      diag::log(fmt::format("could not change {} visibility: {}", platform::words::dock, "the main window is missing"));
      return;
    }
    gtk_window_set_skip_taskbar_hint(main, !in_taskbar);
  });
  apply_menu_bar_icon(s.show_menu_bar_icon);
}

void Desktop::apply_always_on_top(const Settings& s) {
  bool above = s.assistant_always_on_top, all = s.assistant_all_spaces;
  post([this, above, all] {
    GtkWindow* w = app_.window("assistant");
    if (!w) return;
    gtk_window_set_keep_above(w, above);
    if (all)
      gtk_window_stick(w);
    else
      gtk_window_unstick(w);
  });
}

// The icon shows when it is wanted or while a capture runs. Both halves arrive here (the
// capture's through set_recording, on every change of its state), so nothing asks the capture
// and no main-thread work waits on a capture that is starting.
void Desktop::apply_menu_bar_icon(bool wanted) {
  post([this, wanted] {
    // The wish is stored apart from the recording state so that either can change alone. With the
    // icon unwanted, a running capture shows it, and set_recording(false) hides it again.
    tray_wanted_ = wanted;
    if (tray_) tray_->set_visible(tray_wanted_ || recording_);
  });
}

void Desktop::set_recording(bool active) {
  post([this, active] {
    recording_ = active;
    if (!tray_) return;
    tray_->set_recording(active);
    tray_->set_visible(tray_wanted_ || recording_);
  });
}

// ---------------------------------------------------------------------------------------------
// Showing and hiding

void Desktop::show(const std::string& label) {
  post([this, label] {
    // Only the assistant is created on demand. Any other label without a window falls through to
    // show_existing_now, which then does nothing.
    if (label == "assistant" && !app_.window(label)) create_assistant();
    show_existing_now(label);
  });
}

void Desktop::show_existing(const std::string& label) {
  post([this, label] { show_existing_now(label); });
}

void Desktop::toggle(const std::string& label) {
  post([this, label] { toggle_now(label); });
}

void Desktop::show_existing_now(const std::string& label) {
  GtkWindow* w = app_.window(label);
  if (!w) return;
  // The main window always takes the focus; the assistant does so only if its setting says so, so
  // that it can appear without interrupting typing elsewhere.
  bool focus = label != "assistant" || state_.settings.get().assistant_focus_on_show;
  gtk_window_deiconify(w);
  // GTK forgets where a hidden window was; put it back there before it maps.
  if (!gtk_widget_get_mapped(GTK_WIDGET(w)))
    if (auto p = last_place_.find(label); p != last_place_.end()) gtk_window_move(w, p->second.first, p->second.second);
  // Has to come before the show call, because GTK reads this hint when the window is mapped.
  gtk_window_set_focus_on_map(w, focus);
  gtk_widget_show(GTK_WIDGET(w));
  if (focus) gtk_window_present(w);
}

void Desktop::toggle_now(const std::string& label) {
  GtkWindow* w = app_.window(label);
  if (!w) {
    show(label);
    return;
  }
  // A minimized window still counts as visible to GTK, so it is checked separately: toggling it
  // brings it back instead of hiding it.
  if (gtk_widget_get_visible(GTK_WIDGET(w)) && !iconified(w)) {
    // The position must be noted before hiding, as note_moved ignores a window that is not mapped.
    note_moved(label);
    gtk_widget_hide(GTK_WIDGET(w));
  } else
    show(label);
}

void Desktop::create_assistant() {
  if (app_.window("assistant")) return;
  auto made = app_.create_window("assistant");
  if (!made) {
    diag::log("could not create the floating assistant: " + made.error());
    return;
  }
  if (state_.settings.get().hide_from_capture)
    diag::log("could not change capture privacy for assistant: X11 has no way to keep a window out of screen captures");
  // Click-through may have been switched on while no assistant existed; set_click_through_now then
  // only stored the flag, and it takes effect on the window here.
  if (state_.click_through.load(std::memory_order_relaxed)) set_input_passthrough(*made, true);
  restore_position("assistant");
}

// Waits for the main thread, so a caller normally goes on only after the windows are gone. Only
// windows that were visible are listed, which keeps restore_own_windows from opening one the user
// had closed or never opened.
void Desktop::hide_own_windows() {
  (void)on_main([this] {
    hidden_for_grab_.clear();
    for (const char* label : labels) {
      GtkWindow* w = app_.window(label);
      if (w && gtk_widget_get_visible(GTK_WIDGET(w))) {
        note_moved(label);
        gtk_widget_hide(GTK_WIDGET(w));
        hidden_for_grab_.push_back(label);
      }
    }
    gdk_display_sync(gdk_display_get_default());  // unmapped on the server, not just asked
    return util::Status{};
  });
}

void Desktop::restore_own_windows() {
  post([this] {
    for (const auto& label : hidden_for_grab_)
      if (GtkWindow* w = app_.window(label)) gtk_widget_show(GTK_WIDGET(w));
    hidden_for_grab_.clear();
  });
}

// ---------------------------------------------------------------------------------------------
// Click-through and the default place

void Desktop::set_click_through(bool on) {
  (void)on_main([this, on] {
    set_click_through_now(on);
    return util::Status{};
  });
}

// The flag is stored first: a window that refuses the change still gets it when it is made
// again, and the next toggle starts from what the user asked for.
void Desktop::set_click_through_now(bool on) {
  state_.click_through.store(on, std::memory_order_relaxed);
  if (GtkWindow* w = app_.window("assistant")) {
    if (auto s = set_input_passthrough(w, on); !s) {
      diag::log("could not change click-through: " + s.error());
      return;
    }
  }
  // Reached also when there is no assistant window: the stored flag is then the whole change, and
  // listeners still hear of it. A refused change returns above without an event.
  events_.emit("assistant:click-through", util::ordered_json(on));
  diag::log(fmt::format("click-through {}", on ? "on" : "off"));
}

util::Status Desktop::reset_assistant_position() {
  return on_main([this]() -> util::Status {
    GtkWindow* w = app_.window("assistant");
    if (!w) return util::fail("Floating assistant not found");
    gtk_widget_realize(GTK_WIDGET(w));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    GdkDisplay* d = gdk_display_get_default();
    // The monitor is the one the window is on, else the primary one, else the first in the list.
    GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(d, gdk) : nullptr;
    if (!m) m = gdk_display_get_primary_monitor(d);
    if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    if (!m) return util::fail("No screen found");
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    int s = scale_of(w);
    GdkRectangle outer{0, 0, 0, 0};
    // A mapped window is measured with its window manager frame; an unmapped one has no frame yet,
    // so its plain size is used.
    if (gtk_widget_get_mapped(GTK_WIDGET(w))) {
      gdk_window_get_frame_extents(gdk, &outer);
    } else {
      gtk_window_get_size(w, &outer.width, &outer.height);
    }
    // Centred across and 8% down from the top. On a 1920 x 1080 monitor at the origin with scale
    // 1, a 620 x 600 window gets x = (1920 - 620) / 2 = 650 and y = 86.
    std::int32_t x = r.x * s + (r.width * s - outer.width * s) / 2;
    std::int32_t y = r.y * s + static_cast<std::int32_t>(r.height * s * 0.08);
    gtk_window_move(w, x / s, y / s);
    // A hidden window has no move to report: the place it next appears at is this one, and
    // the saver writes it.
    if (!gtk_widget_get_mapped(GTK_WIDGET(w))) {
      last_place_["assistant"] = {x / s, y / s};
      state_.positions_dirty.store(true, std::memory_order_relaxed);
    }
    return {};
  });
}

// ---------------------------------------------------------------------------------------------
// Saved frames

Frames Desktop::live_frames() {
  Frames frames;
  for (const char* label : labels) {
    GtkWindow* w = app_.window(label);
    // A window left out here, because it is missing, minimized or without a size, keeps the frame
    // the file already holds, since with_saved replaces only the labels it is given.
    if (!w || iconified(w)) continue;
    int x = 0, y = 0, width = 0, height = 0, s = scale_of(w);
    auto p = last_place_.find(label);
    if (!gtk_widget_get_mapped(GTK_WIDGET(w)) && p != last_place_.end())
      x = p->second.first, y = p->second.second;
    else
      gtk_window_get_position(w, &x, &y);
    gtk_window_get_size(w, &width, &height);
    if (width <= 0 || height <= 0) continue;
    frames[label] = Frame{x * s, y * s, static_cast<std::uint32_t>(width * s), static_cast<std::uint32_t>(height * s)};
  }
  return frames;
}

Frames Desktop::with_saved(const Frames& live) const {
  Frames frames = load_positions(state_.data_dir);
  for (const auto& [label, frame] : live) frames[label] = frame;
  return frames;
}

void Desktop::save_positions() {
  if (auto s = write_positions(state_.data_dir, with_saved(live_frames())); !s)
    diag::log("could not save window positions: " + s.error());
}

void Desktop::restore_position(const std::string& label) {
  Frames frames = load_positions(state_.data_dir);
  if (frames.empty()) return;
  std::vector<Screen> list = screens();
  if (list.empty()) {
    diag::log("screen list not available yet; window positions not restored");
    return;
  }
  auto f = frames.find(label);
  GtkWindow* w = app_.window(label);
  if (f == frames.end() || !w) return;
  // A frame that no current screen accepts, for instance after a monitor was unplugged, is
  // ignored, and the window keeps its default place.
  if (!accepting_screen(f->second, list)) {
    diag::log(fmt::format("saved position of {} is off screen ({} screens); using the default", label, list.size()));
    return;
  }
  int s = scale_of(w);
  // Saved sizes go back to logical units by integer division, so the result is held to at least 1:
  // a width of 1 at scale 2 would otherwise become 0.
  gtk_window_resize(w, std::max<int>(1, static_cast<int>(f->second.width) / s),
                    std::max<int>(1, static_cast<int>(f->second.height) / s));
  gtk_window_move(w, f->second.x / s, f->second.y / s);
  // Remembered as well as moved to, because show_existing_now places an unmapped window from
  // last_place_.
  last_place_[label] = {f->second.x / s, f->second.y / s};
}

void Desktop::note_moved(const std::string& label) {
  GtkWindow* w = app_.window(label);
  // An unmapped or minimized window reports no useful position, so the last good one stays.
  if (!w || !gtk_widget_get_mapped(GTK_WIDGET(w)) || iconified(w)) return;
  int x = 0, y = 0;
  gtk_window_get_position(w, &x, &y);
  last_place_[label] = {x, y};
}

void Desktop::spawn_saver() {
  if (saver_.joinable()) return;
  saver_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(saver_m_);
    for (;;) {
      if (saver_cv_.wait_for(lock, std::chrono::seconds(2), [&] { return saver_stop_; })) return;
      // The flag is cleared before the frames are read. A move that comes in during the read or
      // the write sets it again and is saved in the next round, two seconds later.
      if (!state_.positions_dirty.exchange(false, std::memory_order_relaxed)) continue;
      // The windows are read on the main thread; the file is read, merged and written here.
      auto frames = std::make_shared<std::optional<Frames>>();
      app_.main_thread().post([this, frames] {
        // Frames are collected before taking the mutex, which then covers only the handover. The
        // shared pointer keeps the target alive if the saver has stopped waiting.
        Frames got = live_frames();
        std::lock_guard<std::mutex> l(saver_m_);
        *frames = std::move(got);
        saver_cv_.notify_all();
      });
      // Stopping must end this wait too: stop_saver may be joining on the main thread, which then
      // cannot run the posted read, and both would wait forever.
      saver_cv_.wait(lock, [&] { return saver_stop_ || frames->has_value(); });
      if (saver_stop_) return;
      Frames live = std::move(**frames);
      // The file work runs unlocked, so stop_saver can set its flag and the main thread is not
      // held up by the disk.
      lock.unlock();
      if (auto s = write_positions(state_.data_dir, with_saved(live)); !s) diag::log("could not save window positions: " + s.error());
      lock.lock();
    }
  });
}

void Desktop::stop_saver() {
  {
    std::lock_guard<std::mutex> lock(saver_m_);
    // Set under the mutex so the saver cannot miss it between checking the condition and going to
    // sleep. It is never reset, so a saver started afterwards would end at once. A pending change
    // is not written here.
    saver_stop_ = true;
  }
  saver_cv_.notify_all();
  if (saver_.joinable()) saver_.join();
}

// ---------------------------------------------------------------------------------------------
// Shortcuts

void Desktop::register_shortcuts(const Settings& s) {
  const std::pair<lib::Shortcut, const std::string*> settings[] = {{lib::Shortcut::assistant, &s.shortcut},
                                                                   {lib::Shortcut::click_through, &s.click_through_shortcut}};
  for (auto [which, text] : settings) {
    if (blank(*text)) continue;
    // A refused shortcut is only logged, and the other one is still tried.
    if (auto r = hotkeys_->add(static_cast<int>(which), *text); !r)
      diag::log(fmt::format("could not register shortcut {}: {}", *text, r.error()));
  }
}

util::Status Desktop::replace_shortcut(lib::Shortcut which, const std::string& old_text, const std::string& new_text) {
  return on_main([this, which, old_text, new_text]() -> util::Status {
    // Unchanged: in force, or refused and left so until the user saves another text.
    if (old_text == new_text) return {};
    // Both texts use the same owner number, so the old key is released before the new one is
    // requested. If the new one is refused, the old one is not put back. A blank text just leaves
    // the shortcut off.
    hotkeys_->remove(static_cast<int>(which));
    if (blank(new_text)) return {};
    if (auto r = hotkeys_->add(static_cast<int>(which), new_text); !r)
      return util::fail(fmt::format("Settings saved, but the shortcut {} could not be registered: {}", new_text, r.error()));
    return {};
  });
}

void Desktop::on_shortcut(lib::Shortcut which) {
  if (which == lib::Shortcut::click_through)
    set_click_through_now(!state_.click_through.load(std::memory_order_relaxed));
  else
    toggle_now("assistant");
}

// ---------------------------------------------------------------------------------------------
// Tray

util::Status Desktop::build_tray() {
  // If building fails, tray_ stays empty; the functions that update the icon check for that, so
  // the rest works without a tray.
  auto t = Tray::build([this](const std::string& id) { on_menu_event(id); });
  if (!t) return util::fail(t.error());
  tray_ = std::move(*t);
  return {};
}

void Desktop::open_main_on(const std::string& view) {
  // The window is shown first and the view sent after it. If no main window exists, the show does
  // nothing.
  show_existing_now("main");
  util::ordered_json target = util::ordered_json::object();
  target["view"] = view;
  events_.emit_to("main", "nav", target);
}

void Desktop::on_menu_event(const std::string& id) {
  if (id == "show") return show_existing_now("main");
  if (id == "assistant") return toggle_now("assistant");
  if (id == "clickthrough") return set_click_through_now(!state_.click_through.load(std::memory_order_relaxed));
  for (const auto& row : nav_table)
    if (id == row.id) return open_main_on(row.view);
  if (id == "session:meeting") return open_main_on("meeting");
  if (id == "session:interview") return open_main_on("interview");
  if (id == "nav:settings") return open_main_on("settings");
  if (id == "about") {
    open_main_on("settings");
    events_.emit_to("main", "settings:section", util::ordered_json("about"));
    return;
  }
  if (id == "help") {
    (void)platform::open_path(std::string(TOLVIK_VENDOR_ORIGIN) + "/contact/");
    return;
  }
  if (id == "stop") {
    // Stopping runs on a thread of its own so the menu's main thread stays responsive. The
    // function is copied into it, and the thread is kept in stoppers_ until the destructor joins
    // it.
    if (auto stop = state_.services.stop_capture) stoppers_.emplace_back([stop] { stop(); });
    return;
  }
  if (id == "quit") {
    // Here the stop is called directly, so the quit goes on only once it has returned. Positions
    // are saved next, while the windows can still be read, and quit_ comes last.
    if (state_.services.stop_capture) state_.services.stop_capture();
    save_positions();
    diag::log("quit from the menu bar");
    if (quit_) quit_();
  }
}

}  // namespace desktop
