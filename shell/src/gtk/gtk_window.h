#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gtk/content_views.h"
#include "gtk/page_bridge.h"
#include "gtk/script_queue.h"
#include "gtk/web_view_hooks.h"
#include "gtk/window_theme.h"
#include "shell/backend.h"
#include "shell/native_window.h"

namespace shell::gtk {

class ExtraTrust;
class GtkPrintSheet;

// What a window reports to its owner besides the host's calls.
struct WindowReports {
  std::function<void()> title_changed;
  std::function<void()> destroyed_by_platform;
  std::function<void()> released;  // the object is being destroyed
};

// One GtkApplicationWindow holding one WebKitWebView.
class GtkNativeWindow final : public NativeWindow {
 public:
  GtkNativeWindow(GtkApplication* app, WebKitWebContext* context, BackendHost& host,
                  const WindowSpec& spec, ExtraTrust* trust, WindowReports reports);
  ~GtkNativeWindow() override;

  [[nodiscard]] WindowId id() const { return id_; }
  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] GtkWindow* gtk_window() const { return window_; }
  [[nodiscard]] WebKitWebView* web_view() const { return view_; }
  [[nodiscard]] std::shared_ptr<WebViewHooks> hooks() const { return hooks_; }
  [[nodiscard]] std::string title() const;
  // Re-reads the system appearance and tells the host when the effective one changed.
  void system_appearance_changed(Appearance system);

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

  [[nodiscard]] bool is_visible() const override;
  [[nodiscard]] bool is_focused() const override;
  [[nodiscard]] bool is_minimized() const override;
  [[nodiscard]] bool is_maximized() const override;
  [[nodiscard]] bool is_fullscreen() const override;
  [[nodiscard]] Appearance appearance() const override;

  Result<void> load_url(std::string_view url) override;
  Result<void> reload() override;
  Result<void> go_back() override;
  Result<void> go_forward() override;
  Result<void> run_script(std::string_view script) override;
  Result<void> run_script_in_slot(std::string_view slot, std::string_view script) override;
  [[nodiscard]] std::string current_url() const override;
  Result<void> set_zoom(double factor) override;
  [[nodiscard]] double zoom() const override;

  [[nodiscard]] Result<Rect> screen_visible_frame() const override;
  [[nodiscard]] Rect frame() const override;
  [[nodiscard]] Rect content_rect() const override;
  Result<void> set_frame(Rect frame, bool animate) override;
  [[nodiscard]] std::optional<ShownGeometry> last_shown_geometry() const override;
  [[nodiscard]] FocusToken focus_holder() const override;
  Result<void> restore_focus(FocusToken token) override;

  [[nodiscard]] std::vector<ContentView> content_views() const override;
  Result<void> remove_content_view(std::size_t index) override;
  Result<void> set_effect(const EffectRequest& request) override;
  Result<void> insert_tint_box(const TintBox& box, std::size_t above_index) override;

  // Printing (gtk_print.cpp).
  [[nodiscard]] bool has_attached_sheet() const override;
  [[nodiscard]] std::string page_title() const override;
  [[nodiscard]] ObjectSystem* object_system() const override;
  Result<std::unique_ptr<PrintOperation>> page_print_operation(
      const PrintSettings& settings) override;
  bool pdf_reader_available() override;
  Result<std::shared_ptr<PdfDocument>> open_pdf_document(
      std::span<const std::uint8_t> bytes) override;
  Result<std::unique_ptr<PrintOperation>> pdf_print_operation(
      std::shared_ptr<PdfDocument> document, const PrintSettings& settings) override;
  Result<void> run_print_sheet(std::unique_ptr<PrintOperation> operation, ObjectRef delegate,
                               PrintDone done) override;
  // Ends the open print sheet, if any, as cancelled, before the window goes.
  void end_print_sheet();
  // The window lets go of its sheet `sheet` (when it is the open one) and hands it over.
  std::shared_ptr<GtkPrintSheet> take_print_sheet(const GtkPrintSheet* sheet);

  // Runs one of the web view's editing commands (copy, paste, undo, ...).
  void run_editing_command(const char* command);

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void on_active_changed(GObject* window, GParamSpec* spec, gpointer self);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void on_view_allocated(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  static gboolean apply_correction(gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  void apply_decoration_layout();
  // Gives the widgets and the page the look of `forced_appearance_`, unless they have it.
  void apply_wanted_theme();
  void apply_restore(const WindowGeometry& geometry);
  [[nodiscard]] ShownGeometry shown_geometry() const;
  [[nodiscard]] Size decoration_extra() const;
  // The height of the header bar drawn as the title bar; 0 without one or while it is hidden.
  [[nodiscard]] int title_bar_height() const;

  BackendHost& host_;
  WindowId id_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* header_ = nullptr;
  std::unique_ptr<ContentViewStack> content_;
  WindowTheme theme_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<ScriptQueue> scripts_;
  std::shared_ptr<WebViewHooks> hooks_;
  WindowReports reports_;
  bool closable_ = true;
  bool maximizable_ = true;
  bool minimizable_ = true;
  bool centered_pending_ = false;
  bool releasing_ = false;
  bool was_active_ = false;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  std::optional<Appearance> forced_appearance_;
  std::optional<Appearance> applied_appearance_;  // what the widgets and the page were given
  bool themed_ = false;
  guint theme_source_ = 0;
  Appearance system_appearance_ = Appearance::Light;
  std::optional<Size> wanted_inner_;
  std::optional<ShownGeometry> last_shown_;  // kept when the window is hidden
  int corrections_ = 0;
  std::pair<int, int> pending_delta_{0, 0};
  guint correction_source_ = 0;
  // The last button press on the web view, for a drag that a page starts.
  struct Press {
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = 0;
  };
  std::optional<Press> last_press_;
  // The widgets behind the focus tokens handed out, held weakly: an entry goes when its token
  // is restored or its widget is gone. Tokens count up, so one never names a later widget.
  mutable std::map<FocusToken, GWeakRef> focus_tokens_;
  mutable FocusToken last_focus_token_ = 0;
  std::shared_ptr<GtkPrintSheet> print_sheet_;  // the open print sheet, if any
};

}  // namespace shell::gtk
