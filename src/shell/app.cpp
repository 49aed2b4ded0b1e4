// shell::App on GTK 3 + WebKitGTK 4.1, X11 backend.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "diag/diag.hpp"
#include "shell/pages.hpp"
#include "shell/shell.hpp"

namespace shell {

namespace {

// Declared early because the types below refer to the app before its class is complete; members
// that call into it are defined after it.
class GtkApp;

using cmd::json;
using cmd::Reply;

// Work posted to the GLib main context (thread-safe wake-up of the loop).
void post_to_main(std::function<void()> fn) {
  // GLib carries only a plain pointer, so the function moves to the heap. The destroy callback
  // frees it after it has run, or when the source is dropped before running.
  auto* heap = new std::function<void()>(std::move(fn));
  // The default priority is above that of GTK's redraws and of ordinary idle work, so posted
  // functions do not wait for the loop to fall idle.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Counts the thread that constructs it as the main thread. GtkApp holds it as a member, so the app
// must be built on the thread that will run the loop.
class GlibMainThread : public cmd::MainThread {
 public:
  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }
  bool is_current() const override { return std::this_thread::get_id() == owner_; }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
};

// The record of one created window, kept as a node of GtkApp::windows_. GTK and WebKit signals
// carry its address, so it must neither move nor go away while the widgets live.
struct ShellWindow {
  GtkApp* app = nullptr;
  std::string label;
  // Looked up in the app's own config_ when the window is created.
  const config::WindowDef* def = nullptr;
  GtkWindow* gtk = nullptr;
  WebKitWebView* view = nullptr;
  bool loaded = false;          // the page has finished loading; messages can be delivered
  bool loaded_once = false;     // its first load has finished
  bool load_waits = false;      // its page loads once the first window's page has loaded
  bool handed_to_driver = false;  // automation builds only
  // The geometry of the last configure event. No real event carries these starting values, so the
  // first one counts as both moved and resized.
  int x = INT32_MIN, y = INT32_MIN, width = -1, height = -1;
};

// Core -> page messages: one ordered queue per configured window. post() only appends and
// wakes the loop; the main thread delivers what it finds, in order, to each window whose
// page has loaded.
class PageOutbox : public cmd::Outbox {
 public:
  PageOutbox(GtkApp& app, std::vector<std::string> labels) : app_(app), labels_(std::move(labels)) {
    // Every queue is made here, so post() can tell an unknown label by its missing queue.
    for (const auto& l : labels_) queues_[l];
  }
  ~PageOutbox() override {
    std::lock_guard<std::mutex> lock(m_);
    closed_ = true;
    // A pending wake-up holds a bare pointer to this object and must not run after it is gone.
    if (source_ != 0) g_source_remove(source_);
  }

  void post(const std::string& window, std::string message) override {
    std::lock_guard<std::mutex> lock(m_);
    if (closed_) return;
    auto it = queues_.find(window);
    // A message for a window that is not configured is dropped without a report.
    if (it == queues_.end()) return;
    it->second.push_back(std::move(message));
    // A non-zero source_ means a wake-up is already pending, so a burst of posts shares one idle
    // callback.
    if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &PageOutbox::on_idle, this, nullptr);
  }
  std::vector<std::string> windows() const override { return labels_; }

  // Main thread: delivers every queued message of the windows whose page has loaded.
  void flush();

 private:
  static gboolean on_idle(gpointer self) {
    auto* o = static_cast<PageOutbox*>(self);
    {
      std::lock_guard<std::mutex> lock(o->m_);
      // Cleared before the flush: a message posted while it runs then schedules a new wake-up.
      // Cleared afterwards, that message could stay queued with nothing to deliver it. The lock
      // ends with this block because flush() takes the same mutex.
      o->source_ = 0;
    }
    o->flush();
    return G_SOURCE_REMOVE;
  }

  GtkApp& app_;
  // Never changes after construction, so it is read without the lock. Its order is the order in
  // which flush() visits the windows.
  const std::vector<std::string> labels_;
  // Guards queues_, source_ and closed_, which posting threads share with the main thread.
  std::mutex m_;
  std::map<std::string, std::deque<std::string>> queues_;
  // 0 stands for no pending wake-up; GLib never hands out 0 as a source id.
  guint source_ = 0;
  bool closed_ = false;
};

class GtkPageOps : public cmd::PageOps {
 public:
  // Only stores the reference: the app passes itself while it is still being constructed.
  explicit GtkPageOps(GtkApp& app) : app_(app) {}
  void run(const std::string& window, const std::string& op, const json& args,
           std::function<void(Reply)> done) override;

 private:
  GtkApp& app_;
};

// Owns the web context, the main loop, the window records and the outbox. The constructor prepares
// the context and the signal sources, run() creates the configured windows and then blocks in the
// loop, and page messages travel through on_script_message to the bridge and through the outbox
// back to the pages.
class GtkApp final : public App {
 public:
  GtkApp(const config::Config& config, Hooks hooks);
  ~GtkApp() override;

  int run() override;
  void exit(int code) override;
  cmd::Outbox& outbox() override { return *outbox_; }
  cmd::MainThread& main_thread() override { return main_; }
  void set_bridge(cmd::Bridge* bridge) override { bridge_ = bridge; }
  cmd::PageOps& page_ops() override { return ops_; }
  GtkWindow* window(const std::string& label) override {
    ShellWindow* w = find(label);
    return w && w->gtk ? w->gtk : nullptr;
  }
  util::Result<GtkWindow*> create_window(const std::string& label) override;

  // Loads the pages that waited for the first one.
  void start_waiting_loads() {
    for (auto& [label, sw] : windows_)
      if (sw.load_waits && sw.view) {
        // Cleared before the load starts, because each window's first finished load calls this
        // method and must not start the same page twice.
        sw.load_waits = false;
        webkit_web_view_load_uri(sw.view, page_uri(sw.def->url).c_str());
      }
  }

  // Logs once when the page of every configured window has loaded for the first time.
  void note_first_load() {
    if (pages_logged_) return;
    for (const auto& def : config_.windows) {
      ShellWindow* w = find(def.label);
      // Goes by the configured list rather than the created windows, so a window still to be
      // created also holds the log line back.
      if (!w || !w->loaded_once) return;
    }
    pages_logged_ = true;
    diag::log("pages loaded");
  }

  // Null for a label whose window has not been created, even if it is configured. The pointer
  // stays good while the entry is in the map.
  ShellWindow* find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
  }
  const config::Config& config() const { return config_; }

 private:
  friend class PageOutbox;
  void init_context();
  void on_signal();
  // The owner may leave a hook unset, and the destructor empties them all; calling an empty
  // std::function would throw.
  void deliver_run_event(RunEvent e) {
    if (hooks_.on_run_event) hooks_.on_run_event(e);
  }
  void deliver_window_event(const std::string& label, WindowEvent e) {
    if (hooks_.on_window_event) hooks_.on_window_event(label, e);
  }

  // Signal handlers of GTK and WebKit objects; `data` is the ShellWindow (or the app).
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer);
  // Returning no view refuses a page's request to open another window.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data);
#ifdef TOLVIK_AUTOMATION
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_driver_wants_view(WebKitAutomationSession*, gpointer self);
#endif

  config::Config config_;
  Hooks hooks_;
  GlibMainThread main_;
  std::unique_ptr<PageOutbox> outbox_;
  GtkPageOps ops_;
  // Not owned. Until set_bridge() is called, messages from pages are dropped.
  cmd::Bridge* bridge_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::map<std::string, ShellWindow> windows_;  // by label; nodes stay put, signal data points at them
  std::vector<guint> signal_sources_;
  // Atomic so that exit() may store the code from another thread than the one run() returns on.
  std::atomic<int> exit_code_{0};
  // Set by the first run() and never reset: the app runs once.
  bool ran_ = false;
  bool pages_logged_ = false;
  static constexpr bool automation_ =
#ifdef TOLVIK_AUTOMATION
      true;
#else
      false;
#endif
};

// GTK can be set up once per process, so there is at most one shell.
std::atomic<bool> built{false};

// ---------------------------------------------------------------------------------------------

void PageOutbox::flush() {
  for (const auto& label : labels_) {
    ShellWindow* w = app_.find(label);
    // Messages for a page that is not ready stay queued; on_load_changed flushes again once it has
    // loaded.
    if (!w || !w->view || !w->loaded) continue;
    std::deque<std::string> batch;
    {
      std::lock_guard<std::mutex> lock(m_);
      // The whole queue is taken in one step and the lock released before WebKit is called, so
      // posting threads do not wait for script building. The messages have left the queue by then
      // and are not sent again if the script fails.
      batch.swap(queues_[label]);
    }
    if (batch.empty()) continue;
    // One script per window and flush, every message in order; a message the page throws on
    // does not stop the ones after it, and its error comes back as the script's value.
    std::string script = "(function(t){var e=[];";
    // Each message is pasted in as script source, so it must be a valid expression, such as JSON
    // text. The try catches what receive() throws but not a syntax error, which would stop the
    // whole batch. If the page has no __tolvik object, t is undefined and the messages are skipped
    // without an error.
    for (const auto& message : batch)
      script += "try{t&&t.receive(" + message + ")}catch(x){e.push(String(x))}";
    script += "return e.join('\\n')})(window.__tolvik)";
    webkit_web_view_evaluate_javascript(
        w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer) {
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &error);
          if (v) {
            if (jsc_value_is_string(v)) {
              gchar* text = jsc_value_to_string(v);
              // An empty text means that nothing was thrown. With two failing messages it holds
              // both errors, one per line.
              if (text && *text) diag::log(std::string("page did not take a message: ") + text);
              g_free(text);
            }
            g_object_unref(v);
          }
          // Set when the script as a whole could not run, as opposed to single messages that
          // threw.
          if (error) {
            diag::log(std::string("page did not take a message: ") + error->message);
            g_error_free(error);
          }
        },
        nullptr);
  }
}

// ---------------------------------------------------------------------------------------------

GtkApp::GtkApp(const config::Config& config, Hooks hooks) : config_(config), hooks_(std::move(hooks)), ops_(*this) {
  std::vector<std::string> labels;
  for (const auto& def : config_.windows) labels.push_back(def.label);
  outbox_ = std::make_unique<PageOutbox>(*this, labels);
  loop_ = g_main_loop_new(nullptr, FALSE);
  init_context();
  // GLib runs these callbacks from the main loop and not inside the signal handler, so they may
  // allocate, lock and call the owner's hooks.
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    signal_sources_.push_back(g_unix_signal_add(
        sig,
        [](gpointer self) -> gboolean {
          static_cast<GtkApp*>(self)->on_signal();
          // Keeps the source installed, so a repeated signal is handled too and the stored id is
          // still valid for the destructor.
          return G_SOURCE_CONTINUE;
        },
        this));
}

// The order matters: first the signal sources that point at this object, then the hooks and the
// bridge, then the windows, and last the context and the loop they relied on.
GtkApp::~GtkApp() {
  for (guint id : signal_sources_) g_source_remove(id);
  // Nothing reaches the owner's handlers or the bridge while the windows go.
  hooks_ = Hooks{};
  bridge_ = nullptr;
  // The widgets go before their records, since signals raised during destruction still carry
  // ShellWindow pointers.
  for (auto& [label, w] : windows_)
    if (w.gtk) gtk_widget_destroy(GTK_WIDGET(w.gtk));
  windows_.clear();
  // Kept until the windows are gone, because on_load_changed uses it without a null check.
  outbox_.reset();
  if (context_) g_object_unref(context_);
  if (loop_) g_main_loop_unref(loop_);
}

// Must run before the first window is created, as the first view is built on this context and
// loads its page through the scheme registered here.
void GtkApp::init_context() {
  // WebKit's own storage (caches, page storage) beside the app's data, not in a folder of
  // WebKit's choosing.
  std::string data = std::string(g_get_user_data_dir()) + "/" + config_.identifier + "/webkit";
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + config_.identifier + "/webkit";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager.
  g_object_unref(manager);

  std::string name(scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Pages of the app's scheme count as a secure origin, as https pages do; the next call lets
  // requests to the scheme follow the CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  webkit_web_context_register_uri_scheme(context_, name.c_str(), &GtkApp::on_scheme_request, this, nullptr);
  // Nothing is ever saved to disk from a page.
  g_signal_connect(context_, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) { webkit_download_cancel(d); }),
                   nullptr);
#ifdef TOLVIK_AUTOMATION
  webkit_web_context_set_automation_allowed(context_, TRUE);
  g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkApp::on_automation_started), this);
#endif
}

// Answers a page or asset request within this call: respond() maps the address to status, headers
// and body, which are then copied into WebKit's response objects.
void GtkApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  PageResponse r = respond(webkit_uri_scheme_request_get_uri(request), config::find_asset, app->config_.csp);
  // The bytes are static (compiled in), so the stream need not own them.
  GInputStream* stream = g_memory_input_stream_new_from_data(r.body.data(), static_cast<gssize>(r.body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  // Copies that end in a zero byte, as the C calls below need; they live until those calls have
  // returned.
  std::string reason(r.reason), mime(r.mime);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Takes over the headers, which is why they are not released below like the response and the
  // stream.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void GtkApp::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The bridge takes text only; a page that posts an object or a number gets a log line and no
  // reply.
  if (!jsc_value_is_string(value)) {
    diag::log("bridge: ignored a message that is not text from " + w->label);
    return;
  }
  // Null before set_bridge() and again while the app is being destroyed.
  if (!w->app->bridge_) return;
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  // The label comes from the record tied to the signal, not from the message, so a page cannot
  // speak for another window.
  w->app->bridge_->receive(w->label, message);
}

// TRUE tells WebKit that the decision has been made here, by use or ignore; FALSE leaves it to
// WebKit's default.
gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    // Links and scripts that want a new window are dropped, so the current page stays where it is.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(d);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // An action without an address is refused like a forbidden one.
      if (uri && navigation_allowed(uri))
        webkit_policy_decision_use(d);
      else
        webkit_policy_decision_ignore(d);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(d);
      const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(rd));
      // Only the window's own document must pass the address test. Other responses need just a
      // type that WebKit can show; one it cannot show would become a download.
      bool page = webkit_response_policy_decision_is_main_frame_main_resource(rd);
      // A page may only ever be the app page, and nothing is downloaded.
      if ((page && !(uri && navigation_allowed(uri))) || !webkit_response_policy_decision_is_mime_type_supported(rd))
        webkit_policy_decision_ignore(d);
      else
        webkit_policy_decision_use(d);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkApp::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // A reload closes the window to messages again; they collect in the outbox until the new page
    // has finished.
    w->loaded = false;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // Must be set before the flush below, which skips windows that are not loaded. WebKit also
    // reports finished after a failed load, so a broken first page does not keep the waiting ones
    // from starting.
    w->loaded = true;
    if (!w->loaded_once) {
      w->loaded_once = true;
      w->app->start_waiting_loads();
      w->app->note_first_load();
    }
    w->app->outbox_->flush();
  }
}

gboolean GtkApp::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  // Later messages stay queued from here on, until some load of this view finishes.
  w->loaded = false;
  diag::log("the page of " + w->label + " ended (" +
            (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                                   ? "out of memory"
                                                                   : "terminated") +
            ")");
  return FALSE;
}

gboolean GtkApp::on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  // Hidden before the event goes out, so the owner's hook finds the window already off the screen.
  gtk_widget_hide(widget);
  w->app->deliver_window_event(w->label, WindowEvent::CloseRequested);
  return TRUE;  // never destroyed: closing only hides
}

// GTK sends one event for moves and size changes alike, so it is compared with the last one. Going
// from 10,10 at 400x300 to 20,10 at 400x300 reports only Moved, and an identical event reports
// nothing.
gboolean GtkApp::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  bool moved = e->x != w->x || e->y != w->y;
  bool resized = e->width != w->width || e->height != w->height;
  // Stored before the hooks run, so a hook that leads to another configure event is compared with
  // the new values.
  w->x = e->x, w->y = e->y, w->width = e->width, w->height = e->height;
  if (moved) w->app->deliver_window_event(w->label, WindowEvent::Moved);
  if (resized) w->app->deliver_window_event(w->label, WindowEvent::Resized);
  // FALSE lets GTK go on with its own handling, which lays out the window's content for the new
  // size.
  return FALSE;
}

gboolean GtkApp::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  w->app->deliver_window_event(w->label, WindowEvent::Focused);
  // GTK's own focus handling must still run, hence FALSE here and in on_focus_out.
  return FALSE;
}

gboolean GtkApp::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  w->app->deliver_window_event(w->label, WindowEvent::Unfocused);
  return FALSE;
}

#ifdef TOLVIK_AUTOMATION
void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->config_.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that are missing stay 0: "1.2" is reported as 1.2.0. A text that does not start with a
  // number sets no version.
  if (std::sscanf(app->config_.version.c_str(), "%u.%u.%u", &major, &minor, &micro) >= 1)
    webkit_application_info_set_version(info, guint64(major), guint64(minor), guint64(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::on_driver_wants_view), self);
}

// The driver asks for a browsing context: it gets the app's own windows, in order.
WebKitWebView* GtkApp::on_driver_wants_view(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  for (const auto& def : app->config_.windows) {
    ShellWindow* w = app->find(def.label);
    if (w && w->view && !w->handed_to_driver) {
      // Each window is handed out once; when none is left the driver gets no view.
      w->handed_to_driver = true;
      return w->view;
    }
  }
  return nullptr;
}
#endif

util::Result<GtkWindow*> GtkApp::create_window(const std::string& label) {
  // Asking again for an existing window returns it unchanged, so callers need not check first.
  if (ShellWindow* existing = find(label); existing && existing->gtk) return existing->gtk;
  const config::WindowDef* def = config::find_window(config_, label);
  if (!def) return util::fail("no window is defined with the label " + label);

  // A std::map never moves its nodes, so this reference, which every signal below carries as data,
  // holds while other windows are added.
  ShellWindow& w = windows_[label];
  w = ShellWindow{};
  w.app = this;
  w.label = label;
  w.def = def;

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!win) {
    // Without this, find() would return a record that has no window.
    windows_.erase(label);
    return util::fail("could not create the window " + label);
  }
  w.gtk = GTK_WINDOW(win);
  gtk_window_set_title(w.gtk, def->title.c_str());
  gtk_window_set_default_size(w.gtk, def->width, def->height);
  GdkGeometry hints{};
  hints.min_width = def->min_width;
  hints.min_height = def->min_height;
  // The flag tells GTK to read only the two minimum fields of the hints.
  gtk_window_set_geometry_hints(w.gtk, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(w.gtk, def->resizable);
  gtk_window_set_deletable(w.gtk, def->closable);
  gtk_window_set_decorated(w.gtk, def->decorations);
  gtk_window_set_keep_above(w.gtk, def->always_on_top);
  gtk_window_set_skip_taskbar_hint(w.gtk, def->skip_taskbar);
  gtk_window_set_focus_on_map(w.gtk, def->focus);
  // Lets a window manager tell the app's windows apart, as they share one class.
  gtk_window_set_role(w.gtk, label.c_str());

  const config::Icon& icon = config_.icon;
  // The pixbuf reads width * height * 4 bytes, so a shorter buffer would be read past its end; 64
  // by 64 needs 16384. Widening the first factor keeps the product out of int range limits. An
  // icon that does not fit is left out and the window is still created.
  if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == std::size_t(icon.width) * icon.height * 4) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    // The window holds its own reference to the icon, so the local ones are dropped right after.
    gtk_window_set_icon(w.gtk, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  if (def->transparent) {
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win));
    // The visual has to be set before the window is realized. A screen without an alpha visual
    // keeps its default one.
    if (rgba) gtk_widget_set_visual(win, rgba);
    // Stops GTK from painting the theme's background behind the page.
    gtk_widget_set_app_paintable(win, TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message arrives unheard. The signal's
  // detail and the registered name must be the same word.
  g_signal_connect(content, "script-message-received::tolvik", G_CALLBACK(&GtkApp::on_script_message), &w);
  webkit_user_content_manager_register_script_message_handler(content, "tolvik");
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // The pages are plain documents: drawn by the CPU, without the GL compositor's contexts,
  // threads and buffers, which cost more memory and a later first paint.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Every window's view shares the web process of the first one created (related views), so
  // the pages' engine, script runtime and fonts are loaded once.
  WebKitWebView* related = nullptr;
  // Any other window's view will do, because all of them share one process; the loop ends with the
  // last in label order.
  for (const auto& [other, sw] : windows_)
    if (other != label && sw.view) related = sw.view;
  // A related view takes its context from the view it is related to, so the context is passed only
  // for the first one.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, related ? "related-view" : "web-context",
                                            related ? static_cast<gpointer>(related) : static_cast<gpointer>(context_),
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  // The view keeps its own references to the settings and the content manager.
  g_object_unref(settings);
  g_object_unref(content);
  w.view = WEBKIT_WEB_VIEW(view);

  // Fully transparent, and used as it is when a transparent window defines no background.
  GdkRGBA bg{0, 0, 0, 0};
  if (def->background) {
    const auto& c = *def->background;
    // Scales each channel from 0..255 to 0..1: 51 becomes 0.2. A defined background takes
    // precedence over the transparent default.
    bg = GdkRGBA{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
    webkit_web_view_set_background_color(w.view, &bg);
  } else if (def->transparent) {
    webkit_web_view_set_background_color(w.view, &bg);
  }

  // All handlers are connected before the load begins, so the first page already passes the policy
  // check and its load events are seen.
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), &w);
  g_signal_connect(view, "create", G_CALLBACK(&GtkApp::on_create), &w);
  g_signal_connect(view, "load-changed", G_CALLBACK(&GtkApp::on_load_changed), &w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkApp::on_web_process_terminated), &w);
  g_signal_connect(win, "delete-event", G_CALLBACK(&GtkApp::on_delete), &w);
  g_signal_connect(win, "configure-event", G_CALLBACK(&GtkApp::on_configure), &w);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(&GtkApp::on_focus_in), &w);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(&GtkApp::on_focus_out), &w);

  // The window takes ownership of the view; destroying the window destroys it too.
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show(view);
  // A view that shares the web process loads its page after the first page has loaded: the
  // first page is drawn sooner, and two pages starting at once in a new web process can lose
  // a page's first messages to the core.
  bool first_loaded = related && std::any_of(windows_.begin(), windows_.end(), [&](const auto& kv) {
                        return kv.first != label && kv.second.loaded_once;
                      });
  // Waiting is only right while a first load is still to come, since that is what starts the
  // waiting pages. A window created after one has finished loads at once.
  if (related && !first_loaded)
    w.load_waits = true;
  else
    webkit_web_view_load_uri(w.view, page_uri(def->url).c_str());
  if (def->visible)
    gtk_widget_show(win);
  else
    gtk_widget_realize(win);  // the window exists (and can be found) but is not mapped
  return w.gtk;
}

int GtkApp::run() {
  // A second call fails at once and leaves the windows alone.
  if (ran_) return 1;
  ran_ = true;
  // Every window exists before the setup hook runs, so the hook can fetch them by label. The first
  // failure ends the start with code 1, before Ready or Exit is delivered.
  for (const auto& def : config_.windows) {
    auto made = create_window(def.label);
    if (!made) {
      std::fprintf(stderr, "Failed to setup app: %s\n", made.error().c_str());
      return 1;
    }
  }
  if (hooks_.setup) {
    util::Status s = hooks_.setup();
    if (!s) {
      std::fprintf(stderr, "Failed to setup app: %s\n", s.error().c_str());
      return 1;
    }
  }
  deliver_run_event(RunEvent::Ready);
  // Blocks until the quit posted by exit() is handled; Exit is then delivered while the windows
  // still exist.
  g_main_loop_run(loop_);
  deliver_run_event(RunEvent::Exit);
  return exit_code_.load();
}

// Stores the code and leaves quitting to the loop, so it works from any thread. Posting also
// covers a call from setup or Ready: a direct quit there would be lost, because the loop is not
// running yet, while the posted one runs as soon as it does.
void GtkApp::exit(int code) {
  exit_code_.store(code);
  GMainLoop* loop = loop_;
  post_to_main([loop] { g_main_loop_quit(loop); });
}

// With a hook the owner decides when to call exit(); without one the app ends here with code 0.
// The call is to the member, not to the C library's exit.
void GtkApp::on_signal() {
  if (hooks_.on_run_event)
    hooks_.on_run_event(RunEvent::ExitRequested);
  else
    exit(0);
}

// ---------------------------------------------------------------------------------------------

struct PendingDialog {
  // Belongs to the one dialog whose response closure holds this record.
  std::function<void(Reply)> done;
  bool answered = false;
  void answer(Reply r) {
    // Only the first answer counts; the closure's cleanup always tries to give a second.
    if (answered) return;
    answered = true;
    done(std::move(r));
  }
};

Reply invalid_args(const std::string& op, const std::string& why) {
  return util::fail("invalid arguments for " + op + ": " + why);
}

// Carries out one page operation on the main thread, chosen by its exact name. Each path calls
// `done` once: before returning in all cases but a shown dialog, which answers later. Names not
// listed are refused at the end.
void GtkPageOps::run(const std::string& window, const std::string& op, const json& args,
                     std::function<void(Reply)> done) {
  ShellWindow* w = app_.find(window);
  if (!w || !w->gtk) {
    done(util::fail("window " + window + " not found"));
    return;
  }
  GtkWindow* win = w->gtk;

  if (op == "window|set_size") {
    // Reading a missing key from a const JSON object is undefined, so its presence is checked
    // first; contains() is also false when args is no object.
    const json* width = args.contains("width") ? &args["width"] : nullptr;
    const json* height = args.contains("height") ? &args["height"] : nullptr;
    if (!width || !height || !width->is_number() || !height->is_number()) {
      done(invalid_args(op, "width and height must be numbers"));
      return;
    }
    double wd = width->get<double>(), ht = height->get<double>();
    // Checked ahead of the conversion below, as NaN would pass through the clamp and has no
    // integer value.
    if (!std::isfinite(wd) || !std::isfinite(ht)) {
      done(invalid_args(op, "width and height must be numbers"));
      return;
    }
    // Logical pixels, never below the window's minimum size.
    int wi = static_cast<int>(std::lround(std::clamp(wd, 1.0, 100000.0)));
    int hi = static_cast<int>(std::lround(std::clamp(ht, 1.0, 100000.0)));
    // With a minimum width of 300, a request for 250.5 rounds to 251 and is then raised to 300.
    wi = std::max(wi, w->def->min_width);
    hi = std::max(hi, w->def->min_height);
    gtk_window_resize(win, wi, hi);
    done(cmd::null_reply());
    return;
  }
  if (op == "window|is_visible") {
    // Tells whether the window is shown rather than hidden; a minimised or covered window still
    // counts as visible.
    done(cmd::ordered_json(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(win)))));
    return;
  }
  if (op == "window|start_dragging") {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
    // A hidden window is not mapped and cannot be dragged; the page still gets its normal reply.
    if (gdk && gtk_widget_get_mapped(GTK_WIDGET(win))) {
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
      gint x = 0, y = 0;
      GdkModifierType mask{};
      // Gives root window coordinates, which the move drag expects; the state call below is made
      // only for the button mask.
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gdk_device_get_state(pointer, gdk, nullptr, &mask);
      // Only while the button is held: a drag without it would follow the pointer until
      // the next click.
      if (mask & GDK_BUTTON1_MASK) gtk_window_begin_move_drag(win, 1, x, y, gtk_get_current_event_time());
    }
    done(cmd::null_reply());
    return;
  }
  if (op == "window|internal_toggle_maximize") {
    // A window of fixed size is left alone, and the reply is the same as after a change.
    if (w->def->resizable) {
      if (gtk_window_is_maximized(win))
        gtk_window_unmaximize(win);
      else
        gtk_window_maximize(win);
    }
    done(cmd::null_reply());
    return;
  }
  if (op == "clipboard|write_text") {
    if (!args.contains("text") || !args["text"].is_string()) {
      done(invalid_args(op, "text must be a string"));
      return;
    }
    std::string text = args["text"].get<std::string>();
    // The length is passed in bytes, and GTK copies the text, so the local string may go.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
    done(cmd::null_reply());
    return;
  }
  if (op == "dialog|message") {
    // A missing or null argument gives the fallback, text gives itself, and any other type gives
    // no value, which the check below turns into an error.
    auto text_arg = [&](const char* key, std::string fallback) -> std::optional<std::string> {
      if (!args.contains(key) || args[key].is_null()) return fallback;
      if (!args[key].is_string()) return std::nullopt;
      return args[key].get<std::string>();
    };
    auto message = text_arg("message", "");
    auto title = text_arg("title", app_.config().product_name);
    auto kind = text_arg("kind", "info");
    auto buttons = text_arg("buttons", "Ok");
    if (!message || !title || !kind || !buttons) {
      done(invalid_args(op, "message, title, kind and buttons must be text"));
      return;
    }
    // GTK_MESSAGE_OTHER serves only as the mark of an unknown kind and never reaches the dialog.
    GtkMessageType type = *kind == "warning" ? GTK_MESSAGE_WARNING
                          : *kind == "error" ? GTK_MESSAGE_ERROR
                          : *kind == "info"  ? GTK_MESSAGE_INFO
                                             : GTK_MESSAGE_OTHER;
    if (type == GTK_MESSAGE_OTHER) {
      done(invalid_args(op, "kind must be info, warning or error"));
      return;
    }
    GtkButtonsType set;
    if (*buttons == "YesNo")
      set = GTK_BUTTONS_YES_NO;
    else if (*buttons == "Ok")
      set = GTK_BUTTONS_OK;
    else {
      done(invalid_args(op, "buttons must be YesNo or Ok"));
      return;
    }
    // The message is passed as an argument to "%s", so a percent sign in it is shown and not read
    // as a format.
    GtkWidget* dialog = gtk_message_dialog_new(win, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, set, "%s", message->c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    // Answered through the response signal; the loop keeps running meanwhile.
    auto* pending = new PendingDialog{std::move(done)};
    // The closure owns the pending record and frees it when the dialog is destroyed, whether by a
    // click or along with its parent window. So the page gets a reply either way.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          // Must come before the destroy call, whose cleanup answers false. Yes and Ok give true;
          // No and closing the dialog give false.
          static_cast<PendingDialog*>(data)->answer(
              cmd::ordered_json(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK));
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        pending,
        [](gpointer data, GClosure*) {
          auto* p = static_cast<PendingDialog*>(data);
          p->answer(cmd::ordered_json(false));  // destroyed without an answer
          delete p;
        },
        GConnectFlags(0));
    gtk_widget_show(dialog);
    return;
  }
  // Reached by every name not handled above, so a new operation needs its own branch.
  done(util::fail("operation " + op + " is not allowed"));
}

}  // namespace

util::Result<std::unique_ptr<App>> App::build(const config::Config& config, Hooks hooks) {
  // The flag is set by the test itself, so of two simultaneous calls only one goes on. It stays
  // set when a later step fails: a process gets one attempt.
  if (built.exchange(true)) return util::fail("the application shell is already built");
  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as unset.
  if (!display || !*display) return util::fail("Tolvik needs an X11 display (DISPLAY is not set)");
  // Has to come before GTK is initialised, and keeps GDK on X11 even within a Wayland session.
  gdk_set_allowed_backends("x11");
  // The windows' WM_CLASS is ("tolvik", "Tolvik") whatever the binary's file is called: the
  // installed desktop entry names that class (StartupWMClass).
  g_set_prgname("tolvik");
  // Unlike gtk_init, this returns on failure instead of ending the process, so the caller gets the
  // reason.
  if (!gtk_init_check(nullptr, nullptr))
    return util::fail(std::string("Tolvik needs an X11 display (cannot open DISPLAY ") + display + ")");
  return std::unique_ptr<App>(new GtkApp(config, std::move(hooks)));
}

}  // namespace shell
