/*
 * Builds the tray menu and its indicator, and forwards menu choices to one callback by the item's
 * id. Tray::build() makes the menu first and then the indicator that shows it, with the icon taken
 * from the theme or from a file written to the cache folder. The indicator starts passive, so
 * nothing shows until set_visible(true). The signal handlers hold raw pointers to the callback and
 * to Parts, so both must stay at their addresses while the widgets live.
 */
#include "desktop/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "desktop/tray_glyph.hpp"
#include "diag/diag.hpp"
#include "platform/words.hpp"
#include "util/identity.hpp"

namespace desktop {

namespace {

// The glyph as a file in the user's cache folder, where the tray host can read it; only used
// when the icon theme has no installed copy.
std::string icon_folder() {
  std::filesystem::path dir = std::filesystem::path(g_get_user_cache_dir()) / util::app_identifier / "tray";
  std::error_code ec;
  // `ec` is not examined: if the folder can't be made, the save below fails and is logged. The
  // path is returned in either case.
  std::filesystem::create_directories(dir, ec);
  config::Icon glyph = tray_glyph();
  // g_bytes_new() copies the pixels. The last argument below is the row stride: 4 bytes per pixel
  // without padding, so 36 * 4 = 144.
  GBytes* bytes = g_bytes_new(glyph.rgba.data(), glyph.rgba.size());
  GdkPixbuf* p = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, glyph.width, glyph.height,
                                           glyph.width * 4);
  // The file's base name has to equal tray_icon_name, because the host looks for that name inside
  // the returned folder.
  std::string file = (dir / (std::string(tray_icon_name) + ".png")).string();
  GError* error = nullptr;
  if (!gdk_pixbuf_save(p, file.c_str(), "png", &error, nullptr)) {
    diag::log(std::string("could not write the tray icon: ") + error->message);
    g_error_free(error);
  }
  g_object_unref(p);
  g_bytes_unref(bytes);
  return dir.string();
}

// Installed: the icon theme finds the glyph by name, and the tray host does the same.
bool glyph_installed() { return gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), tray_icon_name); }

// Asks the session bus whether the watcher's name has an owner. The call blocks for at most 2000
// ms; no bus, an error or a timeout all read as "no host".
bool tray_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner",
                                            g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  bool has = false;
  if (r) {
    gboolean b = FALSE;
    g_variant_get(r, "(b)", &b);
    has = b;
    g_variant_unref(r);
  }
  g_object_unref(bus);
  return has;
}

// The flag comes by reference because build() and the connection-changed handler share it.
void log_no_host(bool& logged) {
  if (logged) return;  // once per run, however often the host goes away
  logged = true;
  diag::log(std::string("no ") + platform::words::menu_bar +
            " host is running; the tray icon appears when one starts");
}

}  // namespace

// Defined here so the header needs no GTK types. It has its own heap address, which the
// connection-changed handler keeps as its data.
struct Tray::Parts {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  bool no_host_logged = false;
};

namespace {

using Choice = std::function<void(const std::string&)>;

// The handler keeps the on_choice pointer, not a copy, so the target must outlive the item. The id
// is duplicated and freed with the item. `accel` only shows the key text beside the label; it
// binds no key.
GtkWidget* item(GtkWidget* menu, const char* id, const char* label, const Choice* on_choice,
                const char* accel = nullptr) {
  GtkWidget* it = gtk_menu_item_new_with_label(label);
  g_object_set_data_full(G_OBJECT(it), "tolvik-id", g_strdup(id), g_free);
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  g_signal_connect(it, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                     const char* chosen = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "tolvik-id"));
                     if (chosen) (*static_cast<const Choice*>(data))(chosen);
                   }),
                   const_cast<Choice*>(on_choice));
  if (accel) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accel, &key, &mods);
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(it)); child && GTK_IS_ACCEL_LABEL(child))
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), it);
  return it;
}

void separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

// Returns the inner menu, not the item that opens it, so the result can go straight to item() and
// separator().
GtkWidget* submenu(GtkWidget* menu, const char* label) {
  GtkWidget* it = gtk_menu_item_new_with_label(label);
  GtkWidget* sub = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(it), sub);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), it);
  return sub;
}

}  // namespace

util::Result<std::unique_ptr<Tray>> Tray::build(std::function<void(const std::string&)> on_choice) {
  // Plain new, because the constructor is private and make_unique could not reach it.
  std::unique_ptr<Tray> t(new Tray());
  t->parts_ = std::make_unique<Parts>();
  t->on_choice_ = std::move(on_choice);
  // Taken after the move and pointing into the heap object, so it stays valid when the unique_ptr
  // is returned.
  const Choice* choose = &t->on_choice_;

  GtkWidget* menu = gtk_menu_new();
  if (!menu) return util::fail("could not build the tray menu");
  // Turns the new menu's floating reference into one the Tray owns. Once it is stored in parts_,
  // the destructor releases it on the failure returns below as well.
  g_object_ref_sink(menu);
  t->parts_->menu = menu;

  GtkWidget* header = item(menu, "header", "Tolvik", choose);
  gtk_widget_set_sensitive(header, FALSE);
  separator(menu);
  item(menu, "show", "Open Tolvik", choose);
  item(menu, "assistant", "Show or Hide Floating Assistant", choose, "<Control><Shift>space");
  item(menu, "clickthrough", "Turn Click-Through On or Off", choose);
  separator(menu);
  GtkWidget* session = submenu(menu, "Session");
  item(session, "session:meeting", "New Meeting\u2026", choose);
  item(session, "session:interview", "Mock Interview\u2026", choose);
  separator(session);
  item(session, "stop", "Stop Audio Capture", choose);
  GtkWidget* go = submenu(menu, "Go To");
  for (std::size_t i = 0; i < std::size(nav_table); ++i) {
    // Splits the eight rows into groups of three, two and three by position, so adding or
    // reordering rows in nav_table means checking these indexes.
    if (i == 3 || i == 5) separator(go);
    item(go, nav_table[i].id, nav_table[i].label, choose);
  }
  separator(menu);
  item(menu, "nav:settings", "Settings\u2026", choose, "<Control>comma");
  item(menu, "about", "About Tolvik", choose);
  item(menu, "help", "Help and Support", choose);
  separator(menu);
  item(menu, "quit", "Quit Tolvik", choose, "<Control>q");
  // GTK 3 widgets start hidden; without this the menu would open with no items.
  gtk_widget_show_all(menu);

  AppIndicator* ind = nullptr;
  if (glyph_installed()) {
    ind = app_indicator_new("tolvik", tray_icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  } else {
    std::string folder = icon_folder();
    ind = app_indicator_new_with_path("tolvik", tray_icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                      folder.c_str());
  }
  if (!ind) return util::fail("could not create the tray icon");
  t->parts_->indicator = ind;
  app_indicator_set_title(ind, "Tolvik");
  app_indicator_set_menu(ind, GTK_MENU(menu));
  app_indicator_set_status(ind, APP_INDICATOR_STATUS_PASSIVE);
  // Receives Parts rather than the Tray, as the log flag is all it needs. It covers a host that
  // goes away later; the check below covers one that is absent at the start.
  g_signal_connect(ind, "connection-changed", G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
                     if (!connected) log_no_host(static_cast<Parts*>(data)->no_host_logged);
                   }),
                   t->parts_.get());
  if (!tray_host_present()) log_no_host(t->parts_->no_host_logged);
  return t;
}

Tray::~Tray() {
  if (!parts_) return;
  if (parts_->indicator) {
    // Another reference could keep the indicator alive past the unref, and its handler would then
    // point at a freed Parts.
    g_signal_handlers_disconnect_by_data(parts_->indicator, parts_.get());  // its bus goes away with it
    g_object_unref(parts_->indicator);
  }
  if (parts_->menu) g_object_unref(parts_->menu);
}

void Tray::set_recording(bool active) {
  // The last argument is a width guide: the longest text the label will show, so the panel can
  // reserve room for it.
  app_indicator_set_label(parts_->indicator, active ? "\xE2\x97\x8F REC" : "", "\xE2\x97\x8F REC");
  app_indicator_set_title(parts_->indicator, active ? "Tolvik: capturing audio" : "Tolvik");
}

void Tray::set_visible(bool visible) {
  visible_ = visible;
  app_indicator_set_status(parts_->indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

}  // namespace desktop
