#include "print/print_delegate.h"

#include <atomic>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace pellora {
namespace {

// A value that admits one user at a time; a nested use is a broken invariant.
template <class T>
class Cell {
 public:
  explicit Cell(T value) : value_(std::move(value)) {}

  // Takes the value out, leaving the cell empty (a default T) for good.
  T take() {
    Use use(busy_);
    return std::exchange(value_, T{});
  }

 private:
  struct Use {
    explicit Use(std::atomic<bool>& flag) : busy(flag) {
      if (busy.exchange(true)) {
        shell::fatal("a print delegate cell was used while already in use");
      }
    }
    ~Use() { busy.store(false); }
    std::atomic<bool>& busy;
  };

  T value_;
  std::atomic<bool> busy_{false};
};

struct DelegateCells {
  Cell<std::shared_ptr<const void>> held_document;
  Cell<std::optional<PrintCompletionSender>> completion_sender;
};

// The instance data: the block holding both cells, then the one-byte marker that says the
// cells were filled (the platform zero-fills new instances).
struct DelegateData {
  alignas(DelegateCells) unsigned char cells[sizeof(DelegateCells)];
  std::uint8_t filled;
};

DelegateCells& cells_of(void* data) {
  return *std::launder(reinterpret_cast<DelegateCells*>(static_cast<DelegateData*>(data)->cells));
}

// dealloc: releases whatever the cells still hold. A sender still there closes the completion
// channel, so the waiting side ends with "print failed".
void finalise_print_delegate(void* data) {
  auto* fields = static_cast<DelegateData*>(data);
  if (fields->filled == 0) {
    return;
  }
  DelegateCells& cells = cells_of(data);
  (void)cells.completion_sender.take();
  (void)cells.held_document.take();
  cells.~DelegateCells();
  fields->filled = 0;
}

std::optional<shell::ObjectClassId> g_delegate_class;

// One list per thread; only the main thread's is used.
class RetainedPrintDelegates {
 public:
  ~RetainedPrintDelegates() { release_all(); }

  template <class F>
  auto with(F use) {
    if (busy_) {
      shell::fatal("the retained print delegates were used while already in use");
    }
    busy_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{busy_};
    return use(list_);
  }

  void release_all() {
    std::vector<shell::ObjectRef> released =
        with([](std::vector<shell::ObjectRef>& list) { return std::exchange(list, {}); });
    // Released outside the list's use: a finalisation may not reach back into it.
    released.clear();
  }

 private:
  std::vector<shell::ObjectRef> list_;
  bool busy_ = false;
};

RetainedPrintDelegates& retained_print_delegates() {
  thread_local RetainedPrintDelegates list;
  return list;
}

}  // namespace

void register_print_delegate_class(shell::ObjectSystem& objects) {
  shell::ObjectClassSpec spec;
  spec.name = kPrintDelegateClassName;
  spec.data_size = sizeof(DelegateData);
  spec.data_alignment = alignof(DelegateData);
  spec.finalise = finalise_print_delegate;
  auto registered = objects.register_class(spec);
  if (!registered) {
    shell::fatal("could not register " + std::string(kPrintDelegateClassName) + ": " +
                 registered.error().text);
  }
  g_delegate_class = *registered;
}

void register_print_delegate_once(shell::ObjectSystem& objects) {
  if (!g_delegate_class) {
    register_print_delegate_class(objects);
  }
}

shell::ObjectRef make_print_delegate(shell::ObjectSystem& objects, std::shared_ptr<const void> held,
                                     PrintCompletionSender sender) {
  if (!g_delegate_class) {
    shell::fatal("the print delegate class is not registered");
  }
  shell::ObjectRef delegate = objects.make_object(*g_delegate_class);
  if (!delegate) {
    shell::fatal("could not make a print delegate");
  }
  auto* fields = static_cast<DelegateData*>(delegate.data());
  new (fields->cells) DelegateCells{Cell<std::shared_ptr<const void>>(std::move(held)),
                                    Cell<std::optional<PrintCompletionSender>>(std::move(sender))};
  fields->filled = 1;
  return delegate;
}

void print_operation_did_run(const shell::ObjectRef& delegate, bool success) {
  auto* fields = static_cast<DelegateData*>(delegate.data());
  if (fields == nullptr || fields->filled == 0) {
    return;
  }
  DelegateCells& cells = cells_of(fields);
  if (auto sender = cells.completion_sender.take()) {
    (void)sender->send(!success);  // a receiver that is gone is ignored
  }
  (void)cells.held_document.take();
  forget_print_delegate(delegate);
}

void forget_print_delegate(const shell::ObjectRef& delegate) {
  // Taken out of the list by identity: the last element moves into its place. The list's
  // reference is released after the list is left, since the release may finalise it.
  shell::ObjectRef released = retained_print_delegates().with([&](auto& list) {
    for (auto& entry : list) {
      if (entry == delegate) {
        shell::ObjectRef out = std::move(entry);
        entry = std::move(list.back());
        list.pop_back();
        return out;
      }
    }
    return shell::ObjectRef{};
  });
}

void retain_print_delegate(shell::ObjectRef delegate) {
  retained_print_delegates().with(
      [&](std::vector<shell::ObjectRef>& list) { list.push_back(std::move(delegate)); });
}

std::size_t retained_print_delegate_count() {
  return retained_print_delegates().with(
      [](const std::vector<shell::ObjectRef>& list) { return list.size(); });
}

void release_retained_print_delegates() {
  retained_print_delegates().release_all();
}

}  // namespace pellora
