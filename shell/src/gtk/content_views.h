#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <vector>

#include "shell/native_window.h"
#include "shell/result.h"

namespace shell::gtk {

// A window's content view: a GtkOverlay whose main child is a bare base (it carries the
// window's minimum size and draws nothing) and whose overlay children, each filling the
// whole overlay, are the content view's children, back to front. A child's widget name is its
// identifier (none when it is the GType name) and its GType name tells its kind.
class ContentViewStack {
 public:
  // `overlay` must have `base` as its main child; both stay owned by the widget tree.
  ContentViewStack(GtkOverlay* overlay, GtkWidget* base) : overlay_(overlay), base_(base) {}

  [[nodiscard]] GtkWidget* base() const { return base_; }
  // The children, back to front.
  [[nodiscard]] std::vector<GtkWidget*> children() const;
  [[nodiscard]] std::vector<ContentView> describe() const;

  // Adds `child` (floating or not) at `index` of the children, filling the overlay.
  void insert(GtkWidget* child, std::size_t index, bool pass_through);
  Result<void> remove(std::size_t index);
  // Removes every effect view.
  void remove_effect_views();

 private:
  GtkOverlay* overlay_;
  GtkWidget* base_;
};

// The kind and identifier of one child widget.
ContentView describe_child(GtkWidget* child);

}  // namespace shell::gtk
