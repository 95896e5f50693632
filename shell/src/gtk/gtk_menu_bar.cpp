/*
 * Builds the menu bar as a GMenu model whose items name actions registered on the application.
 * Installing a bar first removes all traces of the previous one, then walks the entries, creating
 * an action for each item and recording its name. When an action fires, its handler looks that
 * name up to find the program's id or the standard role to report. Shortcuts go to whoever binds
 * them first, and the window lists stay live, so they can be refilled without building the bar
 * again.
 */
#include "gtk/gtk_menu_bar.h"

#include <array>
#include <utility>

#include "core/app/backend_rules.h"
#include "gtk/gtk_accelerator.h"
#include "gtk/gtk_util.h"

namespace shell::gtk {
namespace {

struct StandardInfo {
  StandardRole role;
  const char* label;
  const char* accelerator;  // GTK text, or null
};

// Looked up by role, so the order matters only for the first entry, which info_of() falls back to.
// The array size must match the number of entries: a size too large leaves entries with a null
// label, from which standard_label() cannot make a string.
constexpr std::array<StandardInfo, 16> kStandard{{
    {StandardRole::Services, "Services", nullptr},
    {StandardRole::Hide, "Hide", nullptr},
    {StandardRole::HideOthers, "Hide Others", nullptr},
    {StandardRole::ShowAll, "Show All", nullptr},
    {StandardRole::Quit, "Quit", "<Primary>q"},
    {StandardRole::CloseWindow, "Close Window", "<Primary>w"},
    {StandardRole::Undo, "Undo", "<Primary>z"},
    {StandardRole::Redo, "Redo", "<Primary><Shift>z"},
    {StandardRole::Cut, "Cut", "<Primary>x"},
    {StandardRole::Copy, "Copy", "<Primary>c"},
    {StandardRole::Paste, "Paste", "<Primary>v"},
    {StandardRole::SelectAll, "Select All", "<Primary>a"},
    {StandardRole::ToggleFullScreen, "Toggle Full Screen", "F11"},
    {StandardRole::Minimize, "Minimize", "<Primary>m"},
    {StandardRole::Zoom, "Zoom", nullptr},
    {StandardRole::BringAllToFront, "Bring All to Front", nullptr},
}};

const StandardInfo& info_of(StandardRole role) {
  for (const auto& info : kStandard) {
    if (info.role == role) {
      return info;
    }
  }
  return kStandard[0];
}

}  // namespace

std::optional<std::string> gtk_accelerator_for(const Accelerator& accelerator) {
  return gtk_accelerator_text(GtkShortcut{accelerator.command, accelerator.shift, accelerator.alt,
                                          accelerator.control, accelerator.key});
}

// The application is used without taking a reference, so this object has to be destroyed first;
// its destructor still calls into it.
GtkMenuBar::GtkMenuBar(GtkApplication* app, std::function<void(std::string_view)> activated,
                       StandardActions standard)
    : app_(app), activated_(std::move(activated)), standard_(std::move(standard)) {}

GtkMenuBar::~GtkMenuBar() {
  clear();
}

std::string GtkMenuBar::standard_label(StandardRole role) const {
  std::string label = info_of(role).label;
  // With the application name "Notes", Quit reads "Quit Notes", while Close Window stays as it is.
  if ((role == StandardRole::Hide || role == StandardRole::Quit) &&
      !standard_.application_name.empty()) {
    label += " " + standard_.application_name;
  }
  return label;
}

// Removes only what this class added, so the backend's own window actions survive. The shortcuts
// go first, while `accelerators_` still tells which actions have them. The counter `next_` is not
// reset, so a new bar never reuses an old action's name.
void GtkMenuBar::clear() {
  for (const auto& [accelerator, action] : accelerators_) {
    // A list holding only the end mark removes all shortcuts of the action.
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(app_, action.c_str(), none);
  }
  accelerators_.clear();
  for (const std::string& name : action_names_) {
    g_action_map_remove_action(G_ACTION_MAP(app_), name.c_str());
  }
  action_names_.clear();
  check_actions_.clear();
  action_ids_.clear();
  standard_bindings_.clear();
  for (GMenu* list : window_lists_) {
    g_object_unref(list);
  }
  window_lists_.clear();
}

void GtkMenuBar::bind(const std::string& accelerator, const std::string& action) {
  bind(std::vector<std::string>{accelerator}, action);
}

void GtkMenuBar::bind(const std::vector<std::string>& accelerators, const std::string& action) {
  // A shortcut already bound stays with the item that has it: no two items share one.
  if (accelerators.empty() || accelerators_.count(accelerators.front()) != 0) {
    return;
  }
  std::vector<const char*> accels;
  for (const std::string& accelerator : accelerators) {
    // Only the first text decides whether the item gets a shortcut at all. A further text that is
    // already taken is left out: if "<Shift>parenright" belongs to another item, "<Shift>0" is
    // still bound.
    if (accelerators_.count(accelerator) != 0) {
      continue;
    }
    accelerators_.emplace(accelerator, action);
    accels.push_back(accelerator.c_str());
  }
  if (accels.empty()) {
    return;
  }
  accels.push_back(nullptr);
  gtk_application_set_accels_for_action(app_, action.c_str(), accels.data());
}

std::string GtkMenuBar::add_command(const MenuCommand& item) {
  const std::string name = "menu-" + std::to_string(next_++);
  GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
  g_simple_action_set_enabled(action, item.enabled ? TRUE : FALSE);
  connect_signal(
      action, "activate",
      +[](GSimpleAction* activated, GVariant* /*parameter*/, gpointer self) {
        auto* bar = static_cast<GtkMenuBar*>(self);
        auto found = bar->action_ids_.find(g_action_get_name(G_ACTION(activated)));
        if (found != bar->action_ids_.end()) {
          // Copied because the callback may install a new bar, which clears the map that `found`
          // points into.
          const std::string id = found->second;
          bar->activated_(id);
        }
      },
      this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
  g_object_unref(action);
  action_names_.push_back(name);
  action_ids_.emplace(name, item.id);
  return "app." + name;
}

std::string GtkMenuBar::add_check(const MenuCheckItem& item) {
  const std::string name = "menu-" + std::to_string(next_++);
  // The boolean state makes GTK draw the item with a check mark. A simple action with a boolean
  // state flips itself when no activate handler is connected; the handler below prevents that.
  GSimpleAction* action = g_simple_action_new_stateful(
      name.c_str(), nullptr, g_variant_new_boolean(item.checked() ? TRUE : FALSE));
  g_simple_action_set_enabled(action, item.enabled() ? TRUE : FALSE);
  // Choosing the item only reports it; the program sets the mark.
  connect_signal(
      action, "activate",
      +[](GSimpleAction* activated, GVariant* /*parameter*/, gpointer self) {
        auto* bar = static_cast<GtkMenuBar*>(self);
        auto found = bar->action_ids_.find(g_action_get_name(G_ACTION(activated)));
        if (found != bar->action_ids_.end()) {
          // A copy for the same reason as in add_command(): the map may be cleared during the
          // callback.
          const std::string id = found->second;
          bar->activated_(id);
        }
      },
      this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
  g_object_unref(action);
  action_names_.push_back(name);
  action_ids_.emplace(name, item.id());
  check_actions_.emplace(item.id(), name);
  return "app." + name;
}

std::string GtkMenuBar::add_standard(StandardRole role) {
  const std::string name = "menu-" + std::to_string(next_++);
  GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
  const bool available = standard_.available && standard_.available(role);
  // An unavailable role, or a missing `available` function, leaves the item visible but disabled.
  g_simple_action_set_enabled(action, available ? TRUE : FALSE);
  standard_bindings_.emplace_back(name, role);
  connect_signal(
      action, "activate",
      +[](GSimpleAction* activated, GVariant* /*parameter*/, gpointer self) {
        auto* bar = static_cast<GtkMenuBar*>(self);
        const std::string activated_name = g_action_get_name(G_ACTION(activated));
        for (const auto& [action_name, action_role] : bar->standard_bindings_) {
          if (action_name == activated_name && bar->standard_.run) {
            bar->standard_.run(action_role);
            // Returning at once also means the loop never touches `standard_bindings_` again,
            // which the call may have cleared by installing a new bar.
            return;
          }
        }
      },
      this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
  g_object_unref(action);
  action_names_.push_back(name);
  return "app." + name;
}

// Items are collected in a section, and a separator ends it; GTK draws the lines between sections.
// Submenus are filled by recursion and share the same tables, so the first item in walking order
// gets a contested shortcut.
void GtkMenuBar::add_entries(GMenu* menu, const std::vector<MenuEntry>& entries,
                             const std::set<std::string>& window_menu_labels) {
  GMenu* section = g_menu_new();
  auto close_section = [&] {
    // An empty section is dropped, so separators at the start, at the end or side by side draw
    // nothing extra: A, separator, separator, B gives two sections.
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    }
    g_object_unref(section);
    section = g_menu_new();
  };
  for (const MenuEntry& entry : entries) {
    if (const auto* command = std::get_if<MenuCommand>(&entry)) {
      const std::string action = add_command(*command);
      g_menu_append(section, command->label.c_str(), action.c_str());
      if (command->accelerator) {
        const Accelerator& accelerator = *command->accelerator;
        const auto texts = gtk_accelerator_texts(
            GtkShortcut{accelerator.command, accelerator.shift, accelerator.alt,
                        accelerator.control, accelerator.key},
            keyboard_shifted_key_name);
        if (!texts.empty()) {
          bind(texts, action);
        }
      }
    } else if (const auto* check = std::get_if<MenuCheckItem>(&entry)) {
      const std::string action = add_check(*check);
      g_menu_append(section, check->label().c_str(), action.c_str());
    } else if (const auto* submenu = std::get_if<Submenu>(&entry)) {
      GMenu* child = g_menu_new();
      add_entries(child, submenu->entries, window_menu_labels);
      if (submenu->role == MenuRole::Window || window_menu_labels.count(submenu->label) != 0) {
        GMenu* list = g_menu_new();
        g_menu_append_section(child, nullptr, G_MENU_MODEL(list));
        // The reference from g_menu_new() is kept here and dropped by clear(). The list stays
        // empty until list_windows() fills it.
        window_lists_.push_back(list);
      }
      g_menu_append_submenu(section, submenu->label.c_str(), G_MENU_MODEL(child));
      g_object_unref(child);
    } else if (std::holds_alternative<MenuSeparator>(entry)) {
      close_section();
    } else if (const auto* standard = std::get_if<MenuStandardItem>(&entry)) {
      const std::string action = add_standard(standard->role);
      g_menu_append(section, standard_label(standard->role).c_str(), action.c_str());
    }
  }
  close_section();
  // close_section() leaves a fresh, empty section behind, which is released here.
  g_object_unref(section);
}

Result<void> GtkMenuBar::install(const MenuBar& bar,
                                 const std::set<std::string>& window_menu_labels) {
  // Must come first: bind() would otherwise take the old bar's shortcuts for occupied and refuse
  // them to the new items.
  clear();
  GMenu* model = g_menu_new();
  for (const Submenu& submenu : bar.menus) {
    // Top-level menus are attached straight to the model instead of to a section, so add_entries()
    // handles only their contents and the window list is added here as well.
    GMenu* child = g_menu_new();
    add_entries(child, submenu.entries, window_menu_labels);
    if (submenu.role == MenuRole::Window || window_menu_labels.count(submenu.label) != 0) {
      GMenu* list = g_menu_new();
      g_menu_append_section(child, nullptr, G_MENU_MODEL(list));
      window_lists_.push_back(list);
    }
    g_menu_append_submenu(model, submenu.label.c_str(), G_MENU_MODEL(child));
    g_object_unref(child);
  }
  // Standard shortcuts come after the program's own, so an item of the program keeps a
  // shortcut that a standard item would also use.
  for (const auto& [name, role] : standard_bindings_) {
    if (const char* accelerator = info_of(role).accelerator) {
      // A role that is not available binds nothing, so its key combination is not claimed by a
      // disabled item.
      if (standard_.available && standard_.available(role)) {
        bind(accelerator, "app." + name);
      }
    }
  }
  gtk_application_set_menubar(app_, G_MENU_MODEL(model));
  g_object_unref(model);
  return {};
}

// Sets the state directly, which does not activate the item, so the program gets no report of its
// own change. An id that belongs to no check item of the installed bar is an error.
Result<void> GtkMenuBar::set_checked(std::string_view id, bool checked) {
  auto found = check_actions_.find(std::string(id));
  if (found == check_actions_.end()) {
    return detail::no_check_item(id);
  }
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app_), found->second.c_str());
  if (action == nullptr) {
    return detail::no_check_item(id);
  }
  g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(checked ? TRUE : FALSE));
  return {};
}

void GtkMenuBar::list_windows(const std::vector<ListedWindow>& windows) {
  for (GMenu* list : window_lists_) {
    // Each list is emptied and refilled in place. The menu model announces the change, so the
    // visible menu follows without another install().
    g_menu_remove_all(list);
    for (const ListedWindow& window : windows) {
      g_menu_append(list, window.title.c_str(), window.action.c_str());
    }
  }
}

}  // namespace shell::gtk
