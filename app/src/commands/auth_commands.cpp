#include "commands/auth_commands.h"

#include <utility>

#include "policy/url_policy.h"
#include "windows/app_state.h"
#include "windows/auth.h"
#include "windows/windows.h"

namespace pellora {
namespace {

constexpr std::string_view kDefaultPathAfterSignIn = "/dashboard";

void load_in_main(const shell::AppHandle& app, const shell::Url& url) {
  if (auto main = app.window_by_label("main")) {
    (void)main->load_url(url.href());
  }
}

}  // namespace

void mac_auth_state(const shell::AppHandle& app, const shell::Window& caller, bool signed_in,
                    std::optional<std::string> path, shell::Invocation invocation) {
  const std::string& label = caller.label();
  if ((label == "signin" && !signed_in) || (label == "settings" && signed_in)) {
    invocation.resolve(nullptr);
    return;
  }
  const auto state = shared_app_state(app);
  const AuthState reported{.reported = true, .signed_in = signed_in};
  // Making the sign-in window waits for the main thread; done there, it holds no worker. The
  // state is stored in the same task as the windows change, so reports that race on different
  // workers leave the state of the report whose windows changed last.
  auto posted =
      app.post_to_main_thread([app, state, reported, label, path = std::move(path), invocation] {
        state->auth.set(reported);
        show_windows_for_auth_state(app, label, reported.signed_in, path);
        invocation.resolve(nullptr);
      });
  if (!posted) {
    // The loop is ending: no window can change any more.
    state->auth.set(reported);
    invocation.resolve(nullptr);
  }
}

void show_windows_for_auth_state(const shell::AppHandle& app, const std::string& label,
                                 bool signed_in, const std::optional<std::string>& path) {
  if (!signed_in) {
    if (auto settings = app.window_by_label("settings")) {
      (void)settings->destroy();
    }
    if (auto main = app.window_by_label("main")) {
      (void)main->hide();
    }
    open_signin_window(app);
    return;
  }
  if (label != "signin") {
    bring_main_to_front(app);
    destroy_signin_window(app);
    return;
  }
  destroy_signin_window(app);
  std::optional<shell::Url> target = path ? safe_service_url(*path) : std::nullopt;
  if (!target) {
    target = safe_service_url(kDefaultPathAfterSignIn);
  }
  if (target) {
    load_in_main(app, *target);
  }
  bring_main_to_front(app);
}

void mac_open_settings(const shell::AppHandle& app, const shell::Window& caller,
                       std::optional<std::string> section) {
  if (caller.label() == "signin") {
    return;
  }
  // The settings window is made on the main thread, once for the requests that arrive before
  // it runs, with the latest of their sections.
  auto state = shared_app_state(app);
  const bool first =
      state->pending_settings_section.with([&](std::optional<std::optional<std::string>>& pending) {
        const bool none = !pending.has_value();
        pending = std::move(section);
        return none;
      });
  if (!first) {
    return;
  }
  auto posted = app.post_to_main_thread([app, state] {
    auto latest = state->pending_settings_section.with(
        [](std::optional<std::optional<std::string>>& pending) {
          return std::exchange(pending, std::nullopt);
        });
    if (latest) {
      open_settings_window(app, *latest);
    }
  });
  if (!posted) {
    state->pending_settings_section.set(std::nullopt);
  }
}

void mac_open_in_main(const shell::AppHandle& app, const shell::Window& caller,
                      const std::string& path) {
  if (caller.label() != "settings" || !is_signed_in(app)) {
    return;
  }
  auto main = app.window_by_label("main");
  auto target = safe_service_url(path);
  if (main && target) {
    (void)main->load_url(target->href());
    bring_to_front(*main);
  }
}

}  // namespace pellora
