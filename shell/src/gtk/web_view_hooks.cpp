/*
 * Translates WebKit's signals for a view and its downloads into calls on the program's
 * WebViewHooks. Each view and each download has one heap-allocated state shared by its signal
 * handlers, and a single one of those connections owns and frees it. An address is put to the
 * navigation hook at one of three points: the navigation, the response, or a failure before the
 * response. Which one applies depends on decided_at_response, so the handlers must keep using that
 * same test. Downloads arrive through the context and are matched to their view's hooks by a
 * lookup.
 */
#include "gtk/web_view_hooks.h"

#include <filesystem>
#include <utility>

#include "gtk/gtk_util.h"

namespace shell::gtk {
namespace {

// One per view, used by all four handlers that attach_web_view_hooks connects.
struct ViewState {
  std::shared_ptr<WebViewHooks> hooks;
  // Set at commit and cleared at finish, so that starts and finishes are reported in pairs.
  bool started_reported = false;
};

void release_view_state(gpointer state, GClosure* /*closure*/) {
  delete static_cast<ViewState*>(state);
}

// Lower-cases ASCII letters only, which is enough for a scheme: "HTTPS:" gives "https". Without a
// colon the result is empty and so matches no scheme.
std::string scheme_of(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos) {
    return {};
  }
  std::string scheme = address.substr(0, colon);
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return scheme;
}

std::string request_address(WebKitNavigationAction* action) {
  return text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
}

// TRUE tells the engine that the decision was made here; FALSE leaves it to the engine's default
// handling. An unset navigation hook refuses nothing.
gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  const WebViewHooks& hooks = *state->hooks;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      const std::string address =
          request_address(webkit_navigation_policy_decision_get_navigation_action(navigation));
      if (decided_at_response(address)) {
        return FALSE;  // judged when its response comes, with the frame known
      }
      if (hooks.navigation && !hooks.navigation(address, NavigationFrame::unknown)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      const std::string address =
          request_address(webkit_navigation_policy_decision_get_navigation_action(navigation));
      // Refused before the hook runs, so the outcome does not depend on what the hook does.
      webkit_policy_decision_ignore(decision);
      if (hooks.new_window) {
        hooks.new_window(address);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
      std::string address = text_or_empty(webkit_uri_response_get_uri(response));
      // The request's address stands in when the response carries none, so the hook still has
      // something to judge.
      if (address.empty()) {
        address = text_or_empty(webkit_uri_request_get_uri(
            webkit_response_policy_decision_get_request(response_decision)));
      }
      // Other schemes were already put to the hook at the navigation; asking again would report
      // one navigation twice.
      if (!decided_at_response(address) || !hooks.navigation) {
        return FALSE;
      }
      const bool main =
          webkit_response_policy_decision_is_main_frame_main_resource(response_decision) != 0;
      if (!hooks.navigation(address, main ? NavigationFrame::main : NavigationFrame::sub)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;  // the engine's own handling: show it, or download what it cannot show
    }
    default:
      return FALSE;
  }
}

// A page's window.open asks the engine for a new web view directly; no new-window policy
// decision comes before it. The handler is told, and no view is made (the request is refused).
GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* action, gpointer data) {
  const WebViewHooks& hooks = *static_cast<ViewState*>(data)->hooks;
  if (hooks.new_window) {
    hooks.new_window(request_address(action));
  }
  return nullptr;
}

// A load that fails before commit still ends with a finished event. The flag is false then, so the
// hook hears nothing. A normal load gives page_load(false) at commit and page_load(true) at the
// end.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  const WebViewHooks& hooks = *state->hooks;
  if (event == WEBKIT_LOAD_COMMITTED) {
    state->started_reported = true;
    if (hooks.page_load) {
      hooks.page_load(false, text_or_empty(webkit_web_view_get_uri(view)));
    }
  } else if (event == WEBKIT_LOAD_FINISHED && state->started_reported) {
    // Cleared before the hook is called, so the state is already settled if the hook starts
    // another load.
    state->started_reported = false;
    if (hooks.page_load) {
      hooks.page_load(true, text_or_empty(webkit_web_view_get_uri(view)));
    }
  }
}

// Whether a failed load is one the engine ended itself (the load was stopped, or a decision
// took it elsewhere: refused, or turned into a download) rather than one that could not reach
// its address.
bool ended_by_decision(const GError* error) {
  // With no error to look at, the load is treated as ended by the engine, and the hook is not
  // asked.
  if (error == nullptr) {
    return true;
  }
  // Error codes have meaning only within their domain, so the domain is compared first.
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    return error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
  }
  if (error->domain == WEBKIT_POLICY_ERROR) {
    return error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
  }
  if (error->domain == WEBKIT_PLUGIN_ERROR) {
    return error->code == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD;
  }
  return false;
}

// A top-level http(s) load that fails before its response never reaches the response decision.
// The handler decides it here instead, as the top-level navigation it is; a refused address
// shows no error page, so the window keeps the page it had, as after a refusal at the response.
gboolean on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent event, gchar* failing_address,
                        GError* error, gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  const WebViewHooks& hooks = *state->hooks;
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) {
    return FALSE;  // a response came; it was decided then
  }
  const std::string address = text_or_empty(failing_address);
  // A load cancelled or interrupted by a policy decision is no new question for the hook. Without
  // this test, a refusal at the response or a stopped load could be put to it again.
  if (ended_by_decision(error) || !decided_at_response(address) || !hooks.navigation) {
    return FALSE;
  }
  if (hooks.navigation(address, NavigationFrame::main)) {
    return FALSE;  // the engine's error page, for an address the window may show
  }
  return TRUE;
}

// One per download, from its start until the closure of its finished handler is released. The
// address is taken at the start, so every hook call for the download names the same one.
struct DownloadState {
  std::shared_ptr<WebViewHooks> hooks;
  std::string address;
  std::string destination;
  bool failed = false;
};

void release_download_state(gpointer state, GClosure* /*closure*/) {
  delete static_cast<DownloadState*>(state);
}

// Keeps only the last path component, so "../../a.txt" is saved as "a.txt" inside the folder.
// Empty, "." and ".." become "download". If the name is taken, a number goes before the last
// extension: "a.txt" becomes "a (1).txt", then "a (2).txt", and "b.tar.gz" becomes "b.tar (1).gz".
// Numbers stop at 999.
std::string unique_destination(const std::string& folder, const std::string& suggested) {
  std::filesystem::path name =
      std::filesystem::path(suggested.empty() ? std::string("download") : suggested).filename();
  if (name.empty() || name == "." || name == "..") {
    name = "download";
  }
  std::filesystem::path candidate = std::filesystem::path(folder) / name;
  std::error_code failure;
  // The error_code form keeps a failing file system query from throwing through the engine's C
  // callback.
  for (int n = 1; std::filesystem::exists(candidate, failure) && n < 1000; ++n) {
    candidate = std::filesystem::path(folder) /
                (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
  }
  return candidate.string();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  // GLib returns null when the user has no download folder set up; the home directory is used
  // then.
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  state->destination =
      unique_destination(folder != nullptr ? folder : g_get_home_dir(), text_or_empty(suggested));
  // The hook works on a copy that it may change, and the changed path is the one used below.
  // Without a hook the proposed path stands.
  std::string destination = state->destination;
  if (state->hooks->download_requested &&
      !state->hooks->download_requested(state->address, destination)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  state->destination = destination;
  // WebKit takes the destination as a file URI, not a path. A path that cannot be converted
  // cancels the download.
  GCharPtr uri(g_filename_to_uri(destination.c_str(), nullptr, nullptr));
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

// WebKit emits failed before finished, so this only leaves a mark and the hook is called once,
// from on_download_finished.
void on_download_failed(WebKitDownload* /*download*/, GError* /*error*/, gpointer data) {
  static_cast<DownloadState*>(data)->failed = true;
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  if (!state->hooks->download_finished) {
    return;
  }
  // Stays empty after a failure, and also when the engine's destination cannot be turned back into
  // a path. Success is passed separately for that reason.
  std::optional<std::string> saved;
  if (!state->failed) {
    const char* destination = webkit_download_get_destination(download);
    if (destination != nullptr) {
      GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
      if (path != nullptr) {
        saved = std::string(path.get());
      }
    }
  }
  state->hooks->download_finished(state->address, saved, !state->failed);
}

using HooksLookup = std::function<std::shared_ptr<WebViewHooks>(WebKitWebView*)>;

// Runs for every download in the context. One whose view has no hooks is cancelled before any
// state is allocated, so there is nothing to release.
void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer lookup) {
  auto hooks = (*static_cast<HooksLookup*>(lookup))(webkit_download_get_web_view(download));
  if (hooks == nullptr) {
    webkit_download_cancel(download);
    return;
  }
  auto* state = new DownloadState{hooks, {}, {}, false};
  WebKitURIRequest* request = webkit_download_get_request(download);
  state->address =
      text_or_empty(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
  connect_signal(download, "decide-destination", &on_decide_destination, state);
  connect_signal(download, "failed", &on_download_failed, state);
  // The finished connection alone owns the state. Giving the release function to a second
  // connection would delete it twice.
  connect_signal_owned(download, "finished", &on_download_finished, state, &release_download_state);
}

}  // namespace

bool decided_at_response(const std::string& address) {
  const std::string scheme = scheme_of(address);
  return scheme == "http" || scheme == "https";
}

void attach_web_view_hooks(WebKitWebView* view, std::shared_ptr<WebViewHooks> hooks) {
  auto* state = new ViewState{std::move(hooks), false};
  connect_signal(view, "decide-policy", &on_decide_policy, state);
  connect_signal(view, "create", &on_create, state);
  connect_signal(view, "load-failed", &on_load_failed, state);
  // This connection owns the state and the three above borrow it, so none of them should be
  // disconnected or replaced separately without checking who frees it.
  connect_signal_owned(view, "load-changed", &on_load_changed, state, &release_view_state);
}

// Meant to be called once per context: a second call would add a second handler, and each download
// would then be handled twice.
void attach_download_hooks(WebKitWebContext* context, HooksLookup hooks_of) {
  auto* lookup = new HooksLookup(std::move(hooks_of));  // lives as long as the context
  connect_signal(context, "download-started", &on_download_started, lookup);
}

}  // namespace shell::gtk
