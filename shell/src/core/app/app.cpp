/*
 * Assembles, runs and ends an application around one shared AppCore. AppBuilder gathers settings
 * in an AppSetup, and build checks them, moves them into a new core and starts it. The resulting
 * App is responsible for shutting the core down, either at the end of run or in its destructor.
 * AppHandle holds no logic of its own and passes its work to the core, so thread and lifetime
 * rules for those calls are decided there.
 */
#include "shell/app.h"

#include <cstdlib>

#include "app_core.h"
#include "shell/backend.h"
#include "shell/bridge.h"

namespace shell {

// --- AppHandle --------------------------------------------------------------------------------

std::optional<Window> AppHandle::window_by_label(std::string_view label) const {
  return core_->window_by_label(label);
}
std::vector<Window> AppHandle::windows() const {
  return core_->windows();
}
// Only builds the options value; no window exists until it is passed to create_window.
WindowOptions AppHandle::new_window_options(std::string label, WindowUrl url) const {
  return WindowOptions(std::move(label), std::move(url));
}
Result<Window> AppHandle::create_window(WindowOptions options) const {
  return core_->create_window(std::move(options));
}
Result<void> AppHandle::send_event_to_window(std::string_view label, std::string event,
                                             nlohmann::json payload) const {
  return core_->send_event_to_window(label, event, payload);
}
Result<void> AppHandle::emit_to_all(std::string event, nlohmann::json payload) const {
  return core_->emit_to_all(event, payload);
}
Result<void> AppHandle::install_menu_bar(MenuBar bar) const {
  return core_->install_menu_bar(std::move(bar));
}
Result<void> AppHandle::mark_windows_menu(Submenu& submenu) const {
  return core_->mark_menu(submenu, MenuRole::Window);
}
Result<void> AppHandle::mark_help_menu(Submenu& submenu) const {
  return core_->mark_menu(submenu, MenuRole::Help);
}
Result<void> AppHandle::set_menu_checked(const MenuCheckItem& item, bool checked) const {
  return core_->set_menu_checked(item, checked);
}
Result<void> AppHandle::show_message_dialog(MessageDialog dialog) const {
  return core_->show_message_dialog(std::move(dialog));
}
Result<bool> AppHandle::ask_message_dialog(MessageDialog dialog) const {
  return core_->ask_message_dialog(std::move(dialog));
}
Result<void> AppHandle::open_url(std::string_view url) const {
  return core_->open_url(url);
}
Result<void> AppHandle::reveal_file(std::string_view path) const {
  return core_->reveal_file(path);
}
Result<void> AppHandle::show_about_panel(const AboutPanel& panel) const {
  return core_->show_about_panel(panel);
}
Result<void> AppHandle::set_app_appearance(std::optional<Appearance> appearance) const {
  return core_->set_app_appearance(appearance);
}
std::shared_ptr<void> AppHandle::state_of(std::type_index type, const char* name) const {
  return core_->state_of(type, name);
}
Result<void> AppHandle::post_to_main_thread(std::function<void()> task) const {
  return core_->post_to_main(std::move(task));
}
bool AppHandle::is_main_thread() const {
  return core_->is_main_thread();
}
Runtime& AppHandle::runtime() const {
  return core_->runtime();
}
Result<void> AppHandle::run_command_async(Task<void> task) const {
  return core_->runtime().spawn(std::move(task));
}
Result<void> AppHandle::run_command_async(std::function<void()> task) const {
  return core_->runtime().spawn(std::move(task));
}
void AppHandle::exit(int code) const {
  core_->request_exit(code);
}
void AppHandle::restart() const {
  core_->request_restart();
}
const AppContext& AppHandle::context() const {
  return core_->context();
}
const std::vector<Service>& AppHandle::services() const {
  return core_->services();
}
bool AppHandle::has_service(Service service) const {
  return core_->has_service(service);
}

// --- App --------------------------------------------------------------------------------------

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
// Moving leaves the source with a null core_, which the destructor checks for, so a moved-from App
// does not shut down the core it gave away.
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() {
  if (core_) {
    core_->shutdown();
  }
}

AppHandle App::handle() const {
  return core_->handle();
}

// Does not return. The callback and the failure setting are in place before the loop starts, and
// the loop's result becomes the exit code of the process.
void App::run(RunCallback callback) {
  core_->set_run_callback(std::move(callback));
  core_->set_setup_failure_fatal(true);
  const int code = core_->run_loop();
  // std::exit does not destroy local objects, so the destructor of an App held in main would not
  // run, and the core has to be shut down here.
  core_->shutdown();
  std::exit(code);
}

// --- AppBuilder -------------------------------------------------------------------------------

AppBuilder::AppBuilder() : setup_(std::make_unique<detail::AppSetup>()) {}
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
// Destroying the unique_ptr needs the complete AppSetup type, which is available in this source
// file.
AppBuilder::~AppBuilder() = default;

// Attaching a service only appends it. A repeated call is accepted here and reported later by
// build.
AppBuilder& AppBuilder::enable_system_opener() {
  setup_->services.push_back(Service::SystemOpener);
  return *this;
}
AppBuilder& AppBuilder::enable_self_updater() {
  setup_->services.push_back(Service::SelfUpdater);
  return *this;
}
AppBuilder& AppBuilder::enable_message_dialogs() {
  setup_->services.push_back(Service::MessageDialogs);
  return *this;
}
// The settings travel with the service entry, so a second call would replace them but still make
// build fail on the duplicate service.
AppBuilder& AppBuilder::enable_window_geometry_store(GeometryStoreSettings settings) {
  setup_->services.push_back(Service::WindowGeometryStore);
  setup_->geometry = std::move(settings);
  return *this;
}
// Values are keyed by type, so a second value of the same type replaces the first instead of being
// reported.
AppBuilder& AppBuilder::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  setup_->states.insert_or_assign(type, std::move(value));
  return *this;
}
// There is one slot for each kind of handler, and the last one set wins.
AppBuilder& AppBuilder::on_invoke(InvokeHandler handler) {
  setup_->invoke = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::on_menu_event(MenuEventHandler handler) {
  setup_->menu_event = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_->setup = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  setup_->window_event = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::page_bridge_name(std::string name) {
  setup_->bridge_name = std::move(name);
  return *this;
}
AppBuilder& AppBuilder::runtime_options(RuntimeOptions options) {
  setup_->runtime = options;
  return *this;
}
// Passing null is the same as not choosing a backend: build then makes the default one.
AppBuilder& AppBuilder::backend(std::unique_ptr<Backend> backend) {
  setup_->backend = std::move(backend);
  return *this;
}

// The checks run before setup_ is moved, so a bad bridge name, a duplicate service or a missing
// backend leaves the builder filled in and build can be called again. Once the core is created the
// builder is spent, even if starting fails.
Result<App> AppBuilder::build(AppContext context) {
  if (!setup_) {
    return Error{"the application builder was already used"};
  }
  if (!is_valid_bridge_name(setup_->bridge_name)) {
    return Error{"the page bridge name " + setup_->bridge_name + " is not a valid script name"};
  }
  // Compares each pair once. For services A, B, A the match is found at i = 0 and j = 2.
  for (std::size_t i = 0; i < setup_->services.size(); ++i) {
    for (std::size_t j = i + 1; j < setup_->services.size(); ++j) {
      if (setup_->services[i] == setup_->services[j]) {
        return Error{"a platform service was attached twice"};
      }
    }
  }
  if (!setup_->backend) {
    setup_->backend = make_default_backend();
  }
  // Making the default backend can also yield null, hence the second test.
  if (!setup_->backend) {
    return Error{"no backend is available"};
  }
  auto setup = std::move(setup_);
  auto core = std::make_shared<detail::AppCore>(std::move(*setup), std::move(context));
  auto started = core->start();
  if (!started) {
    // No App exists yet whose destructor would do this, so a core that failed to start is shut
    // down by hand.
    core->shutdown();
    return started.error();
  }
  return App(std::move(core));
}

}  // namespace shell
