/*
 * Connects the shell's navigation, new-window, page-load and download callbacks to the policy
 * functions and carries out what those decide. The lambdas set by install_window_handlers parse
 * the address text first, so the navigation, new-window and page-load handlers receive only parsed
 * addresses; downloads are matched by their raw URL text. The hook flag and the pending downloads
 * live in the shared application state, not in a window. A page load posts the task that sets the
 * flag, and navigation decisions use the reported frame kind from then on.
 */
#include "windows/navigation_handlers.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "policy/navigation_decisions.h"
#include "shell/log.h"
#include "shell/result.h"
#include "windows/app_state.h"

namespace pellora {

namespace {

// Asks for the hook's installation on the main thread with the event's window.
void request_navigation_hook(const shell::AppHandle& app, const shell::Window& webview) {
  (void)webview.run_on_main(
      [app, webview](shell::NativeWindow&) { install_navigation_hook(app, webview); });
}

}  // namespace

void open_externally(const shell::AppHandle& app, const shell::Url& url) {
  const std::string text = url.href();
  const auto opened = app.open_url(text);
  if (!opened.ok()) {
    shell::log_line(open_failure_line(text, opened.error().text));
  }
}

bool handle_navigation(const shell::AppHandle& app, const shell::Url& url, shell::FrameKind frame) {
  // The two parts of the decision are carried out separately: an address can go to the system
  // opener whatever the answer about loading it here.
  const NavigationDecision decision = decide_navigation(url, frame);
  if (decision.open_externally) {
    open_externally(app, url);
  }
  return decision.allow;
}

void handle_new_window(const shell::AppHandle& app, const std::string& label,
                       const shell::Url& url) {
  switch (decide_new_window(url)) {
    case NewWindowAction::load_in_same_window:
      // The window is looked up when the event arrives, so an address for a label that no longer
      // has a window is dropped.
      if (const auto window = app.window_by_label(label)) {
        (void)window->load_url(url.href());
      }
      break;
    case NewWindowAction::open_externally:
      open_externally(app, url);
      break;
    case NewWindowAction::nothing:
      break;
  }
}

void handle_page_load(const shell::AppHandle& app, const shell::Window& webview,
                      const shell::Url& url, shell::PageLoadKind event) {
  // Until the posted task has run, further page loads post it again; a repeat only sets the flag
  // to true once more.
  if (!navigation_hook_installed(app)) {
    request_navigation_hook(app, webview);
  }
  const PageLoadActions actions = decide_page_load(url, event);
  if (actions.open_externally) {
    open_externally(app, url);
  }
  if (actions.return_to_service) {
    (void)webview.run_script(page_load_guard_script());
  }
}

bool handle_download(const shell::AppHandle& app, shell::DownloadEvent& event) {
  const auto state = shared_app_state(app);
  if (event.kind == shell::DownloadEvent::Kind::Requested) {
    state->pending_downloads.with([&](std::map<std::string, std::string>& pending) {
      // There is one entry per URL text, so a repeated request replaces the earlier destination.
      pending[event.url] = event.destination;
    });
    return true;
  }
  // The entry is removed for failed downloads too, so the map does not keep finished ones. The
  // destination is returned by value, which leaves the file-system work below outside the
  // callback.
  const std::optional<std::string> recorded =
      state->pending_downloads.with([&](std::map<std::string, std::string>& pending) {
        std::optional<std::string> destination;
        if (const auto entry = pending.find(event.url); entry != pending.end()) {
          destination = std::move(entry->second);
          pending.erase(entry);
        }
        return destination;
      });
  const auto path = download_path_to_reveal(event.success, event.saved_path, recorded);
  if (!path) {
    return true;
  }
  std::error_code error;
  // canonical resolves symbolic links and needs an existing file. With the error_code overload a
  // missing file is reported in `error` instead of by an exception, and then nothing is revealed.
  const std::filesystem::path resolved = std::filesystem::canonical(*path, error);
  if (!error) {
    (void)app.reveal_file(resolved.string());
  }
  return true;
}

void install_navigation_hook(const shell::AppHandle& app, const shell::Window& webview) {
  if (webview.alive()) {
    shared_app_state(app)->navigation_hook_installed.set(true);
  }
}

bool navigation_hook_installed(const shell::AppHandle& app) {
  return shared_app_state(app)->navigation_hook_installed.get();
}

shell::FrameKind navigation_frame(const shell::AppHandle& app,
                                  const shell::NavigationRequest& request) {
  return navigation_hook_installed(app) ? request.frame : shell::FrameKind::Unknown;
}

void install_window_handlers(const shell::AppHandle& app, shell::WindowOptions& options) {
  // An address that does not parse is refused.
  options.on_navigation = [app](const shell::Window&, const shell::NavigationRequest& request) {
    const auto url = shell::Url::parse(request.url);
    return url.ok() && handle_navigation(app, *url, navigation_frame(app, request));
  };
  // The label is copied out of the options here, so it must be set before this function is called.
  options.on_new_window = [app, label = options.label](const shell::Window&,
                                                       const shell::NewWindowRequest& request) {
    if (const auto url = shell::Url::parse(request.url); url.ok()) {
      handle_new_window(app, label, *url);
    }
  };
  options.on_page_load = [app](const shell::Window& webview, const shell::PageLoadEvent& event) {
    const auto url = shell::Url::parse(event.url);
    if (url.ok()) {
      handle_page_load(app, webview, *url, event.kind);
    } else if (!navigation_hook_installed(app)) {
      // A page whose address does not parse still triggers the hook, although handle_page_load is
      // skipped for it.
      request_navigation_hook(app, webview);
    }
  };
  options.on_download = [app](const shell::Window&, shell::DownloadEvent& event) {
    (void)handle_download(app, event);
    return true;  // downloads are always allowed, whatever the handler did
  };
}

}  // namespace pellora
