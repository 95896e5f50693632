#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/geometry.h"
#include "shell/result.h"

namespace shell {

// The window properties the geometry store keeps, as bits.
enum class GeometryProperty : std::uint32_t {
  Size = 1,
  Position = 2,
  Maximized = 4,
  Fullscreen = 8,
  Visible = 16,
  Decorations = 32,
};

constexpr std::uint32_t operator|(GeometryProperty a, GeometryProperty b) {
  return static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b);
}
constexpr std::uint32_t operator|(std::uint32_t a, GeometryProperty b) {
  return a | static_cast<std::uint32_t>(b);
}
constexpr bool has_property(std::uint32_t set, GeometryProperty p) {
  return (set & static_cast<std::uint32_t>(p)) != 0;
}

inline constexpr std::uint32_t kAllGeometryProperties = 63;

struct GeometryStoreSettings {
  std::set<std::string, std::less<>> deny_list;  // labels neither restored nor saved
  std::uint32_t properties = kAllGeometryProperties;
  std::string file_name = ".window-state.json";
};

// What the store remembers of one window. Sizes are inner sizes; the position is the outer
// frame's top-left corner.
struct WindowGeometry {
  std::optional<Size> size;
  std::optional<Point> position;
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<bool> visible;
  std::optional<bool> decorated;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

using GeometryMap = std::map<std::string, WindowGeometry, std::less<>>;

// The file's text: one JSON object, label -> {"width", "height", "x", "y", "maximized",
// "fullscreen", "visible", "decorated"}, writing only the chosen properties and leaving out
// labels on the deny list.
std::string serialize_geometry(const GeometryMap& windows, const GeometryStoreSettings& settings);

// Reads the file's text. Members of the wrong type and unknown members are skipped; a text that
// is not a JSON object is an error.
Result<GeometryMap> parse_geometry(std::string_view text);

// A stored geometry made fit to open on the screens there are now, given their work areas: a
// size that is not positive is left out, a size larger than the work area it opens on is cut
// to it, and a position whose frame lies on none of the work areas (a screen gone since, an
// edited file) is left out, so the window opens where it would without one. With no work
// areas the geometry stays as it is.
WindowGeometry fit_to_screens(WindowGeometry geometry, const std::vector<Rect>& work_areas);

// The window-geometry store: restores a window's stored properties when it is created and
// saves those of the open windows when the application exits. Entries of windows that are not
// open at exit are kept as they were.
class GeometryStore {
 public:
  GeometryStore(GeometryStoreSettings settings, std::string directory);

  [[nodiscard]] const GeometryStoreSettings& settings() const { return settings_; }
  [[nodiscard]] std::string file_path() const;

  // Reads the file; a missing file is an empty store. A damaged one is renamed to
  // "<file>.damaged", reported, and the store starts empty.
  Result<void> load();
  // The stored properties of `label` that the settings choose, or nothing (denied or unknown).
  [[nodiscard]] std::optional<WindowGeometry> restored(std::string_view label) const;
  // Remembers the geometry of an open window (ignored for denied labels).
  void record(std::string_view label, const WindowGeometry& geometry);
  // Writes the file (through a temporary file renamed into place).
  Result<void> save() const;

  [[nodiscard]] const GeometryMap& windows() const { return windows_; }

 private:
  GeometryStoreSettings settings_;
  std::string directory_;
  GeometryMap windows_;
};

}  // namespace shell
