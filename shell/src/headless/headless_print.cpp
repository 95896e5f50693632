/*
 * Supplies printing without a printer: a reference-counted object system for print delegates, a
 * PDF reader whose results the test sets, and print sheets that wait for the test's answer. A
 * window makes an operation, `run_print_sheet` records its job and attaches the sheet, and
 * `answer_print_sheet` closes the sheet and reports the outcome. The reader settings, the queued
 * answers and the jobs by label sit in one room on the backend, shared by its windows; the object
 * system is shared by the whole process.
 */
#include "headless_print.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "headless_backend.h"
#include "headless_window.h"

namespace shell::headless {
namespace {

// --- the in-memory object system ------------------------------------------------------------

struct MemoryClass {
  // `data_offset` is where the class's own data begins, counted from the start of the instance;
  // the header lies in front of it.
  ObjectClassSpec spec;
  std::size_t data_offset = 0;
};

struct InstanceHeader {
  // A new instance starts with one reference, so a single `release` without a `retain` destroys
  // it.
  std::atomic<long> references{1};
  const MemoryClass* cls = nullptr;
};

class MemoryObjectSystem final : public ObjectSystem {
 public:
  Result<ObjectClassId> register_class(const ObjectClassSpec& spec) override {
    std::lock_guard lock(mutex_);
    // A name can be registered once, and an empty one is refused with the same error. The shown
    // operations never remove a class, so a name stays taken.
    if (spec.name.empty() || classes_.count(spec.name) != 0) {
      return Error{"the class name `" + spec.name + "` is already taken"};
    }
    auto cls = std::make_unique<MemoryClass>();
    cls->spec = spec;
    const std::size_t align = std::max(spec.data_alignment, alignof(InstanceHeader));
    // Rounds the header size up to the alignment, so the data behind it is aligned too. For a
    // header of 16 bytes, an alignment of 8 gives offset 16, and one of 32 gives (16 + 31) / 32 *
    // 32 = 32.
    cls->data_offset = (sizeof(InstanceHeader) + align - 1) / align * align;
    // The id is the address of the class. It stays valid because the map holds a pointer to a
    // separate allocation, not the class itself.
    const auto id = reinterpret_cast<ObjectClassId>(cls.get());
    classes_.emplace(spec.name, std::move(cls));
    return id;
  }

  std::optional<ObjectClassId> find_class(std::string_view name) const override {
    std::lock_guard lock(mutex_);
    const auto found = classes_.find(name);
    if (found == classes_.end()) {
      return std::nullopt;
    }
    return reinterpret_cast<ObjectClassId>(found->second.get());
  }

  // Allocates header and data as one block. `id` is cast back without a check, so it must come
  // from this object system.
  ObjectRef make_object(ObjectClassId id) override {
    const auto* cls = reinterpret_cast<const MemoryClass*>(id);
    const std::size_t align = std::max(cls->spec.data_alignment, alignof(InstanceHeader));
    void* memory = ::operator new (cls->data_offset + cls->spec.data_size, std::align_val_t{align});
    // The data starts as zero bytes and no constructor is run for it. The header is built
    // afterwards, since clearing the block later would wipe its count and class.
    std::memset(memory, 0, cls->data_offset + cls->spec.data_size);
    auto* header = new (memory) InstanceHeader();
    header->cls = cls;
    return ObjectRef(this, memory);
  }

  std::string class_name(const void* instance) const override {
    return static_cast<const InstanceHeader*>(instance)->cls->spec.name;
  }

  void retain(void* instance) override {
    static_cast<InstanceHeader*>(instance)->references.fetch_add(1);
  }

  void release(void* instance) override {
    auto* header = static_cast<InstanceHeader*>(instance);
    // fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
    // Of several threads releasing at once, exactly one gets past this line.
    if (header->references.fetch_sub(1) != 1) {
      return;
    }
    const MemoryClass* cls = header->cls;
    // Runs while the header is still intact, because `data_of` reads the class through it.
    if (cls->spec.finalise != nullptr) {
      cls->spec.finalise(data_of(instance));
    }
    // Must work out the same alignment as `make_object`: memory from an aligned new has to be
    // freed with the matching alignment.
    const std::size_t align = std::max(cls->spec.data_alignment, alignof(InstanceHeader));
    header->~InstanceHeader();
    ::operator delete (instance, std::align_val_t{align});
  }

  void* data_of(void* instance) const override {
    const auto* header = static_cast<InstanceHeader*>(instance);
    return static_cast<char*>(instance) + header->cls->data_offset;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<MemoryClass>, std::less<>> classes_;
};

// --- the in-memory PDF reader -----------------------------------------------------------------

class HeadlessPdfDocument final : public PdfDocument {
 public:
  // Holds a copy of the page list the test configured. `size` is merely the byte count of the
  // input, kept for the job record.
  HeadlessPdfDocument(std::vector<PdfPageInfo> pages, bool printable, std::size_t size)
      : pages_(std::move(pages)), printable_(printable), size_(size) {}
  std::size_t page_count() const override { return pages_.size(); }
  std::optional<PdfPageInfo> page(std::size_t index) const override {
    // Indexes start at 0: with three pages, 2 is the last that gives a page and 3 gives nothing.
    if (index >= pages_.size()) {
      return std::nullopt;
    }
    return pages_[index];
  }
  bool printable() const override { return printable_; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  std::vector<PdfPageInfo> pages_;
  bool printable_;
  std::size_t size_;
};

// Makes the room on first use, so even setting the reader or queueing an answer before any window
// prints works.
HeadlessPrintRoom& room_of(HeadlessBackend& backend) {
  if (!backend.print_room) {
    backend.print_room = std::make_shared<HeadlessPrintRoom>();
  }
  return *backend.print_room;
}

}  // namespace

ObjectSystem& memory_object_system() {
  // Since it is shared by the process, classes registered under one HeadlessApp are still there
  // for the next. Code that registers a class should look for it with `find_class` first.
  static auto* system = new MemoryObjectSystem();  // lives as long as the process
  return *system;
}

HeadlessPrintOperation::HeadlessPrintOperation(PrintJobKind kind, PrintSettings settings,
                                               PrintPanelOptions initial,
                                               std::shared_ptr<PdfDocument> document,
                                               std::size_t document_bytes)
    : document_(std::move(document)) {
  job_.kind = kind;
  job_.settings = std::move(settings);
  job_.panel_options = initial;
  job_.document_bytes = document_bytes;
}

// --- the window's printing ----------------------------------------------------------------------

bool HeadlessWindow::has_attached_sheet() const {
  return print_sheet_ != nullptr;
}

ObjectSystem* HeadlessWindow::object_system() const {
  return &memory_object_system();
}

Result<std::unique_ptr<PrintOperation>> HeadlessWindow::page_print_operation(
    const PrintSettings& settings) {
  if (auto failed = act("page_print_operation", "page_print_operation")) {
    return *failed;
  }
  // A page job has no document, hence the null pointer and the size of 0.
  return std::unique_ptr<PrintOperation>(std::make_unique<HeadlessPrintOperation>(
      PrintJobKind::Page, settings, backend_.options().initial_print_panel_options, nullptr, 0));
}

bool HeadlessWindow::pdf_reader_available() {
  return room_of(backend_).reader.available;
}

// The bytes are not parsed: pages and the printable flag come from the configured reader, and only
// the length is taken from the input. The values are copied, so a later `set_pdf_reader` does not
// change a document already open.
Result<std::shared_ptr<PdfDocument>> HeadlessWindow::open_pdf_document(
    std::span<const std::uint8_t> bytes) {
  const HeadlessPdfReader& reader = room_of(backend_).reader;
  if (!reader.readable) {
    return Error{"the reader refused the document"};
  }
  return std::shared_ptr<PdfDocument>(
      std::make_shared<HeadlessPdfDocument>(reader.pages, reader.printable, bytes.size()));
}

Result<std::unique_ptr<PrintOperation>> HeadlessWindow::pdf_print_operation(
    std::shared_ptr<PdfDocument> document, const PrintSettings& settings) {
  if (auto failed = act("pdf_print_operation", "pdf_print_operation")) {
    return *failed;
  }
  // A null document, or one of another class, is accepted and counted as 0 bytes. The size is read
  // before `document` is moved into the operation.
  const auto* read = dynamic_cast<const HeadlessPdfDocument*>(document.get());
  const std::size_t size = read != nullptr ? read->size() : 0;
  return std::unique_ptr<PrintOperation>(std::make_unique<HeadlessPrintOperation>(
      PrintJobKind::Pdf, settings, backend_.options().initial_print_panel_options,
      std::move(document), size));
}

// Records the job and attaches the sheet, then returns without waiting for an answer. On an error
// the operation is destroyed, `done` is not called and no job is recorded.
Result<void> HeadlessWindow::run_print_sheet(std::unique_ptr<PrintOperation> operation,
                                             ObjectRef delegate, PrintDone done) {
  if (auto failed = act("run_print_sheet", "run_print_sheet")) {
    return *failed;
  }
  // One sheet at a time for a window. `answer_print_sheet` relies on this when it takes the
  // label's last job to be the one being answered.
  if (print_sheet_) {
    return Error{"a sheet is open on this window"};
  }
  auto* ours = dynamic_cast<HeadlessPrintOperation*>(operation.get());
  if (ours == nullptr) {
    return Error{"not a print operation of this window"};
  }
  (void)operation.release();
  auto sheet = std::make_shared<HeadlessPrintSheet>();
  // Ownership passes from `operation` to the sheet. The release comes only after the cast
  // succeeded, so a refused operation is still freed by its unique pointer.
  sheet->operation.reset(ours);
  sheet->delegate = std::move(delegate);
  sheet->done = std::move(done);

  HeadlessPrintRoom& room = room_of(backend_);
  PrintJob job = ours->job();
  job.delegate_class =
      sheet->delegate ? memory_object_system().class_name(sheet->delegate.instance()) : "";
  room.jobs[label()].push_back(std::move(job));
  print_sheet_ = std::move(sheet);

  if (!room.queued_answers.empty()) {
    const PrintAnswer answer = room.queued_answers.front();
    room.queued_answers.pop_front();
    // Answered later on the loop, as a user would, never inside this call.
    HeadlessBackend& backend = backend_;
    // The task carries the label, not the window, which may be closed before the task runs. It
    // then finds no window, or one without a sheet, and does nothing.
    const std::string name = label();
    (void)backend.post([&backend, name, answer] {
      if (HeadlessWindow* window = backend.live_window(name)) {
        (void)window->answer_print_sheet(answer);
      }
    });
  }
  return {};
}

// Closes the open sheet with `answer`; false if there is none.
bool HeadlessWindow::answer_print_sheet(PrintAnswer answer) {
  if (!print_sheet_) {
    return false;
  }
  // The sheet closes first, so that the completion may already start the next one.
  std::shared_ptr<HeadlessPrintSheet> sheet = std::move(print_sheet_);
  print_sheet_.reset();
  auto& jobs = room_of(backend_).jobs[label()];
  if (!jobs.empty()) {
    // Written before the completion runs: if that opens another sheet, a new job is appended and
    // `back()` would name the wrong one.
    jobs.back().answer = answer;
  }
  // Printed calls the completion with true. Released drops it without a call, and any other answer
  // passes false.
  if (answer != PrintAnswer::Released && sheet->done) {
    sheet->done(answer == PrintAnswer::Printed);
  }
  // The completion may have closed the window, so from its return on only the local `sheet` is
  // used and no member.
  sheet.reset();  // the operation, the completion and the delegate go here
  return true;
}

// --- the test API
// ---------------------------------------------------------------------------------

void HeadlessApp::queue_print_answer(PrintAnswer answer) {
  // The queue is shared by the backend's windows: the next sheet run on any of them takes the
  // answer. Sheets already open do not.
  room_of(*backend_).queued_answers.push_back(answer);
}

bool HeadlessApp::answer_print(std::string_view label, PrintAnswer answer) {
  HeadlessWindow* window = backend_->live_window(label);
  // A missing window gives false here instead of being fatal, the same as a window without a
  // sheet.
  const bool answered = window != nullptr && window->answer_print_sheet(answer);
  run_until_idle();
  return answered;
}

bool HeadlessApp::has_print_sheet(std::string_view label) const {
  HeadlessWindow* window = backend_->live_window(label);
  return window != nullptr && window->has_attached_sheet();
}

std::vector<PrintJob> HeadlessApp::print_jobs(std::string_view label) const {
  // Looks at the room directly instead of through `room_of`, so a query does not create one. Jobs
  // are kept by label apart from the window, so they can still be read after it has closed.
  if (!backend_->print_room) {
    return {};
  }
  const auto& jobs = backend_->print_room->jobs;
  const auto found = jobs.find(label);
  return found == jobs.end() ? std::vector<PrintJob>{} : found->second;
}

void HeadlessApp::set_pdf_reader(HeadlessPdfReader reader) {
  room_of(*backend_).reader = std::move(reader);
}

void HeadlessApp::set_page_title(std::string_view label, std::string title) {
  // Without a live window under the label, nothing happens.
  if (HeadlessWindow* window = backend_->live_window(label)) {
    window->set_page_title(std::move(title));
  }
}

std::size_t HeadlessApp::queued_main_thread_tasks() const {
  // Only counts: the loop is not run, so a test can see what is waiting before it is carried out.
  return backend_->queued_tasks();
}

}  // namespace shell::headless
