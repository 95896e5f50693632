/*
 * Hands addresses and files over to the desktop. Revealing a file asks the file manager over the
 * session bus without waiting for the reply; if there is no bus, or the call comes back with an
 * error, the file's parent folder is opened instead.
 */
#include "gtk/system_opener.h"

#include <gio/gio.h>

#include <filesystem>

#include "gtk/gtk_util.h"

namespace shell::gtk {
namespace {

void open_folder_of(const std::string& file_uri) {
  GObjectPtr<GFile> file(g_file_new_for_uri(file_uri.c_str()));
  GObjectPtr<GFile> folder(g_file_get_parent(file.get()));
  if (folder == nullptr) {
    return;
  }
  GCharPtr folder_uri(g_file_get_uri(folder.get()));
  g_app_info_launch_default_for_uri(folder_uri.get(), nullptr, nullptr);
}

// Runs when the call ends, including by its 5000 ms timeout. It owns the `uri` string and frees it
// on both paths.
void on_show_items(GObject* bus, GAsyncResult* result, gpointer uri) {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
  GErrorPtr error(raw_error);
  GCharPtr file_uri(static_cast<gchar*>(uri));
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  open_folder_of(file_uri.get());
}

}  // namespace

Result<void> open_with_default_handler(const std::string& address) {
  GError* raw_error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (launched == 0) {
    return Error{error_text(error.get(), "no application handles this address")};
  }
  return {};
}

Result<void> reveal_in_file_manager(const std::string& path) {
  std::error_code failure;
  // With an error code passed, a path that cannot be examined counts as missing instead of
  // throwing.
  if (!std::filesystem::exists(path, failure)) {
    return Error{"no such file: " + path};
  }
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  gchar* uri = g_file_get_uri(file.get());
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (bus == nullptr) {
    open_folder_of(uri);
    g_free(uri);
    return {};
  }
  const gchar* uris[] = {uri, nullptr};
  // The arguments are copied into the variant, while `uri` itself passes to on_show_items, so it
  // must not be freed here. Success means the request was sent; a later failure only leads to the
  // folder being opened.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         nullptr, &on_show_items, uri);
  return {};
}

}  // namespace shell::gtk
