#include "platform/linux/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace platform::linux_gtk {

namespace {

using Answer = util::Result<std::optional<std::filesystem::path>>;

// Pattern that matches an extension in any letter case: "md" -> "*.[mM][dD]".
std::string any_case_pattern(const std::string& ext) {
  std::string p = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      p += '[';
      p += static_cast<char>(g_ascii_tolower(c));
      p += static_cast<char>(g_ascii_toupper(c));
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

struct Pending {
  std::promise<Answer> promise;
  bool save = false;
  std::string default_ext;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  Answer answer = std::optional<std::filesystem::path>();
  if (response == GTK_RESPONSE_ACCEPT) {
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (!name) {
      answer = util::fail("The chosen location is not a file path.");
    } else {
      std::filesystem::path path(name);
      g_free(name);
      // Like the system's save panels, add the filter's extension to a bare name.
      if (p->save && !p->default_ext.empty() && path.extension().empty()) path += "." + p->default_ext;
      answer = std::optional<std::filesystem::path>(path);
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  p->promise.set_value(std::move(answer));
}

}  // namespace

Answer GtkDialogs::run(bool save, const std::string& proposed_name, const std::vector<FileFilter>& filters) {
  auto pending = std::make_unique<Pending>();
  pending->save = save;
  if (!filters.empty() && !filters[0].extensions.empty()) pending->default_ext = filters[0].extensions[0];
  auto future = pending->promise.get_future();
  main_.post([p = pending.release(), save, proposed_name, filters]() {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        nullptr, nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
    }
    for (const auto& f : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(e).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), p);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  });
  return future.get();
}

Answer GtkDialogs::save_file(const std::string& proposed_name, const std::vector<FileFilter>& filters) {
  return run(true, proposed_name, filters);
}

Answer GtkDialogs::open_file(const std::vector<FileFilter>& filters) { return run(false, "", filters); }

}  // namespace platform::linux_gtk
