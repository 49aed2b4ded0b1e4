// Installs the build into a temporary root (cmake --install with DESTDIR) and looks at what a
// desktop would find there: a valid desktop entry naming the binary, the icon and the windows'
// class; the icons in the hicolor theme at their sizes; and the installed binary, run with the
// source and build trees covered, showing its windows, serving the embedded pages, taking the
// tray glyph from the theme and handing a second start over to the first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "process.hpp"
#include "support/temp_dir.hpp"
#include "x_window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Key=value lines of the [Desktop Entry] group.
std::map<std::string, std::string> entry_of(const fs::path& file) {
  std::ifstream in(file);
  std::map<std::string, std::string> keys;
  bool in_group = false;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l[0] == '[') in_group = l == "[Desktop Entry]";
    else if (auto eq = l.find('='); in_group && eq != std::string::npos) keys[l.substr(0, eq)] = l.substr(eq + 1);
  }
  return keys;
}

// Width and height from a PNG's header; nothing for a file that is not a PNG.
std::optional<std::pair<int, int>> png_size(const fs::path& file) {
  std::string b = testsupport::read_file(file);
  if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return int((unsigned char)b[at]) << 24 | int((unsigned char)b[at + 1]) << 16 | int((unsigned char)b[at + 2]) << 8 |
           int((unsigned char)b[at + 3]);
  };
  return std::pair{be32(16), be32(20)};
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new testsupport::TempDir();
    dest_ = root_->path() / "dest";
    smoke::Launch install{{"/usr/bin/env", "DESTDIR=" + dest_.string(), TOLVIK_CMAKE, "--install", TOLVIK_BINARY_DIR,
                           "--prefix", "/usr"},
                          {},
                          root_->path(),
                          root_->path() / "install.out",
                          {}};
    auto p = smoke::Process::start(install);
    ASSERT_TRUE(p) << p.error();
    auto status = p->wait_for(60s);
    install_ok_ = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(install_ok_) << testsupport::read_file(root_->path() / "install.out");
  }
  static fs::path share() { return dest_ / "usr/share"; }
  static fs::path entry() { return share() / "applications/com.tolvik.app.desktop"; }

  static inline testsupport::TempDir* root_ = nullptr;
  static inline fs::path dest_;
  static inline bool install_ok_ = false;
};

TEST_F(Installed, DesktopEntryIsValidAndNamesTheAppItsIconAndItsWindows) {
  ASSERT_TRUE(fs::exists(entry()));
  ASSERT_STRNE(TOLVIK_DESKTOP_FILE_VALIDATE, "") << "desktop-file-validate is not installed (desktop-file-utils)";
  // Valid, with no warnings or hints either.
  std::string out = smoke::run(
      {"/bin/sh", "-c", std::string("\"$0\" \"$1\" 2>&1; echo rc=$?"), TOLVIK_DESKTOP_FILE_VALIDATE, entry().string()});
  EXPECT_EQ(out, "rc=0\n");

  auto e = entry_of(entry());
  EXPECT_EQ(e["Type"], "Application");
  EXPECT_EQ(e["Name"], "Tolvik");
  EXPECT_EQ(e["Icon"], "com.tolvik.app");
  EXPECT_EQ(e["StartupWMClass"], "Tolvik");
  EXPECT_FALSE(e["Categories"].empty());
  // Exec names a program that the install put in the system's program folder.
  std::string exec = e["Exec"].substr(0, e["Exec"].find(' '));
  EXPECT_TRUE(fs::exists(dest_ / "usr/bin" / exec)) << exec;
}

TEST_F(Installed, IconsAreInTheHicolorThemeAtTheirSizes) {
  const fs::path hicolor = share() / "icons/hicolor";
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    std::string dir = std::to_string(size) + "x" + std::to_string(size);
    auto got = png_size(hicolor / dir / "apps/com.tolvik.app.png");
    ASSERT_TRUE(got) << dir;
    EXPECT_EQ(*got, std::pair(size, size)) << dir;
  }
  EXPECT_EQ(png_size(hicolor / "36x36/status/tolvik-tray.png"), std::pair(36, 36));
}

TEST_F(Installed, BinaryRunsFromTheInstallWithItsPagesAndHandsASecondStartOver) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/test-env (it provides the X server)";
  const fs::path bin = dest_ / "usr/bin/tolvik";
  ASSERT_TRUE(fs::exists(bin));

  // The real pages are in the binary, not the stand-in page: the built index.html is there byte
  // for byte (the asset table keeps the files as they are).
  std::string index = testsupport::read_file(fs::path(TOLVIK_WEB_DIST) / "index.html");
  ASSERT_FALSE(index.empty()) << "the pages were not built";
  EXPECT_NE(testsupport::read_file(bin).find(index), std::string::npos) << "the built pages are not in the binary";

  const fs::path data = root_->path() / "data", cache = root_->path() / "cache", cwd = root_->path() / "cwd";
  fs::create_directories(data);
  fs::create_directories(cwd);
  std::vector<fs::path> hidden{TOLVIK_SOURCE_DIR};
  fs::path build = fs::weakly_canonical(TOLVIK_BINARY_DIR), src = fs::weakly_canonical(TOLVIK_SOURCE_DIR);
  if (build.string().rfind(src.string() + "/", 0) != 0) hidden.push_back(build);
  std::map<std::string, std::string> env{{"XDG_DATA_HOME", data.string()},
                                         {"XDG_CACHE_HOME", cache.string()},
                                         {"XDG_DATA_DIRS", share().string() + ":/usr/local/share:/usr/share"}};
  auto first = smoke::Process::start({{bin.string()}, env, cwd, root_->path() / "first.out", hidden});
  ASSERT_TRUE(first) << first.error();
  if (auto early = first->wait_for(300ms); early && WIFEXITED(*early) && WEXITSTATUS(*early) == smoke::no_namespace)
    GTEST_SKIP() << "no private mount namespace here";

  std::optional<smoke::XWindow> main;
  ASSERT_TRUE(smoke::eventually(30s, [&] {
    main = smoke::find_window(first->pid(), "Tolvik");
    return main && main->mapped;
  })) << testsupport::read_file(root_->path() / "first.out");
  // The class the desktop entry names, so the desktop matches the window to the entry.
  EXPECT_NE(smoke::run({"/usr/bin/xprop", "-id", main->id, "WM_CLASS"}).find("\"tolvik\", \"Tolvik\""),
            std::string::npos);
  // The tray glyph comes from the installed theme: no copy is drawn into the cache.
  EXPECT_FALSE(fs::exists(cache / "com.tolvik.app/tray")) << "the tray drew its own icon file";

  // A second start from a launcher hands its startup id to the running window and ends.
  auto env2 = env;
  env2["DESKTOP_STARTUP_ID"] = "test-launcher-1-host-tolvik-0_TIME4242";
  auto second = smoke::Process::start({{bin.string()}, env2, cwd, root_->path() / "second.out", hidden});
  ASSERT_TRUE(second) << second.error();
  auto st2 = second->wait_for(15s);
  ASSERT_TRUE(st2) << "the second start did not end";
  EXPECT_TRUE(WIFEXITED(*st2) && WEXITSTATUS(*st2) == 0);
  EXPECT_TRUE(smoke::eventually(10s, [&] {
    return smoke::run({"/usr/bin/xprop", "-id", main->id, "_NET_STARTUP_ID"})
               .find("\"test-launcher-1-host-tolvik-0_TIME4242\"") != std::string::npos;
  })) << smoke::run({"/usr/bin/xprop", "-id", main->id});
  EXPECT_EQ(first->wait_for(0ms), std::nullopt) << "the first start ended";

  first->signal(SIGTERM);
  auto st = first->wait_for(10s);
  ASSERT_TRUE(st) << "still running 10 s after SIGTERM";
  EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
}

}  // namespace
