/*
 * Runs a window's calls against plain member fields and logs them in the backend's record for its
 * label, so their outcome can be read without a display. A call that changes state checks its
 * arguments where it has a rule for them, goes through act(), which logs it or hands back an
 * injected failure, and only then touches the fields. Geometry rests on one stored outer frame,
 * from which decorations() and content_rect() derive the inner area. The constructor hands the
 * window to the backend once its state is complete; the destructor logs the end and releases it.
 */
#include "headless_window.h"

#include <algorithm>
#include <sstream>

#include "backend_rules.h"
#include "headless_backend.h"

namespace shell::headless {

namespace {

// Default stream formatting drops trailing zeros and keeps six significant digits, so 800.0 is
// logged as "800" and 1.25 as "1.25". The texts in the record depend on this form.
std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string size_text(Size size) {
  return number(size.width) + "x" + number(size.height);
}

const char* flag(bool value) {
  return value ? "true" : "false";
}

const char* appearance_name(std::optional<Appearance> appearance) {
  if (!appearance) {
    return "none";
  }
  return *appearance == Appearance::Dark ? "dark" : "light";
}

const char* effect_name(Effect effect) {
  switch (effect) {
    case Effect::ClearGlass:
      return "clear-glass";
    case Effect::SidebarMaterial:
      return "sidebar";
    case Effect::HudWindowMaterial:
      return "hud-window";
  }
  return "?";
}

// The left and top edges count as inside, the right and bottom ones do not, so a point on the edge
// between two adjoining screens belongs to one of them: with screens from 0 to 1440 and 1440 to
// 2880, x = 1440 is in the second.
bool contains(const Rect& rect, Point point) {
  return point.x >= rect.x && point.y >= rect.y && point.x < rect.x + rect.width &&
         point.y < rect.y + rect.height;
}

}  // namespace

HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, const WindowSpec& spec)
    : backend_(backend),
      id_(spec.id),
      attributes_(spec.attributes),
      title_(spec.attributes.title),
      url_(spec.start_url),
      history_{spec.start_url},
      min_size_(spec.attributes.min_inner_size),
      resizable_(spec.attributes.resizable),
      maximizable_(spec.attributes.maximizable),
      minimizable_(spec.attributes.minimizable),
      closable_(spec.attributes.closable),
      forced_appearance_(spec.attributes.theme),
      views_{ContentView{"", ContentViewKind::WebView, std::nullopt, std::nullopt}} {
  const Size deco = decorations();
  const auto screens = backend_.screens();
  // Without a screen a default Rect stands in, so construction goes on where center() would return
  // an error.
  const Rect area = screens.empty() ? Rect{} : screens.front().visible_frame;
  // The attributes give the inner size but frame_ is the outer one, so decorations are added:
  // 800x600 with decorations of 2x30 makes a frame of 802x630.
  frame_ = Rect{area.x, area.y, spec.attributes.inner_size.width + deco.width,
                spec.attributes.inner_size.height + deco.height};
  // Each saved value is optional by itself. A saved size is an inner size and gets the decorations
  // added, while a saved position is the frame's own corner.
  if (spec.restore) {
    if (spec.restore->size) {
      frame_.width = spec.restore->size->width + deco.width;
      frame_.height = spec.restore->size->height + deco.height;
    }
    if (spec.restore->position) {
      frame_.x = spec.restore->position->x;
      frame_.y = spec.restore->position->y;
    }
    maximized_ = spec.restore->maximized.value_or(false);
    fullscreen_ = spec.restore->fullscreen.value_or(false);
  }
  // A saved position wins over centring. This runs after the restore so that the final size is the
  // one centred: a frame 802 wide in an area 1440 wide from 0 gets x = 319.
  if (spec.attributes.centered && !(spec.restore && spec.restore->position)) {
    frame_.x = area.x + (area.width - frame_.width) / 2;
    frame_.y = area.y + (area.height - frame_.height) / 2;
  }
  visible_ = spec.attributes.visible;
  // A window created hidden starts without focus, whatever its attributes ask for.
  focused_ = visible_ && spec.attributes.focused;
  auto& record = backend_.record(label());
  record.operations.push_back("create " + url_);
  if (visible_) {
    record.operations.emplace_back("show");
  }
  // The bridge first, then the caller's scripts, as a web engine runs them in a new document.
  record.scripts.push_back(spec.page_api_script);
  for (const auto& script : spec.attributes.initialization_scripts) {
    record.scripts.push_back(script);
  }
  // Comes last so that the backend receives a window whose frame, flags and record are already
  // filled in.
  backend_.window_created(this);
}

HeadlessWindow::~HeadlessWindow() {
  // A print sheet goes with its window and ends as cancelled.
  (void)answer_print_sheet(PrintAnswer::Cancelled);
  // Logged after the print sheet has ended, and before the backend lets go of the window.
  backend_.record(label()).operations.emplace_back("destroy");
  backend_.window_released(this);
}

// An overlay title bar lies over the content and takes no height of its own, so only the width
// counts and the content starts at the top of the frame.
Size HeadlessWindow::decorations() const {
  if (attributes_.title_bar == TitleBarStyle::Overlay) {
    return Size{backend_.options().decorations.width, 0};
  }
  return backend_.options().decorations;
}

// A failed operation is still logged, marked "(failed)", and leaves any waiting focus move in
// place. The caller must return the error before it changes state, which HEADLESS_ACT does.
std::optional<Error> HeadlessWindow::act(const char* name, std::string operation) {
  if (auto failed = backend_.failure(name)) {
    backend_.record(label()).operations.push_back(operation + " (failed)");
    return failed;
  }
  backend_.record(label()).operations.push_back(std::move(operation));
  // The first move queued for this name is applied and then erased, so each one serves a single
  // call: two moves queued for "show" take effect on the first and second successful show().
  const auto move = std::find_if(focus_moves_.begin(), focus_moves_.end(),
                                 [name](const auto& entry) { return entry.first == name; });
  if (move != focus_moves_.end()) {
    focus_token_ = move->second;
    focus_moves_.erase(move);
  }
  return std::nullopt;
}

// Returns from the enclosing method on failure, so state changes belong below it and argument
// checks above it. The method must return a type that can be made from an Error.
#define HEADLESS_ACT(name, text)       \
  if (auto failed = act(name, text)) { \
    return *failed;                    \
  }

Result<void> HeadlessWindow::show() {
  HEADLESS_ACT("show", "show");
  visible_ = true;
  return {};
}
Result<void> HeadlessWindow::hide() {
  HEADLESS_ACT("hide", "hide");
  // Taken while the window still counts as visible. A second hide() skips this, so a frame changed
  // while hidden does not replace the geometry last shown.
  if (visible_) {
    last_shown_ = shown_geometry();
  }
  visible_ = false;
  focused_ = false;
  return {};
}
Result<void> HeadlessWindow::focus() {
  HEADLESS_ACT("focus", "focus");
  // Clears the flag on the live windows first, since this window may be among them; its own flag
  // is set afterwards. Focusing a hidden window therefore leaves none of them focused.
  for (HeadlessWindow* other : backend_.live_windows()) {
    other->focused_ = false;
  }
  focused_ = visible_;
  return {};
}
Result<void> HeadlessWindow::minimize() {
  HEADLESS_ACT("minimize", "minimize");
  minimized_ = true;
  focused_ = false;
  return {};
}
Result<void> HeadlessWindow::unminimize() {
  HEADLESS_ACT("unminimize", "unminimize");
  minimized_ = false;
  return {};
}
Result<void> HeadlessWindow::set_title(std::string_view title) {
  HEADLESS_ACT("set_title", "set_title " + std::string(title));
  title_ = title;
  return {};
}
Result<void> HeadlessWindow::resize(Size inner) {
  // A refused size returns before act(), so it is not logged and uses up no injected failure or
  // focus move.
  if (auto usable = detail::check_inner_size(inner); !usable) {
    return usable;
  }
  HEADLESS_ACT("resize", "resize " + size_text(inner));
  const Size deco = decorations();
  frame_.width = inner.width + deco.width;
  frame_.height = inner.height + deco.height;
  return {};
}
Result<void> HeadlessWindow::center() {
  HEADLESS_ACT("center", "center");
  // The screen is looked up after the call is logged, so centring without a screen returns an
  // error yet appears in the record as an ordinary "center".
  auto area = screen_visible_frame();
  if (!area) {
    return area.error();
  }
  frame_.x = area->x + (area->width - frame_.width) / 2;
  frame_.y = area->y + (area->height - frame_.height) / 2;
  return {};
}
Result<void> HeadlessWindow::set_closable(bool closable) {
  HEADLESS_ACT("set_closable", std::string("set_closable ") + flag(closable));
  closable_ = closable;
  return {};
}
Result<void> HeadlessWindow::set_resizable(bool resizable) {
  HEADLESS_ACT("set_resizable", std::string("set_resizable ") + flag(resizable));
  resizable_ = resizable;
  return {};
}
Result<void> HeadlessWindow::set_maximizable(bool maximizable) {
  HEADLESS_ACT("set_maximizable", std::string("set_maximizable ") + flag(maximizable));
  maximizable_ = maximizable;
  return {};
}
Result<void> HeadlessWindow::set_minimizable(bool minimizable) {
  HEADLESS_ACT("set_minimizable", std::string("set_minimizable ") + flag(minimizable));
  minimizable_ = minimizable;
  return {};
}
Result<void> HeadlessWindow::set_min_size(std::optional<Size> size) {
  HEADLESS_ACT("set_min_size", "set_min_size " + (size ? size_text(*size) : std::string("none")));
  min_size_ = size;
  return {};
}
Result<void> HeadlessWindow::set_appearance(std::optional<Appearance> appearance) {
  HEADLESS_ACT("set_appearance", std::string("set_appearance ") + appearance_name(appearance));
  forced_appearance_ = appearance;
  return {};
}
Result<void> HeadlessWindow::set_maximized(bool maximized) {
  HEADLESS_ACT("set_maximized", std::string("set_maximized ") + flag(maximized));
  // Only the flag changes. frame_ keeps its normal size, so leaving the maximized state has
  // nothing to put back.
  maximized_ = maximized;
  return {};
}
Result<void> HeadlessWindow::toggle_maximize() {
  HEADLESS_ACT("toggle_maximize", "toggle_maximize");
  maximized_ = !maximized_;
  return {};
}
Result<void> HeadlessWindow::set_fullscreen(bool fullscreen) {
  HEADLESS_ACT("set_fullscreen", std::string("set_fullscreen ") + flag(fullscreen));
  fullscreen_ = fullscreen;
  return {};
}
Result<void> HeadlessWindow::start_dragging() {
  HEADLESS_ACT("start_dragging", "start_dragging");
  return {};
}

Appearance HeadlessWindow::appearance() const {
  return forced_appearance_.value_or(backend_.system_appearance());
}

Result<void> HeadlessWindow::load_url(std::string_view url) {
  HEADLESS_ACT("load_url", "load_url " + std::string(url));
  url_ = url;
  // Drops the entries ahead of the current one, as a browser does: at index 0 of a, b, c, loading
  // d leaves a, d with index 1.
  history_.resize(history_index_ + 1);
  history_.push_back(url_);
  history_index_ = history_.size() - 1;
  return {};
}
Result<void> HeadlessWindow::reload() {
  HEADLESS_ACT("reload", "reload");
  return {};
}
Result<void> HeadlessWindow::go_back() {
  // A step past the oldest entry is refused before act(). The index moves only after act()
  // succeeds, so an injected failure leaves address and index in step.
  if (auto step = detail::check_history_step(true, history_index_ > 0); !step) {
    return step;
  }
  HEADLESS_ACT("go_back", "go_back");
  url_ = history_[--history_index_];
  return {};
}
Result<void> HeadlessWindow::go_forward() {
  // Adding one to the index, rather than subtracting from the size, keeps the unsigned comparison
  // from wrapping.
  if (auto step = detail::check_history_step(false, history_index_ + 1 < history_.size()); !step) {
    return step;
  }
  HEADLESS_ACT("go_forward", "go_forward");
  url_ = history_[++history_index_];
  return {};
}
// Goes to the record's scripts instead of its operations. It bypasses act(), so a failure leaves
// no trace there and no queued focus move is applied.
Result<void> HeadlessWindow::run_script(std::string_view script) {
  if (auto failed = backend_.failure("run_script")) {
    return *failed;
  }
  backend_.record(label()).scripts.emplace_back(script);
  return {};
}
Result<void> HeadlessWindow::set_zoom(double factor) {
  if (auto usable = detail::check_zoom(factor); !usable) {
    return usable;
  }
  HEADLESS_ACT("set_zoom", "set_zoom " + number(factor));
  zoom_ = factor;
  return {};
}
Result<void> HeadlessWindow::deliver_event(const PageEvent& event) {
  if (auto failed = backend_.failure("deliver_event")) {
    return *failed;
  }
  // Keeps the event twice: as the script a page would run, in order with the other scripts, and as
  // separate fields that can be compared without parsing it.
  auto& record = backend_.record(label());
  record.scripts.push_back(event.script);
  record.events.push_back(DeliveredEvent{event.event, event.handler, event.payload});
  return {};
}

Result<Rect> HeadlessWindow::screen_visible_frame() const {
  const auto screens = backend_.screens();
  if (screens.empty()) {
    return detail::no_screen();
  }
  // The window belongs to the screen that holds its middle: a frame at x = 1400, 200 wide, has its
  // middle at 1500 and so is on a screen that starts at 1440. If no screen holds it, the first one
  // is used.
  const Point middle{frame_.x + frame_.width / 2, frame_.y + frame_.height / 2};
  for (const auto& screen : screens) {
    if (contains(screen.frame, middle)) {
      return screen.visible_frame;
    }
  }
  return screens.front().visible_frame;
}

ShownGeometry HeadlessWindow::shown_geometry() const {
  return ShownGeometry{frame_, content_rect(), maximized_, fullscreen_};
}

// Gives the current geometry while visible and the one saved by hide() afterwards; it is empty for
// a window that was never visible.
std::optional<ShownGeometry> HeadlessWindow::last_shown_geometry() const {
  if (visible_) {
    return shown_geometry();
  }
  return last_shown_;
}

// Splits the decoration width between both sides and puts all the height on top: a frame at 100,50
// of 802x630 with decorations of 2x30 has its content at 101,80, sized 800x600.
Rect HeadlessWindow::content_rect() const {
  const Size deco = decorations();
  return Rect{frame_.x + deco.width / 2, frame_.y + deco.height, frame_.width - deco.width,
              frame_.height - deco.height};
}

// Takes the outer frame, unlike resize(). `animate` shows only in the logged text; the frame
// changes at once.
Result<void> HeadlessWindow::set_frame(Rect frame, bool animate) {
  if (auto usable = detail::check_frame(frame); !usable) {
    return usable;
  }
  HEADLESS_ACT("set_frame", "set_frame " + number(frame.x) + "," + number(frame.y) + " " +
                                size_text(Size{frame.width, frame.height}) +
                                (animate ? " animate" : ""));
  frame_ = frame;
  return {};
}

Result<void> HeadlessWindow::restore_focus(FocusToken token) {
  HEADLESS_ACT("restore_focus", "restore_focus " + std::to_string(token));
  // Set after act(), so the given token wins over a focus move queued for "restore_focus".
  focus_token_ = token;
  return {};
}

Result<void> HeadlessWindow::remove_content_view(std::size_t index) {
  if (auto removable = detail::check_content_view_removal(views_, index); !removable) {
    return removable;
  }
  HEADLESS_ACT("remove_content_view", "remove_content_view " + std::to_string(index));
  views_.erase(views_.begin() + static_cast<std::ptrdiff_t>(index));
  return {};
}

// Replaces the current effect with the first requested one that the backend supports. If none is
// supported, or the list is empty, the old effect is still removed and the call succeeds.
Result<void> HeadlessWindow::set_effect(const EffectRequest& request) {
  std::string text = "set_effect";
  for (std::size_t i = 0; i < request.effects.size(); ++i) {
    text += (i == 0 ? " " : ",");
    text += effect_name(request.effects[i]);
  }
  HEADLESS_ACT("set_effect", text);
  std::erase_if(views_,
                [](const ContentView& view) { return view.kind == ContentViewKind::EffectView; });
  effect_.reset();
  const auto& supported = backend_.options().supported_effects;
  for (const Effect effect : request.effects) {
    if (std::find(supported.begin(), supported.end(), effect) != supported.end()) {
      // The effect goes in at index 0, behind the rest, which moves the other views up by one.
      // Indexes taken before this call are then out of date.
      views_.insert(views_.begin(),
                    ContentView{"", ContentViewKind::EffectView, effect, std::nullopt});
      // Stores the whole request, not just the effect chosen from it; that one is in the inserted
      // view.
      effect_ = request;
      break;
    }
  }
  return {};
}

Result<void> HeadlessWindow::insert_tint_box(const TintBox& box, std::size_t above_index) {
  if (auto exists = detail::check_content_view_index(views_.size(), above_index); !exists) {
    return exists;
  }
  HEADLESS_ACT("insert_tint_box",
               "insert_tint_box " + box.identifier + " above " + std::to_string(above_index));
  // A higher index is further in front, so the box goes one past `above_index`: above 0 in effect,
  // web view gives effect, box, web view. The check before it keeps the position within the list.
  views_.insert(views_.begin() + static_cast<std::ptrdiff_t>(above_index) + 1,
                ContentView{box.identifier, ContentViewKind::TintBox, std::nullopt, box.fill});
  return {};
}

#undef HEADLESS_ACT

// Copies the state out. `attributes` holds the values given at creation, while fields such as
// `title` and `resizable` follow later calls, so the two may differ.
WindowSnapshot HeadlessWindow::snapshot() const {
  WindowSnapshot snapshot;
  snapshot.id = id_;
  snapshot.label = label();
  snapshot.title = title_;
  snapshot.url = url_;
  snapshot.frame = frame_;
  snapshot.content = content_rect();
  snapshot.min_size = min_size_;
  snapshot.visible = visible_;
  snapshot.focused = focused_;
  snapshot.minimized = minimized_;
  snapshot.maximized = maximized_;
  snapshot.fullscreen = fullscreen_;
  snapshot.resizable = resizable_;
  snapshot.maximizable = maximizable_;
  snapshot.minimizable = minimizable_;
  snapshot.closable = closable_;
  snapshot.forced_appearance = forced_appearance_;
  snapshot.zoom = zoom_;
  snapshot.attributes = attributes_;
  snapshot.content_views = views_;
  snapshot.effect = effect_;
  return snapshot;
}

}  // namespace shell::headless
