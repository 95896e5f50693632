/*
 * Declares the window that stands in for a native one when the shell runs without a display. The
 * shell drives it through the NativeWindow overrides, while the test API reads it through
 * snapshot() and plays the user or system through plain setters. Those setters write the fields
 * directly, so they are neither logged nor subject to injected failures, unlike the operations
 * that go through act(). Both sides share the same fields, so a getter shows at once what either
 * has done.
 */
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/backend.h"
#include "shell/headless.h"

namespace shell::headless {

class HeadlessBackend;
// A forward declaration is enough here, because a shared_ptr member does not need the complete
// type.
struct HeadlessPrintSheet;

// One window in memory: its state, and every operation recorded under its label.
class HeadlessWindow final : public NativeWindow {
 public:
  HeadlessWindow(HeadlessBackend& backend, const WindowSpec& spec);
  ~HeadlessWindow() override;

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> focus() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> set_title(std::string_view title) override;
  Result<void> resize(Size inner) override;
  Result<void> center() override;
  Result<void> set_closable(bool closable) override;
  Result<void> set_resizable(bool resizable) override;
  Result<void> set_maximizable(bool maximizable) override;
  Result<void> set_minimizable(bool minimizable) override;
  Result<void> set_min_size(std::optional<Size> size) override;
  Result<void> set_appearance(std::optional<Appearance> appearance) override;
  Result<void> set_maximized(bool maximized) override;
  Result<void> toggle_maximize() override;
  Result<void> set_fullscreen(bool fullscreen) override;
  Result<void> start_dragging() override;
  // Stays true for a minimized window, since minimize() changes only the minimized and focused
  // flags.
  bool is_visible() const override { return visible_; }
  bool is_focused() const override { return focused_; }
  bool is_minimized() const override { return minimized_; }
  bool is_maximized() const override { return maximized_; }
  bool is_fullscreen() const override { return fullscreen_; }
  Appearance appearance() const override;

  Result<void> load_url(std::string_view url) override;
  Result<void> reload() override;
  Result<void> go_back() override;
  Result<void> go_forward() override;
  Result<void> run_script(std::string_view script) override;
  std::string current_url() const override { return url_; }
  Result<void> set_zoom(double factor) override;
  double zoom() const override { return zoom_; }
  Result<void> deliver_event(const PageEvent& event) override;

  Result<Rect> screen_visible_frame() const override;
  // The outer frame, decorations included; content_rect() gives the part inside them.
  Rect frame() const override { return frame_; }
  std::optional<ShownGeometry> last_shown_geometry() const override;
  Rect content_rect() const override;
  Result<void> set_frame(Rect frame, bool animate) override;
  FocusToken focus_holder() const override { return focus_token_; }
  Result<void> restore_focus(FocusToken token) override;
  // Returns a copy, back to front. Its indexes are the ones remove_content_view() and
  // insert_tint_box() take, and they hold only until the list changes.
  std::vector<ContentView> content_views() const override { return views_; }
  Result<void> remove_content_view(std::size_t index) override;
  Result<void> set_effect(const EffectRequest& request) override;
  Result<void> insert_tint_box(const TintBox& box, std::size_t above_index) override;

  // Printing (headless_print.cpp).
  bool has_attached_sheet() const override;
  std::string page_title() const override { return page_title_; }
  ObjectSystem* object_system() const override;
  Result<std::unique_ptr<PrintOperation>> page_print_operation(
      const PrintSettings& settings) override;
  bool pdf_reader_available() override;
  Result<std::shared_ptr<PdfDocument>> open_pdf_document(
      std::span<const std::uint8_t> bytes) override;
  Result<std::unique_ptr<PrintOperation>> pdf_print_operation(
      std::shared_ptr<PdfDocument> document, const PrintSettings& settings) override;
  Result<void> run_print_sheet(std::unique_ptr<PrintOperation> operation, ObjectRef delegate,
                               PrintDone done) override;
  // Ends the open sheet with `answer`; false when none is open.
  bool answer_print_sheet(PrintAnswer answer);
  void set_page_title(std::string title) { page_title_ = std::move(title); }

  // For the test API.
  [[nodiscard]] WindowId id() const { return id_; }
  // The key of this window's record in the backend. The reference is valid only while the window
  // lives.
  [[nodiscard]] const std::string& label() const { return attributes_.label; }
  [[nodiscard]] WindowSnapshot snapshot() const;
  // Changes the current address alone. The history and its index stay as they are, so the next
  // step or load replaces this address.
  void set_url(std::string url) { url_ = std::move(url); }
  // Touches this window only, where focus() also clears the flag on the other live windows.
  void set_focused(bool focused) { focused_ = focused; }
  // Moves the focus inside the window at once; move_focus_on() holds the move back until a named
  // operation succeeds.
  void move_focus(FocusToken token) { focus_token_ = token; }
  // `operation` must equal the name passed to act(), such as "set_effect", not the longer logged
  // text. Moves queued for the same name are used up one call at a time, in the order they were
  // added.
  void move_focus_on(std::string operation, FocusToken token) {
    focus_moves_.emplace_back(std::move(operation), token);
  }
  // Makes appearance() follow the system again without logging a set_appearance.
  void set_forced_appearance_none() { forced_appearance_.reset(); }

 private:
  // Records `operation` and returns the injected failure for `name`, if any.
  std::optional<Error> act(const char* name, std::string operation);
  // What the frame adds to the content, as total width and height.
  Size decorations() const;
  [[nodiscard]] ShownGeometry shown_geometry() const;

  // Held by reference and still used by the destructor, so the backend must outlive the window.
  HeadlessBackend& backend_;
  WindowId id_;
  WindowAttributes attributes_;
  std::string title_;
  std::string url_;
  std::vector<std::string> history_;
  // Position of the current entry in history_. It stays below the size of history_, which starts
  // with the start URL and so is never empty.
  std::size_t history_index_ = 0;
  // The outer frame is the only geometry stored; content sizes are worked out from it on demand.
  Rect frame_;
  std::optional<Size> min_size_;
  bool visible_ = false;
  std::optional<ShownGeometry> last_shown_;  // kept when the window is hidden
  bool focused_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool resizable_ = true;
  bool maximizable_ = true;
  bool minimizable_ = true;
  bool closable_ = true;
  // Empty means that the window follows the system's appearance.
  std::optional<Appearance> forced_appearance_;
  double zoom_ = 1.0;
  FocusToken focus_token_ = 1;  // the web view
  // Focus moves that wait for an operation: (operation name, where the focus goes).
  std::vector<std::pair<std::string, FocusToken>> focus_moves_;
  // Ordered from back to front. It starts with the web view alone, and set_effect() keeps at most
  // one effect view in it.
  std::vector<ContentView> views_;
  // Set only while an effect from the request is in place; empty when none was supported.
  std::optional<EffectRequest> effect_;
  std::string page_title_;
  std::shared_ptr<HeadlessPrintSheet> print_sheet_;  // the open print sheet, if any
};

}  // namespace shell::headless
