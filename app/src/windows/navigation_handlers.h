#pragma once

#include <string>

#include "shell/app.h"
#include "shell/url.h"
#include "shell/window.h"
#include "shell/window_options.h"

namespace pellora {

// Installs the navigation, new-window, page-load and download handlers of a service window,
// each holding its own copy of the application handle (the new-window handler also the label).
void install_window_handlers(const shell::AppHandle& app, shell::WindowOptions& options);

// Hands the address to the system's default handler; a failure is written to standard error
// as "could not open <url>: <error>".
void open_externally(const shell::AppHandle& app, const shell::Url& url);

// The navigation handler of every service window: true allows the navigation. Reads this
// thread's `main_frame_navigation` marker, which `decide_policy_hook` sets. Main thread.
bool handle_navigation(const shell::AppHandle& app, const shell::Url& url);

// The new-window handler: an in-app address loads in the asking window (`label`), tel, http,
// https and mailto go to the system opener, anything else is dropped. The new window itself is
// always refused. Main thread.
void handle_new_window(const shell::AppHandle& app, const std::string& label,
                       const shell::Url& url);

// The page-load handler: asks for the navigation hook until it is installed, and sends a
// foreign http(s) top-level page that started loading back (https ones to the system opener
// first). Main thread.
void handle_page_load(const shell::AppHandle& app, const shell::Window& webview,
                      const shell::Url& url, shell::PageLoadKind event);

// The download handler: Requested records the destination under the URL text; Finished
// forgets it and, when the download succeeded, reveals the saved file. Always allows.
bool handle_download(const shell::AppHandle& app, shell::DownloadEvent& event);

// The navigation hook. Until it is installed, every navigation is decided with this thread's
// marker as it is (unset at start: a sub-frame decision). Once installed - for every service
// window at once, including later ones - each decision runs through `decide_policy_hook`,
// which sets the marker from what the shell knows of the target frame.
//
// Installs the hook once per process, on the main thread; does nothing when the window is gone
// or the hook is already installed.
void install_navigation_hook(const shell::Window& webview);
// Whether the hook is installed (`saved_decide_policy` is filled).
bool navigation_hook_installed();
// The replacement decision: marks this thread's navigation as top-level exactly when the shell
// knows it is, runs the saved decision, then restores the marker.
bool decide_policy_hook(const shell::AppHandle& app, const shell::Window& webview,
                        const shell::NavigationRequest& request);

}  // namespace pellora
