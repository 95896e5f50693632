#include "commands/signin_layout.h"

#include <optional>
#include <utility>

namespace pellora {

shell::Task<shell::Result<nlohmann::json>> mac_signin_layout(shell::AppHandle app,
                                                             shell::Window caller,
                                                             std::string mode) {
  if (caller.label() != "signin") {
    co_return shell::Error{kSigninLayoutOnlyInSignin};
  }
  const std::optional<SigninLayoutMode> layout = parse_signin_layout_mode(mode);
  if (!layout) {
    co_return shell::Error{kUnknownSigninLayoutMode};
  }
  auto [sender, receiver] = shell::oneshot<SigninLayoutResult>();
  auto posted =
      app.post_to_main_thread([app, window = caller, layout = *layout, sender = std::move(sender)] {
        apply_signin_layout(app, window, layout, sender);
      });
  if (!posted) {
    co_return shell::Error{posted.error().text};
  }
  // Made outside the co_await expression: g++ 12 destroys the captures of a lambda written
  // inside one twice.
  auto wait =
      app.runtime().run_blocking([receiver = std::move(receiver)]() mutable -> SigninLayoutResult {
        return wait_for_signin_layout(std::move(receiver));
      });
  auto waited = co_await wait;
  if (!waited) {
    co_return shell::Error{waited.error().text};
  }
  if (!waited->ok()) {
    co_return shell::Error{waited->error().text};
  }
  const shell::Size size = waited->value();
  co_return nlohmann::json{{"width", size.width}, {"height", size.height}};
}

void apply_signin_layout(const shell::AppHandle& app, const shell::Window& window,
                         SigninLayoutMode mode, shell::Sender<SigninLayoutResult> sender) {
  if (!window.alive()) {
    sender.send(shell::Error{"the sign-in window is gone"});
    return;
  }
  if (!app.is_main_thread()) {
    sender.send(shell::Error{kSigninLayoutNotOnMainThread});
    return;
  }
  // On the main thread this runs at once. Should the shell queue it instead, the task keeps
  // its own sender copy: it either sends from there or is released unrun, which the waiting
  // side reads as "layout failed".
  auto ran = window.run_on_main([mode, sender](shell::NativeWindow& native) {
    sender.send(lay_out_signin_window(native, mode));
  });
  if (!ran) {
    sender.send(shell::Error{ran.error().text});
  }
}

SigninLayoutResult wait_for_signin_layout(shell::Receiver<SigninLayoutResult> receiver) {
  auto received = receiver.receive();
  if (!received) {
    return shell::Error{kSigninLayoutFailed};
  }
  return std::move(received).value();
}

SigninLayoutResult lay_out_signin_window(shell::NativeWindow& native, SigninLayoutMode mode) {
  const auto visible = native.screen_visible_frame();
  if (!visible) {
    return shell::Error{kSigninLayoutNoScreen};
  }
  const shell::FocusToken focused = native.focus_holder();
  const shell::Size content =
      signin_content_size(mode, shell::Size{visible->width, visible->height});

  // Errors of the settings are ignored: the frame is set and the size reported regardless.
  if (mode == SigninLayoutMode::Onboarding) {
    (void)native.set_resizable(true);
    (void)native.set_maximizable(false);
    (void)native.set_min_size(signin_minimum_size(mode, content));
  } else {
    (void)native.set_min_size(std::nullopt);
    (void)native.set_resizable(false);
    (void)native.set_maximizable(false);
  }

  // Changing the settings may have moved the keyboard focus; put it back.
  if (focused != 0 && native.focus_holder() != focused) {
    (void)native.restore_focus(focused);
  }

  const shell::Rect frame =
      centred_signin_frame(*visible, native.frame(), native.content_rect(), content);
  auto placed = native.set_frame(frame, true);
  if (!placed) {
    // The window did not get the size: reporting it as given would mislead the page.
    return shell::Error{placed.error().text};
  }
  return content;
}

}  // namespace pellora
