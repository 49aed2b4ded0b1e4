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

constexpr const char* kPendingKey = "tolvik-pending";

// One open dialog: the caller's promise and how a save dialog completes a name. Owned by the
// dialog (freed with it); `done` once the answer is given.
struct Pending {
  std::promise<Answer> promise;
  bool save = false;
  std::string default_ext;
  bool done = false;
};

// The file that is written for a chosen path: like the system's save panels, a bare name gets
// the filter's extension.
std::filesystem::path written_path(const Pending& p, std::filesystem::path path) {
  if (p.save && !p.default_ext.empty() && path.extension().empty()) path += "." + p.default_ext;
  return path;
}

void finish(GtkDialog* dialog, Pending* p, Answer answer) {
  p->done = true;
  p->promise.set_value(std::move(answer));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The toolkit asks before replacing the typed name. A bare name is not the file written, so it
// is not asked about; the question comes for the completed name (see on_response).
GtkFileChooserConfirmation on_confirm_overwrite(GtkFileChooser* chooser, gpointer data) {
  const auto* p = static_cast<const Pending*>(data);
  char* name = gtk_file_chooser_get_filename(chooser);
  const bool bare = name && written_path(*p, name) != std::filesystem::path(name);
  g_free(name);
  return bare ? GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME : GTK_FILE_CHOOSER_CONFIRMATION_CONFIRM;
}

gboolean respond_again(gpointer data) {
  GtkDialog* dialog = GTK_DIALOG(data);
  const auto* p = static_cast<const Pending*>(g_object_get_data(G_OBJECT(dialog), kPendingKey));
  if (p && !p->done) gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  g_object_unref(dialog);
  return G_SOURCE_REMOVE;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  if (p->done) return;
  if (response != GTK_RESPONSE_ACCEPT) return finish(dialog, p, std::optional<std::filesystem::path>());
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  char* name = gtk_file_chooser_get_filename(chooser);
  if (!name) return finish(dialog, p, util::fail("The chosen location is not a file path."));
  const std::filesystem::path typed(name);
  g_free(name);
  const std::filesystem::path path = written_path(*p, typed);
  if (path != typed) {
    // Show the completed name and let the dialog answer again, so that the toolkit's own
    // question about replacing an existing file is about the file that is really written.
    char* current = gtk_file_chooser_get_current_name(chooser);
    std::string entry = current ? current : typed.filename().string();
    g_free(current);
    gtk_file_chooser_set_current_name(chooser, (entry + "." + p->default_ext).c_str());
    g_idle_add(respond_again, g_object_ref(dialog));
    return;
  }
  finish(dialog, p, std::optional<std::filesystem::path>(path));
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
    g_object_set_data_full(G_OBJECT(dialog), kPendingKey, p, [](gpointer d) { delete static_cast<Pending*>(d); });
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), p);
    if (save) g_signal_connect(dialog, "confirm-overwrite", G_CALLBACK(on_confirm_overwrite), p);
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
