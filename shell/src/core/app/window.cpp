/*
 * Implements a window handle whose methods forward to the application core. The handle refers
 * weakly to the core and to the window's record, so keeping one around keeps neither alive.
 * Operations and queries lock the core for the length of the call, return an error if it is gone,
 * and otherwise pass it the record with a lambda to run on the native window. Apart from emit,
 * they leave it to the core to find out whether the record still stands for a window.
 */
#include "shell/window.h"

#include "app_core.h"

namespace shell {

namespace {

Error app_gone() {
  return Error{"the application has ended"};
}

}  // namespace

// `record` must not be null, because its label is read here. The label is kept separately so that
// label() works without locking the record.
Window::Window(std::weak_ptr<detail::AppCore> core, std::shared_ptr<detail::WindowRecord> record)
    : core_(std::move(core)), record_(record), label_(record->label) {}

const std::string& Window::label() const {
  // A handle without a label returns this static empty string, so the reference stays valid.
  static const std::string kNone;
  return label_ ? *label_ : kNone;
}

// The record can outlive its window while something else holds it, hence the `gone` flag besides
// the lock. The answer may be out of date as soon as it is returned.
bool Window::alive() const {
  auto record = record_.lock();
  return record && !record->gone.load() && !core_.expired();
}

bool operator==(const Window& a, const Window& b) {
  // Compares ownership instead of locked pointers, so it still works after the records are freed.
  // Locking would then give null on both sides and make two different closed windows equal. Two
  // handles that never had a record do compare equal.
  return !a.record_.owner_before(b.record_) && !b.record_.owner_before(a.record_);
}

// Expands to the whole body of a method, including the return, so nothing may follow it. The [=]
// capture copies the method's parameters into the task, which therefore does not refer to the
// method's locals, whenever the core runs it.
#define SHELL_WINDOW_OP(expression) \
  auto core = core_.lock();         \
  if (!core) {                      \
    return app_gone();              \
  }                                 \
  return core->window_op(record_, [=](NativeWindow& native) -> Result<void> { return expression; })

Result<void> Window::show() const {
  SHELL_WINDOW_OP(native.show());
}
Result<void> Window::hide() const {
  SHELL_WINDOW_OP(native.hide());
}
Result<void> Window::focus() const {
  SHELL_WINDOW_OP(native.focus());
}
Result<void> Window::minimize() const {
  SHELL_WINDOW_OP(native.minimize());
}
Result<void> Window::unminimize() const {
  SHELL_WINDOW_OP(native.unminimize());
}
// The string is copied into the lambda and reaches the native window as const, because the lambda
// is not mutable; a std::move in the expression would still copy.
Result<void> Window::set_title(std::string title) const {
  SHELL_WINDOW_OP(native.set_title(title));
}
Result<void> Window::resize(Size inner) const {
  SHELL_WINDOW_OP(native.resize(inner));
}
Result<void> Window::center() const {
  SHELL_WINDOW_OP(native.center());
}
Result<void> Window::set_closable(bool closable) const {
  SHELL_WINDOW_OP(native.set_closable(closable));
}
Result<void> Window::set_resizable(bool resizable) const {
  SHELL_WINDOW_OP(native.set_resizable(resizable));
}
Result<void> Window::set_maximizable(bool maximizable) const {
  SHELL_WINDOW_OP(native.set_maximizable(maximizable));
}
Result<void> Window::set_minimizable(bool minimizable) const {
  SHELL_WINDOW_OP(native.set_minimizable(minimizable));
}
Result<void> Window::set_min_size(std::optional<Size> size) const {
  SHELL_WINDOW_OP(native.set_min_size(size));
}
Result<void> Window::set_appearance(std::optional<Appearance> appearance) const {
  SHELL_WINDOW_OP(native.set_appearance(appearance));
}
Result<void> Window::set_effect(EffectRequest request) const {
  SHELL_WINDOW_OP(native.set_effect(request));
}
Result<void> Window::load_url(std::string url) const {
  SHELL_WINDOW_OP(native.load_url(url));
}
Result<void> Window::reload() const {
  SHELL_WINDOW_OP(native.reload());
}
Result<void> Window::go_back() const {
  SHELL_WINDOW_OP(native.go_back());
}
Result<void> Window::go_forward() const {
  SHELL_WINDOW_OP(native.go_forward());
}
Result<void> Window::run_script(std::string script) const {
  SHELL_WINDOW_OP(native.run_script(script));
}
Result<void> Window::run_script_in_slot(std::string slot, std::string script) const {
  SHELL_WINDOW_OP(native.run_script_in_slot(slot, script));
}
Result<void> Window::set_zoom(double factor) const {
  SHELL_WINDOW_OP(native.set_zoom(factor));
}

#undef SHELL_WINDOW_OP

// Does not go through window_op: like close(), it hands over just the record and leaves ending the
// window to the core.
Result<void> Window::destroy() const {
  auto core = core_.lock();
  if (!core) {
    return app_gone();
  }
  return core->destroy_window(record_);
}

Result<void> Window::close() const {
  auto core = core_.lock();
  if (!core) {
    return app_gone();
  }
  return core->close_window(record_);
}

// The query counterpart of SHELL_WINDOW_OP. Its lambda captures nothing, so the expression can use
// `native` but no method parameter. A `type` with a comma outside parentheses, such as a std::pair
// with its arguments, would be split into two macro arguments.
#define SHELL_WINDOW_QUERY(type, expression) \
  auto core = core_.lock();                  \
  if (!core) {                               \
    return app_gone();                       \
  }                                          \
  return core->window_query<type>(record_,   \
                                  [](NativeWindow& native) -> Result<type> { return expression; })

Result<bool> Window::is_visible() const {
  SHELL_WINDOW_QUERY(bool, native.is_visible());
}
Result<bool> Window::is_focused() const {
  SHELL_WINDOW_QUERY(bool, native.is_focused());
}
Result<bool> Window::is_minimized() const {
  SHELL_WINDOW_QUERY(bool, native.is_minimized());
}
Result<Appearance> Window::appearance() const {
  SHELL_WINDOW_QUERY(Appearance, native.appearance());
}
Result<std::string> Window::current_url() const {
  SHELL_WINDOW_QUERY(std::string, native.current_url());
}

#undef SHELL_WINDOW_QUERY

// Tests alive() itself because the core is given only the label here, and a label cannot tell this
// window from another one that bears the same name later.
Result<void> Window::emit(std::string event, nlohmann::json payload) const {
  auto core = core_.lock();
  if (!core) {
    return app_gone();
  }
  if (!alive()) {
    return Error{"the window is gone"};
  }
  return core->send_event_to_window(label(), event, payload);
}

// When the task runs is up to the core, so it should own what it captures rather than refer to the
// caller's locals.
Result<void> Window::run_on_main(std::function<void(NativeWindow&)> task) const {
  auto core = core_.lock();
  if (!core) {
    return app_gone();
  }
  return core->run_on_main_with_window(record_, std::move(task));
}

}  // namespace shell
