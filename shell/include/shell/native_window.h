#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/geometry.h"
#include "shell/object_class.h"
#include "shell/print.h"
#include "shell/result.h"

namespace shell {

// The translucent backgrounds a window can ask for, in the order of preference the caller
// gives; the backend uses the first one it can draw.
enum class Effect {
  ClearGlass,         // a clear glass surface, tinted with the request's colour
  SidebarMaterial,    // a light, sidebar-like material
  HudWindowMaterial,  // a dark heads-up-display material
};

// How an effect reacts to the window's key (active) state.
enum class EffectState { Active, FollowsWindowActiveState };

struct EffectRequest {
  std::vector<Effect> effects;  // ordered; empty removes the current effect view
  EffectState state = EffectState::FollowsWindowActiveState;
  std::optional<Rgba> tint;  // used by a glass effect only
  double corner_radius = 0;
  bool interactive = false;
};

// The kind of one child of a window's content view.
enum class ContentViewKind { WebView, EffectView, TintBox, Other };

struct ContentView {
  std::string identifier;  // empty when the view has none
  ContentViewKind kind = ContentViewKind::Other;
  std::optional<Effect> effect;  // for an EffectView: what it draws
  std::optional<Rgba> fill;      // for a TintBox: its fill colour
};

// A plain box filling the content view with one colour, for tinting what lies behind it.
struct TintBox {
  std::string identifier;
  Rgba fill;
};

// Which widget holds the keyboard focus inside a window; 0 means none. Only comparable with
// other tokens of the same window while that window lives.
using FocusToken = std::uintptr_t;

// An event for one listener of a page, and the script that delivers it there.
struct PageEvent {
  std::string event;
  std::uint64_t handler = 0;
  nlohmann::json payload;
  std::string script;
};

// Where a window was while it was last on screen: its outer frame, its content rectangle and
// whether it filled the screen.
struct ShownGeometry {
  Rect frame;
  Rect content;
  bool maximized = false;
  bool fullscreen = false;
  friend bool operator==(const ShownGeometry&, const ShownGeometry&) = default;
};

// One native window with its web view, as a backend makes it. Every member runs on the main
// thread only; the shell calls them there, and so do tasks run with `Window::run_on_main`.
// Destroying the object destroys the native window at once, without a close request and
// without calling back into the shell.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  // --- the window -------------------------------------------------------------------------
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  // Gives the window keyboard focus and brings it in front of the application's others.
  virtual Result<void> focus() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_title(std::string_view title) = 0;
  // The inner (content) size.
  virtual Result<void> resize(Size inner) = 0;
  // Centres the window on its screen's visible frame.
  virtual Result<void> center() = 0;
  virtual Result<void> set_closable(bool closable) = 0;
  virtual Result<void> set_resizable(bool resizable) = 0;
  virtual Result<void> set_maximizable(bool maximizable) = 0;
  virtual Result<void> set_minimizable(bool minimizable) = 0;
  // Minimum inner size; nothing clears it.
  virtual Result<void> set_min_size(std::optional<Size> size) = 0;
  // Forces Light or Dark; nothing follows the system again.
  virtual Result<void> set_appearance(std::optional<Appearance> appearance) = 0;
  virtual Result<void> set_maximized(bool maximized) = 0;
  virtual Result<void> toggle_maximize() = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  // Starts moving the window with the pointer, as a drag of its title bar would.
  virtual Result<void> start_dragging() = 0;

  [[nodiscard]] virtual bool is_visible() const = 0;
  [[nodiscard]] virtual bool is_focused() const = 0;
  [[nodiscard]] virtual bool is_minimized() const = 0;
  [[nodiscard]] virtual bool is_maximized() const = 0;
  [[nodiscard]] virtual bool is_fullscreen() const = 0;
  // The effective appearance: the forced one, else the system's.
  [[nodiscard]] virtual Appearance appearance() const = 0;

  // --- the web view -----------------------------------------------------------------------
  virtual Result<void> load_url(std::string_view url) = 0;
  virtual Result<void> reload() = 0;
  virtual Result<void> go_back() = 0;
  virtual Result<void> go_forward() = 0;
  // Runs `script` in the top-level document without waiting for it.
  virtual Result<void> run_script(std::string_view script) = 0;
  // Runs `script` like `run_script`, but only the newest script of a `slot` matters: while an
  // earlier script of the same slot still waits for its turn, this one takes its place. The
  // default runs every script at once, so nothing ever waits.
  virtual Result<void> run_script_in_slot(std::string_view /*slot*/, std::string_view script) {
    return run_script(script);
  }
  // The address of the top-level document ("" before the first load).
  [[nodiscard]] virtual std::string current_url() const = 0;
  // Page zoom: 1.0 is 100 %.
  virtual Result<void> set_zoom(double factor) = 0;
  [[nodiscard]] virtual double zoom() const = 0;
  // Delivers an event to one listener of the page. The default runs the event's script.
  virtual Result<void> deliver_event(const PageEvent& event) { return run_script(event.script); }

  // --- the native window layer ------------------------------------------------------------
  // The visible frame (without panels and docks) of the window's screen, else of the primary
  // screen; an error when there is no screen.
  [[nodiscard]] virtual Result<Rect> screen_visible_frame() const = 0;
  // The outer frame, decorations included, and the content rectangle, in screen coordinates.
  [[nodiscard]] virtual Rect frame() const = 0;
  [[nodiscard]] virtual Rect content_rect() const = 0;
  virtual Result<void> set_frame(Rect frame, bool animate) = 0;
  // The geometry of the window while it is on screen; once hidden, the geometry it had when
  // it was last on screen; nothing for a window that was never on screen.
  [[nodiscard]] virtual std::optional<ShownGeometry> last_shown_geometry() const = 0;
  [[nodiscard]] virtual FocusToken focus_holder() const = 0;
  // Gives the keyboard focus back to the widget `token` names; fails when it is gone.
  virtual Result<void> restore_focus(FocusToken token) = 0;

  // The children of the content view, back to front. Backends without effect views hold the
  // web view alone.
  [[nodiscard]] virtual std::vector<ContentView> content_views() const { return {}; }
  // Removes the child at `index` of `content_views()`.
  virtual Result<void> remove_content_view(std::size_t index) {
    (void)index;
    return Error{"this window has no removable views"};
  }
  // Removes the effect view of an earlier request, then adds one view, behind every other
  // child, for the first effect of the list the backend can draw.
  virtual Result<void> set_effect(const EffectRequest& request) {
    (void)request;
    return Error{"translucent effects are not available"};
  }
  // Adds `box` directly above the child at `above_index`.
  virtual Result<void> insert_tint_box(const TintBox& box, std::size_t above_index) {
    (void)box;
    (void)above_index;
    return Error{"tint boxes are not available"};
  }

  // --- printing (room for the print system) -----------------------------------------------
  // Whether a print sheet is open on this window.
  [[nodiscard]] virtual bool has_attached_sheet() const { return false; }
  // Opens the print sheet for the page; `done` is called once when it closes.
  virtual Result<void> print_page(PrintDone done) {
    (void)done;
    return Error{"printing is not available"};
  }
  // The title of the web view's page ("" when it has none).
  [[nodiscard]] virtual std::string page_title() const { return {}; }
  // The platform's object system, for classes registered at run time; null without one.
  [[nodiscard]] virtual ObjectSystem* object_system() const { return nullptr; }
  // A print operation for the web view's page with `settings` on top of the defaults.
  virtual Result<std::unique_ptr<PrintOperation>> page_print_operation(
      const PrintSettings& settings) {
    (void)settings;
    return Error{"printing is not available"};
  }
  // Whether the platform's PDF reader can be used (it may be loaded on first use).
  [[nodiscard]] virtual bool pdf_reader_available() { return false; }
  // Opens a PDF document from a copy of `bytes`; fails when the reader refuses them.
  virtual Result<std::shared_ptr<PdfDocument>> open_pdf_document(
      std::span<const std::uint8_t> bytes) {
    (void)bytes;
    return Error{"PDF documents are not available"};
  }
  // A print operation that prints `document` page by page, with `settings`; the operation
  // keeps the document alive while it runs.
  virtual Result<std::unique_ptr<PrintOperation>> pdf_print_operation(
      std::shared_ptr<PdfDocument> document, const PrintSettings& settings) {
    (void)document;
    (void)settings;
    return Error{"printing is not available"};
  }
  // Runs `operation` with its panel as a sheet of this window and returns at once. The
  // window holds `delegate` while the sheet and the job run; when the operation ends it calls
  // `done` once with its success, then releases `done` and `delegate`. A window that goes away
  // first releases both without calling `done`.
  virtual Result<void> run_print_sheet(std::unique_ptr<PrintOperation> operation,
                                       ObjectRef delegate, PrintDone done) {
    (void)operation;
    (void)delegate;
    (void)done;
    return Error{"printing is not available"};
  }

 protected:
  NativeWindow() = default;
};

}  // namespace shell
