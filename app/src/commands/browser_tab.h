#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/result.h"
#include "shell/task.h"
#include "shell/window.h"

namespace pellora {

// The AppleScript programs, each handed whole to osascript as one "-e" argument.
inline constexpr std::string_view kRunningApplicationsScript =
    R"(tell application "System Events" to get name of every application process whose background only is false)";
inline constexpr std::string_view kSafariFrontTabScript =
    R"(tell application "Safari" to if (count of windows) > 0 then return URL of current tab of front window)";
inline constexpr std::string_view kChromeFrontTabScript =
    R"(tell application "Google Chrome" to if (count of windows) > 0 then return URL of active tab of front window)";

// The reply to a page that does not belong inside the application.
inline constexpr const char* kBrowserTabNotAvailable = "Not available on this page.";
// The error of a program that failed without saying why.
inline constexpr const char* kAppleScriptFailed = "AppleScript failed";

// Runs one AppleScript program: its trimmed output, or an error text.
using AppleScriptRunner = std::function<shell::Result<std::string>(std::string_view script)>;

// The body of `mac_active_browser_tab_url` on a worker thread, once the caller was taken:
// only an in-app page may ask. Replies the front tab's address of the browser as a JSON
// string, JSON null when there is none, or an error text. Waits on the blocking pool only.
shell::Task<shell::Result<nlohmann::json>> mac_active_browser_tab_url(shell::AppHandle app,
                                                                      shell::Window caller);

// Asks which regular applications run and then, when Safari or else Google Chrome is among
// them, that browser's front-tab address. Nothing when no browser runs or its address is not
// an http(s) one; the browser program's error otherwise. A failing first program counts as
// "no application runs". Blocks while the programs run.
shell::Result<std::optional<std::string>> read_active_browser_tab_url();
// The same with `run` in place of run_osascript.
shell::Result<std::optional<std::string>> read_active_browser_tab_url(const AppleScriptRunner& run);

// Runs osascript (the build's kOsascriptPath) with "-e" and `script`, without a shell, and
// waits for it without a time limit: the trimmed standard output on exit status 0; else the
// trimmed standard error, or "AppleScript failed" when that is empty; the launch failure's
// text when it cannot start.
shell::Result<std::string> run_osascript(std::string_view script);
// The same with the runner at `executable`.
shell::Result<std::string> run_osascript(std::string_view script, const std::string& executable);

// Whether a browser's answer is an address to hand on: it begins with "http://" or
// "https://", exactly (case-sensitive).
bool is_accepted_browser_address(std::string_view address);

}  // namespace pellora
