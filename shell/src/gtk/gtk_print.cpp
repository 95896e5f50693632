/*
 * Prints a window's web page or a PDF, and provides the object system that delegates are made
 * with. A window wraps the settings in a print operation, then runs it inside a sheet that it
 * holds in print_sheet_, one at a time. The sheet either drives WebKit's print operation behind a
 * GTK dialog or runs a GTK print operation that draws pages through Poppler, whose functions are
 * looked up at run time. Endings reported by signals and the closing of the window meet in finish,
 * which detaches the sheet from its window before it calls the completion callback.
 */
#include "gtk/gtk_print.h"

#include <dlfcn.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtk/gtk_util.h"
#include "gtk/gtk_window.h"
#include "gtk/pdf_media_box.h"

namespace shell::gtk {
namespace {

// --- the object system ----------------------------------------------------------------------

struct ClassRecord {
  // A copy of the caller's spec, because its finaliser is called long after register_class has
  // returned.
  ObjectClassSpec spec;
  GType type = 0;
  // Bytes from the start of an instance to its class data, past the GObject header.
  std::size_t data_offset = 0;
  // Null until init_class runs; finalize_instance chains up through it.
  GObjectClass* parent = nullptr;
};

GQuark class_record_quark() {
  static const GQuark quark = g_quark_from_static_string("shell-object-class-record");
  return quark;
}

GType type_of(const void* instance) {
  return static_cast<const GTypeInstance*>(instance)->g_class->g_type;
}

// Null for a type that register_class did not make, which find_class uses as its test.
// finalize_instance and data_of dereference the result directly, so they take only instances of
// registered classes.
ClassRecord* record_of(GType type) {
  return static_cast<ClassRecord*>(g_type_get_qdata(type, class_record_quark()));
}

// The class data is finalised first, while the GObject below it is still intact. The parent's
// finalize must follow, or GObject would not release what it keeps for the instance.
void finalize_instance(GObject* object) {
  ClassRecord* record = record_of(type_of(object));
  if (record->spec.finalise != nullptr) {
    record->spec.finalise(reinterpret_cast<char*>(object) + record->data_offset);
  }
  record->parent->finalize(object);
}

// GLib passes back the class_data given at registration, which is how a single function serves all
// the registered classes.
void init_class(gpointer klass, gpointer data) {
  auto* record = static_cast<ClassRecord*>(data);
  record->parent = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
  static_cast<GObjectClass*>(klass)->finalize = finalize_instance;
}

class GObjectSystem final : public ObjectSystem {
 public:
  Result<ObjectClassId> register_class(const ObjectClassSpec& spec) override {
    // GLib type names are unique in the process, so the lookup also catches names that other
    // libraries have registered.
    if (spec.name.empty() || g_type_from_name(spec.name.c_str()) != 0) {
      return Error{"the class name `" + spec.name + "` is already taken"};
    }
    // GLib allocates instances with at least the alignment of two pointers.
    const std::size_t align = std::max<std::size_t>(spec.data_alignment, 1);
    if (align > 2 * sizeof(void*)) {
      return Error{"the class data of `" + spec.name + "` needs a stronger alignment"};
    }
    auto* record = new ClassRecord();  // lives as long as the class: the process
    record->spec = spec;
    // Rounds the header size up to the next multiple of the alignment. With a 24-byte GObject and
    // an alignment of 16 this is (24 + 15) / 16 * 16 = 32; with an alignment of 8 it stays 24. A
    // requested alignment of 0 was raised to 1 above, so the division is defined.
    record->data_offset = (sizeof(GObject) + align - 1) / align * align;
    const std::size_t instance_size = record->data_offset + spec.data_size;
    // GTypeInfo stores the instance size in 16 bits, so a larger sum would be cut by the cast
    // below. GLib has not seen the record yet, so it can simply be deleted.
    if (instance_size > 0xFFFF) {
      delete record;
      return Error{"the class data of `" + spec.name + "` is too large"};
    }
    GTypeInfo info{};
    info.class_size = sizeof(GObjectClass);
    info.class_init = init_class;
    info.class_data = record;
    info.instance_size = static_cast<guint16>(instance_size);
    record->type = g_type_register_static(g_object_get_type(), spec.name.c_str(), &info,
                                          static_cast<GTypeFlags>(0));
    // Ties the record to the type for record_of. The class is initialised only when it is first
    // used, so the record is complete by the time init_class reads it.
    g_type_set_qdata(record->type, class_record_quark(), record);
    return ObjectClassId{record->type};
  }

  std::optional<ObjectClassId> find_class(std::string_view name) const override {
    const GType type = g_type_from_name(std::string(name).c_str());
    // A type that GLib knows but that was not registered here, such as GObject itself, counts as
    // not found, since it has no record to take a data offset from.
    if (type == 0 || record_of(type) == nullptr) {
      return std::nullopt;
    }
    return ObjectClassId{type};
  }

  ObjectRef make_object(ObjectClassId cls) override {
    return ObjectRef(this, g_object_new(GType{cls}, nullptr));
  }

  std::string class_name(const void* instance) const override {
    return text_or_empty(g_type_name(type_of(instance)));
  }

  void retain(void* instance) override { g_object_ref(instance); }
  void release(void* instance) override { g_object_unref(instance); }
  // Uses the same offset as finalize_instance, so the finaliser receives the very address that
  // callers got from here.
  void* data_of(void* instance) const override {
    return static_cast<char*>(instance) + record_of(type_of(instance))->data_offset;
  }
};

// --- the PDF reader, found at run time -----------------------------------------------------------

struct Poppler {
  // The reader's objects are GObjects, so plain GObject pointers stand in for its own types and no
  // header of it is needed. Nothing compares these signatures with the library's: look_up casts
  // whatever address it finds, so they must be kept in step by hand.
  GObject* (*new_from_bytes)(GBytes*, const char*, GError**) = nullptr;
  int (*n_pages)(GObject*) = nullptr;
  GObject* (*get_page)(GObject*, int) = nullptr;
  void (*get_size)(GObject*, double*, double*) = nullptr;
  void (*render_for_printing)(GObject*, cairo_t*) = nullptr;
};

template <class F>
bool look_up(void* library, const char* name, F& target) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    return false;
  }
  target = reinterpret_cast<F>(symbol);
  return true;
}

// Stops at the first missing symbol and may leave `p` partly filled. The caller copies `p` only
// after a full success, and a later library overwrites each pointer.
bool look_up_all(void* library, Poppler& p) {
  return look_up(library, "poppler_document_new_from_bytes", p.new_from_bytes) &&
         look_up(library, "poppler_document_get_n_pages", p.n_pages) &&
         look_up(library, "poppler_document_get_page", p.get_page) &&
         look_up(library, "poppler_page_get_size", p.get_size) &&
         look_up(library, "poppler_page_render_for_printing", p.render_for_printing);
}

// The reader's entry points: from the process when it is already there, else from the first
// of its known library names that loads. Nothing when none does.
const Poppler* poppler() {
  static std::optional<Poppler> found;
  static std::once_flag once;
  // The search runs once per process and a failure is remembered too, so a library installed later
  // is noticed only after a restart. Concurrent first callers wait for the one search to end.
  std::call_once(once, [] {
    Poppler p;
    if (look_up_all(RTLD_DEFAULT, p)) {
      found = p;
      return;
    }
    constexpr std::array<const char*, 3> kNames = {"libpoppler-glib.so.8", "libpoppler-glib.so",
                                                   "libpoppler-glib.so.9"};
    for (const char* name : kNames) {
      // RTLD_NOW makes a library with unresolved symbols fail here, where the next name can be
      // tried, and not at a later call. RTLD_LOCAL keeps its symbols out of the lookups of other
      // libraries.
      void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) {
        continue;
      }
      // On success the handle is deliberately left open, because the stored pointers lead into the
      // loaded library.
      if (look_up_all(library, p)) {
        found = p;
        return;
      }
      dlclose(library);
    }
  });
  // Points into static storage, which is why a document may keep a plain reference to the table.
  return found ? &*found : nullptr;
}

class PopplerPdfDocument final : public PdfDocument {
 public:
  // Takes over one reference to `document` and one to `bytes`; the caller must not release them
  // afterwards. The destructor gives both back, the document first because it reads from the
  // bytes.
  PopplerPdfDocument(const Poppler& p, GObject* document, GBytes* bytes)
      : p_(p), document_(document), bytes_(bytes) {}
  ~PopplerPdfDocument() override {
    g_object_unref(document_);
    g_bytes_unref(bytes_);
  }

  std::size_t page_count() const override {
    const int n = p_.n_pages(document_);
    // A negative count becomes 0; cast directly, -1 would turn into the largest std::size_t.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  std::optional<PdfPageInfo> page(std::size_t index) const override {
    if (static_cast<int>(index) >= p_.n_pages(document_)) {
      return std::nullopt;
    }
    // The paper comes from the media box, which only the C++ interface names; the pages are
    // drawn from the crop box.
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes_, &size));
    return pdf_media_box(std::span<const std::uint8_t>(data, size), index);
  }

  // Draws page `index` with its top left corner at the origin of `cairo`; the size it takes.
  std::pair<double, double> render(std::size_t index, cairo_t* cairo) const {
    GObjectPtr<GObject> page(p_.get_page(document_, static_cast<int>(index)));
    if (!page) {
      return {0, 0};
    }
    double width = 0;
    double height = 0;
    p_.get_size(page.get(), &width, &height);
    p_.render_for_printing(page.get(), cairo);
    return {width, height};
  }

  // Gives the size that render will draw, without drawing, so that the page can be placed first.
  // Both values are 0 when the reader cannot supply the page.
  void size_of(std::size_t index, double& width, double& height) const {
    GObjectPtr<GObject> page(p_.get_page(document_, static_cast<int>(index)));
    width = 0;
    height = 0;
    if (page) {
      p_.get_size(page.get(), &width, &height);
    }
  }

 private:
  const Poppler& p_;
  GObject* document_;
  GBytes* bytes_;  // the reader reads from these bytes for as long as the document lives
};

// --- print operations
// -----------------------------------------------------------------------------

enum class OperationKind { Page, Pdf };

// Only stores what the caller chose. Nothing reaches GTK until the sheet starts and reads these
// fields, so the order of the setters does not matter.
class GtkShellPrintOperation final : public PrintOperation {
 public:
  GtkShellPrintOperation(OperationKind kind, PrintSettings settings,
                         std::shared_ptr<PdfDocument> document)
      : kind_(kind), settings_(std::move(settings)), document_(std::move(document)) {}

  void set_job_title(std::string_view title) override { job_title_ = std::string(title); }
  [[nodiscard]] std::optional<std::string> job_title() const override { return job_title_; }
  void set_shows_print_panel(bool shows) override { shows_panel_ = shows; }
  void set_shows_progress_panel(bool shows) override { shows_progress_ = shows; }
  [[nodiscard]] PrintPanelOptions panel_options() const override { return panel_options_; }
  void set_panel_options(PrintPanelOptions options) override { panel_options_ = options; }

  OperationKind kind_;
  PrintSettings settings_;
  // Null for a page operation. Shared, so the document stays alive while the sheet prints even if
  // the caller drops it.
  std::shared_ptr<PdfDocument> document_;
  std::optional<std::string> job_title_;
  bool shows_panel_ = true;
  // Read only on the PDF path.
  bool shows_progress_ = false;
  PrintPanelOptions panel_options_ = 0;
};

// Any one of the three options is enough, since GTK embeds the paper and orientation controls
// together.
bool embeds_page_setup(PrintPanelOptions options) {
  return (options & (print_panel::kPaperSize | print_panel::kOrientation |
                     print_panel::kPageSetupAccessory)) != 0;
}

// The longest file name the print-to-file printer is given before it adds its extension: file
// systems hold 255 bytes in a name.
constexpr std::size_t kOutputNameBytes = 240;

// The job's title names what the print-to-file printer writes, as it names the job elsewhere,
// cut at a character's start where it is longer than a file name can be.
void apply_job_title(const std::optional<std::string>& title, GtkPrintSettings* print) {
  if (!title || title->empty()) {
    return;
  }
  std::string name = *title;
  for (char& c : name) {
    // A slash would be taken for a directory separator in the output path.
    if (c == '/') {
      c = '-';
    }
  }
  if (name.size() > kOutputNameBytes) {
    std::size_t end = kOutputNameBytes;
    // In UTF-8, bytes of the form 10xxxxxx continue a character, so `end` moves back until the
    // first byte to be cut starts one. If a three-byte character starts at byte 239 of a longer
    // title, byte 240 is a continuation, `end` becomes 239 and the whole character is dropped.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0U) == 0x80U) {
      --end;
    }
    name.resize(end);
  }
  gtk_print_settings_set(print, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, name.c_str());
}

// The settings GTK keeps in its own objects: scale, paper and margins.
void apply_settings(const PrintSettings& settings, GtkPrintSettings* print, GtkPageSetup* setup) {
  if (settings.scaling) {
    // The setting is a factor and GTK wants a percentage: 0.5 becomes 50.
    gtk_print_settings_set_scale(print, *settings.scaling * 100.0);
  }
  if (settings.paper_size) {
    GtkPaperSize* paper =
        gtk_paper_size_new_custom("custom-first-page", "First page", settings.paper_size->width,
                                  settings.paper_size->height, GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size(setup, paper);
    // Portrait makes GTK use the width and height as given. A landscape sheet arrives as a width
    // larger than its height, and a landscape orientation here would swap the two again.
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    // The page setup has made its own copy of the paper size.
    gtk_paper_size_free(paper);
  }
  if (settings.margins) {
    gtk_page_setup_set_left_margin(setup, settings.margins->left, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup, settings.margins->right, GTK_UNIT_POINTS);
    gtk_page_setup_set_top_margin(setup, settings.margins->top, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup, settings.margins->bottom, GTK_UNIT_POINTS);
  }
}

}  // namespace

ObjectSystem& gobject_object_system() {
  // Never deleted, so objects released while the process exits still find the system that
  // made_object gave them.
  static auto* system = new GObjectSystem();  // lives as long as the process
  return *system;
}

// --- the sheet
// ----------------------------------------------------------------------------------------

class GtkPrintSheet {
 public:
  // `owner` is kept as a plain pointer, so the window has to end the sheet before it goes away
  // itself. A page print uses dialog_ and web_operation_, a PDF print uses pdf_operation_; the
  // members of the other path stay null.
  GtkPrintSheet(GtkNativeWindow& owner, std::unique_ptr<GtkShellPrintOperation> operation,
                ObjectRef delegate, PrintDone done)
      : owner_(&owner),
        operation_(std::move(operation)),
        delegate_(std::move(delegate)),
        done_(std::move(done)) {}
  GtkPrintSheet(const GtkPrintSheet&) = delete;
  GtkPrintSheet& operator=(const GtkPrintSheet&) = delete;

  // The signal handlers carry a raw `this`, and GTK or WebKit may hold further references to the
  // operations, so the handlers are removed here and not left to the end of those objects.
  ~GtkPrintSheet() {
    if (dialog_ != nullptr) {
      g_signal_handlers_disconnect_by_data(dialog_, this);
      gtk_widget_destroy(dialog_);
    }
    if (web_operation_) {
      g_signal_handlers_disconnect_by_data(web_operation_.get(), this);
    }
    if (pdf_operation_) {
      g_signal_handlers_disconnect_by_data(pdf_operation_.get(), this);
    }
  }

  Result<void> start() {
    return operation_->kind_ == OperationKind::Page ? start_page() : start_pdf();
  }

  // The window goes while the sheet is open: its dialog goes first, and the print ends as
  // cancelled. Nothing of the sheet touches the window or a dialog afterwards.
  void abandon() {
    if (web_operation_) {
      g_signal_handlers_disconnect_by_data(web_operation_.get(), this);
    }
    if (dialog_ != nullptr) {
      // dialog_ is cleared before the dialog is destroyed, so neither the destructor nor a nested
      // call can destroy it a second time.
      GtkWidget* dialog = std::exchange(dialog_, nullptr);
      g_signal_handlers_disconnect_by_data(dialog, this);
      gtk_widget_destroy(dialog);
    }
    if (pdf_operation_) {
      // Disconnected before the cancel, so its "done" signal does not come back into the sheet;
      // finish below reports the cancelled print.
      g_signal_handlers_disconnect_by_data(pdf_operation_.get(), this);
      // The toolkit's own dialog of the operation: answered as a cancel, it ends the operation
      // and goes away.
      for (GtkWidget* dialog : operation_dialogs()) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      }
      gtk_print_operation_cancel(pdf_operation_.get());
    }
    finish(false);
  }

 private:
  // --- the page: the toolkit's print dialog, then the web view's print job -------------------
  Result<void> start_page() {
    web_operation_.reset(webkit_print_operation_new(owner_->web_view()));
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
    apply_settings(operation_->settings_, settings.get(), setup.get());
    apply_job_title(operation_->job_title_, settings.get());
    // Set before the panel is considered, so a print without a panel uses the same settings and
    // paper.
    webkit_print_operation_set_print_settings(web_operation_.get(), settings.get());
    webkit_print_operation_set_page_setup(web_operation_.get(), setup.get());
    connect_signal(web_operation_.get(), "failed", on_page_failed, this);
    connect_signal(web_operation_.get(), "finished", on_page_finished, this);
    if (!operation_->shows_panel_) {
      // The outcome arrives later through on_page_finished, so returning here only means that the
      // print was started.
      webkit_print_operation_print(web_operation_.get());
      return {};
    }
    GtkWindow* parent = owner_->gtk_window();
    dialog_ = gtk_print_unix_dialog_new(nullptr, parent);
    auto* dialog = reinterpret_cast<GtkPrintUnixDialog*>(dialog_);
    const PrintPanelOptions options = operation_->panel_options_;
    // Manual capabilities are the features the application handles itself, and the dialog offers
    // their controls even when the printer lacks them. PDF and PostScript output are declared in
    // every case; copies, page sets and scaling only when the panel options ask for them.
    int capabilities = GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_GENERATE_PS;
    if ((options & print_panel::kCopies) != 0) {
      capabilities |= GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE;
    }
    if ((options & print_panel::kPageRange) != 0) {
      capabilities |= GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE;
    }
    if ((options & print_panel::kScaling) != 0) {
      capabilities |= GTK_PRINT_CAPABILITY_SCALE;
    }
    gtk_print_unix_dialog_set_manual_capabilities(dialog,
                                                  static_cast<GtkPrintCapabilities>(capabilities));
    gtk_print_unix_dialog_set_embed_page_setup(dialog, embeds_page_setup(options) ? TRUE : FALSE);
    gtk_print_unix_dialog_set_settings(dialog, settings.get());
    gtk_print_unix_dialog_set_page_setup(dialog, setup.get());
    auto* window = reinterpret_cast<GtkWindow*>(dialog_);
    // A sheet of its window: the application's other windows stay usable meanwhile.
    gtk_window_set_modal(window, FALSE);
    gtk_window_set_transient_for(window, parent);
    gtk_window_set_destroy_with_parent(window, TRUE);
    connect_signal(dialog_, "response", on_page_dialog_response, this);
    gtk_widget_show(dialog_);
    return {};
  }

  static void on_page_dialog_response(GtkDialog*, gint response, gpointer data) {
    auto* self = static_cast<GtkPrintSheet*>(data);
    // Taking the dialog out of the sheet leaves this handler as its only owner, and each path
    // below destroys it once.
    GtkWidget* dialog = std::exchange(self->dialog_, nullptr);
    g_signal_handlers_disconnect_by_data(dialog, self);
    // Everything but OK, closing the dialog included, ends the print as cancelled.
    if (response != GTK_RESPONSE_OK) {
      gtk_widget_destroy(dialog);
      self->finish(false);
      return;
    }
    auto* unix_dialog = reinterpret_cast<GtkPrintUnixDialog*>(dialog);
    GObjectPtr<GtkPrintSettings> settings(gtk_print_unix_dialog_get_settings(unix_dialog));
    // Borrowed from the dialog, unlike the settings above, which are a new reference. It must be
    // handed to the web operation before the dialog is destroyed.
    GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(unix_dialog);
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog)) {
      gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
    }
    webkit_print_operation_set_print_settings(self->web_operation_.get(), settings.get());
    webkit_print_operation_set_page_setup(self->web_operation_.get(), setup);
    gtk_widget_destroy(dialog);
    webkit_print_operation_print(self->web_operation_.get());
  }

  // Only notes the failure: WebKit emits "finished" after "failed", and on_page_finished then ends
  // the sheet once with the right result.
  static void on_page_failed(WebKitPrintOperation*, GError*, gpointer data) {
    static_cast<GtkPrintSheet*>(data)->failed_ = true;
  }

  static void on_page_finished(WebKitPrintOperation*, gpointer data) {
    auto* self = static_cast<GtkPrintSheet*>(data);
    self->finish(!self->failed_);
  }

  // --- a PDF: the toolkit's print operation drawing the reader's pages -------------------------
  Result<void> start_pdf() {
    auto* document = dynamic_cast<PopplerPdfDocument*>(operation_->document_.get());
    if (document == nullptr) {
      return Error{"the document does not belong to this reader"};
    }
    pdf_operation_.reset(gtk_print_operation_new());
    GtkPrintOperation* op = pdf_operation_.get();
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
    apply_settings(operation_->settings_, settings.get(), setup.get());
    apply_job_title(operation_->job_title_, settings.get());
    gtk_print_operation_set_print_settings(op, settings.get());
    gtk_print_operation_set_default_page_setup(op, setup.get());
    // With the count known in advance, no "begin-print" handler is needed.
    gtk_print_operation_set_n_pages(op, static_cast<gint>(document->page_count()));
    // Points are also the unit of the reader's page sizes, so on_draw_pdf_page can compare and
    // centre the two without converting.
    gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
    // Puts the origin at the corner of the paper instead of the corner of the margins, so the
    // width and height seen while drawing are those of the whole sheet.
    gtk_print_operation_set_use_full_page(op, TRUE);
    gtk_print_operation_set_embed_page_setup(
        op, embeds_page_setup(operation_->panel_options_) ? TRUE : FALSE);
    gtk_print_operation_set_show_progress(op, operation_->shows_progress_ ? TRUE : FALSE);
    // Lets the run call return while the dialog or the printing is still going on; the final
    // result then comes through on_pdf_done.
    gtk_print_operation_set_allow_async(op, TRUE);
    if (operation_->job_title_) {
      // The job name keeps the full title; only the output file name was shortened and cleared of
      // slashes by apply_job_title.
      gtk_print_operation_set_job_name(op, operation_->job_title_->c_str());
    }
    // Connected before the run call, because GTK may emit these signals before that call returns.
    connect_signal(op, "draw-page", on_draw_pdf_page, this);
    connect_signal(op, "preview", on_pdf_preview, this);
    connect_signal(op, "done", on_pdf_done, this);
    GError* raw_error = nullptr;
    const GtkPrintOperationResult result =
        gtk_print_operation_run(op,
                                operation_->shows_panel_ ? GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG
                                                         : GTK_PRINT_OPERATION_ACTION_PRINT,
                                owner_->gtk_window(), &raw_error);
    GErrorPtr error(raw_error);
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
      // run_print_sheet drops the sheet after this error, so the operation must not be able to
      // call back into it.
      g_signal_handlers_disconnect_by_data(op, this);
      return Error{error_text(error.get(), "the print operation failed")};
    }
    // The toolkit's dialog holds the whole application; as a sheet it holds its window only.
    for (GtkWidget* dialog : operation_dialogs()) {
      gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
    }
    return {};
  }

  static void on_draw_pdf_page(GtkPrintOperation*, GtkPrintContext* context, gint index,
                               gpointer data) {
    auto* self = static_cast<GtkPrintSheet*>(data);
    auto* document = dynamic_cast<PopplerPdfDocument*>(self->operation_->document_.get());
    if (document == nullptr || index < 0) {
      return;
    }
    const PrintSettings& settings = self->operation_->settings_;
    cairo_t* cairo = gtk_print_context_get_cairo_context(context);
    const double sheet_width = gtk_print_context_get_width(context);
    const double sheet_height = gtk_print_context_get_height(context);
    double width = 0;
    double height = 0;
    document->size_of(static_cast<std::size_t>(index), width, height);
    // The clip and the translation last until the matching restore, so they do not leak into what
    // GTK draws next in the same context.
    cairo_save(cairo);
    // Each page as it is: what does not fit the sheet is cut off, the rest centred.
    cairo_rectangle(cairo, 0, 0, sheet_width, sheet_height);
    cairo_clip(cairo);
    // On a sheet 595 wide, a centred page 500 wide starts at 47.5. A page 695 wide starts at -50,
    // and the clip cuts 50 from each side. Without centring the page sits at the top left corner,
    // and a larger one loses its right and bottom parts.
    const double x = settings.horizontally_centred.value_or(false) ? (sheet_width - width) / 2 : 0;
    const double y = settings.vertically_centred.value_or(false) ? (sheet_height - height) / 2 : 0;
    cairo_translate(cairo, x, y);
    (void)document->render(static_cast<std::size_t>(index), cairo);
    cairo_restore(cairo);
  }

  // The toolkit answers "apply" for a preview too, though nothing went to a printer.
  static gboolean on_pdf_preview(GtkPrintOperation*, GtkPrintOperationPreview*, GtkPrintContext*,
                                 GtkWindow*, gpointer data) {
    static_cast<GtkPrintSheet*>(data)->previewed_ = true;
    return FALSE;  // the toolkit's own preview
  }

  static void on_pdf_done(GtkPrintOperation*, GtkPrintOperationResult result, gpointer data) {
    auto* self = static_cast<GtkPrintSheet*>(data);
    // Success needs both an "apply" result and no preview, so a print that was only previewed is
    // reported like a cancelled one.
    self->finish(result == GTK_PRINT_OPERATION_RESULT_APPLY && !self->previewed_);
  }

  // --- the end
  // --------------------------------------------------------------------------------------
  void finish(bool success) {
    // Several endings can reach this point, such as a signal and the closing of the window. The
    // first one wins, so the completion callback runs at most once.
    if (finished_) {
      return;
    }
    finished_ = true;
    // The window forgets the sheet first (a completion may start the next one), and the sheet
    // itself goes once the toolkit has left the signal it is in.
    auto* keep = new std::shared_ptr<GtkPrintSheet>(owner_->take_print_sheet(this));
    // Moved to locals so that the sheet holds neither the callback nor the delegate while the
    // callback runs.
    PrintDone done = std::move(done_);
    ObjectRef delegate = std::move(delegate_);
    if (done) {
      done(success);
    }
    // What the callback captured is released first and the delegate after it, both now and not
    // when the idle callback runs.
    done = nullptr;
    delegate = ObjectRef();
    g_idle_add(
        [](gpointer held) -> gboolean {
          delete static_cast<std::shared_ptr<GtkPrintSheet>*>(held);
          return G_SOURCE_REMOVE;
        },
        keep);
  }

  // The print dialogs that stand over the owner's window.
  std::vector<GtkWidget*> operation_dialogs() const {
    // Collected before any dialog is touched, since answering one may destroy it and change GTK's
    // list. The parent test leaves out print dialogs of other windows.
    std::vector<GtkWidget*> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
      auto* window = static_cast<GtkWindow*>(item->data);
      if (GTK_IS_PRINT_UNIX_DIALOG(window) &&
          gtk_window_get_transient_for(window) == owner_->gtk_window()) {
        found.push_back(GTK_WIDGET(window));
      }
    }
    // Frees the list cells only; the windows belong to GTK.
    g_list_free(toplevels);
    return found;
  }

  GtkNativeWindow* owner_;
  std::unique_ptr<GtkShellPrintOperation> operation_;
  ObjectRef delegate_;
  PrintDone done_;
  GtkWidget* dialog_ = nullptr;
  GObjectPtr<WebKitPrintOperation> web_operation_;
  GObjectPtr<GtkPrintOperation> pdf_operation_;
  bool failed_ = false;
  bool previewed_ = false;
  bool finished_ = false;
};

// --- the window's printing
// ------------------------------------------------------------------------

void GtkNativeWindow::end_print_sheet() {
  // The local copy keeps the sheet alive through abandon, during which finish empties
  // print_sheet_.
  if (auto sheet = print_sheet_) {
    sheet->abandon();
  }
}

bool GtkNativeWindow::has_attached_sheet() const {
  return print_sheet_ != nullptr;
}

std::string GtkNativeWindow::page_title() const {
  return text_or_empty(webkit_web_view_get_title(view_));
}

ObjectSystem* GtkNativeWindow::object_system() const {
  return &gobject_object_system();
}

Result<std::unique_ptr<PrintOperation>> GtkNativeWindow::page_print_operation(
    const PrintSettings& settings) {
  return std::unique_ptr<PrintOperation>(
      std::make_unique<GtkShellPrintOperation>(OperationKind::Page, settings, nullptr));
}

bool GtkNativeWindow::pdf_reader_available() {
  // The first call may load the library; later calls reuse the remembered result.
  return poppler() != nullptr;
}

Result<std::shared_ptr<PdfDocument>> GtkNativeWindow::open_pdf_document(
    std::span<const std::uint8_t> bytes) {
  const Poppler* p = poppler();
  if (p == nullptr) {
    return Error{"no PDF reader"};
  }
  // The document reads from its bytes as long as it lives, so it gets a copy and the caller's span
  // may go after this call.
  GBytes* copy = g_bytes_new(bytes.data(), bytes.size());
  GError* raw_error = nullptr;
  // No password is passed, so a document that needs one to open ends in the error below.
  GObject* document = p->new_from_bytes(copy, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (document == nullptr) {
    g_bytes_unref(copy);
    return Error{error_text(error.get(), "the reader refused the document")};
  }
  return std::shared_ptr<PdfDocument>(std::make_shared<PopplerPdfDocument>(*p, document, copy));
}

Result<std::unique_ptr<PrintOperation>> GtkNativeWindow::pdf_print_operation(
    std::shared_ptr<PdfDocument> document, const PrintSettings& settings) {
  // Checked here so that a foreign document is refused when the operation is made, before a sheet
  // exists.
  if (dynamic_cast<PopplerPdfDocument*>(document.get()) == nullptr) {
    return Error{"the document does not belong to this reader"};
  }
  return std::unique_ptr<PrintOperation>(
      std::make_unique<GtkShellPrintOperation>(OperationKind::Pdf, settings, std::move(document)));
}

Result<void> GtkNativeWindow::run_print_sheet(std::unique_ptr<PrintOperation> operation,
                                              ObjectRef delegate, PrintDone done) {
  if (print_sheet_) {
    return Error{"a sheet is open on this window"};
  }
  auto* ours = dynamic_cast<GtkShellPrintOperation*>(operation.get());
  // Also true for a null operation. Until this test has passed, `operation` keeps the ownership
  // and frees the object on return. On these early errors `done` is not called; the caller learns
  // of them from the result alone.
  if (ours == nullptr) {
    return Error{"not a print operation of this window"};
  }
  (void)operation.release();
  auto sheet = std::make_shared<GtkPrintSheet>(*this, std::unique_ptr<GtkShellPrintOperation>(ours),
                                               std::move(delegate), std::move(done));
  // Stored before start, because finish looks the sheet up in the window and a print may end while
  // start is still running. The local `sheet` keeps the object alive until this method returns.
  print_sheet_ = sheet;
  auto started = sheet->start();
  if (!started) {
    // Frees the window for another print after a failed start.
    print_sheet_.reset();
    return started;
  }
  return {};
}

std::shared_ptr<GtkPrintSheet> GtkNativeWindow::take_print_sheet(const GtkPrintSheet* sheet) {
  // Only the current sheet can be taken, so a late call from an older one cannot remove its
  // successor. The move leaves print_sheet_ null, which lets a completion callback start the next
  // print at once.
  if (print_sheet_.get() != sheet) {
    return nullptr;
  }
  return std::move(print_sheet_);
}

}  // namespace shell::gtk
