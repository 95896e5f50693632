/*
 * Connects a window's navigation, new-window, page-load and download events to the decisions made
 * elsewhere, and carries those decisions out. Navigation goes through a process-wide function
 * pointer that starts as the shell's own policy. The first page loads ask for a hook to be
 * installed on the main thread; it replaces that pointer and calls the saved policy from inside a
 * scope that records whether the main frame is navigating. Downloads are remembered by URL in the
 * shared app state between their request and their end.
 */
#include "lib/navigation_handlers.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "lib/app_state.h"
#include "lib/navigation_decisions.h"
#include "lib/window_handlers.h"
#include "shell/log.h"
#include "shell/result.h"

namespace pellora {

namespace {

// A navigation decision as the shell's navigation entry runs it.
using NavigationPolicyMethod = bool (*)(const shell::AppHandle&, const shell::Window&,
                                        const shell::NavigationRequest&);

// The shell's own decision: the address goes to `handle_navigation`. An address that does not
// parse is refused.
bool shell_navigation_policy(const shell::AppHandle& app, const shell::Window&,
                             const shell::NavigationRequest& request) {
  const auto url = shell::Url::parse(request.url);
  if (!url.ok()) {
    return false;
  }
  return handle_navigation(app, *url);
}

// The decision every service window's navigation entry runs: the shell's own until the hook
// replaces it, process-wide.
std::atomic<NavigationPolicyMethod> navigation_policy{&shell_navigation_policy};
// `saved_decide_policy`: the decision the hook replaced; empty until the hook is installed,
// never cleared.
std::atomic<NavigationPolicyMethod> saved_decide_policy{nullptr};
// Held while the hook is being installed, so that two installations never run at once.
std::mutex hook_lock;

// Asks for the hook's installation on the main thread with the event's window.
void request_navigation_hook(const shell::Window& webview) {
  (void)webview.run_on_main([webview](shell::NativeWindow&) { install_navigation_hook(webview); });
}

}  // namespace

// A failed attempt is only logged; callers get no result and carry on as if it had worked.
void open_externally(const shell::AppHandle& app, const shell::Url& url) {
  const std::string text = url.href();
  const auto opened = app.open_url(text);
  if (!opened.ok()) {
    shell::log_line(open_failure_line(text, opened.error().text));
  }
}

bool handle_navigation(const shell::AppHandle& app, const shell::Url& url) {
  // The frame kind is not a parameter: it is read from main_frame_navigation(), which
  // decide_policy_hook sets up around this call through its scope.
  const NavigationDecision decision = decide_navigation(url, main_frame_navigation());
  // Opening outside and allowing the load are separate answers, so a failed opening does not
  // change what is returned.
  if (decision.open_externally) {
    open_externally(app, url);
  }
  return decision.allow;
}

void handle_new_window(const shell::AppHandle& app, const std::string& label,
                       const shell::Url& url) {
  switch (decide_new_window(url)) {
    case NewWindowAction::load_in_same_window:
      // The window is looked up by label when the event arrives; if none has that label any more,
      // the request is dropped.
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
  // Several loads may pass this test before the first installation has run; the extra requests
  // find the hook in place and do nothing.
  if (!navigation_hook_installed()) {
    request_navigation_hook(webview);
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
      // Keyed by URL alone: a second request for the same URL before the first one ends overwrites
      // its destination.
      pending[event.url] = event.destination;
    });
    return true;
  }
  const std::optional<std::string> recorded =
      state->pending_downloads.with([&](std::map<std::string, std::string>& pending) {
        std::optional<std::string> destination;
        if (const auto entry = pending.find(event.url); entry != pending.end()) {
          // The destination is moved out before the entry is erased, because erasing destroys the
          // string. Taking it out also keeps finished downloads from piling up, whether they
          // succeeded or not.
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
  // The error-code overload does not throw. For a path that does not exist it sets the error, and
  // nothing is revealed.
  const std::filesystem::path resolved = std::filesystem::canonical(*path, error);
  if (!error) {
    (void)app.reveal_file(resolved.string());
  }
  return true;
}

void install_navigation_hook(const shell::Window& webview) {
  // Covers the check and both stores below, so a second caller cannot pass the check in between
  // and save the hook as its own predecessor, which would make it call itself endlessly.
  const std::lock_guard lock(hook_lock);
  if (!webview.alive() || saved_decide_policy.load() != nullptr) {
    return;
  }
  const NavigationPolicyMethod previous = navigation_policy.load();
  if (previous == nullptr) {
    shell::fatal("the navigation decision has no implementation");
  }
  // The saved policy must be stored before the hook becomes current. In the other order a
  // navigation could enter the hook while the saved pointer is still null and end the process.
  saved_decide_policy.store(previous);
  navigation_policy.store(&decide_policy_hook);
}

bool navigation_hook_installed() {
  return saved_decide_policy.load() != nullptr;
}

bool decide_policy_hook(const shell::AppHandle& app, const shell::Window& webview,
                        const shell::NavigationRequest& request) {
  const NavigationPolicyMethod saved = saved_decide_policy.load();
  if (saved == nullptr) {
    shell::fatal("the navigation hook ran before it was installed");
  }
  // Has to stay alive until the saved policy returns, since the decision reads the frame kind
  // during that call.
  const MainFrameNavigationScope scope(request.frame == shell::FrameKind::MainFrame);
  return saved(app, webview, request);
}

void install_window_handlers(const shell::AppHandle& app, shell::WindowOptions& options) {
  options.on_navigation = [app](const shell::Window& webview,
                                const shell::NavigationRequest& request) {
    // The pointer is loaded at each navigation rather than captured, so windows set up before the
    // hook was installed use it as well.
    return navigation_policy.load()(app, webview, request);
  };
  options.on_new_window = [app, label = options.label](const shell::Window&,
                                                       const shell::NewWindowRequest& request) {
    // An address that does not parse is ignored: nothing is loaded or opened.
    if (const auto url = shell::Url::parse(request.url); url.ok()) {
      handle_new_window(app, label, *url);
    }
  };
  options.on_page_load = [app](const shell::Window& webview, const shell::PageLoadEvent& event) {
    const auto url = shell::Url::parse(event.url);
    if (url.ok()) {
      handle_page_load(app, webview, *url, event.kind);
    } else if (!navigation_hook_installed()) {
      // Without a parsed address there is no page decision to make, but the event still serves to
      // get the hook installed.
      request_navigation_hook(webview);
    }
  };
  options.on_download = [app](const shell::Window&, shell::DownloadEvent& event) {
    (void)handle_download(app, event);
    return true;  // downloads are always allowed, whatever the handler did
  };
}

}  // namespace pellora
