// The save dialog under the test X server, answered as a user would: a name typed into it,
// and the toolkit's question whether to replace a file answered Replace or Cancel.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/gtk_dialogs.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Answer = util::Result<std::optional<fs::path>>;

// Runs posted work in the GLib main loop of the test's main thread.
class GlibMain : public cmd::MainThread {
 public:
  void post(std::function<void()> fn) override {
    g_idle_add(
        +[](gpointer p) -> gboolean {
          std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
          (*f)();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)));
  }
  bool is_current() const override { return std::this_thread::get_id() == main_; }

 private:
  std::thread::id main_ = std::this_thread::get_id();
};

// The user: types the name into the dialog and answers each replace question in turn. After
// a question answered Cancel the user gives up and cancels the dialog.
struct User {
  fs::path folder;
  std::string typed;
  std::vector<bool> replace;
  std::vector<std::string> asked;  // the questions' texts
  bool typed_done = false, give_up = false;
  bool cancelled = false;
  int ticks = 0;
};

// A button of the dialog pressed from the main loop itself, not from inside `act`: the
// toolkit may ask its question in a loop of its own, and `act` must be free to answer it.
void press(GtkWidget* dialog, int response) {
  struct Press {
    GtkDialog* dialog;
    int response;
  };
  g_idle_add(
      +[](gpointer d) -> gboolean {
        std::unique_ptr<Press> p(static_cast<Press*>(d));
        gtk_dialog_response(p->dialog, p->response);
        g_object_unref(p->dialog);
        return G_SOURCE_REMOVE;
      },
      new Press{GTK_DIALOG(g_object_ref(dialog)), response});
}

gboolean act(gpointer data) {
  auto* u = static_cast<User*>(data);
  GtkWidget *chooser = nullptr, *question = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(w)) continue;
    if (GTK_IS_FILE_CHOOSER_DIALOG(w)) chooser = w;
    else if (GTK_IS_MESSAGE_DIALOG(w)) question = w;
  }
  g_list_free(tops);
  if (question) {
    gchar* text = nullptr;
    g_object_get(question, "text", &text, nullptr);
    u->asked.emplace_back(text ? text : "");
    g_free(text);
    const bool yes = u->asked.size() <= u->replace.size() && u->replace[u->asked.size() - 1];
    if (!yes) u->give_up = true;
    gtk_dialog_response(GTK_DIALOG(question), yes ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
  } else if (chooser && !u->typed_done) {
    // The folder changes in the background (and a dialog may open on a folder that is gone):
    // type until the dialog names the typed file, then press Save.
    auto* fc = GTK_FILE_CHOOSER(chooser);
    gchar* now = gtk_file_chooser_get_filename(fc);
    const bool ready = now && fs::path(now) == u->folder / u->typed;
    g_free(now);
    if (!ready) {
      if (u->ticks++ % 10 == 0) {
        gtk_file_chooser_set_current_folder(fc, u->folder.c_str());
        gtk_file_chooser_set_current_name(fc, u->typed.c_str());
      }
      return G_SOURCE_CONTINUE;
    }
    u->typed_done = true;
    press(chooser, GTK_RESPONSE_ACCEPT);  // as the Save button does
  } else if (chooser && u->give_up && !u->cancelled) {
    u->cancelled = true;
    press(chooser, GTK_RESPONSE_CANCEL);
  }
  return G_SOURCE_CONTINUE;
}

TEST(SaveDialog, AsksAboutReplacingTheFileThatIsWritten) {
  if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
    GTEST_FAIL() << "run under scripts/test-env (it provides the X server)";
  GlibMain main;
  platform::linux_gtk::GtkDialogs dialogs(main);

  struct Row {
    std::vector<std::string> existing;
    std::string typed;
    std::vector<bool> replace;
    std::vector<std::string> asked_about;  // the names the questions name, in order
    std::optional<std::string> written;     // nothing: cancelled
  };
  const std::vector<Row> rows = {
      {{"x.md"}, "x", {true}, {"x.md"}, "x.md"},       // ".md" is added before the question
      {{"x.md"}, "x", {false}, {"x.md"}, std::nullopt},
      {{"x"}, "x", {}, {}, "x.md"},                     // "x" itself is not replaced: no question
      {{}, "notes", {}, {}, "notes.md"},
      {{"y.md"}, "y.md", {true}, {"y.md"}, "y.md"},
      {{"report.txt"}, "report.txt", {true}, {"report.txt"}, "report.txt"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    testsupport::TempDir dir;
    for (const auto& name : row.existing) testsupport::write_file(dir / name, "old");
    User user;
    user.folder = dir.path();
    user.typed = row.typed;
    user.replace = row.replace;
    guint timer = g_timeout_add(50, act, &user);

    std::promise<Answer> done;
    auto answer = done.get_future();
    std::thread asker([&] { done.set_value(dialogs.save_file("Meeting.md", {{"Markdown", {"md"}}})); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
      g_main_context_iteration(nullptr, TRUE);
    const bool answered = answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (!answered) {
      // Close whatever is open so that the asker can end.
      GList* tops = gtk_window_list_toplevels();
      for (GList* l = tops; l; l = l->next)
        if (GTK_IS_DIALOG(l->data)) gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
      g_list_free(tops);
      while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        g_main_context_iteration(nullptr, FALSE);
    }
    asker.join();
    g_source_remove(timer);
    ASSERT_TRUE(answered) << "row " << i << ": the dialog did not end";

    Answer got = answer.get();
    ASSERT_TRUE(got) << "row " << i << ": " << got.error();
    if (row.written) {
      ASSERT_TRUE(got->has_value()) << "row " << i << ": cancelled";
      EXPECT_EQ(**got, dir / *row.written) << "row " << i;
    } else {
      EXPECT_FALSE(got->has_value()) << "row " << i << ": " << **got;
    }
    ASSERT_EQ(user.asked.size(), row.asked_about.size()) << "row " << i << ": asked " << testing::PrintToString(user.asked);
    for (std::size_t q = 0; q < row.asked_about.size(); ++q)
      EXPECT_NE(user.asked[q].find("\u201c" + row.asked_about[q] + "\u201d"), std::string::npos)
          << "row " << i << ": " << user.asked[q];
  }
}

}  // namespace
