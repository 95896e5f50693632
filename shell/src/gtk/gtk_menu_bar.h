#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu.h"
#include "shell/result.h"

namespace shell::gtk {

// What the standard items do; the backend supplies it.
struct StandardActions {
  std::function<void(StandardRole)> run;
  std::function<bool(StandardRole)> available;  // false: the item is shown disabled
  std::string application_name;                 // for "Hide <name>" and "Quit <name>"
};

// One open window as the Window menu lists it.
struct ListedWindow {
  std::string action;  // the action that presents it ("app.…")
  std::string title;
};

// The application's menu bar as a GMenu with one GAction per item, and the accelerators.
class GtkMenuBar {
 public:
  GtkMenuBar(GtkApplication* app, std::function<void(std::string_view)> activated,
             StandardActions standard);
  ~GtkMenuBar();
  GtkMenuBar(const GtkMenuBar&) = delete;
  GtkMenuBar& operator=(const GtkMenuBar&) = delete;

  // Replaces the installed bar. `window_menu_labels` names the submenus that list the windows.
  Result<void> install(const MenuBar& bar, const std::set<std::string>& window_menu_labels);
  Result<void> set_checked(std::string_view id, bool checked);
  // Replaces the list of open windows in the Window menu.
  void list_windows(const std::vector<ListedWindow>& windows);

  // The label of a standard item.
  [[nodiscard]] std::string standard_label(StandardRole role) const;
  // The accelerators bound, by GTK accelerator text -> action; for tests of collisions.
  [[nodiscard]] const std::map<std::string, std::string>& bound_accelerators() const {
    return accelerators_;
  }

 private:
  void clear();
  void add_entries(GMenu* menu, const std::vector<MenuEntry>& entries,
                   const std::set<std::string>& window_menu_labels);
  std::string add_command(const MenuCommand& item);
  std::string add_check(const MenuCheckItem& item);
  std::string add_standard(StandardRole role);
  void bind(const std::string& accelerator, const std::string& action);
  // Binds every text to `action`; the first is the one menus show.
  void bind(const std::vector<std::string>& accelerators, const std::string& action);

  GtkApplication* app_;
  std::function<void(std::string_view)> activated_;
  StandardActions standard_;
  std::vector<std::string> action_names_;             // without the "app." prefix
  std::map<std::string, std::string> check_actions_;  // item id -> action name
  std::map<std::string, std::string> accelerators_;   // accelerator -> detailed action
  std::vector<std::pair<std::string, StandardRole>> standard_bindings_;
  std::map<std::string, std::string> action_ids_;  // action name -> item id
  std::vector<GMenu*> window_lists_;               // the Window menus' sections of open windows
  int next_ = 0;
};

// The accelerator text GTK gets for a portable accelerator (see gtk_accelerator.h).
std::optional<std::string> gtk_accelerator_for(const Accelerator& accelerator);

}  // namespace shell::gtk
