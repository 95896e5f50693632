#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "shell/geometry.h"

namespace shell::gtk {

// The desktop's colour-scheme preference ("color-scheme" of "org.freedesktop.appearance")
// through the settings portal on the session bus: read once when watching starts, then
// followed through the portal's change signal. Light or Dark when the desktop states one,
// nothing when it states no preference or there is no portal. Everything runs on the main
// loop; nothing waits for the bus.
class ColorSchemePortal {
 public:
  using Changed = std::function<void(std::optional<Appearance>)>;

  ColorSchemePortal() = default;
  ~ColorSchemePortal();
  ColorSchemePortal(const ColorSchemePortal&) = delete;
  ColorSchemePortal& operator=(const ColorSchemePortal&) = delete;

  // Starts watching; `changed` is called on the main loop whenever the preference differs from
  // the one known before (first nothing).
  void watch(Changed changed);
  [[nodiscard]] std::optional<Appearance> preference() const { return preference_; }

  // The preference a portal value (0 none, 1 dark, 2 light) stands for.
  static std::optional<Appearance> from_value(GVariant* value);

 private:
  static void on_proxy(GObject* source, GAsyncResult* result, gpointer self);
  static void on_read(GObject* source, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusProxy* proxy, const char* sender, const char* signal,
                        GVariant* parameters, gpointer self);
  void update(std::optional<Appearance> preference);

  Changed changed_;
  GCancellable* cancellable_ = nullptr;
  GDBusProxy* proxy_ = nullptr;
  std::optional<Appearance> preference_;
};

}  // namespace shell::gtk
