// Starts the real app under the test X server and looks at it from outside: its windows (xwininfo,
// xprop), its log, a value the page can only have from the core (through WebKitWebDriver and the
// automation build), the page rules, and the end on SIGTERM. Once from the build tree, once
// from a copy in another folder with the whole source tree (web/dist included) covered by an
// empty folder, so the pages must come from the binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "probe.hpp"
#include "process.hpp"
#include "support/temp_dir.hpp"
#include "util/child.hpp"
#include "webdriver.hpp"
#include "x_window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string csp = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src tolvik:";

std::vector<std::string> lines_of(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

using smoke::eventually;
using smoke::find_window;
using smoke::run;
using smoke::XWindow;

using smoke::op;
using smoke::probe_script;

// Where one run takes place: a data folder, a working folder elsewhere, and (when the source
// tree is hidden) copies of the programs outside it.
struct Place {
  testsupport::TempDir root;
  fs::path data, cwd, app, automation;
  std::vector<fs::path> hidden;

  explicit Place(bool hide_sources) {
    data = root / "data";
    cwd = root / "cwd";
    fs::create_directories(data);
    fs::create_directories(cwd);
    app = TOLVIK_APP_BIN;
    automation = TOLVIK_AUTOMATION_BIN;
    if (hide_sources) {
      fs::create_directories(root / "bin");
      fs::copy_file(app, root / "bin/tolvik");
      fs::copy_file(automation, root / "bin/tolvik_automation");
      app = root / "bin/tolvik";
      automation = root / "bin/tolvik_automation";
      hidden.push_back(TOLVIK_SOURCE_DIR);
      fs::path build = fs::weakly_canonical(TOLVIK_BINARY_DIR), src = fs::weakly_canonical(TOLVIK_SOURCE_DIR);
      if (build.string().rfind(src.string() + "/", 0) != 0) hidden.push_back(build);
    }
  }
  fs::path log(const std::string& run) const { return data / run / "com.tolvik.app/logs/tolvik.log"; }
  smoke::Launch launch(const std::string& run, std::vector<std::string> argv) const {
    fs::create_directories(data / run);
    return smoke::Launch{std::move(argv), {{"XDG_DATA_HOME", (data / run).string()}}, cwd, root / (run + ".out"), hidden};
  }
  std::string output(const std::string& run) const { return testsupport::read_file(root / (run + ".out")); }
};

class Smoke : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env (it provides the X server)";
  }
};

TEST_P(Smoke, WindowsLogAndExitOnSigterm) {
  Place place(GetParam());
  auto started = smoke::Process::start(place.launch("app", {place.app.string()}));
  ASSERT_TRUE(started) << started.error();
  smoke::Process app = std::move(*started);
  if (auto early = app.wait_for(300ms); early && WIFEXITED(*early) && WEXITSTATUS(*early) == smoke::no_namespace)
    GTEST_SKIP() << "no private mount namespace here: " << place.output("app");

  std::optional<XWindow> main, assistant;
  ASSERT_TRUE(eventually(30s, [&] {
    main = find_window(app.pid(), "Tolvik");
    assistant = find_window(app.pid(), "Tolvik Assistant");
    return main && main->mapped && assistant;
  })) << "windows did not appear; output:\n" << place.output("app");
  EXPECT_EQ(main->width, 1180);
  EXPECT_EQ(main->height, 780);
  EXPECT_FALSE(assistant->mapped);
  EXPECT_EQ(assistant->width, 620);
  EXPECT_EQ(assistant->height, 600);

  auto log = lines_of(place.log("app"));
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(std::regex_match(log.front(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Tolvik 1\.0\.3 started, pid )" +
                                                       std::to_string(app.pid()))))
      << log.front();

  app.signal(SIGTERM);
  auto status = app.wait_for(5s);
  ASSERT_TRUE(status) << "still running 5 s after SIGTERM";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  log = lines_of(place.log("app"));
  int exited = 0;
  for (const auto& l : log) exited += std::regex_match(l, std::regex(R"(\S+ \S+ exited)"));
  EXPECT_EQ(exited, 1);
  EXPECT_TRUE(std::regex_match(log.back(), std::regex(R"(\S+ \S+ exited)"))) << log.back();
}

TEST_P(Smoke, PagesTalkToTheCoreAndStayOnTheAppPage) {
  Place place(GetParam());
  const int port = smoke::free_port();
  auto started = smoke::Process::start(
      place.launch("driver", {"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port)}));
  ASSERT_TRUE(started) << started.error();
  smoke::Process driver = std::move(*started);
  if (auto early = driver.wait_for(300ms); early && WIFEXITED(*early) && WEXITSTATUS(*early) == smoke::no_namespace)
    GTEST_SKIP() << "no private mount namespace here: " << place.output("driver");

  smoke::WebDriver wd(port);
  ASSERT_TRUE(wd.wait_ready(15)) << place.output("driver");
  auto session = wd.new_session(place.automation.string());
  ASSERT_TRUE(session) << session.error() << "\n" << place.output("driver");

  // The app the driver started, known by the pid in its start line.
  pid_t app_pid = 0;
  {
    auto log = lines_of(place.log("driver"));
    std::smatch m;
    if (!log.empty() && std::regex_search(log.front(), m, std::regex(R"(started, pid (\d+))")))
      app_pid = std::stoi(m[1]);
  }
  EXPECT_GT(app_pid, 0);

  auto handles = wd.session("GET", "/window/handles");
  ASSERT_TRUE(handles) << handles.error();
  ASSERT_EQ(handles->size(), 2u) << handles->dump();

  std::map<std::string, std::string> shown;  // page address -> #app-info text
  std::string main_handle;
  for (const auto& h : *handles) {
    ASSERT_TRUE(wd.session("POST", "/window", {{"handle", h}}));
    // Loaded, and for the main page the app's information filled in.
    util::json page;
    EXPECT_TRUE(eventually(20s, [&] {
      auto r = wd.execute(
          "const e = document.getElementById('app-info');"
          "return [location.href, document.readyState, e ? e.textContent : null];");
      if (!r) return false;
      page = *r;
      bool has_info = page[2].is_string() && !page[2].get<std::string>().empty();
      return page[1] == "complete" && (has_info || page[0] != "tolvik://localhost/index.html");
    })) << page.dump();
    if (!page.is_array() || page.size() != 3) continue;
    std::string href = page[0].get<std::string>();
    shown[href] = page[2].is_string() ? page[2].get<std::string>() : "";
    if (href == "tolvik://localhost/index.html") main_handle = h.get<std::string>();
  }
  ASSERT_EQ(shown.count("tolvik://localhost/index.html"), 1u);
  ASSERT_EQ(shown.count("tolvik://localhost/index.html#assistant"), 1u);
  // Only a reply of the core's app_info gives the page the version and the platform.
  EXPECT_TRUE(std::regex_match(shown["tolvik://localhost/index.html"],
                               std::regex(R"(Tolvik 1\.0\.3 \(linux, [a-z0-9_]+\))")))
      << shown["tolvik://localhost/index.html"];

  ASSERT_TRUE(wd.session("POST", "/window", {{"handle", main_handle}}));

  // What the app scheme answers: the page with its policy, 404 for anything unknown.
  auto served = wd.execute_async(
      "const done = arguments[arguments.length - 1];"
      "Promise.all([fetch('./index.html'), fetch('./no-such-file.js')])"
      "  .then(([a, b]) => done([a.status, a.headers.get('content-type'), a.headers.get('content-security-policy'), b.status]),"
      "        (e) => done(String(e)));");
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(*served, util::json({200, "text/html", csp, 404}));

  // The policy is in force: an inline script does not run.
  auto inline_script = wd.execute(
      "const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true;';"
      "document.head.appendChild(s); return window.__inlineRan === true;");
  ASSERT_TRUE(inline_script) << inline_script.error();
  EXPECT_EQ(*inline_script, false);

  // No way off the app page: other addresses, other files of the app, new windows.
  for (const char* target : {"https://example.com/", "tolvik://localhost/assets/", "about:blank",
                             "file:///etc/hostname", "tolvik://localhost/index.html?x=1"}) {
    ASSERT_TRUE(wd.execute("window.__stay = 1; location.href = arguments[0]; return null;", {target}));
    std::this_thread::sleep_for(400ms);
    auto after = wd.execute("return [location.href, window.__stay === 1];");
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(*after, util::json({"tolvik://localhost/index.html", true})) << target;
  }
  auto opened = wd.execute("return window.open('tolvik://localhost/index.html') === null;");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, true);
  auto after_open = wd.session("GET", "/window/handles");
  ASSERT_TRUE(after_open);
  EXPECT_EQ(after_open->size(), 2u);

  // Messages straight through the page's carrier, with ids of the test's own: the replies
  // come back in order, and the shell operations act on the calling window.
  ASSERT_TRUE(wd.execute(probe_script));
  auto order = wd.execute_async(
      "const done = arguments[arguments.length - 1];"
      "const sent = [];"
      "for (let i = 0; i < 300; i++) sent.push(window.__probe.send({t: 'invoke', cmd: 'app_info', args: {}}));"
      "Promise.all(sent).then((rs) => done([rs.every((r) => r.ok), window.__probe.replies.slice(-300)]));");
  ASSERT_TRUE(order) << order.error();
  ASSERT_EQ((*order)[0], true);
  std::vector<int> ids = (*order)[1].get<std::vector<int>>();
  ASSERT_EQ(ids.size(), 300u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

  // Below the minimum size the window stops at 900 x 600; above it, it takes the size asked for.
  for (auto sizes : {std::pair{std::pair{100, 100}, std::pair{900, 600}},
                     std::pair{std::pair{1000, 700}, std::pair{1000, 700}}}) {
    const auto asked = sizes.first, got = sizes.second;  // plain names: the lambda below uses them
    auto r = op(wd, "window|set_size", {{"width", asked.first}, {"height", asked.second}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["ok"], true) << r->dump();
    util::json size;
    EXPECT_TRUE(eventually(5s, [&] {
      auto v = wd.execute("return [window.innerWidth, window.innerHeight];");
      if (v) size = *v;
      return v && *v == util::json({got.first, got.second});
    })) << asked.first << "x" << asked.second << " gave " << size.dump();
  }
  auto visible = op(wd, "window|is_visible", util::json::object());
  ASSERT_TRUE(visible) << visible.error();
  EXPECT_EQ(*visible, util::json({{"t", "reply"}, {"id", (*visible)["id"]}, {"ok", true}, {"value", true}}));
  auto refused = op(wd, "fs|read_file", {{"path", "/etc/passwd"}});
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ((*refused)["error"], "operation fs|read_file is not allowed");

  // A message dialog is answered later through its buttons; meanwhile the core keeps answering.
  for (auto [buttons, key, answer] : {std::tuple{"YesNo", "Escape", false}, std::tuple{"Ok", "Return", true}}) {
    auto asked = wd.execute(
        "window.__dialogAnswer = undefined;"
        "window.__probe.send({t: 'op', op: 'dialog|message', args: {message: 'Remove it?', title: 'Confirm',"
        "  kind: 'warning', buttons: arguments[0]}}).then((r) => { window.__dialogAnswer = [r]; });"
        "return null;",
        {buttons});
    ASSERT_TRUE(asked) << asked.error();
    std::optional<XWindow> dialog;
    ASSERT_TRUE(eventually(10s, [&] {
      dialog = find_window(app_pid, "Confirm");
      return dialog && dialog->mapped;
    })) << buttons;
    auto info = op(wd, "window|is_visible", util::json::object());
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ((*info)["ok"], true);
    auto pending = wd.execute("return window.__dialogAnswer === undefined;");
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, true);

    run({"/usr/bin/xdotool", "windowfocus", "--sync", dialog->id});
    run({"/usr/bin/xdotool", "key", key});
    util::json reply;
    EXPECT_TRUE(eventually(10s, [&] {
      auto v = wd.execute("return window.__dialogAnswer === undefined ? null : window.__dialogAnswer;");
      if (v && v->is_array()) reply = (*v)[0];
      return v && !v->is_null();
    })) << buttons;
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    EXPECT_EQ(reply.value("value", !answer), answer) << buttons << " " << reply.dump();
    EXPECT_TRUE(eventually(5s, [&] { return !find_window(app_pid, "Confirm"); }));
  }

  // The overlay's page asks about its own window, which is hidden.
  for (const auto& h : *handles)
    if (h != main_handle) {
      ASSERT_TRUE(wd.session("POST", "/window", {{"handle", h}}));
    }
  ASSERT_TRUE(wd.execute(probe_script));
  auto hidden = op(wd, "window|is_visible", util::json::object());
  ASSERT_TRUE(hidden) << hidden.error();
  EXPECT_EQ((*hidden)["value"], false) << hidden->dump();

  wd.end_session();
  driver.signal(SIGTERM);
  EXPECT_TRUE(driver.wait_for(10s));
  if (app_pid > 0 && smoke::alive(app_pid)) {
    ::kill(app_pid, SIGTERM);
    EXPECT_TRUE(eventually(10s, [&] { return !smoke::alive(app_pid); }));
  }
}

TEST(SmokeWithoutDisplay, StopsWithAClearText) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Tolvik needs an X11 display (DISPLAY is not set)"},
      {":97", "Tolvik needs an X11 display (cannot open DISPLAY :97)"},
  };
  for (const auto& [display, text] : cases) {
    Place place(false);
    smoke::Launch l = place.launch("nodisplay", {place.app.string()});
    l.env["DISPLAY"] = display;
    auto started = smoke::Process::start(l);
    ASSERT_TRUE(started) << started.error();
    auto status = started->wait_for(10s);
    ASSERT_TRUE(status) << "still running without a display";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << display;
    EXPECT_NE(place.output("nodisplay").find(text), std::string::npos) << place.output("nodisplay");
  }
}

INSTANTIATE_TEST_SUITE_P(App, Smoke, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "FromACopyWithTheSourcesHidden" : "FromTheBuildTree";
                         });

}  // namespace
