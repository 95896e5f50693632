/*
 * Reads and edits the widgets that a GtkOverlay stacks above its base child. The overlay is the
 * only record of their order: children() reads it afresh, and describing, inserting and removing
 * all start from that list. An index is therefore a position from back to front, not counting the
 * base, and holds only until the next insertion or removal.
 */
#include "gtk/content_views.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <utility>

#include "core/app/backend_rules.h"
#include "gtk/effect_views.h"

namespace shell::gtk {
namespace {

int index_of(GtkOverlay* overlay, GtkWidget* child) {
  int index = 0;
  gtk_container_child_get(GTK_CONTAINER(overlay), child, "index", &index, nullptr);
  return index;
}

// The web view test also accepts subclasses, while the other two kinds need an exact type name.
ContentViewKind kind_of(GtkWidget* child) {
  const std::string type = G_OBJECT_TYPE_NAME(child);
  if (WEBKIT_IS_WEB_VIEW(child)) {
    return ContentViewKind::WebView;
  }
  if (type == kEffectViewTypeName) {
    return ContentViewKind::EffectView;
  }
  if (type == kTintBoxTypeName) {
    return ContentViewKind::TintBox;
  }
  return ContentViewKind::Other;
}

}  // namespace

ContentView describe_child(GtkWidget* child) {
  ContentView view;
  const std::string type = G_OBJECT_TYPE_NAME(child);
  const char* name = gtk_widget_get_name(child);
  // GTK answers the type name for a widget that was never named.
  if (name != nullptr && type != name) {
    view.identifier = name;
  }
  view.kind = kind_of(child);
  view.effect = effect_of(child);
  view.fill = fill_of(child);
  return view;
}

// The pointers are borrowed: no reference is taken, so they last only as long as the widgets stay
// alive.
std::vector<GtkWidget*> ContentViewStack::children() const {
  std::vector<std::pair<int, GtkWidget*>> ordered;
  GList* all = gtk_container_get_children(GTK_CONTAINER(overlay_));
  for (GList* item = all; item != nullptr; item = item->next) {
    auto* child = static_cast<GtkWidget*>(item->data);
    // The container lists its main child too, but the base is no content view.
    if (child != base_) {
      ordered.emplace_back(index_of(overlay_, child), child);
    }
  }
  // Only the list cells are freed; the widgets belong to the overlay.
  g_list_free(all);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<GtkWidget*> result;
  result.reserve(ordered.size());
  for (const auto& [index, child] : ordered) {
    result.push_back(child);
  }
  return result;
}

std::vector<ContentView> ContentViewStack::describe() const {
  std::vector<ContentView> views;
  for (GtkWidget* child : children()) {
    views.push_back(describe_child(child));
  }
  return views;
}

void ContentViewStack::insert(GtkWidget* child, std::size_t index, bool pass_through) {
  gtk_widget_set_halign(child, GTK_ALIGN_FILL);
  gtk_widget_set_valign(child, GTK_ALIGN_FILL);
  // Counted before the child is added, so it equals the topmost position afterwards. With two
  // children, index 9 is cut to 2 and the new one lands on top.
  const std::size_t count = children().size();
  gtk_overlay_add_overlay(overlay_, child);
  gtk_overlay_set_overlay_pass_through(overlay_, child, pass_through ? TRUE : FALSE);
  gtk_overlay_reorder_overlay(overlay_, child, static_cast<int>(std::min(index, count)));
  gtk_widget_show(child);
}

Result<void> ContentViewStack::remove(std::size_t index) {
  const auto current = children();
  // The index is checked before it is used, so a refused call leaves the overlay unchanged.
  if (auto exists = detail::check_content_view_index(current.size(), index); !exists) {
    return exists;
  }
  // This drops the overlay's reference, which destroys the widget unless someone else holds one.
  gtk_container_remove(GTK_CONTAINER(overlay_), current[index]);
  return {};
}

void ContentViewStack::remove_effect_views() {
  // children() returns a separate vector, so removing widgets does not disturb the loop.
  for (GtkWidget* child : children()) {
    if (kind_of(child) == ContentViewKind::EffectView) {
      gtk_container_remove(GTK_CONTAINER(overlay_), child);
    }
  }
}

}  // namespace shell::gtk
