/*
 * Runs one shell window as a GtkWindow with a header bar if the attributes ask for one, and a
 * WebKitGTK web view in an overlay. The constructor wires the page's script queue, call bridge and
 * web view hooks before it loads the start address, so the first page already finds them. Page and
 * window events then go out to the BackendHost under the window's id, while the shell's commands
 * come in as methods that check their input and return a Result. Sizes and themes settle later:
 * signal handlers and idle callbacks compare what was wanted with what GTK did, through members
 * such as wanted_inner_ and theme_source_. Those callbacks hold a raw pointer to this object, so
 * the destructor removes them before it destroys the native window.
 */
#include "gtk/gtk_window.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "core/app/backend_rules.h"
#include "gtk/effect_views.h"
#include "gtk/gtk_util.h"
#include "gtk/main_thread.h"
#include "gtk/tls_trust.h"

namespace shell::gtk {
namespace {

// Rounds to the nearest whole unit, halves away from zero: 10.5 becomes 11 and -10.5 becomes -11.
// The result must fit in an int.
int points(double value) {
  return static_cast<int>(std::lround(value));
}

// A reply value as JSON text; the values most commands answer with are written directly.
std::string json_text(const nlohmann::json& value) {
  if (value.is_null()) {
    return "null";
  }
  if (value.is_boolean()) {
    return value.get<bool>() ? "true" : "false";
  }
  // The dump is compact, and bytes that are not valid UTF-8 become the replacement character. With
  // the library's default handler such a string would throw instead, and the page would get no
  // answer.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Carries one bridge answer to the page through the shell's ReplySink.
class BridgeReplySink final : public ReplySink {
 public:
  explicit BridgeReplySink(std::unique_ptr<BridgeAnswer> answer) : answer_(std::move(answer)) {}
  void resolve(nlohmann::json value) override {
    // The first answer wins. The exchange empties answer_ before the call goes out, so a second
    // resolve or reject finds null and does nothing.
    if (answer_) {
      std::exchange(answer_, nullptr)->resolve(json_text(value));
    }
  }
  void reject(std::string text) override {
    if (answer_) {
      std::exchange(answer_, nullptr)->reject(std::move(text));
    }
  }

 private:
  std::unique_ptr<BridgeAnswer> answer_;
};

FrameKind frame_kind(NavigationFrame frame) {
  switch (frame) {
    case NavigationFrame::main:
      return FrameKind::MainFrame;
    case NavigationFrame::sub:
      return FrameKind::SubFrame;
    case NavigationFrame::unknown:
      // Leaves the switch for the return below, which also catches a value outside the
      // enumeration. Without a default case, a compiler's switch warnings can point out a newly
      // added enumerator.
      break;
  }
  return FrameKind::Unknown;
}

// Scales channels from 0..255 to the 0.0..1.0 that GDK uses: 51 becomes 0.2 and 255 becomes 1.0.
// Dividing by a double avoids integer division, which would turn 51 into 0.
GdkRGBA to_gdk(Rgba colour) {
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0,
                 colour.alpha / 255.0};
}

// Whether the machine offers a GPU render node that this process may use.
bool has_render_node() {
  std::error_code error;
  // The error_code overloads keep a missing or unreadable directory from throwing. The loop then
  // never starts, or stops at the failing step, and the answer is false.
  std::filesystem::directory_iterator entry("/dev/dri", error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::filesystem::path& path = entry->path();
    // A node can exist and still be closed to this user, so the name alone is not enough: the
    // process must be able to both read and write it.
    if (path.filename().string().starts_with("renderD") && access(path.c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

// Whether the web view paints its page on the CPU. Without a render node the engine composites
// its layers with a software GL and hands each frame over in shared memory; such a frame waits
// for the window to be exposed again before it reaches the screen, so a new window stays empty
// (or keeps its first frame) until it is covered and uncovered or resized. Painting on the CPU
// presents every frame, and costs nothing there: the GL would run on the CPU as well.
bool paints_on_cpu() {
  // Looked up once, on the first call, and kept for the life of the process. Windows made later
  // get the same answer even if a render node has come or gone since.
  static const bool cpu = !has_render_node();
  return cpu;
}

void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // The manager takes its own reference to the script, so the local one is dropped right after.
  // The two null lists above set no address filter, so the script runs on whatever page the top
  // frame loads.
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

GtkNativeWindow::GtkNativeWindow(GtkApplication* app, WebKitWebContext* context, BackendHost& host,
                                 const WindowSpec& spec, ExtraTrust* trust, WindowReports reports)
    : host_(host), id_(spec.id), label_(spec.attributes.label), reports_(std::move(reports)) {
  const WindowAttributes& attributes = spec.attributes;
  window_ = GTK_WINDOW(gtk_application_window_new(app));
  // GTK holds its own reference to a toplevel and drops it when the window is destroyed. This
  // extra one keeps window_ a valid pointer until the destructor releases it, even if the platform
  // destroys the window first.
  g_object_ref_sink(window_);

  if (attributes.title_bar == TitleBarStyle::Overlay || attributes.hidden_title) {
    header_ = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_), TRUE);
    // An empty label as custom title takes the place of the header bar's own title text. The
    // window's title is still set below, so title() returns it as usual.
    if (attributes.hidden_title) {
      gtk_header_bar_set_custom_title(GTK_HEADER_BAR(header_), gtk_label_new(nullptr));
    }
    gtk_widget_show_all(header_);
    gtk_window_set_titlebar(window_, header_);
  }
  gtk_window_set_title(window_, attributes.title.c_str());

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", manager, nullptr));
  // The callbacks below capture the id and the host pointer by value rather than `this`, so they
  // do not depend on this object. The host has to outlive them.
  const WindowId id = id_;
  BackendHost* host_ptr = &host_;
  // Must exist before the bridge is built, because one of the bridge's callbacks takes a handle
  // from it.
  scripts_ = std::make_unique<ScriptQueue>(view_);
  bridge_ = std::make_unique<PageBridge>(
      manager, view_, spec.page_api_script,
      [host_ptr, id](PageCall call, std::unique_ptr<BridgeAnswer> answer) {
        // The sink takes ownership of the answer, so the host can keep it and reply after this
        // callback has returned.
        host_ptr->page_call(id, std::move(call),
                            std::make_unique<BridgeReplySink>(std::move(answer)));
      },
      [](std::function<void()> task) { MainThread::post(std::move(task)); },
      [scripts = scripts_->handle()](std::function<void()> give) {
        // The handle does not keep the queue alive. While the queue exists, the answer is given
        // after the scripts already waiting; once the queue is gone there is nothing to wait for,
        // and it is given at once rather than lost.
        auto queue = scripts.lock();
        if (queue && *queue != nullptr) {
          (*queue)->after_waiting(std::move(give));
        } else {
          give();
        }
      });
  // Registered before the first load at the end of the constructor: a script injected at document
  // start has no effect on a document that has already begun.
  for (const std::string& script : attributes.initialization_scripts) {
    add_top_frame_script(manager, script);
  }
  g_object_unref(manager);  // the web view keeps it

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  if (attributes.user_agent) {
    webkit_settings_set_user_agent(settings, attributes.user_agent->c_str());
  }
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (paints_on_cpu()) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  if (attributes.transparent) {
    // The visual with an alpha channel has to be set before the window is realized, since its
    // native window is created with it. Where the screen has none, the window keeps its default
    // visual.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  // Comes after the transparent branch on purpose: with both attributes set, this colour replaces
  // the clear one behind the page, while the window keeps its alpha visual.
  if (attributes.background_color) {
    const GdkRGBA colour = to_gdk(*attributes.background_color);
    webkit_web_view_set_background_color(view_, &colour);
  }

  hooks_ = std::make_shared<WebViewHooks>();
  hooks_->navigation = [host_ptr, id](const std::string& address, NavigationFrame frame) {
    return host_ptr->navigation_requested(id, NavigationRequest{address, frame_kind(frame)});
  };
  hooks_->new_window = [host_ptr, id](const std::string& address) {
    host_ptr->new_window_requested(id, NewWindowRequest{address});
  };
  hooks_->page_load = [host_ptr, id](bool finished, const std::string& address) {
    host_ptr->page_load(
        id, PageLoadEvent{finished ? PageLoadKind::Finished : PageLoadKind::Started, address});
  };
  hooks_->download_requested = [host_ptr, id](const std::string& address,
                                              std::string& destination) {
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::Requested;
    event.url = address;
    event.destination = destination;
    // The proposed destination goes in with the event and is read back after the call, so a path
    // the host puts there reaches the caller. The return value decides whether the download goes
    // ahead.
    const bool allowed = host_ptr->download(id, event);
    destination = event.destination;
    return allowed;
  };
  hooks_->download_finished = [host_ptr, id](const std::string& address,
                                             const std::optional<std::string>& saved,
                                             bool succeeded) {
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::Finished;
    event.url = address;
    event.saved_path = saved;
    event.success = succeeded;
    // The result is ignored because a finished download leaves nothing to allow or refuse.
    host_ptr->download(id, event);
  };
  attach_web_view_hooks(view_, hooks_);
  if (trust != nullptr) {
    trust->watch(view_);
  }

  // The content view: the web view first, effect views and tint boxes go behind it.
  GtkWidget* overlay = gtk_overlay_new();
  GtkWidget* base = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(overlay), base);
  content_ = std::make_unique<ContentViewStack>(GTK_OVERLAY(overlay), base);
  content_->insert(GTK_WIDGET(view_), 0, false);
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  gtk_widget_show_all(overlay);

  // The handlers get `this` as plain data with no ownership. The destructor disconnects them by
  // that same pointer, so a handler added with other data would need its own removal.
  connect_signal(window_, "delete-event", &GtkNativeWindow::on_delete, this);
  connect_signal(window_, "destroy", &GtkNativeWindow::on_destroy, this);
  connect_signal(window_, "window-state-event", &GtkNativeWindow::on_window_state, this);
  connect_signal(window_, "notify::is-active", &GtkNativeWindow::on_active_changed, this);
  connect_signal(view_, "button-press-event", &GtkNativeWindow::on_button_press, this);
  connect_signal(view_, "button-release-event", &GtkNativeWindow::on_button_release, this);
  connect_signal(view_, "size-allocate", &GtkNativeWindow::on_view_allocated, this);
  connect_signal(view_, "load-changed", &GtkNativeWindow::on_load_changed, this);

  gtk_window_set_default_size(window_, points(attributes.inner_size.width),
                              points(attributes.inner_size.height));
  // The default size is only a first guess, as header and menu bars are not settled yet.
  // on_view_allocated compares the web view with this value and corrects the window until they
  // agree or it gives up.
  wanted_inner_ = attributes.inner_size;
  if (attributes.min_inner_size) {
    (void)set_min_size(attributes.min_inner_size);
  }
  closable_ = attributes.closable;
  maximizable_ = attributes.maximizable;
  minimizable_ = attributes.minimizable;
  gtk_window_set_resizable(window_, attributes.resizable ? TRUE : FALSE);
  gtk_window_set_deletable(window_, attributes.closable ? TRUE : FALSE);
  // Reads the three button flags, so it has to follow their assignment above.
  apply_decoration_layout();
  if (attributes.theme) {
    (void)set_appearance(attributes.theme);
    apply_wanted_theme();  // a new window shows its first page in its look at once
  }
  if (attributes.centered) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    // Asks for a second centring at the web view's first allocation, when the window has a real
    // size to centre with.
    centered_pending_ = true;
  }
  // Runs after the size and centring attributes so that a saved geometry overrides them, and
  // before show() so that the window first appears in its restored place and state.
  if (spec.restore) {
    apply_restore(*spec.restore);
  }
  gtk_window_set_focus_on_map(window_, attributes.focused ? TRUE : FALSE);

  // The hooks, scripts and load-changed handler are all in place by now, so the first navigation
  // passes through them. A window that starts hidden loads its page too.
  webkit_web_view_load_uri(view_, spec.start_url.c_str());
  if (attributes.visible) {
    (void)show();
    if (attributes.focused) {
      (void)focus();
    }
  }
}

GtkNativeWindow::~GtkNativeWindow() {
  // Set first, so that a destroy signal arriving during the steps below is not reported as the
  // platform closing the window.
  releasing_ = true;
  end_print_sheet();
  // A pending idle callback holds a raw pointer to this object and would run after it is gone. The
  // same goes for the theme source below.
  if (correction_source_ != 0) {
    g_source_remove(correction_source_);
  }
  if (theme_source_ != 0) {
    g_source_remove(theme_source_);
  }
  if (reports_.released) {
    reports_.released();
  }
  // Has to happen before gtk_widget_destroy, which emits signals such as "destroy" that would
  // otherwise call into a half-released object.
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  for (auto& [token, ref] : focus_tokens_) {
    // GObject keeps the address of each weak reference, so it must be cleared before the map frees
    // the memory it sits in.
    g_weak_ref_clear(&ref);
  }
  focus_tokens_.clear();
  // The bridge disconnects from the content manager, which only the web view keeps alive.
  bridge_.reset();
  // Destroying drops GTK's reference and takes the widgets down. The unref then gives up the one
  // taken in the constructor.
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

std::string GtkNativeWindow::title() const {
  return text_or_empty(gtk_window_get_title(window_));
}

// Each part is optional, and one that is absent leaves what the attributes set. Maximising and
// fullscreen are requested last, so the restored size and place stay the ones the window returns
// to.
void GtkNativeWindow::apply_restore(const WindowGeometry& geometry) {
  if (geometry.size) {
    gtk_window_set_default_size(window_, points(geometry.size->width),
                                points(geometry.size->height));
    wanted_inner_ = geometry.size;
  }
  if (geometry.position) {
    // Without this, the first allocation would centre the window and undo the restored position.
    centered_pending_ = false;
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
    gtk_window_move(window_, points(geometry.position->x), points(geometry.position->y));
  }
  if (geometry.maximized.value_or(false)) {
    gtk_window_maximize(window_);
  }
  if (geometry.fullscreen.value_or(false)) {
    gtk_window_fullscreen(window_);
  }
}

void GtkNativeWindow::apply_decoration_layout() {
  // Without a header bar of its own the window has no button layout to set here.
  if (header_ == nullptr) {
    return;
  }
  std::string buttons;
  auto add = [&buttons](bool wanted, const char* name) {
    if (wanted) {
      buttons += buttons.empty() ? "" : ",";
      buttons += name;
    }
  };
  add(minimizable_, "minimize");
  add(maximizable_, "maximize");
  add(closable_, "close");
  // Names after the colon go on the end side of the bar. With minimising and closing allowed but
  // not maximising, the layout is "menu:minimize,close"; with none allowed it is just "menu:".
  const std::string layout = "menu:" + buttons;
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header_), layout.c_str());
  theme_.refresh(GTK_WIDGET(window_));  // the header bar made its buttons anew
}

// How much larger the window's size is than its web view: a window of 800 by 640 with a view of
// 800 by 600 gives 0 by 40. Before the view is realized its allocation means nothing, so the
// result is empty.
Size GtkNativeWindow::decoration_extra() const {
  if (!gtk_widget_get_realized(GTK_WIDGET(view_))) {
    return {};
  }
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
  return Size{static_cast<double>(width - allocation.width),
              static_cast<double>(height - allocation.height)};
}

// The height that frame() adds and set_frame() subtracts, so the two must go on sharing it. A
// hidden header bar counts as 0, and one not yet realized answers with its natural height because
// it has no allocation.
int GtkNativeWindow::title_bar_height() const {
  if (header_ == nullptr || !gtk_widget_get_visible(header_) ||
      !gtk_widget_get_child_visible(header_)) {
    return 0;
  }
  if (gtk_widget_get_realized(header_)) {
    return gtk_widget_get_allocated_height(header_);
  }
  int natural = 0;
  gtk_widget_get_preferred_height(header_, nullptr, &natural);
  return natural;
}

gboolean GtkNativeWindow::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  // The shell decides; when it allows the close it destroys this object, which destroys the
  // native window, so the default handler never does.
  window->host_.close_requested(window->id_);
  // The host may already have destroyed this object in the call above, so nothing from there on
  // may read `window`.
  return TRUE;
}

void GtkNativeWindow::on_destroy(GtkWidget* /*widget*/, gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  if (window->releasing_) {
    return;
  }
  // Set before the report, so a second destroy signal is not reported again.
  window->releasing_ = true;
  if (window->reports_.destroyed_by_platform) {
    window->reports_.destroyed_by_platform();
  }
}

gboolean GtkNativeWindow::on_window_state(GtkWidget* /*widget*/, GdkEventWindowState* event,
                                          gpointer self) {
  // Keeps the last state the window system reported. is_minimized and is_fullscreen read this
  // copy, so they follow a request only once its event has arrived.
  static_cast<GtkNativeWindow*>(self)->state_ = event->new_window_state;
  return FALSE;
}

void GtkNativeWindow::on_active_changed(GObject* /*window*/, GParamSpec* /*spec*/, gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  const bool active = gtk_window_is_active(window->window_) != 0;
  // A property notification does not prove that the value changed, so the host hears only of real
  // changes.
  if (active != window->was_active_) {
    window->was_active_ = active;
    window->host_.focus_changed(window->id_, active);
  }
}

gboolean GtkNativeWindow::on_button_press(GtkWidget* /*widget*/, GdkEventButton* event,
                                          gpointer self) {
  // A double click also sends events of its own type, which are skipped here. The root position,
  // button and time are kept because start_dragging has to hand them to the window system.
  // Returning FALSE lets the page see the press as well.
  if (event->type == GDK_BUTTON_PRESS) {
    static_cast<GtkNativeWindow*>(self)->last_press_ =
        Press{event->button, points(event->x_root), points(event->y_root), event->time};
  }
  return FALSE;
}

gboolean GtkNativeWindow::on_button_release(GtkWidget* /*widget*/, GdkEventButton* /*event*/,
                                            gpointer self) {
  // The release of whichever button ends the chance to drag, even if another one is still down.
  static_cast<GtkNativeWindow*>(self)->last_press_.reset();
  return FALSE;
}

void GtkNativeWindow::on_view_allocated(GtkWidget* /*widget*/, GdkRectangle* allocation,
                                        gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  if (window->centered_pending_) {
    window->centered_pending_ = false;
    (void)window->center();
  }
  if (!window->wanted_inner_) {
    return;
  }
  // The window's decorations (header bar, menu bar) settle over the first allocations, so a
  // wanted inner size is corrected until the web view has it, a few times at most.
  const Size wanted = *window->wanted_inner_;
  // With 800 by 600 wanted and 800 by 560 allocated, dw is 0 and dh is 40, so the window has to
  // grow by 40 in height.
  const int dw = points(wanted.width) - allocation->width;
  const int dh = points(wanted.height) - allocation->height;
  constexpr int kMaxCorrections = 4;
  if (dw == 0 && dh == 0) {
    // Settled only once the window shows: the menu bar joins it when it is mapped.
    if (gtk_widget_get_mapped(GTK_WIDGET(window->window_)) != 0) {
      window->wanted_inner_.reset();
      window->corrections_ = 0;
    }
    return;
  }
  // Gives up after four allocations that missed the wanted size, so a size the window system
  // refuses cannot cause endless resizing. A maximised or fullscreen window has its size set from
  // outside, so the wish is dropped there too.
  if (window->corrections_ >= kMaxCorrections || window->is_maximized() ||
      window->is_fullscreen()) {
    window->wanted_inner_.reset();
    window->corrections_ = 0;
    return;
  }
  ++window->corrections_;
  // A resize asked for inside an allocation is lost; it goes to the loop's next turn.
  window->pending_delta_ = {dw, dh};
  // One queued callback is enough. A later allocation overwrites the difference instead of adding
  // to it, so only the newest measurement is applied.
  if (window->correction_source_ == 0) {
    window->correction_source_ = g_idle_add(&GtkNativeWindow::apply_correction, window);
  }
}

gboolean GtkNativeWindow::apply_correction(gpointer self) {
  auto* window = static_cast<GtkNativeWindow*>(self);
  // The source ends with this call. Clearing the id first keeps the destructor and resize() from
  // removing a source that no longer exists.
  window->correction_source_ = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window->window_, &width, &height);
  // The difference is added to the window's present size, and the result is held to at least 1,
  // since GTK accepts only positive sizes: 30 with a difference of -50 gives 1.
  gtk_window_resize(window->window_, std::max(1, width + window->pending_delta_.first),
                    std::max(1, height + window->pending_delta_.second));
  return G_SOURCE_REMOVE;
}

void GtkNativeWindow::system_appearance_changed(Appearance system) {
  // Taken before the new value is stored, as appearance() reads it. While a look is forced, the
  // system's change is recorded but not reported, and it counts again once the forced look is
  // lifted.
  const Appearance before = appearance();
  system_appearance_ = system;
  if (!forced_appearance_ && before != system) {
    host_.system_appearance_changed(id_, system);
  }
}

void GtkNativeWindow::run_editing_command(const char* command) {
  webkit_web_view_execute_editing_command(view_, command);
}

Result<void> GtkNativeWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
  theme_.refresh(GTK_WIDGET(window_));  // the menu bar joins the window when it is realized
  return {};
}

Result<void> GtkNativeWindow::hide() {
  // Once unmapped the toolkit no longer knows where the window was: keep it now.
  if (gtk_widget_get_mapped(GTK_WIDGET(window_)) != 0) {
    // last_shown_geometry() returns this while the window is hidden. Hiding a window that is
    // already unmapped leaves the earlier value alone.
    last_shown_ = shown_geometry();
  }
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Result<void> GtkNativeWindow::focus() {
  // Presenting raises the window and shows it if it is hidden. The web view then takes the
  // keyboard focus, so typing goes to the page.
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

Result<void> GtkNativeWindow::minimize() {
  gtk_window_iconify(window_);
  return {};
}

Result<void> GtkNativeWindow::unminimize() {
  gtk_window_deiconify(window_);
  return {};
}

Result<void> GtkNativeWindow::set_title(std::string_view title) {
  // A string_view need not end in a NUL, so it is copied into a string that lives until the call
  // returns.
  gtk_window_set_title(window_, std::string(title).c_str());
  if (reports_.title_changed) {
    reports_.title_changed();
  }
  return {};
}

Result<void> GtkNativeWindow::resize(Size inner) {
  if (auto usable = detail::check_inner_size(inner); !usable) {
    return usable;
  }
  // A new size gets the full number of corrections, however many the last one used up.
  corrections_ = 0;
  wanted_inner_ = inner;
  // A correction still waiting was measured against the size wanted before; run now, it would
  // undo this resize.
  if (correction_source_ != 0) {
    g_source_remove(correction_source_);
    correction_source_ = 0;
  }
  // There is no allocation to measure decorations from yet, so the inner size becomes the default
  // size and on_view_allocated makes up the difference later.
  if (!gtk_widget_get_realized(GTK_WIDGET(view_))) {
    gtk_window_set_default_size(window_, points(inner.width), points(inner.height));
    return {};
  }
  const Size extra = decoration_extra();
  // An inner size of 800 by 600 in a window whose menu bar takes 40 becomes a request for 800 by
  // 640.
  gtk_window_resize(window_, points(inner.width + extra.width),
                    points(inner.height + extra.height));
  return {};
}

Result<void> GtkNativeWindow::center() {
  auto area = screen_visible_frame();
  if (!area) {
    return area.error();
  }
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  // Half of the free space goes on each side, counted from the area's own origin. In an area at
  // 0,30 of 1920 by 1050, a window of 800 by 600 moves to 560,255.
  gtk_window_move(window_, points(area->x + (area->width - width) / 2),
                  points(area->y + (area->height - height) / 2));
  return {};
}

Result<void> GtkNativeWindow::set_closable(bool closable) {
  closable_ = closable;
  // Governs the close button drawn by the window manager. The layout call below does the same for
  // the window's own header bar.
  gtk_window_set_deletable(window_, closable ? TRUE : FALSE);
  apply_decoration_layout();
  return {};
}

Result<void> GtkNativeWindow::set_resizable(bool resizable) {
  gtk_window_set_resizable(window_, resizable ? TRUE : FALSE);
  return {};
}

Result<void> GtkNativeWindow::set_maximizable(bool maximizable) {
  maximizable_ = maximizable;
  apply_decoration_layout();
  return {};
}

Result<void> GtkNativeWindow::set_minimizable(bool minimizable) {
  minimizable_ = minimizable;
  apply_decoration_layout();
  return {};
}

Result<void> GtkNativeWindow::set_min_size(std::optional<Size> size) {
  // The overlay takes its size from its base; the web view fills whatever the base gets.
  if (size) {
    gtk_widget_set_size_request(content_->base(), points(size->width), points(size->height));
  } else {
    // -1 withdraws the request, so the natural minimum of the widgets applies again.
    gtk_widget_set_size_request(content_->base(), -1, -1);
  }
  return {};
}

Result<void> GtkNativeWindow::set_appearance(std::optional<Appearance> appearance) {
  if (appearance == forced_appearance_) {
    // Already the window's look. Swapping the style provider and the page's style sheet again
    // would restyle every widget and the whole page for nothing, which a page repeating its
    // choice could otherwise make the web process do without end.
    return {};
  }
  forced_appearance_ = appearance;
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window_));
  // Both classes go first, so the window carries at most one of them, and neither when it follows
  // the system.
  gtk_style_context_remove_class(style, "dark");
  gtk_style_context_remove_class(style, "light");
  if (appearance) {
    gtk_style_context_add_class(style, *appearance == Appearance::Dark ? "dark" : "light");
  }
  // The widgets' providers and the page's style sheet follow on a later turn of the loop: a
  // run of changes made before then restyles the window and its page once, for the last one.
  if (theme_source_ == 0) {
    // A larger number means a lower priority: this is 130, after GDK's redraws at 120 but ahead of
    // ordinary idle work at 200. Only the source is queued once; the value it applies is read when
    // it runs.
    theme_source_ = g_idle_add_full(
        GDK_PRIORITY_REDRAW + 10,
        +[](gpointer self) -> gboolean {
          auto* window = static_cast<GtkNativeWindow*>(self);
          // Cleared before the call below, which would otherwise try to remove the source that is
          // now running.
          window->theme_source_ = 0;
          window->apply_wanted_theme();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return {};
}

void GtkNativeWindow::apply_wanted_theme() {
  // The constructor calls this directly while set_appearance has just queued a callback; that one
  // is dropped because its work is done here.
  if (theme_source_ != 0) {
    g_source_remove(theme_source_);
    theme_source_ = 0;
  }
  // A change from dark to light and back before the callback runs ends where it began, so nothing
  // is restyled. themed_ tells "never applied" from "applied with no forced look", since both
  // leave an empty value.
  if (themed_ && applied_appearance_ == forced_appearance_) {
    return;
  }
  theme_.apply(GTK_WIDGET(window_), view_, forced_appearance_);
  applied_appearance_ = forced_appearance_;
  themed_ = true;
}

Result<void> GtkNativeWindow::set_maximized(bool maximized) {
  if (maximized) {
    gtk_window_maximize(window_);
  } else {
    gtk_window_unmaximize(window_);
  }
  return {};
}

Result<void> GtkNativeWindow::toggle_maximize() {
  return set_maximized(!is_maximized());
}

Result<void> GtkNativeWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
  return {};
}

Result<void> GtkNativeWindow::start_dragging() {
  if (!last_press_) {
    return Error{"no pointer button is held to drag with"};
  }
  // The window manager takes over the move and needs the button, place and time of the press that
  // started it, which is why a drag without a recorded press is refused above.
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_->button), last_press_->root_x,
                             last_press_->root_y, last_press_->time);
  return {};
}

bool GtkNativeWindow::is_visible() const {
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != 0;
}

bool GtkNativeWindow::is_focused() const {
  return gtk_window_is_active(window_) != 0 || gtk_window_has_toplevel_focus(window_) != 0;
}

bool GtkNativeWindow::is_minimized() const {
  return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool GtkNativeWindow::is_maximized() const {
  return gtk_window_is_maximized(window_) != 0;
}

bool GtkNativeWindow::is_fullscreen() const {
  return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Appearance GtkNativeWindow::appearance() const {
  return forced_appearance_.value_or(system_appearance_);
}

Result<void> GtkNativeWindow::load_url(std::string_view url) {
  webkit_web_view_load_uri(view_, std::string(url).c_str());
  return {};
}

Result<void> GtkNativeWindow::reload() {
  webkit_web_view_reload(view_);
  return {};
}

Result<void> GtkNativeWindow::go_back() {
  // The first argument gives the direction: true for back, false in go_forward.
  if (auto step = detail::check_history_step(true, webkit_web_view_can_go_back(view_) != 0);
      !step) {
    return step;
  }
  webkit_web_view_go_back(view_);
  return {};
}

Result<void> GtkNativeWindow::go_forward() {
  if (auto step = detail::check_history_step(false, webkit_web_view_can_go_forward(view_) != 0);
      !step) {
    return step;
  }
  webkit_web_view_go_forward(view_);
  return {};
}

Result<void> GtkNativeWindow::run_script(std::string_view script) {
  scripts_->run(std::string(script), std::nullopt);
  return {};
}

Result<void> GtkNativeWindow::run_script_in_slot(std::string_view slot, std::string_view script) {
  scripts_->run(std::string(script), std::string(slot));
  return {};
}

void GtkNativeWindow::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event,
                                      gpointer self) {
  // Commit is the moment the new document replaces the old one. At the start of a load the old
  // page is still there, and stays if the load fails.
  if (event == WEBKIT_LOAD_COMMITTED) {
    static_cast<GtkNativeWindow*>(self)->scripts_->document_changed();
  }
}

std::string GtkNativeWindow::current_url() const {
  return text_or_empty(webkit_web_view_get_uri(view_));
}

Result<void> GtkNativeWindow::set_zoom(double factor) {
  if (auto usable = detail::check_zoom(factor); !usable) {
    return usable;
  }
  webkit_web_view_set_zoom_level(view_, factor);
  return {};
}

double GtkNativeWindow::zoom() const {
  return webkit_web_view_get_zoom_level(view_);
}

Result<Rect> GtkNativeWindow::screen_visible_frame() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = nullptr;
  // A window that is not realized has no native window to locate. The search then falls back to
  // the primary monitor, which some displays do not name, and then to the first one listed.
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_))) {
    monitor = gdk_display_get_monitor_at_window(display, native);
  }
  if (monitor == nullptr) {
    monitor = gdk_display_get_primary_monitor(display);
  }
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) {
    return detail::no_screen();
  }
  GdkRectangle area{};
  // The work area leaves out panels and docks, where the desktop reports them.
  gdk_monitor_get_workarea(monitor, &area);
  return Rect{static_cast<double>(area.x), static_cast<double>(area.y),
              static_cast<double>(area.width), static_cast<double>(area.height)};
}

Rect GtkNativeWindow::frame() const {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &width, &height);
  // The position is the header bar's top, but the size leaves the header bar out.
  return Rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
              static_cast<double>(height + title_bar_height())};
}

Rect GtkNativeWindow::content_rect() const {
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
  int x = 0;
  int y = 0;
  // The allocation gives only the size here; the place on screen comes from the view's native
  // window and stays 0,0 until that exists.
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(view_))) {
    gdk_window_get_origin(native, &x, &y);
  }
  return Rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(allocation.width),
              static_cast<double>(allocation.height)};
}

ShownGeometry GtkNativeWindow::shown_geometry() const {
  return ShownGeometry{frame(), content_rect(), is_maximized(), is_fullscreen()};
}

std::optional<ShownGeometry> GtkNativeWindow::last_shown_geometry() const {
  // The allocation of a window never mapped is a placeholder, not a geometry. A minimised
  // window is unmapped too, but keeps its place.
  if (gtk_widget_get_mapped(GTK_WIDGET(window_)) != 0 ||
      (gtk_widget_get_visible(GTK_WIDGET(window_)) != 0 &&
       (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0)) {
    return shown_geometry();
  }
  // The geometry saved by the last hide(), or empty if the window has never been on screen.
  return last_shown_;
}

Result<void> GtkNativeWindow::set_frame(Rect frame, bool /*animate*/) {
  if (auto usable = detail::check_frame(frame); !usable) {
    return usable;
  }
  // Both wishes are dropped because the next allocation would otherwise centre the window or
  // resize it away from this frame.
  centered_pending_ = false;
  wanted_inner_.reset();
  gtk_window_move(window_, points(frame.x), points(frame.y));
  // GTK adds the header bar to the size it is given. A window that is not resizable keeps
  // its default size instead of a resize: both are set.
  const int width = points(frame.width);
  // Undoes the addition in frame(): a frame height of 646 with a header bar of 46 asks GTK for
  // 600, and frame() then reports 646 again. The minimum of 1 covers a frame shorter than its
  // header bar.
  const int height = std::max(1, points(frame.height) - title_bar_height());
  gtk_window_set_default_size(window_, width, height);
  gtk_window_resize(window_, width, height);
  return {};
}

// Returns 0 when no widget holds the focus. A widget that already has a token gets the same one
// back, so repeated calls do not grow the map. The map holds weak references, so a token never
// keeps its widget alive.
FocusToken GtkNativeWindow::focus_holder() const {
  GtkWidget* holder = gtk_window_get_focus(window_);
  FocusToken found = 0;
  // One pass: drops the entries whose widget is gone and looks for the holder's own token.
  for (auto entry = focus_tokens_.begin(); entry != focus_tokens_.end();) {
    gpointer widget = g_weak_ref_get(&entry->second);
    if (widget == nullptr) {
      g_weak_ref_clear(&entry->second);
      entry = focus_tokens_.erase(entry);
      continue;
    }
    if (widget == holder) {
      found = entry->first;
    }
    // g_weak_ref_get returned a strong reference, which has to be given back or the widget would
    // never be freed.
    g_object_unref(widget);
    ++entry;
  }
  if (holder == nullptr || found != 0) {
    return found;
  }
  const FocusToken token = ++last_focus_token_;
  auto [entry, added] = focus_tokens_.try_emplace(token);
  (void)added;
  // Initialised in place, after the entry is in the map, because GObject records this address. The
  // entry must not be copied or moved while the reference is live.
  g_weak_ref_init(&entry->second, holder);
  return token;
}

Result<void> GtkNativeWindow::restore_focus(FocusToken token) {
  // Token 0 is what focus_holder() gives when nothing had the focus, so restoring it clears the
  // focus.
  if (token == 0) {
    gtk_window_set_focus(window_, nullptr);
    return {};
  }
  auto entry = focus_tokens_.find(token);
  if (entry == focus_tokens_.end()) {
    return Error{"the widget that held the focus is gone"};
  }
  // The strong reference is taken before the weak one is cleared, so the widget stays alive
  // through the checks below. The entry goes whatever the outcome: a token works once, and using
  // it again returns the error.
  gpointer widget = g_weak_ref_get(&entry->second);
  g_weak_ref_clear(&entry->second);
  focus_tokens_.erase(entry);
  if (widget == nullptr) {
    return Error{"the widget that held the focus is gone"};
  }
  // A widget taken out of this window no longer counts as its focus holder.
  const bool inside = gtk_widget_get_toplevel(GTK_WIDGET(widget)) == GTK_WIDGET(window_);
  if (inside) {
    gtk_widget_grab_focus(GTK_WIDGET(widget));
  }
  g_object_unref(widget);
  if (!inside) {
    return Error{"the widget that held the focus is gone"};
  }
  return {};
}

std::vector<ContentView> GtkNativeWindow::content_views() const {
  return content_->describe();
}

Result<void> GtkNativeWindow::remove_content_view(std::size_t index) {
  if (auto removable = detail::check_content_view_removal(content_->describe(), index);
      !removable) {
    return removable;
  }
  return content_->remove(index);
}

Result<void> GtkNativeWindow::set_effect(const EffectRequest& request) {
  content_->remove_effect_views();
  // Clear glass needs a window the desktop shows through; the materials draw anywhere.
  const bool glass = window_shows_through(GTK_WIDGET(window_));
  // The list is an order of preference, and only the first usable effect is shown. If clear glass
  // comes first but the window is opaque, the next entry is taken. An empty list just leaves the
  // old effects removed.
  for (const Effect effect : request.effects) {
    if (effect == Effect::ClearGlass && !glass) {
      continue;
    }
    // Index 0 is the back of the stack, so the effect lies behind the web view and the tint boxes.
    content_->insert(new_effect_view(effect, request.state, request.tint), 0, true);
    break;
  }
  return {};
}

Result<void> GtkNativeWindow::insert_tint_box(const TintBox& box, std::size_t above_index) {
  if (auto exists = detail::check_content_view_index(content_->children().size(), above_index);
      !exists) {
    return exists;
  }
  // Index 0 is at the back, so one past the given view is the place directly in front of it:
  // above_index 0 puts the box at 1, and the views from there on move up by one.
  content_->insert(new_tint_box(box), above_index + 1, true);
  return {};
}

}  // namespace shell::gtk
