/*
 * Runs the shell on a GtkApplication and passes its events to the host. start() creates the
 * application and connects its signals, and run() enters the loop; the startup signal then builds
 * the web context and the menu bar, and the first activation tells the host that the loop is
 * ready. Windows belong to whoever asked for them, while the backend finds them through a map of
 * raw pointers that each window's release report trims. Appearance flows from the application's
 * own choice, the desktop portal or the toolkit's settings to the windows in that map.
 */
#include "gtk/gtk_backend.h"

#include <unistd.h>

#include <utility>

#include "core/app/backend_rules.h"
#include "gtk/about_dialog.h"
#include "gtk/gtk_page_scheme.h"
#include "gtk/gtk_util.h"
#include "gtk/main_thread.h"
#include "gtk/message_dialog.h"
#include "gtk/system_opener.h"
#include "gtk/web_view_hooks.h"
#include "shell/program_restart.h"
#include "shell/startup_trace.h"

namespace shell::gtk {
namespace {

// Judges by the end of the lower-cased name: "Adwaita-dark" and "Adwaita:dark" count as dark,
// "Darkness" does not. A missing name counts as light.
bool theme_is_dark(GtkSettings* settings) {
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  GCharPtr owned(name);
  if (name == nullptr) {
    return false;
  }
  GCharPtr lower(g_ascii_strdown(name, -1));
  return g_str_has_suffix(lower.get(), "-dark") != 0 || g_str_has_suffix(lower.get(), ":dark") != 0;
}

bool prefers_dark(GtkSettings* settings) {
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark != 0;
}

Rect rect_of(const GdkRectangle& area) {
  return Rect{static_cast<double>(area.x), static_cast<double>(area.y),
              static_cast<double>(area.width), static_cast<double>(area.height)};
}

}  // namespace

GtkBackend::GtkBackend() = default;

// The order matters. A queued idle holds a raw pointer to this object, so it is removed first. The
// menu bar takes its actions and shortcuts off `app_` when destroyed, so it has to go before the
// application reference is dropped.
GtkBackend::~GtkBackend() {
  if (appearance_source_ != 0) {
    g_source_remove(appearance_source_);
  }
  menu_.reset();
  if (app_ != nullptr) {
    g_object_unref(app_);
  }
}

// Only prepares; no signal handler runs before run(). `host` and `context` are kept by address and
// read again from startup and later callbacks, so both must outlive the loop.
Result<void> GtkBackend::start(BackendHost& host, const AppContext& context) {
  host_ = &host;
  context_ = &context;
  MainThread::adopt_current_thread();
  // Read now: after an update the program's path holds the new version, while the process's
  // own record names the old, removed file.
  if (auto program = read_started_program()) {
    started_program_ = std::move(*program);
  }
  trust_ = std::make_unique<ExtraTrust>(
      ExtraTrust::read_when_needed(context.config.extra_trusted_ca_pem));

  const std::string& identifier = context.config.identifier;
  // An identifier that is not a valid application id is left out, and the application is then
  // marked non-unique: each launch runs on its own instead of activating an instance that is
  // already running.
  const bool unique = g_application_id_is_valid(identifier.c_str()) != 0;
  app_ = gtk_application_new(unique ? identifier.c_str() : nullptr,
                             unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
  if (!context.config.product_name.empty()) {
    g_set_application_name(context.config.product_name.c_str());
  }
  connect_signal(app_, "startup", &GtkBackend::on_startup, this);
  connect_signal(app_, "activate", &GtkBackend::on_activate, this);
  return {};
}

bool GtkBackend::is_main_thread() const {
  return MainThread::is_current();
}

Result<void> GtkBackend::post(std::function<void()> task) {
  if (!MainThread::post_later(std::move(task))) {
    return detail::loop_ended();
  }
  return {};
}

Result<void> GtkBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (!MainThread::post_after(delay, std::move(task))) {
    return detail::loop_ended();
  }
  return {};
}

int GtkBackend::run() {
  startup_mark("loop starting");
  const int status = g_application_run(G_APPLICATION(app_), 0, nullptr);
  MainThread::close();
  // Once the program has been activated, the code given to quit() is the result. Before that,
  // `exit_code_` still has its initial 0, so GTK's own status is returned and a loop that could
  // not start is not reported as a success.
  return ready_reported_ ? exit_code_ : status;
}

// The code is stored before the loop is told to end, because run() reads it afterwards.
// g_application_quit() only asks the loop to stop, so control still returns to the caller.
void GtkBackend::quit(int code) {
  exit_code_ = code;
  MainThread::close();
  g_application_quit(G_APPLICATION(app_));
}

Result<void> GtkBackend::restart() {
  if (!started_program_) {
    return Error{"the program's own command line is unknown"};
  }
  // Leave the session bus first, so the new process becomes the running instance.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_))) {
    // Messages still queued are written out before the connection closes. There is no connection
    // when the application never reached a session bus, and then there is nothing to leave.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
  }
  return exec_started_program(*started_program_);
}

// GApplication emits startup once, before the first activation. The web context and `menu_` made
// here are therefore in place when loop_ready() lets the host create windows and install menus.
void GtkBackend::on_startup(GApplication* app, gpointer self) {
  startup_mark("toolkit started");
  auto* backend = static_cast<GtkBackend*>(self);
  g_application_hold(app);  // windows come and go; the loop ends by quit() alone
  GtkSettings* settings = gtk_settings_get_default();
  if (settings != nullptr) {
    // Kept in a field because apply_app_appearance() later writes the same toolkit setting;
    // reading it after that would give the application's choice, not the system's.
    backend->system_prefers_dark_ = prefers_dark(settings);
    connect_signal(settings, "notify::gtk-theme-name", &GtkBackend::on_theme_setting, backend);
    connect_signal(settings, "notify::gtk-application-prefer-dark-theme",
                   &GtkBackend::on_theme_setting, backend);
  }
  backend->portal_.watch(
      [backend](std::optional<Appearance> /*preference*/) { backend->spread_system_appearance(); });
  startup_mark("appearance watched");
  backend->prepare_web_context();
  startup_mark("web context prepared");
  // Queued, so that it runs once setup has created the first windows and their web processes
  // are starting: it reads the authority (which loads the TLS library) and connects to each
  // host, none of which the first window needs before its page asks for the service.
  MainThread::post_later([backend] {
    backend->trust_->check_ahead(backend->web_context_,
                                 backend->context_->config.extra_trusted_hosts);
  });
  StandardActions standard;
  standard.application_name = backend->context_->config.product_name;
  // Roles answered with false stay in the menu as disabled items, and no standard shortcut is
  // bound for them.
  standard.available = [](StandardRole role) {
    switch (role) {
      case StandardRole::Services:
      case StandardRole::Hide:
      case StandardRole::HideOthers:
      case StandardRole::ShowAll:
        return false;  // nothing on this desktop hides an application
      default:
        return true;
    }
  };
  standard.run = [backend](StandardRole role) { backend->run_standard(role); };
  backend->menu_ = std::make_unique<GtkMenuBar>(
      backend->app_, [backend](std::string_view id) { backend->host_->menu_activated(id); },
      std::move(standard));
}

void GtkBackend::on_activate(GApplication* /*app*/, gpointer self) {
  startup_mark("activated");
  auto* backend = static_cast<GtkBackend*>(self);
  // For a unique application, launching it again activates this process once more, so only the
  // first activation means that the loop is ready. The flag is set before the call, so an
  // activation that arrives while loop_ready() is running counts as a request to reopen.
  if (!backend->ready_reported_) {
    backend->ready_reported_ = true;
    backend->host_->loop_ready();
    return;
  }
  backend->host_->reopen_requested();
}

void GtkBackend::on_theme_setting(GObject* settings, GParamSpec* /*spec*/, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  // The toolkit sends this notification from inside the write in apply_app_appearance(). Without
  // the return, the application's choice would be recorded as the system's preference.
  if (backend->changing_settings_) {
    return;
  }
  backend->system_prefers_dark_ = prefers_dark(GTK_SETTINGS(settings));
  backend->spread_system_appearance();
}

void GtkBackend::spread_system_appearance() {
  // The application's choice wins: with Dark chosen and a light system, the windows are told Dark.
  const Appearance effective = app_appearance_.value_or(system_appearance());
  // The pointers are copied out first, so the walk over `windows_` has ended before a window
  // reacts; creating or releasing a window changes that map.
  std::vector<GtkNativeWindow*> windows;
  for (const auto& [id, window] : windows_) {
    windows.push_back(window);
  }
  for (GtkNativeWindow* window : windows) {
    window->system_appearance_changed(effective);
  }
}

void GtkBackend::prepare_web_context() {
  // WebKit owns the default context, so it is borrowed and not released in the destructor. Both
  // hooks below trace a web view back to its window through window_of(); a view that no listed
  // window holds is answered with false or null.
  web_context_ = webkit_web_context_get_default();
  register_page_scheme(
      web_context_, [host = host_](std::string_view path) { return host->read_app_page(path); },
      [this](WebKitWebView* view) { return window_of(view) != nullptr; });
  attach_download_hooks(web_context_, [this](WebKitWebView* view) {
    GtkNativeWindow* window = window_of(view);
    return window != nullptr ? window->hooks() : nullptr;
  });
}

// Finds a window only while it is listed: from the moment create_window() enters it, after its
// constructor has returned, until its `released` report.
GtkNativeWindow* GtkBackend::window_of(WebKitWebView* view) const {
  for (const auto& [id, window] : windows_) {
    if (window->web_view() == view) {
      return window;
    }
  }
  return nullptr;
}

GtkNativeWindow* GtkBackend::active_window() const {
  GtkWindow* active = gtk_application_get_active_window(app_);
  for (const auto& [id, window] : windows_) {
    if (window->gtk_window() == active) {
      return window;
    }
  }
  // Reached when GTK names no active window, or names one that is not in `windows_`.
  for (const auto& [id, window] : windows_) {
    if (window->is_focused()) {
      return window;
    }
  }
  return nullptr;
}

// Quit and Bring All to Front work without an active window, so they are handled before one is
// looked up. The other roles act on the active window and do nothing when there is none.
void GtkBackend::run_standard(StandardRole role) {
  if (role == StandardRole::Quit) {
    // The loop is not stopped here. The host is asked, and the loop ends when quit() is called.
    host_->exit_requested(0);
    return;
  }
  if (role == StandardRole::BringAllToFront) {
    for (const auto& [id, window] : windows_) {
      // Presenting a hidden window would show it, so only windows already visible are raised.
      if (window->is_visible()) {
        gtk_window_present(window->gtk_window());
      }
    }
    return;
  }
  GtkNativeWindow* window = active_window();
  if (window == nullptr) {
    return;
  }
  switch (role) {
    case StandardRole::CloseWindow:
      host_->close_requested(window->id());
      break;
    case StandardRole::Undo:
      window->run_editing_command(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardRole::Redo:
      window->run_editing_command(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardRole::Cut:
      window->run_editing_command(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardRole::Copy:
      window->run_editing_command(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardRole::Paste:
      window->run_editing_command(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardRole::SelectAll:
      window->run_editing_command(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardRole::ToggleFullScreen:
      (void)window->set_fullscreen(!window->is_fullscreen());
      break;
    case StandardRole::Minimize:
      (void)window->minimize();
      break;
    case StandardRole::Zoom:
      (void)window->toggle_maximize();
      break;
    default:
      break;
  }
}

void GtkBackend::refresh_window_list() {
  if (menu_ == nullptr) {
    return;
  }
  std::vector<ListedWindow> listed;
  for (const auto& [id, window] : windows_) {
    std::string title = window->title();
    // The name must match the action that create_window() registers: window 3 has the action
    // "window-3", which a menu reaches as "app.window-3" because the application's actions carry
    // the "app" prefix. A window without a title is listed by its label.
    listed.push_back(ListedWindow{"app.window-" + std::to_string(id),
                                  title.empty() ? window->label() : std::move(title)});
  }
  menu_->list_windows(listed);
}

// The caller gets ownership, and `windows_` keeps only a raw pointer. The reports and the action
// capture this backend, so it has to outlive the window. It needs the web context and therefore a
// started loop.
Result<std::unique_ptr<NativeWindow>> GtkBackend::create_window(const WindowSpec& spec) {
  const WindowId id = spec.id;
  WindowReports reports;
  reports.title_changed = [this] { refresh_window_list(); };
  reports.destroyed_by_platform = [this, id] { host_->window_gone(id); };
  // Undoes what this method registers: the map entry, the action and the line in the window menu.
  // The id is captured by value because `spec` belongs to the caller and may be gone by then.
  reports.released = [this, id] {
    windows_.erase(id);
    const std::string action = "window-" + std::to_string(id);
    g_action_map_remove_action(G_ACTION_MAP(app_), action.c_str());
    refresh_window_list();
  };
  auto window = std::make_unique<GtkNativeWindow>(app_, web_context_, *host_, spec, trust_.get(),
                                                  std::move(reports));
  // Told directly, because spread_system_appearance() reaches only windows that are already in
  // `windows_`.
  window->system_appearance_changed(app_appearance_.value_or(system_appearance()));
  windows_.emplace(id, window.get());

  const std::string action_name = "window-" + std::to_string(id);
  GSimpleAction* action = g_simple_action_new(action_name.c_str(), nullptr);
  connect_signal(
      action, "activate",
      +[](GSimpleAction* activated, GVariant* /*parameter*/, gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        // The handler is a plain C callback with one pointer of its own, used for the backend. The
        // window is therefore found by comparing the action's name with the names built from the
        // listed ids; an id no longer listed matches nothing.
        const std::string name = g_action_get_name(G_ACTION(activated));
        for (const auto& [window_id, listed] : backend->windows_) {
          if (name == "window-" + std::to_string(window_id)) {
            (void)listed->show();
            (void)listed->focus();
          }
        }
      },
      this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
  // The application holds its own reference to the action, so the one from its creation is
  // dropped.
  g_object_unref(action);
  refresh_window_list();
  return std::unique_ptr<NativeWindow>(std::move(window));
}

std::vector<Screen> GtkBackend::screens() const {
  std::vector<Screen> result;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    return result;
  }
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry{};
    GdkRectangle workarea{};
    gdk_monitor_get_geometry(monitor, &geometry);
    // The work area leaves out panels and docks where the platform reports them; otherwise it
    // equals the full geometry.
    gdk_monitor_get_workarea(monitor, &workarea);
    result.push_back(Screen{rect_of(geometry), rect_of(workarea)});
  }
  return result;
}

// The portal's stated preference decides when there is one. Otherwise either sign is enough: with
// the dark setting off but a theme named "Adwaita-dark", the answer is Dark. The setting comes
// from `system_prefers_dark_`, since the live value may have been written by this backend.
Appearance GtkBackend::system_appearance() const {
  if (const auto stated = portal_.preference()) {
    return *stated;
  }
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) {
    return Appearance::Light;
  }
  return system_prefers_dark_ || theme_is_dark(settings) ? Appearance::Dark : Appearance::Light;
}

// An empty value gives the choice back to the system. The new value is stored at once, so windows
// created before the idle runs already start with it.
Result<void> GtkBackend::set_app_appearance(std::optional<Appearance> appearance) {
  if (gtk_settings_get_default() == nullptr) {
    return Error{"there is no display"};
  }
  app_appearance_ = appearance;
  // The toolkit's setting follows on a later turn of the loop: changing it reloads the theme
  // of every widget and web view, so a run of changes made before then is carried out once,
  // for the last one.
  if (appearance_source_ == 0) {
    // In GLib a larger number means a lower priority, so this runs after pending redraws but still
    // before ordinary idle work.
    appearance_source_ = g_idle_add_full(
        GDK_PRIORITY_REDRAW + 10,
        +[](gpointer self) -> gboolean {
          auto* backend = static_cast<GtkBackend*>(self);
          // Cleared first because the source ends with this call. A stale id would keep later
          // changes from queueing a new idle and would make the destructor remove a source that no
          // longer exists.
          backend->appearance_source_ = 0;
          backend->apply_app_appearance();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return {};
}

void GtkBackend::apply_app_appearance() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) {
    return;
  }
  const bool dark = app_appearance_ ? *app_appearance_ == Appearance::Dark : system_prefers_dark_;
  gboolean now = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
  if ((now != FALSE) == dark) {
    return;  // setting the same value would still announce a change, and reload every theme
  }
  // The notification handler runs inside g_object_set(), so the flag has to be up for exactly this
  // write.
  changing_settings_ = true;
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  changing_settings_ = false;
}

Result<void> GtkBackend::install_menu_bar(const MenuBar& bar) {
  if (menu_ == nullptr) {
    return detail::loop_not_running(detail::LoopOnly::MenuBar);
  }
  // A copy is kept so that mark_menu() can build the same bar again with one more window menu.
  installed_bar_ = bar;
  auto installed = menu_->install(bar, window_menu_labels_);
  // Installing creates new, empty window lists, so they have to be filled again each time.
  refresh_window_list();
  return installed;
}

Result<void> GtkBackend::set_menu_checked(std::string_view id, bool checked) {
  if (menu_ == nullptr) {
    return detail::no_menu_bar_installed();
  }
  return menu_->set_checked(id, checked);
}

Result<void> GtkBackend::mark_menu(const Submenu& submenu, MenuRole role) {
  if (role != MenuRole::Window) {
    return {};  // the desktop gives a Help menu no special place
  }
  // The insertion comes first in the condition, so a label marked before a bar exists is still
  // recorded and used by the next install_menu_bar(). A label already in the set changes nothing
  // and costs no rebuild.
  if (!window_menu_labels_.insert(submenu.label).second || !installed_bar_ || menu_ == nullptr) {
    return {};
  }
  auto installed = menu_->install(*installed_bar_, window_menu_labels_);
  refresh_window_list();
  return installed;
}

Result<void> GtkBackend::show_message_dialog(const MessageDialog& dialog, NativeWindow* parent,
                                             std::function<void(bool first)> answered) {
  MessageDialogSpec spec;
  spec.title = dialog.title;
  spec.message = dialog.message;
  spec.warning = dialog.kind == MessageKind::Warning;
  if (dialog.buttons) {
    spec.first_button = dialog.buttons->first;
    spec.second_button = dialog.buttons->second;
  }
  // A null parent or a window of another kind gives null here, and the dialog is then shown
  // without a parent.
  if (auto* native = dynamic_cast<GtkNativeWindow*>(parent)) {
    spec.parent = native->gtk_window();
  }
  present_message_dialog(spec, std::move(answered));
  return {};
}

Result<void> GtkBackend::open_url(std::string_view url) {
  return open_with_default_handler(std::string(url));
}

Result<void> GtkBackend::reveal_file(std::string_view path) {
  // The shell's core has made sure the file exists.
  std::string file(path);
  // The path is copied because the view may no longer be valid when the task runs. The result
  // tells only whether the task was accepted, not whether the file manager opened.
  if (!MainThread::post([file] { (void)reveal_in_file_manager(file); })) {
    return detail::loop_ended();
  }
  return {};
}

Result<void> GtkBackend::show_about_panel(const AboutPanel& panel) {
  present_about_dialog(panel);
  return {};
}

// The identifier becomes a folder name, so it is checked before it is joined to a path:
// "org.example.app" under "~/.config" gives "~/.config/org.example.app". Folders made here are
// open to their owner alone, and one that already exists counts as success.
Result<std::string> GtkBackend::config_directory(std::string_view identifier) {
  if (auto usable = detail::check_config_identifier(identifier); !usable) {
    return usable.error();
  }
  GCharPtr path(
      g_build_filename(g_get_user_config_dir(), std::string(identifier).c_str(), nullptr));
  if (g_mkdir_with_parents(path.get(), 0700) != 0) {
    return Error{"the settings folder could not be made: " + std::string(path.get())};
  }
  return std::string(path.get());
}

std::unique_ptr<Backend> make_gtk_backend() {
  return std::make_unique<GtkBackend>();
}

}  // namespace shell::gtk

namespace shell {

std::unique_ptr<Backend> make_default_backend() {
  return gtk::make_gtk_backend();
}

}  // namespace shell
