#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/geometry.h"

namespace shell {

class Window;

// Where a window's web view starts: a built-in page (served by the app page scheme, e.g.
// "index.html") or an absolute address.
struct WindowUrl {
  enum class Kind { AppPage, External };
  Kind kind = Kind::AppPage;
  std::string value;

  static WindowUrl app_page(std::string path) { return {Kind::AppPage, std::move(path)}; }
  static WindowUrl external(std::string url) { return {Kind::External, std::move(url)}; }
};

// Whether the backend knows a navigation is one of the top-level document. Some web engines
// cannot tell for every decision; Unknown must be treated like a sub-frame navigation.
enum class FrameKind { Unknown, MainFrame, SubFrame };

struct NavigationRequest {
  std::string url;  // as the web engine gives it
  FrameKind frame = FrameKind::Unknown;
};

// A page asked for a new window (window.open, a link with a target). The shell never opens a
// second web view for a page: every such request is refused after the handler ran.
struct NewWindowRequest {
  std::string url;
};

enum class PageLoadKind { Started, Finished };

struct PageLoadEvent {
  PageLoadKind kind = PageLoadKind::Started;
  std::string url;
};

struct DownloadEvent {
  enum class Kind { Requested, Finished };
  Kind kind = Kind::Requested;
  std::string url;
  // Requested: where the web engine will save the file; the handler may change it.
  std::string destination;
  // Finished: the path of the saved file when the engine reports one, and whether it worked.
  std::optional<std::string> saved_path;
  bool success = false;
};

// Returns true to allow the navigation.
using NavigationHandler = std::function<bool(const Window&, const NavigationRequest&)>;
using NewWindowHandler = std::function<void(const Window&, const NewWindowRequest&)>;
using PageLoadHandler = std::function<void(const Window&, const PageLoadEvent&)>;
// Requested: true allows the download. Finished: the answer is not used.
using DownloadHandler = std::function<bool(const Window&, DownloadEvent&)>;

enum class TitleBarStyle {
  Visible,  // the usual title bar
  Overlay,  // transparent title bar with the web view extending under it
};

// Everything a backend needs to make a native window and its web view.
struct WindowAttributes {
  std::string label;
  WindowUrl url;
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool centered = false;
  bool focused = true;       // the window and its web view take the keyboard focus when shown
  bool transparent = false;  // window and web view
  TitleBarStyle title_bar = TitleBarStyle::Visible;
  bool hidden_title = false;
  // The inset of the close, minimise and zoom buttons from the top-left corner, where the
  // platform places such buttons itself; elsewhere it is ignored.
  std::optional<Point> window_button_position;
  std::optional<std::string> user_agent;
  std::optional<Rgba> background_color;  // window and web view
  std::optional<Appearance> theme;       // nothing: follow the system
  // Scripts run at the start of every top-level document (never in sub-frames), in order.
  std::vector<std::string> initialization_scripts;
};

// A description of a new window: its attributes and the four handlers. The shell keeps the
// handlers (with whatever they captured) as long as the window lives and calls them on the main
// thread; they are released with the window.
struct WindowOptions : WindowAttributes {
  NavigationHandler on_navigation;  // none: allow every navigation
  NewWindowHandler on_new_window;
  PageLoadHandler on_page_load;
  DownloadHandler on_download;  // none: allow every download

  WindowOptions() = default;
  WindowOptions(std::string window_label, WindowUrl start) {
    label = std::move(window_label);
    url = std::move(start);
  }
};

}  // namespace shell
