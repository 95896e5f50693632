/*
 * Keeps a map from window label to window geometry and moves it to and from a JSON file. load()
 * replaces the map with the file's contents, record() puts newer values in, and save() writes the
 * whole map back, so load() has to come first or entries that only the file holds are lost at the
 * next save. The deny list and the property mask are applied when the map is written and when a
 * geometry is handed out. The map itself may hold more than either lets through. fit_to_screens
 * works apart from the store and adapts one geometry to a set of work areas.
 */
#include "shell/geometry_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace shell {

namespace {

// A missing key and a value of another type both give nullopt, so a wrong member costs that one
// property and not the whole file.
std::optional<double> number_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) {
    return std::nullopt;
  }
  return it->get<double>();
}

std::optional<bool> bool_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) {
    return std::nullopt;
  }
  return it->get<bool>();
}

// Builds the result from an empty geometry, so a property the mask leaves out ends up unset rather
// than false or zero.
WindowGeometry only_chosen(const WindowGeometry& geometry, std::uint32_t properties) {
  WindowGeometry chosen;
  if (has_property(properties, GeometryProperty::Size)) {
    chosen.size = geometry.size;
  }
  if (has_property(properties, GeometryProperty::Position)) {
    chosen.position = geometry.position;
  }
  if (has_property(properties, GeometryProperty::Maximized)) {
    chosen.maximized = geometry.maximized;
  }
  if (has_property(properties, GeometryProperty::Fullscreen)) {
    chosen.fullscreen = geometry.fullscreen;
  }
  if (has_property(properties, GeometryProperty::Visible)) {
    chosen.visible = geometry.visible;
  }
  if (has_property(properties, GeometryProperty::Decorations)) {
    chosen.decorated = geometry.decorated;
  }
  return chosen;
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap: with a at x
// 0 and 100 wide and b at x 100, the test 100 < 100 fails.
bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

WindowGeometry fit_to_screens(WindowGeometry geometry, const std::vector<Rect>& work_areas) {
  // One bad dimension discards the whole size. This comes first because the size forms the frame
  // for the overlap test and is clamped further down, and parse_geometry accepts zero and negative
  // numbers.
  if (geometry.size && !(std::isfinite(geometry.size->width) && geometry.size->width > 0 &&
                         std::isfinite(geometry.size->height) && geometry.size->height > 0)) {
    geometry.size.reset();
  }
  // With no work areas there is nothing to test the position against, so it is kept, and front()
  // below needs at least one element.
  if (work_areas.empty()) {
    return geometry;
  }
  // The first area limits the size when there is no position or the position is dropped.
  const Rect* area = &work_areas.front();
  if (geometry.position) {
    const Point at = *geometry.position;
    // Without a size the frame is 1 by 1, so roughly the top left corner itself has to lie on a
    // work area.
    const Size size = geometry.size.value_or(Size{1, 1});
    const Rect frame{at.x, at.y, size.width, size.height};
    // The first overlapping area in list order wins, not the one with the largest overlap.
    const auto on = std::find_if(work_areas.begin(), work_areas.end(),
                                 [&frame](const Rect& r) { return overlaps(frame, r); });
    if (on == work_areas.end() || !std::isfinite(at.x) || !std::isfinite(at.y)) {
      geometry.position.reset();
    } else {
      area = &*on;
    }
  }
  if (geometry.size) {
    // Only the size shrinks: on an area 1920 wide a stored width of 3000 becomes 1920, while x
    // stays as it was.
    geometry.size->width = std::min(geometry.size->width, area->width);
    geometry.size->height = std::min(geometry.size->height, area->height);
  }
  return geometry;
}

std::string serialize_geometry(const GeometryMap& windows, const GeometryStoreSettings& settings) {
  nlohmann::json root = nlohmann::json::object();
  for (const auto& [label, stored] : windows) {
    // record() already refuses these labels, but load() takes each label the file has, so a denied
    // entry from the file is dropped here at the next save.
    if (settings.deny_list.contains(label)) {
      continue;
    }
    const WindowGeometry geometry = only_chosen(stored, settings.properties);
    // Unset members are left out instead of written as null; an entry with none set is an empty
    // object and parses back to an empty geometry.
    nlohmann::json entry = nlohmann::json::object();
    if (geometry.size) {
      entry["width"] = geometry.size->width;
      entry["height"] = geometry.size->height;
    }
    if (geometry.position) {
      entry["x"] = geometry.position->x;
      entry["y"] = geometry.position->y;
    }
    if (geometry.maximized) {
      entry["maximized"] = *geometry.maximized;
    }
    if (geometry.fullscreen) {
      entry["fullscreen"] = *geometry.fullscreen;
    }
    if (geometry.visible) {
      entry["visible"] = *geometry.visible;
    }
    if (geometry.decorated) {
      entry["decorated"] = *geometry.decorated;
    }
    root[label] = std::move(entry);
  }
  return root.dump(2);
}

Result<GeometryMap> parse_geometry(std::string_view text) {
  // The last argument turns parser exceptions off; a syntax error, or an empty text, gives a
  // discarded value that the next check catches.
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    return Error{"the window-state file is not a JSON object"};
  }
  GeometryMap windows;
  for (const auto& [label, entry] : root.items()) {
    // A damaged entry is skipped alone, so the other windows keep their geometry.
    if (!entry.is_object()) {
      continue;
    }
    WindowGeometry geometry;
    const auto width = number_member(entry, "width");
    const auto height = number_member(entry, "height");
    // Half a pair counts as no size; the position below follows the same rule.
    if (width && height) {
      geometry.size = Size{*width, *height};
    }
    const auto x = number_member(entry, "x");
    const auto y = number_member(entry, "y");
    if (x && y) {
      geometry.position = Point{*x, *y};
    }
    geometry.maximized = bool_member(entry, "maximized");
    geometry.fullscreen = bool_member(entry, "fullscreen");
    geometry.visible = bool_member(entry, "visible");
    geometry.decorated = bool_member(entry, "decorated");
    windows.emplace(label, geometry);
  }
  return windows;
}

GeometryStore::GeometryStore(GeometryStoreSettings settings, std::string directory)
    : settings_(std::move(settings)), directory_(std::move(directory)) {}

std::string GeometryStore::file_path() const {
  return (std::filesystem::path(directory_) / settings_.file_name).string();
}

Result<void> GeometryStore::load() {
  // Cleared before anything can fail, so after a missing or damaged file the store is empty
  // instead of holding older entries.
  windows_.clear();
  std::ifstream in(file_path(), std::ios::binary);
  if (!in) {
    return {};  // nothing stored yet
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = parse_geometry(text.str());
  if (!parsed) {
    // Keep the damaged file beside the new one instead of overwriting it at the next save.
    in.close();
    // The stream is closed by now because some platforms refuse to rename an open file. The
    // error_code overload keeps a failing rename from throwing.
    std::error_code error;
    std::filesystem::rename(file_path(), file_path() + ".damaged", error);
    return Error{parsed.error().text + " (" + file_path() + "; kept as " + file_path() +
                 ".damaged)"};
  }
  windows_ = std::move(*parsed);
  return {};
}

// Filters at reading time too, so a label or property that the settings exclude is not restored
// even if the file contains it. A returned geometry can still have every member unset.
std::optional<WindowGeometry> GeometryStore::restored(std::string_view label) const {
  if (settings_.deny_list.contains(label)) {
    return std::nullopt;
  }
  const auto it = windows_.find(label);
  if (it == windows_.end()) {
    return std::nullopt;
  }
  return only_chosen(it->second, settings_.properties);
}

// Replaces the whole entry without merging: a member unset in `geometry` is lost even if the
// earlier entry had it.
void GeometryStore::record(std::string_view label, const WindowGeometry& geometry) {
  if (settings_.deny_list.contains(label)) {
    return;
  }
  windows_.insert_or_assign(std::string(label), geometry);
}

// Writes a temporary file next to the target and renames it over the target, so a write that fails
// halfway leaves the previous file as it was.
Result<void> GeometryStore::save() const {
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) {
    return Error{"cannot create " + directory_ + ": " + error.message()};
  }
  const std::string path = file_path();
  const std::string temporary = path + ".tmp";
  {
    // The enclosing block closes this stream before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      return Error{"cannot write " + temporary};
    }
    out << serialize_geometry(windows_, settings_) << '\n';
    // Output is buffered, so an error such as a full disk may show only after the flush; testing
    // earlier could let a short file replace the good one.
    out.flush();
    if (!out) {
      return Error{"cannot write " + temporary};
    }
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return Error{"cannot replace " + path};
  }
  return {};
}

}  // namespace shell
