/*
 * Keeps the state behind one GtkApplication: the web context its windows share, the menu bar, the
 * chosen appearance and a map of open windows it does not own. start() comes first, then run();
 * the web context and menu bar exist only from the startup signal on, so windows and menus can be
 * made once the host has heard that the loop is ready. The static handlers get the object back
 * through their `self` pointer, so it must stay alive while the application can emit signals.
 */
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gtk/color_scheme_portal.h"
#include "gtk/gtk_menu_bar.h"
#include "gtk/gtk_window.h"
#include "gtk/tls_trust.h"
#include "shell/backend.h"
#include "shell/program_restart.h"

namespace shell::gtk {

// The GTK 3 / WebKitGTK 4.1 backend.
class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  Result<void> start(BackendHost& host, const AppContext& context) override;

  [[nodiscard]] bool is_main_thread() const override;
  Result<void> post(std::function<void()> task) override;
  Result<void> post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  int run() override;
  void quit(int code) override;
  Result<void> restart() override;

  Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec) override;
  [[nodiscard]] std::vector<Screen> screens() const override;
  [[nodiscard]] Appearance system_appearance() const override;
  Result<void> set_app_appearance(std::optional<Appearance> appearance) override;

  Result<void> install_menu_bar(const MenuBar& bar) override;
  Result<void> set_menu_checked(std::string_view id, bool checked) override;
  Result<void> mark_menu(const Submenu& submenu, MenuRole role) override;

  Result<void> show_message_dialog(const MessageDialog& dialog, NativeWindow* parent,
                                   std::function<void(bool first)> answered) override;
  Result<void> open_url(std::string_view url) override;
  Result<void> reveal_file(std::string_view path) override;
  Result<void> show_about_panel(const AboutPanel& panel) override;
  Result<std::string> config_directory(std::string_view identifier) override;

 private:
  static void on_startup(GApplication* app, gpointer self);
  static void on_activate(GApplication* app, gpointer self);
  static void on_theme_setting(GObject* settings, GParamSpec* spec, gpointer self);
  // Tells every window the system appearance, which the window reports when it changed.
  void spread_system_appearance();
  // Main thread: gives the toolkit the application's appearance, unless it has it.
  void apply_app_appearance();

  void prepare_web_context();
  [[nodiscard]] GtkNativeWindow* active_window() const;
  [[nodiscard]] GtkNativeWindow* window_of(WebKitWebView* view) const;
  void run_standard(StandardRole role);
  void refresh_window_list();

  // Borrowed from start(), like `context_`, and null until then.
  BackendHost* host_ = nullptr;
  const AppContext* context_ = nullptr;
  // An owned reference, released in the destructor after `menu_`.
  GtkApplication* app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<ExtraTrust> trust_;
  // Not owning: a window's `released` report must erase its entry before the pointer goes bad.
  std::map<WindowId, GtkNativeWindow*> windows_;
  // Null until startup; the menu methods use this to tell that the loop is not running.
  std::unique_ptr<GtkMenuBar> menu_;
  std::optional<MenuBar> installed_bar_;
  // Labels are only added, so a marked menu stays a window menu in bars installed later.
  std::set<std::string> window_menu_labels_;
  std::optional<StartedProgram> started_program_;
  // Set by the first activation; run() and on_activate() both decide by it.
  bool ready_reported_ = false;
  int exit_code_ = 0;
  bool system_prefers_dark_ = false;
  bool changing_settings_ = false;
  // Empty while the application follows the system.
  std::optional<Appearance> app_appearance_;
  guint appearance_source_ = 0;  // the idle that hands `app_appearance_` to the toolkit
  ColorSchemePortal portal_;     // the desktop's stated preference wins over the toolkit's theme
};

}  // namespace shell::gtk
