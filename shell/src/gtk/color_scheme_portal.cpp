/*
 * Follows the desktop's colour-scheme setting over D-Bus through a chain of asynchronous
 * callbacks. Starting the watch creates a proxy; once that exists, the change signal is connected
 * and the current value is requested. Replies and signals both pass through the same decoding into
 * an optional appearance and then through one update step, which stores the value and reports it
 * only if it differs. The callbacks carry a plain pointer to the object, so destruction has to
 * cancel what is pending and disconnect the signal.
 */
#include "gtk/color_scheme_portal.h"

#include <string_view>
#include <utility>

#include "gtk/gtk_util.h"

namespace shell::gtk {
namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// A portal answer may wrap its value in one or two variants (Read wraps twice).
GVariant* unwrapped(GVariant* value) {
  // Starts with a reference of its own, so the loop can release each layer and the caller gets one
  // reference to release even if nothing was wrapped. A ReadOne reply takes one turn here and a
  // Read reply two; a signal's value takes none, since g_variant_get has already opened its
  // variant.
  GVariant* current = g_variant_ref(value);
  while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT) != 0) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  return current;
}

}  // namespace

ColorSchemePortal::~ColorSchemePortal() {
  // Calls still pending hold this object as a plain pointer. Cancelling makes them end with an
  // error, on which the callbacks return before using that pointer.
  if (cancellable_ != nullptr) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (proxy_ != nullptr) {
    // Others may hold the proxy longer than this reference does, so the handler that points here
    // is taken off first.
    g_signal_handlers_disconnect_by_data(proxy_, this);
    g_object_unref(proxy_);
  }
}

// Null, a value that is no uint32 once unwrapped, and numbers besides 1 and 2 all count as no
// preference.
std::optional<Appearance> ColorSchemePortal::from_value(GVariant* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  GVariant* plain = unwrapped(value);
  std::optional<Appearance> preference;
  if (g_variant_is_of_type(plain, G_VARIANT_TYPE_UINT32) != 0) {
    switch (g_variant_get_uint32(plain)) {
      case 1:
        preference = Appearance::Dark;
        break;
      case 2:
        preference = Appearance::Light;
        break;
      default:
        break;
    }
  }
  g_variant_unref(plain);
  return preference;
}

// Expects one call per object, as the cancellable and the proxy are stored without releasing
// earlier ones.
void ColorSchemePortal::watch(Changed changed) {
  changed_ = std::move(changed);
  cancellable_ = g_cancellable_new();
  // Creating the proxy neither loads properties nor launches the portal; the method call made in
  // on_proxy may still start it.
  g_dbus_proxy_new_for_bus(
      G_BUS_TYPE_SESSION,
      static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                   G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION),
      nullptr, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", cancellable_, &ColorSchemePortal::on_proxy, this);
}

void ColorSchemePortal::on_proxy(GObject* /*source*/, GAsyncResult* result, gpointer self) {
  GError* raw = nullptr;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &raw);
  GErrorPtr error(raw);
  if (proxy == nullptr) {
    return;  // no session bus: the toolkit's settings alone tell the appearance
  }
  auto* portal = static_cast<ColorSchemePortal*>(self);
  portal->proxy_ = proxy;
  // Connected before the first read is sent, so a change that happens while the reply is under way
  // is still seen.
  connect_signal(proxy, "g-signal", &ColorSchemePortal::on_signal, portal);
  g_dbus_proxy_call(proxy, "ReadOne", g_variant_new("(ss)", kNamespace, kKey),
                    G_DBUS_CALL_FLAGS_NONE, -1, portal->cancellable_, &ColorSchemePortal::on_read,
                    portal);
}

// Handles the replies of both ReadOne and Read. The fallback passes this same function again, and
// a failure other than an unknown method leaves the preference as it was.
void ColorSchemePortal::on_read(GObject* source, GAsyncResult* result, gpointer self) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &raw);
  GErrorPtr error(raw);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) != 0) {
    return;  // the portal object is gone
  }
  auto* portal = static_cast<ColorSchemePortal*>(self);
  if (reply == nullptr) {
    if (error && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) != 0) {
      // An older portal knows only Read.
      g_dbus_proxy_call(G_DBUS_PROXY(source), "Read", g_variant_new("(ss)", kNamespace, kKey),
                        G_DBUS_CALL_FLAGS_NONE, -1, portal->cancellable_,
                        &ColorSchemePortal::on_read, portal);
    }
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  portal->update(from_value(value));
  g_variant_unref(value);
  g_variant_unref(reply);
}

void ColorSchemePortal::on_signal(GDBusProxy* /*proxy*/, const char* /*sender*/, const char* signal,
                                  GVariant* parameters, gpointer self) {
  if (std::string_view(signal) != "SettingChanged" ||
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")) == 0) {
    return;
  }
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from the parameters and must not be freed. The value is a new
  // reference, released below even when the signal concerns another setting.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (std::string_view(name_space) == kNamespace && std::string_view(key) == kKey) {
    static_cast<ColorSchemePortal*>(self)->update(from_value(value));
  }
  g_variant_unref(value);
}

// The stored value starts as nothing, so a first answer of no preference triggers no callback. It
// is stored before the callback runs, because the listener may ask preference() again instead of
// using the argument, as GtkBackend does.
void ColorSchemePortal::update(std::optional<Appearance> preference) {
  if (preference == preference_) {
    return;
  }
  preference_ = preference;
  if (changed_) {
    changed_(preference_);
  }
}

}  // namespace shell::gtk
