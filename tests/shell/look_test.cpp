// Looks at every view of the real app as a reader would: both windows, both themes, each view
// of the main window (each settings section and the detail of a stored record included) and
// the floating assistant expanded and compact; in the dark round with a call detected. On each, the page must not scroll, every shown
// control must be reachable, list-and-detail panes must sit side by side, and every text must
// have a contrast of at least 4.5:1 against what it is drawn on (look_check.js). A picture of
// each lands in the build folder, screenshots/look/, for a person to look at.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "probe.hpp"
#include "process.hpp"
#include "support/temp_dir.hpp"
#include "webdriver.hpp"
#include "x_window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using smoke::eventually;
using smoke::xdotool;
using util::json;

const fs::path shots = fs::path(TOLVIK_BINARY_DIR) / "screenshots/look";

std::string check_script() {
  std::ifstream in(TOLVIK_LOOK_SCRIPT);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Records that give every view something to show: a meeting with a summary, a long chat (the
// conversations pane must not push the list away), the assistant's chat with code, a document,
// a note and a finished mock interview.
json seeds() {
  const long long t = 1766700000000;
  std::string code = "Use `std::span` here:\n\n```cpp\nvoid f(std::span<int> xs);\n```\n";
  json long_chat = json::array();
  for (int i = 0; i < 14; ++i) {
    long_chat.push_back({{"role", "user"}, {"content", "Question " + std::to_string(i) + ": how does the cache decide what to drop?"}});
    long_chat.push_back({{"role", "assistant"},
                         {"content", "It drops the entry used least recently. " + code + "That keeps hot entries."}});
  }
  json scores = {{"accuracy", 7}, {"depth", 6}, {"communication", 8}, {"structure", 7}, {"confidence", 6}};
  json turn = {{"question", "Tell me about a hard bug."},
               {"answer", "A race in the cache."},
               {"evaluation",
                {{"scores", scores},
                 {"feedback", "Clear, but name the fix."},
                 {"strengths", {"Concrete"}},
                 {"improvements", {"Say how you verified it"}},
                 {"improved_answer", "A race in the cache; I added a lock and a stress test."}}}};
  return json::array({
      {"meetings", "look-meeting",
       {{"title", "Weekly sync"}, {"started_at", t}, {"ended_at", t + 1800000}, {"documents", json::array()},
        {"summary", "## Summary\n\nThe team agreed on the release date.\n\n## Action items\n\n- Ana: write the notes"}}},
      {"conversations", "floating-assistant",
       {{"title", "What is on screen?"},
        {"messages", json::array({{{"role", "user"}, {"content", "What is on screen?"}},
                                  {{"role", "assistant"}, {"content", code}}})}}},
      {"conversations", "look-chat", {{"title", "Question 0: how does the cache decide what to drop?"}, {"messages", long_chat}}},
      {"documents", "look-doc", {{"title", "Team brief"}, {"text", "Goals for the quarter."}, {"source", "Created manually"}}},
      {"notes", "look-note", {{"title", "Plan"}, {"body", "Ship the release."}, {"kind", "note"}}},
      {"interviews", "look-interview",
       {{"category", "Technical"}, {"role", "Backend engineer"}, {"started_at", t}, {"ended_at", t + 600000},
        {"turns", json::array({turn})}, {"scores", scores}, {"overall", 6.8}}},
  });
}

// A part of the X screen as a PNG file: what the user sees there, frames included. The pages
// are drawn by the CPU, and the driver's own screenshot does not answer for such views.
void picture_of_area(const fs::path& file, int x, int y, int width, int height) {
  static bool opened = gdk_init_check(nullptr, nullptr);
  ASSERT_TRUE(opened) << "no display for gdk";
  GdkWindow* root = gdk_get_default_root_window();
  const int right = std::min(x + width, gdk_window_get_width(root)), bottom = std::min(y + height, gdk_window_get_height(root));
  x = std::max(x, 0), y = std::max(y, 0);
  ASSERT_TRUE(right > x && bottom > y) << "nothing of the area is on the screen";
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, x, y, right - x, bottom - y);
  ASSERT_NE(picture, nullptr);
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(picture, file.c_str(), "png", &error, nullptr);
  g_object_unref(picture);
  ASSERT_TRUE(saved) << (error ? error->message : "");
}

// The whole X screen.
void picture_of_screen(const fs::path& file) { picture_of_area(file, 0, 0, 1 << 15, 1 << 15); }

class Look : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env (it provides the X server)";
  }

  // Runs the check on the current page and keeps a picture of it; what it found, each line
  // led by the page's name.
  void look(smoke::WebDriver& wd, const std::string& name, const std::string& base) {
    std::this_thread::sleep_for(400ms);  // let transitions and late layout settle
    auto r = wd.execute(script_, json::array({base}));
    ASSERT_TRUE(r) << name << ": " << r.error();
    for (const auto& p : (*r)["problems"]) problems_.push_back(name + ": " + p.get<std::string>());
    // The picture of the window the page is in, from the screen.
    const bool assistant = name.rfind("assistant-", 0) == 0;
    auto w = smoke::find_window(app_pid_, assistant ? "Tolvik Assistant" : "Tolvik", assistant ? "assistant" : "main");
    ASSERT_TRUE(w && w->mapped) << name << ": the window is not shown";
    // With no window manager nothing keeps the assistant above: the pictured window goes on top.
    smoke::run({"/usr/bin/xdotool", "windowraise", w->id});
    std::this_thread::sleep_for(300ms);  // its exposed parts are drawn again
    ASSERT_NO_FATAL_FAILURE(picture_of_area(shots / (name + ".png"), w->x, w->y, w->width, w->height)) << name;
    ++pages_;
  }

  // Clicks the first element matching `selector` whose text is `text` (any, when empty).
  bool click(smoke::WebDriver& wd, const std::string& selector, const std::string& text = "") {
    bool done = eventually(10s, [&] {
      auto r = wd.execute(
          "const el = [...document.querySelectorAll(arguments[0])]"
          "  .find((e) => !arguments[1] || e.textContent.trim() === arguments[1]);"
          "if (!el) return false; el.click(); return true;",
          json::array({selector, text}));
      return r && *r == true;
    });
    EXPECT_TRUE(done) << "nothing to click: " << selector << " " << text;
    return done;
  }

  bool holds(smoke::WebDriver& wd, const std::string& expression, std::chrono::milliseconds limit = 10s) {
    return eventually(limit, [&] {
      auto r = wd.execute("return !!(" + expression + ");");
      return r && *r == true;
    });
  }

  // Starts WebKitWebDriver, and through it the automation build of the app; finds both pages.
  void start() {
    const int port = smoke::free_port();
    auto started = smoke::Process::start({{"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port)},
                                          {{"XDG_DATA_HOME", (root_ / "data").string()}},
                                          root_.path(),
                                          root_ / "driver.out",
                                          {}});
    ASSERT_TRUE(started) << started.error();
    driver_.emplace(std::move(*started));
    wd_.emplace(port);
    smoke::WebDriver& wd = *wd_;
    ASSERT_TRUE(wd.wait_ready(15)) << testsupport::read_file(root_ / "driver.out");
    auto session = wd.new_session(TOLVIK_AUTOMATION_BIN);
    ASSERT_TRUE(session) << session.error() << "\n" << testsupport::read_file(root_ / "driver.out");

    auto handles = wd.session("GET", "/window/handles");
    ASSERT_TRUE(handles) << handles.error();
    ASSERT_EQ(handles->size(), 2u);
    for (const auto& h : *handles) {
      ASSERT_TRUE(wd.session("POST", "/window", {{"handle", h}}));
      ASSERT_TRUE(holds(wd, "document.readyState === 'complete' && window.__tolvik"));
      auto href = wd.execute("return location.hash;");
      ASSERT_TRUE(href);
      (*href == "#assistant" ? assistant : main) = h.get<std::string>();
    }
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(assistant.empty());
    app_pid_ = smoke::started_pid(root_ / "data/com.tolvik.app");
    EXPECT_GT(app_pid_, 0);
  }

  // The app the driver started ends with the session.
  void TearDown() override {
    if (!wd_) return;
    wd_->end_session();
    driver_->signal(SIGTERM);
    EXPECT_TRUE(driver_->wait_for(10s));
    if (app_pid_ > 0 && smoke::alive(app_pid_)) {
      ::kill(app_pid_, SIGTERM);
      EXPECT_TRUE(eventually(10s, [&] { return !smoke::alive(app_pid_); }));
    }
  }

  testsupport::TempDir root_;
  std::optional<smoke::Process> driver_;
  std::optional<smoke::WebDriver> wd_;
  pid_t app_pid_ = 0;
  std::string main, assistant;  // window handles of the two pages
  std::string script_ = check_script();
  std::vector<std::string> problems_;
  int pages_ = 0;
};

TEST_F(Look, EveryViewFitsTheWindowAndReadsInBothThemes) {
  ASSERT_FALSE(script_.empty()) << TOLVIK_LOOK_SCRIPT;
  fs::remove_all(shots);
  fs::create_directories(shots);
  ASSERT_NO_FATAL_FAILURE(start());
  smoke::WebDriver& wd = *wd_;
  ASSERT_TRUE(wd.session("POST", "/window", {{"handle", main}}));
  ASSERT_TRUE(holds(wd, "document.getElementById('app-info') && document.getElementById('app-info').textContent", 20s));
  ASSERT_TRUE(wd.execute(smoke::probe_script));
  for (const auto& s : seeds()) {
    auto r = smoke::invoke(wd, "doc_put", {{"collection", s[0]}, {"id", s[1]}, {"data", s[2]}});
    ASSERT_TRUE(r && (*r)["ok"] == true) << (r ? r->dump() : r.error());
  }
  auto shown = smoke::invoke(wd, "toggle_assistant", json::object());
  ASSERT_TRUE(shown && (*shown)["ok"] == true) << (shown ? shown->dump() : shown.error());

  auto labels = wd.execute("return [...document.querySelectorAll('.sidebar .nav-item')].map((e) => e.querySelector('.nav-label').textContent);");
  ASSERT_TRUE(labels) << labels.error();
  ASSERT_EQ(labels->size(), 9u) << labels->dump();

  for (std::string theme : {"light", "dark"}) {
    ASSERT_TRUE(wd.session("POST", "/window", {{"handle", main}}));
    // The dark round with a call detected: the main window's banner and the assistant's
    // prompt take their room too.
    if (theme == "dark") {
      ASSERT_TRUE(wd.execute("window.webkit.messageHandlers.tolvik.postMessage(JSON.stringify("
                             "{t: 'emit', event: 'meeting:detected', payload: {app: 'Zoom'}})); return null;"));
      ASSERT_TRUE(holds(wd, "document.body.textContent.includes('Zoom is using your microphone')"));
    }
    ASSERT_TRUE(click(wd, ".theme-row button", theme == "light" ? "Light" : "Dark"));
    ASSERT_TRUE(holds(wd, "document.documentElement.dataset.theme === '" + theme + "'")) << theme;
    for (const auto& l : *labels) {
      const std::string label = l.get<std::string>();
      std::string name = "main-" + theme + "-" + std::regex_replace(label, std::regex("[^A-Za-z]+"), "-");
      ASSERT_TRUE(click(wd, ".sidebar .nav-item", label));
      ASSERT_TRUE(holds(wd, "document.querySelector('.view-area > *')")) << label;
      if (label == "Settings") {
        auto sections = wd.execute("return [...document.querySelectorAll('.settings-nav button')].map((e) => e.textContent.trim());");
        ASSERT_TRUE(sections && sections->size() > 1) << label;
        for (const auto& s : *sections) {
          ASSERT_TRUE(click(wd, ".settings-nav button", s.get<std::string>()));
          look(wd, name + "-" + std::regex_replace(s.get<std::string>(), std::regex("[^A-Za-z]+"), "-"), "rgb(255,255,255)");
        }
        continue;
      }
      look(wd, name, "rgb(255,255,255)");
      // A list-and-detail view once more with its first stored record open.
      if (holds(wd, "document.querySelector('.view.fill .split .item')", 3s)) {
        ASSERT_TRUE(click(wd, ".view.fill .split .item"));
        ASSERT_TRUE(holds(wd, "document.querySelector('.view.fill .item.on')")) << label;
        look(wd, name + "-open", "rgb(255,255,255)");
      }
    }

    // The assistant, which takes the theme from the saved settings, in both sizes. Under it is
    // whatever the desktop shows through the transparent window: taken as black.
    ASSERT_TRUE(wd.session("POST", "/window", {{"handle", assistant}}));
    ASSERT_TRUE(holds(wd, "document.documentElement.dataset.theme === '" + theme + "'")) << theme;
    ASSERT_TRUE(holds(wd, "window.innerWidth === 620 && window.innerHeight === 600"));
    if (theme == "dark") {
      ASSERT_TRUE(holds(wd, "document.querySelector('.call-bar')"));
    }
    // Compact first: the chat made on expanding loads the conversation stored above.
    ASSERT_TRUE(click(wd, ".floating-assistant button", "Compact"));
    ASSERT_TRUE(holds(wd, "window.innerHeight === 130")) << "compact";
    look(wd, "assistant-" + theme + "-compact", "rgb(0,0,0)");
    if (theme == "dark") {
      // Click-through on instead of the call prompt: its banner fits above the bars.
      ASSERT_TRUE(click(wd, ".call-bar button", "Dismiss"));
      ASSERT_TRUE(wd.execute("window.webkit.messageHandlers.tolvik.postMessage(JSON.stringify("
                             "{t: 'emit', event: 'assistant:click-through', payload: true})); return null;"));
      ASSERT_TRUE(holds(wd, "document.querySelector('.click-through-banner') && !document.querySelector('.call-bar')"));
      look(wd, "assistant-dark-compact-click-through", "rgb(0,0,0)");
      ASSERT_TRUE(wd.execute("window.webkit.messageHandlers.tolvik.postMessage(JSON.stringify("
                             "{t: 'emit', event: 'assistant:click-through', payload: false})); return null;"));
      ASSERT_TRUE(holds(wd, "!document.querySelector('.click-through-banner')"));
    }
    ASSERT_TRUE(click(wd, ".floating-assistant button", "Expand"));
    ASSERT_TRUE(holds(wd, "window.innerHeight === 600")) << "expanded";
    ASSERT_TRUE(holds(wd, "document.querySelector('.chat .msg')"));
    look(wd, "assistant-" + theme + "-expanded", "rgb(0,0,0)");
    if (theme == "dark") {
      // At the narrowest the window allows.
      ASSERT_TRUE(wd.execute(smoke::probe_script));
      auto narrow = smoke::op(wd, "window|set_size", {{"width", 560}, {"height", 600}});
      ASSERT_TRUE(narrow && (*narrow)["ok"] == true) << (narrow ? narrow->dump() : narrow.error());
      ASSERT_TRUE(holds(wd, "window.innerWidth === 560"));
      look(wd, "assistant-dark-narrowest", "rgb(0,0,0)");
    }
  }

  EXPECT_GE(pages_, 2 * (8 + 8 + 2));
  std::string all;
  for (const auto& p : problems_) all += "\n  " + p;
  EXPECT_TRUE(problems_.empty()) << problems_.size() << " problems (pictures in " << shots.string() << "):" << all;
}

// The frame's top edge above a window's client area, from _NET_FRAME_EXTENTS; 0 when unframed.
int frame_top(const std::string& id) {
  std::smatch m;
  std::string p = smoke::run({"/usr/bin/xprop", "-id", id, "_NET_FRAME_EXTENTS"});
  return std::regex_search(p, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))")) ? std::stoi(m[3]) : 0;
}

// Presses at (x, y), moves by (dx, dy) in steps and lets go.
void drag(int x, int y, int dx, int dy) {
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  xdotool({"mousedown", "1"});
  std::this_thread::sleep_for(1500ms);  // the press reaches the page, which asks the shell to drag
  for (int step = 1; step <= 10; ++step) {
    xdotool({"mousemove", std::to_string(x + dx * step / 10), std::to_string(y + dy * step / 10)});
    std::this_thread::sleep_for(50ms);
  }
  xdotool({"mouseup", "1"});
}

// Under a window manager the frame is each window's one title bar: the pages draw no title or
// drag strip of their own, the frames move both windows and close the assistant, and the
// assistant still moves by the free space of its first bar.
TEST_F(Look, UnderAWindowManagerEachWindowHasOneTitleBar) {
  auto wm_started = smoke::Process::start({{"/usr/bin/openbox"}, {}, root_.path(), root_ / "openbox.out", {}});
  ASSERT_TRUE(wm_started) << wm_started.error();
  smoke::Process wm = std::move(*wm_started);
  std::this_thread::sleep_for(500ms);
  ASSERT_NO_FATAL_FAILURE(start());
  smoke::WebDriver& wd = *wd_;
  ASSERT_TRUE(wd.session("POST", "/window", {{"handle", main}}));
  ASSERT_TRUE(holds(wd, "document.getElementById('app-info') && document.getElementById('app-info').textContent", 20s));
  ASSERT_TRUE(wd.execute(smoke::probe_script));
  auto shown = smoke::invoke(wd, "toggle_assistant", json::object());
  ASSERT_TRUE(shown && (*shown)["ok"] == true) << (shown ? shown->dump() : shown.error());

  std::optional<smoke::XWindow> main_x, assistant_x;
  ASSERT_TRUE(eventually(20s, [&] {
    main_x = smoke::find_window(app_pid_, "Tolvik", "main");
    assistant_x = smoke::find_window(app_pid_, "Tolvik Assistant", "assistant");
    return main_x && main_x->mapped && assistant_x && assistant_x->mapped && frame_top(main_x->id) > 0 &&
           frame_top(assistant_x->id) > 0;
  })) << "both windows framed by the window manager";

  // Nothing of a title bar inside the pages: the first row of each starts at the top.
  const char* top_of_page =
      "return [document.querySelectorAll('.title-strip, .drag-bar').length,"
      " Math.round(document.querySelector(arguments[0]).getBoundingClientRect().top)];";
  auto in_main = wd.execute(top_of_page, json::array({".sidebar"}));
  ASSERT_TRUE(in_main) << in_main.error();
  EXPECT_EQ(*in_main, json({0, 0}));
  ASSERT_TRUE(wd.session("POST", "/window", {{"handle", assistant}}));
  auto in_assistant = wd.execute(top_of_page, json::array({".first-bar"}));
  ASSERT_TRUE(in_assistant) << in_assistant.error();
  EXPECT_EQ(*in_assistant, json({0, 0}));

  fs::path pictures = fs::path(TOLVIK_BINARY_DIR) / "screenshots/window-manager";
  fs::create_directories(pictures);

  // The frame's close button (at its right end) hides the assistant.
  assistant_x = smoke::find_window(app_pid_, "Tolvik Assistant", "assistant");
  ASSERT_TRUE(assistant_x);
  int top = frame_top(assistant_x->id);
  xdotool({"mousemove", std::to_string(assistant_x->x + assistant_x->width - top / 2), std::to_string(assistant_x->y - top / 2)});
  xdotool({"click", "1"});
  EXPECT_TRUE(eventually(5s, [&] {
    auto a = smoke::find_window(app_pid_, "Tolvik Assistant", "assistant");
    return a && !a->mapped;
  })) << "the assistant is still shown after its close button";
  ASSERT_TRUE(wd.session("POST", "/window", {{"handle", main}}));
  shown = smoke::invoke(wd, "toggle_assistant", json::object());
  ASSERT_TRUE(shown && (*shown)["ok"] == true) << (shown ? shown->dump() : shown.error());
  ASSERT_TRUE(wd.session("POST", "/window", {{"handle", assistant}}));
  ASSERT_TRUE(eventually(10s, [&] {
    assistant_x = smoke::find_window(app_pid_, "Tolvik Assistant", "assistant");
    return assistant_x && assistant_x->mapped;
  }));
  // The assistant moves by the free space of its first bar.
  auto spacer = wd.execute(
      "const r = document.querySelector('.first-bar .spacer').getBoundingClientRect();"
      "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  ASSERT_TRUE(spacer) << spacer.error();
  int ax = assistant_x->x, ay = assistant_x->y;
  // A first press on the words strip gives the assistant the focus.
  auto strip = wd.execute("const r = document.querySelector('.words-strip').getBoundingClientRect(); return [Math.round(r.left + 4), Math.round(r.top + r.height / 2)];");
  ASSERT_TRUE(strip) << strip.error();
  xdotool({"mousemove", std::to_string(ax + (*strip)[0].get<int>()), std::to_string(ay + (*strip)[1].get<int>())});
  xdotool({"click", "1"});
  std::this_thread::sleep_for(300ms);
  ASSERT_NO_FATAL_FAILURE(drag(ax + (*spacer)[0].get<int>(), ay + (*spacer)[1].get<int>(), 120, 60));
  EXPECT_TRUE(eventually(5s, [&] {
    assistant_x = smoke::find_window(app_pid_, "Tolvik Assistant", "assistant");
    return assistant_x && assistant_x->x >= ax + 100 && assistant_x->y >= ay + 40;
  })) << "assistant from " << ax << "," << ay << " to " << assistant_x->x << "," << assistant_x->y;

  // The main window moves by its frame's title bar.
  int mx = main_x->x, my = main_x->y;
  top = frame_top(main_x->id);
  ASSERT_NO_FATAL_FAILURE(drag(mx + 400, my - top / 2, 60, 40));
  std::this_thread::sleep_for(300ms);
  main_x = smoke::find_window(app_pid_, "Tolvik", "main");
  ASSERT_TRUE(main_x);
  EXPECT_TRUE(main_x->x >= mx + 40 && main_x->y >= my + 20) << "main from " << mx << "," << my << " to " << main_x->x << "," << main_x->y;



  std::this_thread::sleep_for(500ms);
  ASSERT_NO_FATAL_FAILURE(picture_of_screen(pictures / "desktop.png"));
  wm.signal(SIGTERM);
  EXPECT_TRUE(wm.wait_for(5s));
}

}  // namespace
