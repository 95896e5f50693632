#include "windows/zoom.h"

#include "windows/app_state.h"

namespace pellora {

void zoom_webview(const ZoomContext& context, ZoomStep step) {
  if (!context.zoom_available) {
    return;
  }
  // The lock is held until the page has its new factor, so two steps never interleave.
  shared_app_state(context.app)->zoom_levels.with([&](std::map<std::string, double>& levels) {
    auto [entry, inserted] = levels.try_emplace(context.target.label(), 1.0);
    (void)inserted;
    entry->second = next_zoom_factor(entry->second, step);
    (void)context.target.set_zoom(entry->second);
  });
}

void zoom_out_webview(const ZoomContext& context) {
  zoom_webview(context, ZoomStep::Out);
}

}  // namespace pellora
