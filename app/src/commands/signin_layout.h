#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "commands/signin_layout_math.h"
#include "shell/app.h"
#include "shell/geometry.h"
#include "shell/native_window.h"
#include "shell/oneshot.h"
#include "shell/result.h"
#include "shell/task.h"
#include "shell/window.h"

namespace pellora {

// The content size the sign-in window was given, or why it was not laid out.
using SigninLayoutResult = shell::Result<shell::Size>;

// The fixed error texts of the sign-in layout command.
inline constexpr const char* kSigninLayoutOnlyInSignin =
    "mac_signin_layout is only available in the sign-in window";
inline constexpr const char* kUnknownSigninLayoutMode =
    R"(unknown layout mode (expected "welcome" or "onboarding"))";
inline constexpr const char* kSigninLayoutNotOnMainThread = "not on the main thread";
inline constexpr const char* kSigninLayoutNoScreen = "no screen";
inline constexpr const char* kSigninLayoutFailed = "layout failed";

// The body of `mac_signin_layout` on a worker thread, once the caller and `mode` were read:
// only the window "signin" may ask, and only for "welcome" or "onboarding". The window work
// runs on the main thread; the task waits for it on the blocking pool. Replies
// {"width", "height"}: the content size the window was given; or an error text.
shell::Task<shell::Result<nlohmann::json>> mac_signin_layout(shell::AppHandle app,
                                                             shell::Window caller,
                                                             std::string mode);

// Lays out `window` for `mode` and sends the outcome on `sender`. Meant to be posted to the
// main thread; anywhere else it sends "not on the main thread" and touches nothing. A window
// that is gone sends the shell's error text.
void apply_signin_layout(const shell::AppHandle& app, const shell::Window& window,
                         SigninLayoutMode mode, shell::Sender<SigninLayoutResult> sender);

// Waits, without a time limit, for the outcome sent by apply_signin_layout; "layout failed"
// when the sender went away without sending. Blocks: for the blocking pool only.
SigninLayoutResult wait_for_signin_layout(shell::Receiver<SigninLayoutResult> receiver);

// The window work itself, main thread only: reads the visible frame of the window's screen,
// applies the mode's size limits and settings, keeps the keyboard focus where it was and sets
// the centred frame (animated).
SigninLayoutResult lay_out_signin_window(shell::NativeWindow& native, SigninLayoutMode mode);

}  // namespace pellora
