#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/geometry.h"
#include "shell/native_window.h"
#include "shell/result.h"

namespace shell {

namespace detail {
class AppCore;
struct WindowRecord;
}  // namespace detail

// A handle to one web-view window: its label and a weak reference. Cheap to copy and usable
// from any thread. Every operation is carried out on the main loop: called on the main thread
// it runs at once and returns its own result; called elsewhere it is queued behind earlier
// posts from the same thread and the result says whether it could be queued. Operations on a
// window that is gone fail with an error value. Queries called off the main thread wait for
// the main loop's answer (never call them from a task the main thread waits for).
class Window {
 public:
  Window() = default;

  [[nodiscard]] const std::string& label() const;
  // Whether the window still exists.
  [[nodiscard]] bool alive() const;

  Result<void> show() const;
  Result<void> hide() const;
  Result<void> focus() const;
  Result<void> minimize() const;
  Result<void> unminimize() const;
  // Destroys the window at once, without a close request.
  Result<void> destroy() const;
  // Asks the window to close, as its close button would: the window-event handler may refuse.
  Result<void> close() const;
  Result<void> set_title(std::string title) const;
  Result<void> resize(Size inner) const;
  Result<void> center() const;
  Result<void> set_closable(bool closable) const;
  Result<void> set_resizable(bool resizable) const;
  Result<void> set_maximizable(bool maximizable) const;
  Result<void> set_minimizable(bool minimizable) const;
  Result<void> set_min_size(std::optional<Size> size) const;
  Result<void> set_appearance(std::optional<Appearance> appearance) const;
  // Queues an effect request for the window (see NativeWindow::set_effect).
  Result<void> set_effect(EffectRequest request) const;

  Result<bool> is_visible() const;
  Result<bool> is_focused() const;
  Result<bool> is_minimized() const;
  Result<Appearance> appearance() const;

  Result<void> load_url(std::string url) const;
  Result<void> reload() const;
  Result<void> go_back() const;
  Result<void> go_forward() const;
  Result<void> run_script(std::string script) const;
  // Runs `script`; a script of the same `slot` still waiting to run is replaced by it.
  Result<void> run_script_in_slot(std::string slot, std::string script) const;
  Result<std::string> current_url() const;
  Result<void> set_zoom(double factor) const;

  // Sends `event` with `payload` to this window's page listeners.
  Result<void> emit(std::string event, nlohmann::json payload) const;

  // Runs `task` on the main thread with the native window. When the window is gone by then,
  // the task is released unrun (so what it captured, e.g. a channel sender, is released too).
  Result<void> run_on_main(std::function<void(NativeWindow&)> task) const;

  friend bool operator==(const Window& a, const Window& b);

 private:
  friend class detail::AppCore;
  Window(std::weak_ptr<detail::AppCore> core, std::shared_ptr<detail::WindowRecord> record);

  std::weak_ptr<detail::AppCore> core_;
  std::weak_ptr<detail::WindowRecord> record_;
  std::shared_ptr<const std::string> label_;
};

}  // namespace shell
