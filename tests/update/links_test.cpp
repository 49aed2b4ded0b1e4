// The openers with a recording opener in place of the desktop's, and the settings tools as
// stand-in scripts on PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/opener.hpp"
#include "support/temp_dir.hpp"
#include "update/links.hpp"

namespace {

// The origin carries no trailing slash, so the tests append the path themselves; the bare origin
// is one of the refused cases.
const std::string origin = "https://tolvik.example.com";
constexpr const char* refused = "Refusing to open an unexpected address.";

// Stands in for the desktop's opener while it lives: it records each text handed over and returns
// `answer`, which a test can set to a failure. The callback holds this object's address, so the
// object must stay where it was built.
struct RecordingOpener {
  std::vector<std::string> opened;
  util::Status answer;
  platform::OpenerFn old;
  RecordingOpener() {
    old = platform::set_opener([this](const std::string& t) -> util::Status {
      opened.push_back(t);
      return answer;
    });
  }
  // Puts back the opener that set_opener returned, so no later test calls into a destroyed
  // recorder.
  ~RecordingOpener() { platform::set_opener(std::move(old)); }
};

TEST(OpenLink, OnlyVendorPagesAndTheSupportLink) {
  RecordingOpener o;
  struct Case {
    std::string url;
    bool opens;
  };
  // A page must begin with the origin followed by a slash. Both origin + ".evil.example/" and
  // origin + "@evil.example/" begin with the origin's text but name another host, so a plain
  // prefix match would let them through. A mailto address with a subject of its own is refused
  // too, even when it names the support address.
  const Case cases[] = {
      {origin + "/", true},
      {origin + "/contact/", true},
      {origin + "/download/?v=1.0.4#top", true},
      {links::support_link(), true},
      {"mailto:" TOLVIK_SUPPORT_EMAIL "?subject=Hi", false},
      {"mailto:someone@elsewhere.example.org", false},
      {"http://tolvik.example.com/", false},
      {"https://elsewhere.example.org/", false},
      {origin, false},
      {origin + ".evil.example/", false},
      {origin + "@evil.example/", false},
      {"file:///etc/passwd", false},
      {"--help", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // One recorder serves all the cases, so it is emptied first; otherwise an address opened by an
    // earlier case would still be in the list.
    o.opened.clear();
    auto r = links::open_link(c.url, origin);
    if (c.opens) {
      EXPECT_TRUE(r) << c.url;
      EXPECT_EQ(o.opened, std::vector<std::string>{c.url});
    } else {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error(), refused) << c.url;
      EXPECT_TRUE(o.opened.empty()) << c.url;
    }
  }
}

TEST(OpenLink, OpenerFailures) {
  RecordingOpener o;
  o.answer = util::fail("xdg-open is not installed");
  auto page = links::open_link(origin + "/contact/", origin);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "Could not open the browser: xdg-open is not installed");
  auto mail = links::open_link(links::support_link(), origin);
  ASSERT_FALSE(mail);
  EXPECT_EQ(mail.error(), "xdg-open is not installed");  // the system's text alone
}

TEST(OpenInBrowser, HttpsOnly) {
  RecordingOpener o;
  EXPECT_TRUE(links::open_in_browser("https://anywhere.example.org/help"));
  for (std::string bad : {"http://anywhere.example.org/", "HTTPS://anywhere.example.org/", "javascript:alert(1)",
                          "/usr/bin/true", " https://anywhere.example.org/"}) {
    auto r = links::open_in_browser(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), refused);
  }
  // Checked once after the loop: the list holds just the one good address, so none of the five
  // refused ones reached the opener.
  EXPECT_EQ(o.opened, std::vector<std::string>{"https://anywhere.example.org/help"});
}

// PATH narrowed to one folder for the life of the object.
struct ScopedPath {
  std::string saved;
  explicit ScopedPath(const std::filesystem::path& dir) {
    const char* p = std::getenv("PATH");
    saved = p ? p : "";
    ::setenv("PATH", dir.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", saved.c_str(), 1); }
};

void tool(const std::filesystem::path& path, const std::filesystem::path& record) {
  // The script calls /bin/mv by its full path because PATH holds only the test's folder when it
  // runs. Writing to a .tmp name and then renaming means the record is complete as soon as it
  // exists, which wait_for_file relies on.
  testsupport::write_file(path, "#!/bin/sh\necho \"$0 $*\" > '" + record.string() + ".tmp'\n/bin/mv '" + record.string() +
                                    ".tmp' '" + record.string() + "'\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Polls up to 100 times, 20 ms apart, so about two seconds. A file that never appears gives "",
// which makes the caller's comparison fail instead of hanging the test.
std::string wait_for_file(const std::filesystem::path& p) {
  for (int i = 0; i < 100 && !std::filesystem::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return std::filesystem::exists(p) ? testsupport::read_file(p) : "";
}

TEST(PrivacySettings, PanesOnThisDesktop) {
  RecordingOpener o;
  testsupport::TempDir bin;
  {
    ScopedPath path(bin.path());
    // No settings tool installed: a clear message instead of a pretend pane.
    auto none = links::open_privacy_settings("microphone");
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("microphone"), std::string::npos) << none.error();

    tool(bin / "pavucontrol", bin / "pavucontrol.args");
    EXPECT_TRUE(links::open_privacy_settings("microphone"));
    // The script's $0 is its full path, so this one line shows both which program was started and
    // with which arguments.
    EXPECT_EQ(wait_for_file(bin / "pavucontrol.args"), (bin / "pavucontrol").string() + " --tab=4\n");

    tool(bin / "gnome-control-center", bin / "gcc.args");  // preferred where both exist
    // pavucontrol is still in the folder and its record is left from the step above, so the second
    // tool needs a record file of its own to show that it ran.
    EXPECT_TRUE(links::open_privacy_settings("microphone"));
    EXPECT_EQ(wait_for_file(bin / "gcc.args"), (bin / "gnome-control-center").string() + " sound\n");

    // Screen: nothing to grant here, so nothing is opened.
    EXPECT_TRUE(links::open_privacy_settings("screen"));
    for (std::string bad : {"camera", "Microphone", ""}) {
      auto r = links::open_privacy_settings(bad);
      ASSERT_FALSE(r) << bad;
      EXPECT_EQ(r.error(), "Unknown settings pane");
    }
  }
  EXPECT_TRUE(o.opened.empty());
}

}  // namespace
