#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/headless.h"
#include "shell/native_window.h"
#include "shell/object_class.h"
#include "shell/print.h"

namespace shell::headless {

// The process's in-memory object system: classes by name, reference-counted instances whose
// last release runs the class's finalise step.
ObjectSystem& memory_object_system();

// One print operation as the in-memory windows make it.
class HeadlessPrintOperation final : public PrintOperation {
 public:
  HeadlessPrintOperation(PrintJobKind kind, PrintSettings settings, PrintPanelOptions initial,
                         std::shared_ptr<PdfDocument> document, std::size_t document_bytes);

  void set_job_title(std::string_view title) override { job_.job_title = std::string(title); }
  [[nodiscard]] std::optional<std::string> job_title() const override { return job_.job_title; }
  void set_shows_print_panel(bool shows) override { job_.shows_print_panel = shows; }
  void set_shows_progress_panel(bool shows) override { job_.shows_progress_panel = shows; }
  [[nodiscard]] PrintPanelOptions panel_options() const override { return job_.panel_options; }
  void set_panel_options(PrintPanelOptions options) override { job_.panel_options = options; }

  [[nodiscard]] const PrintJob& job() const { return job_; }

 private:
  PrintJob job_;
  std::shared_ptr<PdfDocument> document_;  // kept while the operation lives
};

// The print sheet open on one window.
struct HeadlessPrintSheet {
  std::unique_ptr<HeadlessPrintOperation> operation;
  ObjectRef delegate;
  PrintDone done;
};

// What the printing of one backend keeps: scripted answers, the scripted PDF reader, the jobs
// per window label, the open sheets by label.
struct HeadlessPrintRoom {
  std::deque<PrintAnswer> queued_answers;
  HeadlessPdfReader reader;
  std::map<std::string, std::vector<PrintJob>, std::less<>> jobs;
};

}  // namespace shell::headless
