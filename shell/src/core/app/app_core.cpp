/*
 * Runs one desktop application on top of a platform backend: its main loop, its windows, the
 * events sent to pages, menus and dialogs. start() must succeed before the loop is entered, and
 * loop_ready() then opens the gate that window and menu creation check. Window records sit in two
 * maps, by label and by id, guarded by mutex_, while native windows are made and destroyed in
 * tasks meant for the main thread. Calls from other threads are posted to the backend's queue.
 * end_loop() announces the exit and stops the loop, and shutdown() releases windows and handlers.
 */
#include "app_core.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "backend_rules.h"
#include "shell/bridge.h"
#include "shell/log.h"
#include "shell/page_scheme.h"
#include "shell/url.h"

namespace shell::detail {

namespace {

Error gone_error() {
  return Error{"the window is gone"};
}

std::string backticked(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '`';
  quoted += text;
  quoted += '`';
  return quoted;
}

// Walks the submenu depth first and adds the id of each check item to the set. Entries that are
// neither check items nor submenus are skipped, so set_native_mark() later refuses their ids.
void collect_check_ids(const Submenu& submenu, std::set<std::string>& ids) {
  for (const auto& entry : submenu.entries) {
    if (const auto* check = std::get_if<MenuCheckItem>(&entry)) {
      ids.insert(check->id());
    } else if (const auto* nested = std::get_if<Submenu>(&entry)) {
      collect_check_ids(*nested, ids);
    }
  }
}

}  // namespace

AppCore::AppCore(AppSetup setup, AppContext context)
    : context_(std::move(context)),
      services_(std::move(setup.services)),
      geometry_settings_(std::move(setup.geometry)),
      invoke_(std::move(setup.invoke)),
      menu_event_(std::move(setup.menu_event)),
      setup_(std::move(setup.setup)),
      window_event_(std::move(setup.window_event)),
      bridge_name_(std::move(setup.bridge_name)),
      runtime_options_(setup.runtime),
      backend_(std::move(setup.backend)),
      states_(std::move(setup.states)) {}

// shutdown() leaves runtime_ set, so after an orderly end this is a second Runtime::shutdown() on
// the same object. That call has to accept being repeated.
AppCore::~AppCore() {
  if (runtime_) {
    runtime_->shutdown();
  }
}

// Brings up the backend first, because the configuration directory is asked of it. A missing
// directory fails the start, while a store that cannot be loaded is only logged and the
// application runs on with it.
Result<void> AppCore::start() {
  auto started = backend_->start(*this, context_);
  if (!started) {
    return started.error();
  }
  runtime_ = std::make_unique<Runtime>(runtime_options_);
  if (geometry_settings_) {
    // Starts out as an error and is replaced on both branches below, so one check afterwards
    // covers a bad identifier and a failed directory lookup alike.
    Result<std::string> directory = Error{""};
    if (auto usable = check_config_identifier(context_.config.identifier); !usable) {
      directory = usable.error();
    } else {
      directory = backend_->config_directory(context_.config.identifier);
    }
    if (!directory) {
      return Error{"the window-geometry store has no directory: " + directory.error().text};
    }
    // From here on the engaged optional is what create_on_main() and save_geometry() test to
    // decide whether geometry is restored and saved at all.
    geometry_store_.emplace(*geometry_settings_, *directory);
    auto loaded = geometry_store_->load();
    if (!loaded) {
      log_line("window-geometry store: " + loaded.error().text);
    }
  }
  return {};
}

void AppCore::set_run_callback(RunCallback callback) {
  run_callback_ = std::move(callback);
}

// Takes effect in loop_ready(), so it has to be set before the loop reports ready. With false, a
// failing setup hook is kept in setup_error_ instead of ending through fatal().
void AppCore::set_setup_failure_fatal(bool fatal_on_failure) {
  setup_failure_fatal_ = fatal_on_failure;
}

int AppCore::run_loop() {
  return backend_->run();
}

bool AppCore::has_service(Service service) const {
  for (const Service attached : services_) {
    if (attached == service) {
      return true;
    }
  }
  return false;
}

// Returns shared pointers copied under the lock, so callers can use the windows and run handlers
// without holding mutex_. Records still being created (not ready) or already unregistered (gone)
// are left out.
std::vector<std::shared_ptr<WindowRecord>> AppCore::live_records() {
  std::vector<std::shared_ptr<WindowRecord>> records;
  std::lock_guard lock(mutex_);
  for (const auto& [label, record] : by_label_) {
    (void)label;
    if (record->ready.load() && !record->gone.load()) {
      records.push_back(record);
    }
  }
  return records;
}

// Runs once; later calls return at the flag. Unlike destroy_on_main() it sends no Destroyed events
// to the application.
void AppCore::shutdown() {
  if (shut_down_) {
    return;
  }
  shut_down_ = true;
  exiting_.store(true);
  loop_running_.store(false);
  // The loop's queue goes first: its tasks may hold the application (and channel senders).
  backend_->quit(0);
  // Windows first: their handlers (and whatever those captured) go with them.
  std::vector<std::shared_ptr<WindowRecord>> records;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, record] : by_id_) {
      (void)id;
      records.push_back(record);
    }
  }
  for (auto& record : records) {
    // Set before the native window goes, so a callback arriving during its teardown gets no record
    // from record_by_id() and reaches no handler.
    record->gone.store(true);
    record->native.reset();
    record->options = WindowOptions();
  }
  {
    std::lock_guard lock(mutex_);
    by_label_.clear();
    by_id_.clear();
  }
  if (runtime_) {
    runtime_->shutdown();
  }
  // Handlers can capture an application handle, which keeps this object alive. Dropping them here
  // breaks that cycle.
  invoke_ = nullptr;
  menu_event_ = nullptr;
  setup_ = nullptr;
  window_event_ = nullptr;
  run_callback_ = nullptr;
  // The managed state stays until the last handle goes: a thread that still holds a handle
  // (a timer, a check that outlived the loop) may read it, and finds every window gone.
}

// --- the main loop ------------------------------------------------------------------------

Result<void> AppCore::post_to_main(std::function<void()> task) {
  if (!task) {
    return Error{"the task is empty"};
  }
  if (is_main_thread()) {
    task();
    return {};
  }
  return backend_->post(std::move(task));
}

void AppCore::run_event(const RunEvent& event) {
  if (run_callback_) {
    // Calls a copy, because the callback may replace run_callback_ or lead to shutdown(), which
    // clears it. Calling the member directly would destroy the function while it is running.
    auto callback = run_callback_;
    callback(handle(), event);
  }
}

void AppCore::loop_ready() {
  if (ready_seen_) {
    return;
  }
  // The backend may report ready more than once; the setup hook and the Ready event belong to the
  // first report.
  ready_seen_ = true;
  // Set before the setup hook runs, because create_on_main() and install_menu_bar() refuse to work
  // while it is false and the hook is where windows and menus are commonly made.
  loop_running_.store(!shut_down_);
  if (setup_) {
    auto hook = setup_;
    auto result = hook(handle());
    if (!result) {
      if (setup_failure_fatal_) {
        fatal("Failed to setup app: " + result.error().text);
      }
      // A failed setup also means that the Ready event is never sent, since the only call that
      // sends it is skipped here.
      setup_error_ = result.error();
      return;
    }
  }
  run_event(RunEvent{RunEvent::Kind::Ready, 0, false});
}

// Records the current geometry of each live window, then writes the store. A failed write is
// logged and does not hold up the exit.
void AppCore::save_geometry() {
  if (!geometry_store_) {
    return;
  }
  for (const auto& record : live_records()) {
    if (!record->native) {
      continue;
    }
    const NativeWindow& native = *record->native;
    // A window never on screen has no geometry of its own yet: what is stored stays.
    const auto shown = native.last_shown_geometry();
    if (!shown) {
      continue;
    }
    WindowGeometry geometry;
    // The size is that of the content area while the position is that of the outer frame. A window
    // at (100, 50) with an 800 by 600 content area is stored as exactly those numbers, without the
    // title bar in the height.
    geometry.size = Size{shown->content.width, shown->content.height};
    geometry.position = Point{shown->frame.x, shown->frame.y};
    geometry.maximized = shown->maximized;
    geometry.fullscreen = shown->fullscreen;
    geometry.visible = native.is_visible();
    geometry.decorated = record->options.title_bar == TitleBarStyle::Visible;
    geometry_store_->record(*record->label, geometry);
  }
  auto saved = geometry_store_->save();
  if (!saved) {
    log_line("window-geometry store: " + saved.error().text);
  }
}

// The common end for exit, restart and requests from the backend. Geometry is saved between the
// two events: after ExitRequested, so that changes made by its handler are included, and before
// the loop is told to quit, while the windows still exist.
void AppCore::end_loop(int code, bool restart) {
  // The exchange lets the first caller through and turns later ones away, so the events are sent
  // once even if quitting makes the backend ask again. It also blocks create_window() from this
  // point on.
  if (exiting_.exchange(true)) {
    return;
  }
  run_event(RunEvent{RunEvent::Kind::ExitRequested, code, false});
  save_geometry();
  run_event(RunEvent{RunEvent::Kind::Exit, code, false});
  if (restart) {
    auto restarted = backend_->restart();
    // A failed restart still goes on to quit: the exit events have been sent and exiting_ is not
    // reset.
    if (!restarted) {
      log_line("could not restart: " + restarted.error().text);
    }
  }
  backend_->quit(code);
}

void AppCore::request_exit(int code) {
  // The strong reference keeps this object alive until the queued task has run. On the main thread
  // the task runs at once, so the exit events are delivered before request_exit() returns.
  auto self = shared_from_this();
  (void)post_to_main([self, code] { self->end_loop(code, false); });
}

void AppCore::request_restart() {
  auto self = shared_from_this();
  (void)post_to_main([self] { self->end_loop(0, true); });
}

void AppCore::exit_requested(int code) {
  end_loop(code, false);
}

// One visible window is enough to set the flag, which lets the handler tell a hidden application
// from one that already shows something.
void AppCore::reopen_requested() {
  bool visible = false;
  for (const auto& record : live_records()) {
    if (record->native && record->native->is_visible()) {
      visible = true;
    }
  }
  run_event(RunEvent{RunEvent::Kind::Reopen, 0, visible});
}

// A Window refers to the application weakly, so the lock can fail once the application has been
// released. That case ends in fatal() because there is no handle to return.
AppHandle AppCore::app_of(const Window& window) {
  auto core = window.core_.lock();
  if (!core) {
    fatal("the application of an invocation has ended");
  }
  return AppHandle(std::move(core));
}

// --- the state store ----------------------------------------------------------------------

std::shared_ptr<void> AppCore::state_of(std::type_index type, const char* name) {
  // A missing type is treated as a programming error, and the name serves only its message. The
  // shared pointer returned keeps the state alive after the lock is released.
  std::lock_guard lock(mutex_);
  const auto it = states_.find(type);
  if (it == states_.end()) {
    fatal(std::string("no managed state of type ") + name);
  }
  return it->second;
}

// --- windows ------------------------------------------------------------------------------

Window AppCore::window_of(const std::shared_ptr<WindowRecord>& record) {
  return Window(weak_from_this(), record);
}

// Does not test ready, unlike window_by_label(), so a record counts from the moment
// create_window() registers it. The returned pointer keeps the record alive while a handler runs,
// even if that handler destroys the window.
std::shared_ptr<WindowRecord> AppCore::record_by_id(WindowId id) {
  std::lock_guard lock(mutex_);
  const auto it = by_id_.find(id);
  if (it == by_id_.end() || it->second->gone.load()) {
    return nullptr;
  }
  return it->second;
}

std::optional<Window> AppCore::window_by_label(std::string_view label) {
  std::shared_ptr<WindowRecord> record;
  {
    std::lock_guard lock(mutex_);
    const auto it = by_label_.find(label);
    if (it == by_label_.end() || !it->second->ready.load() || it->second->gone.load()) {
      return std::nullopt;
    }
    record = it->second;
  }
  return window_of(record);
}

std::vector<Window> AppCore::windows() {
  std::vector<Window> result;
  for (const auto& record : live_records()) {
    result.push_back(window_of(record));
  }
  return result;
}

// Reserves the label first and makes the native window second. Off the main thread the caller
// blocks until the posted task answers; on the main thread the window is made directly, since
// waiting there would stop the very loop that has to answer.
Result<Window> AppCore::create_window(WindowOptions options) {
  if (options.label.empty()) {
    return Error{"a window needs a label"};
  }
  if (exiting_.load()) {
    return Error{"the application is ending"};
  }
  std::shared_ptr<WindowRecord> record;
  {
    // The duplicate check and both insertions share one lock, so two threads asking for the same
    // label cannot both pass. The loser gets the error even while the winner's window is still
    // being made.
    std::lock_guard lock(mutex_);
    if (by_label_.contains(options.label)) {
      return Error{"a window with the label " + backticked(options.label) + " already exists"};
    }
    record = std::make_shared<WindowRecord>(next_id_++, options.label);
    by_label_.emplace(options.label, record);
    by_id_.emplace(record->id, record);
  }
  if (is_main_thread()) {
    return create_on_main(record, std::move(options));
  }
  auto self = shared_from_this();
  auto [sender, receiver] = oneshot<Result<Window>>();
  auto posted = backend_->post([self, record, options, sender = std::move(sender)]() mutable {
    sender.send(self->create_on_main(record, std::move(options)));
  });
  if (!posted) {
    unregister(record);
    return posted.error();
  }
  // An empty result means the sender was dropped unsent, as when the loop discards its queue. The
  // reservation is then undone so the label becomes free again.
  auto created = receiver.receive();
  if (!created) {
    unregister(record);
    return Error{"the event loop ended before the window was made"};
  }
  return std::move(*created);
}

// Completes a record that create_window() has already registered. Each failing path must call
// unregister(), or the label would stay taken by a window that does not exist.
Result<Window> AppCore::create_on_main(const std::shared_ptr<WindowRecord>& record,
                                       WindowOptions options) {
  // Checked again because the exit may have begun between the first check and the moment a posted
  // task runs.
  if (exiting_.load()) {
    unregister(record);
    return Error{"the application is ending"};
  }
  if (!loop_running()) {
    unregister(record);
    return loop_not_running(LoopOnly::Windows);
  }
  WindowSpec spec;
  spec.id = record->id;
  // Copies just the WindowAttributes part of the options. The handlers stay in the record, where
  // the web-view callbacks look them up.
  spec.attributes = static_cast<const WindowAttributes&>(options);
  spec.start_url = options.url.kind == WindowUrl::Kind::AppPage ? app_page_url(options.url.value)
                                                                : options.url.value;
  spec.page_api_script = page_bridge_script(bridge_name_);
  if (geometry_store_) {
    spec.restore = geometry_store_->restored(*record->label);
    if (spec.restore) {
      // Screens can have changed since the geometry was stored, so it is fitted to the visible
      // frames of the screens present now.
      std::vector<Rect> work_areas;
      for (const Screen& screen : backend_->screens()) {
        work_areas.push_back(screen.visible_frame);
      }
      spec.restore = fit_to_screens(*spec.restore, work_areas);
    }
  }
  auto native = backend_->create_window(spec);
  if (!native) {
    unregister(record);
    return native.error();
  }
  record->native = std::move(*native);
  record->options = std::move(options);
  // Comes last on purpose: other threads find the window through this flag, so the native window
  // and the options must be in place before it is set.
  record->ready.store(true);
  return window_of(record);
}

void AppCore::unregister(const std::shared_ptr<WindowRecord>& record) {
  std::lock_guard lock(mutex_);
  const auto it = by_label_.find(*record->label);
  // Compares the record as well as the label, because the label may already belong to a newer
  // window. If "main" was closed and made again, a late call for the old record must not erase the
  // new entry.
  if (it != by_label_.end() && it->second == record) {
    by_label_.erase(it);
  }
  by_id_.erase(record->id);
  record->gone.store(true);
  record->listeners.clear();
}

// On the main thread the result is that of op itself. From another thread it tells only whether
// the task was queued, and a failure inside op is dropped.
Result<void> AppCore::window_op(const std::weak_ptr<WindowRecord>& record,
                                std::function<Result<void>(NativeWindow&)> op) {
  auto live = record.lock();
  if (!live || live->gone.load()) {
    return gone_error();
  }
  if (is_main_thread()) {
    if (!live->native) {
      return gone_error();
    }
    return op(*live->native);
  }
  return backend_->post([record, op = std::move(op)] {
    // The window may have gone while the task waited in the queue, so the weak reference is locked
    // again and a missing window is silently skipped.
    auto target = record.lock();
    if (target && target->native) {
      (void)op(*target->native);
    }
  });
}

Result<void> AppCore::run_on_main_with_window(const std::weak_ptr<WindowRecord>& record,
                                              std::function<void(NativeWindow&)> task) {
  auto live = record.lock();
  if (!live || live->gone.load()) {
    return gone_error();
  }
  // A record without a native window is not an error here, unlike in window_op(): the task is
  // queued even on the main thread and gets another chance when the loop reaches it.
  if (is_main_thread() && live->native) {
    task(*live->native);
    return {};
  }
  return backend_->post([record, task = std::move(task)]() mutable {
    auto target = record.lock();
    if (target && target->native) {
      task(*target->native);
    }
    task = nullptr;  // released here whether or not it ran
  });
}

// The event goes to the handler by reference, which is how a handler's refusal to close gets back
// to close_on_main(). The handler is copied first so it may be replaced while it runs.
void AppCore::window_event(const std::shared_ptr<WindowRecord>& record, WindowEvent& event) {
  if (window_event_) {
    auto handler = window_event_;
    handler(handle(), window_of(record), event);
  }
}

void AppCore::destroy_on_main(const std::shared_ptr<WindowRecord>& record) {
  // A later request for a window already taken down ends here and sends no further Destroyed
  // event.
  if (record->gone.load() && !record->native) {
    return;
  }
  record->native.reset();
  // Done before the Destroyed event, so the handler already finds the label free and can create a
  // window under the same name.
  unregister(record);
  // Released after the native window, which may still hold references into them.
  WindowOptions released = std::move(record->options);
  record->options = WindowOptions();
  WindowEvent destroyed(WindowEvent::Kind::Destroyed);
  window_event(record, destroyed);
}

// Takes the window down without a CloseRequested event, so a handler cannot prevent it.
// close_window() is the variant that asks first.
Result<void> AppCore::destroy_window(const std::weak_ptr<WindowRecord>& record) {
  auto live = record.lock();
  if (!live || live->gone.load()) {
    return gone_error();
  }
  if (is_main_thread()) {
    destroy_on_main(live);
    return {};
  }
  auto self = shared_from_this();
  return backend_->post([self, record] {
    if (auto target = record.lock()) {
      self->destroy_on_main(target);
    }
  });
}

void AppCore::close_on_main(const std::shared_ptr<WindowRecord>& record) {
  if (record->gone.load() || !record->native) {
    return;
  }
  WindowEvent event(WindowEvent::Kind::CloseRequested);
  window_event(record, event);
  // If the handler destroyed the window itself, destroy_on_main() returns at its first check.
  if (!event.close_prevented()) {
    destroy_on_main(record);
  }
}

Result<void> AppCore::close_window(const std::weak_ptr<WindowRecord>& record) {
  auto live = record.lock();
  if (!live || live->gone.load()) {
    return gone_error();
  }
  if (is_main_thread()) {
    close_on_main(live);
    return {};
  }
  auto self = shared_from_this();
  return backend_->post([self, record] {
    if (auto target = record.lock()) {
      self->close_on_main(target);
    }
  });
}

void AppCore::close_requested(WindowId id) {
  if (auto record = record_by_id(id)) {
    close_on_main(record);
  }
}

// Reports a fact rather than a request: the window goes straight to destruction, without the
// question that close_requested() puts to the handler.
void AppCore::window_gone(WindowId id) {
  if (auto record = record_by_id(id)) {
    destroy_on_main(record);
  }
}

void AppCore::system_appearance_changed(WindowId id, Appearance appearance) {
  if (auto record = record_by_id(id)) {
    WindowEvent event(WindowEvent::Kind::ThemeChanged, appearance);
    window_event(record, event);
  }
}

void AppCore::focus_changed(WindowId id, bool focused) {
  if (auto record = record_by_id(id)) {
    WindowEvent event(focused ? WindowEvent::Kind::Focused : WindowEvent::Kind::Unfocused);
    window_event(record, event);
  }
}

// --- web-view handlers --------------------------------------------------------------------

bool AppCore::navigation_requested(WindowId id, const NavigationRequest& request) {
  auto record = record_by_id(id);
  // An unknown window or an unparsable address is refused before the handler is asked. Without a
  // handler, navigation to a parsable address is allowed.
  if (!record || !Url::can_parse(request.url)) {
    return false;
  }
  auto handler = record->options.on_navigation;  // a copy: the handler may destroy the window
  if (!handler) {
    return true;
  }
  return handler(window_of(record), request);
}

void AppCore::new_window_requested(WindowId id, const NewWindowRequest& request) {
  auto record = record_by_id(id);
  if (!record) {
    return;
  }
  auto handler = record->options.on_new_window;
  if (handler) {
    handler(window_of(record), request);
  }
}

void AppCore::page_load(WindowId id, const PageLoadEvent& event) {
  auto record = record_by_id(id);
  if (!record) {
    return;
  }
  // Cleared on Started only. Doing it at a later stage would also remove the listeners the new
  // document had registered while loading.
  if (event.kind == PageLoadKind::Started) {
    // A new document: the listeners of the old one are gone with it.
    std::lock_guard lock(mutex_);
    record->listeners.clear();
  }
  auto handler = record->options.on_page_load;
  if (handler) {
    handler(window_of(record), event);
  }
}

// Refuses a download for an unknown window, allows it when no handler is set, and otherwise leaves
// the decision to the handler.
bool AppCore::download(WindowId id, DownloadEvent& event) {
  auto record = record_by_id(id);
  if (!record) {
    return false;
  }
  auto handler = record->options.on_download;
  if (!handler) {
    return true;
  }
  return handler(window_of(record), event);
}

PageResponse AppCore::read_app_page(std::string_view path) {
  return serve_app_page(context_.pages, path);
}

// --- events to pages ----------------------------------------------------------------------

Result<void> AppCore::send_event_to_window(std::string_view label, const std::string& event,
                                           const nlohmann::json& payload) {
  // Deliveries are gathered under the lock and sent after it, since window_op() may run native
  // code at once. Weak references let a window close in between.
  std::vector<std::pair<std::weak_ptr<WindowRecord>, PageEvent>> deliveries;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [record_label, record] : by_label_) {
      if (!record->ready.load() || record->gone.load()) {
        continue;
      }
      if (record_label == label) {
        found = true;
      }
      for (const auto& listener : record->listeners) {
        // A listener with a target hears events sent to that label, whichever window it lives in;
        // one without hears those sent to its own window. For label "b", a listener in window "a"
        // with target "b" matches, and an untargeted one in "a" does not.
        const bool wanted = listener.target ? *listener.target == label : record_label == label;
        if (wanted && listener.event == event) {
          deliveries.emplace_back(
              record,
              PageEvent{event, listener.handler, payload,
                        event_delivery_script(bridge_name_, listener.handler, event, payload)});
        }
      }
    }
  }
  // A window that exists but has no matching listener counts as success; the error is for a label
  // that no ready window carries.
  if (!found) {
    return Error{"no window with the label " + backticked(label)};
  }
  for (auto& [record, page_event] : deliveries) {
    auto delivered = window_op(record, [page_event = std::move(page_event)](NativeWindow& native) {
      return native.deliver_event(page_event);
    });
    // The first failed delivery ends the loop, so later listeners do not get the event.
    // emit_to_all() carries on past failures instead.
    if (!delivered) {
      return delivered;
    }
  }
  return {};
}

Result<void> AppCore::emit_to_all(const std::string& event, const nlohmann::json& payload) {
  std::vector<std::pair<std::weak_ptr<WindowRecord>, PageEvent>> deliveries;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [record_label, record] : by_label_) {
      (void)record_label;
      if (!record->ready.load() || record->gone.load()) {
        continue;
      }
      for (const auto& listener : record->listeners) {
        // Listeners with a target are passed over here, so a broadcast reaches untargeted ones
        // alone.
        if (!listener.target && listener.event == event) {
          deliveries.emplace_back(
              record,
              PageEvent{event, listener.handler, payload,
                        event_delivery_script(bridge_name_, listener.handler, event, payload)});
        }
      }
    }
  }
  for (auto& [record, page_event] : deliveries) {
    (void)window_op(record, [page_event = std::move(page_event)](NativeWindow& native) {
      return native.deliver_event(page_event);
    });
  }
  return {};
}

// --- menus, dialogs, opener ---------------------------------------------------------------

void AppCore::menu_activated(std::string_view id) {
  if (menu_event_) {
    auto handler = menu_event_;
    handler(handle(), std::string(id));
  }
}

Result<void> AppCore::install_menu_bar(MenuBar bar) {
  auto ids = menu_item_ids(bar);
  // Sorting puts equal ids side by side, so comparing neighbours finds duplicates: open, quit,
  // open becomes open, open, quit and fails at i = 1. Nothing has been installed by then.
  std::sort(ids.begin(), ids.end());
  for (std::size_t i = 1; i < ids.size(); ++i) {
    if (ids[i] == ids[i - 1]) {
      return Error{"the menu item id " + backticked(ids[i]) + " is used twice"};
    }
  }
  auto shared = std::make_shared<MenuBar>(std::move(bar));
  return on_main_sync<void>([this, shared]() -> Result<void> {
    if (!loop_running()) {
      return loop_not_running(LoopOnly::MenuBar);
    }
    auto installed = backend_->install_menu_bar(*shared);
    if (installed) {
      std::set<std::string> check_ids;
      for (const auto& menu : shared->menus) {
        collect_check_ids(menu, check_ids);
      }
      // Replaced only after a successful install, so after a failure the ids of the previous menu
      // bar remain in force.
      installed_check_ids_ = std::move(check_ids);
    }
    return installed;
  });
}

Result<void> AppCore::mark_menu(Submenu& submenu, MenuRole role) {
  // The role is written before the backend call, which receives the submenu with its new role, and
  // is put back if that call fails.
  const MenuRole before = submenu.role;
  submenu.role = role;
  auto marked =
      on_main_sync<void>([this, &submenu, role] { return backend_->mark_menu(submenu, role); });
  if (!marked) {
    submenu.role = before;
  }
  return marked;
}

Result<void> AppCore::set_menu_checked(const MenuCheckItem& item, bool checked) {
  // The item's own state changes first and stays changed even if the native mark cannot be set,
  // for instance when the item is not in the installed menu bar. Off the main thread that later
  // failure is not reported.
  MenuCheckAccess::set(item, checked);
  std::string id = item.id();
  if (is_main_thread()) {
    return set_native_mark(id, checked);
  }
  auto self = shared_from_this();
  return backend_->post([self, id, checked] { (void)self->set_native_mark(id, checked); });
}

Result<void> AppCore::set_native_mark(const std::string& id, bool checked) {
  if (!installed_check_ids_) {
    return no_menu_bar_installed();
  }
  if (!installed_check_ids_->contains(id)) {
    return no_check_item(id);
  }
  return backend_->set_menu_checked(id, checked);
}

// Returns a raw pointer that outlives the lock, so it is meant for main-thread tasks, where
// windows are also destroyed. An unknown, unfinished or closed parent gives null.
NativeWindow* AppCore::native_parent(const MessageDialog& dialog) {
  if (!dialog.parent) {
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  const auto it = by_label_.find(dialog.parent->label());
  if (it == by_label_.end() || !it->second->ready.load() || it->second->gone.load()) {
    return nullptr;
  }
  return it->second->native.get();
}

Result<void> AppCore::show_message_dialog(MessageDialog dialog) {
  if (!has_service(Service::MessageDialogs)) {
    return Error{"message dialogs are not enabled"};
  }
  auto self = shared_from_this();
  return post_to_main([self, dialog = std::move(dialog)] {
    if (!self->loop_running()) {
      return;  // as the dialog of a loop that is not running would: never shown
    }
    (void)self->backend_->show_message_dialog(dialog, self->native_parent(dialog), [](bool) {});
  });
}

// Blocks until the dialog is answered, so it must not run on the main thread, whose loop has to
// show the dialog and take the answer.
Result<bool> AppCore::ask_message_dialog(MessageDialog dialog) {
  if (!has_service(Service::MessageDialogs)) {
    return Error{"message dialogs are not enabled"};
  }
  if (is_main_thread()) {
    return Error{"a dialog cannot wait for its answer on the main thread"};
  }
  auto [sender, receiver] = oneshot<bool>();
  auto self = shared_from_this();
  auto posted = backend_->post([self, dialog = std::move(dialog), sender = std::move(sender)] {
    if (!self->loop_running()) {
      return;  // the sender goes unsent: the caller learns the dialog closed unanswered
    }
    (void)self->backend_->show_message_dialog(dialog, self->native_parent(dialog),
                                              [sender](bool first) { sender.send(first); });
  });
  if (!posted) {
    return posted.error();
  }
  auto answer = receiver.receive();
  if (!answer) {
    return Error{"the dialog closed without an answer"};
  }
  return *answer;
}

Result<void> AppCore::open_url(std::string_view url) {
  if (!has_service(Service::SystemOpener)) {
    return Error{"the system opener is not enabled"};
  }
  return backend_->open_url(url);
}

Result<void> AppCore::reveal_file(std::string_view path) {
  if (!has_service(Service::SystemOpener)) {
    return Error{"the system opener is not enabled"};
  }
  std::error_code error;
  // This overload reports trouble through the error code instead of throwing. It returns false
  // then, so a path that cannot be examined is also reported as missing.
  if (!std::filesystem::exists(std::filesystem::path(path), error)) {
    return Error{"no such file: " + std::string(path)};
  }
  return backend_->reveal_file(path);
}

Result<void> AppCore::show_about_panel(const AboutPanel& panel) {
  if (!is_main_thread()) {
    return Error{"not on the main thread"};
  }
  if (!loop_running()) {
    return loop_not_running(LoopOnly::AboutPanel);
  }
  // The default icon fills in only when the panel has none and the default has pixels. The panel
  // is copied for this because the caller's is const.
  if (panel.icon || context_.default_window_icon.pixels.empty()) {
    return backend_->show_about_panel(panel);
  }
  AboutPanel with_icon = panel;
  with_icon.icon = context_.default_window_icon;
  return backend_->show_about_panel(with_icon);
}

Result<void> AppCore::set_app_appearance(std::optional<Appearance> appearance) {
  return on_main_sync<void>(
      [this, appearance] { return backend_->set_app_appearance(appearance); });
}

}  // namespace shell::detail
