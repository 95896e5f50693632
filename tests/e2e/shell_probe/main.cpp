// The shell probe: the window shell with its GTK backend and nothing else. One window "probe"
// shows a built-in page that calls the commands below and reports what it got to the demo
// service; a menu routes its items to the page; the geometry store keeps the window's place.

#include <brotli/encode.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "probe_page.h"
#include "shell/acl.h"
#include "shell/app.h"
#include "shell/command_access.h"
#include "shell/invocation.h"
#include "shell/startup_trace.h"

namespace {

// Brotli's one-shot call needs a buffer for the worst case. `size` carries the capacity in and the
// compressed length out, and the final resize cuts the unused tail that would otherwise follow the
// data.
std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  if (BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                            text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                            out.data()) == BROTLI_FALSE) {
    shell::fatal("the probe page could not be compressed");
  }
  out.resize(size);
  return out;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, not an error.
std::string read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Who may call what: "echo", "bytes", "size", "tell", "spin", "reload", "step" and "missing" from
// the probe window's built-in pages, the window module's drag commands and the event module;
// "forbidden" is granted to nobody.
std::shared_ptr<const shell::CommandAccessTables> access_tables() {
  shell::ResolvedAcl acl;
  acl.has_app_manifest = true;
  const shell::AccessEntrySource local{std::nullopt, {"probe"}, {}, std::nullopt};
  for (const char* key :
       {"echo", "bytes", "size", "missing", "tell", "spin", "reload", "step", "plugin:event|listen",
        "plugin:event|unlisten", "plugin:window|start_dragging",
        "plugin:window|internal_toggle_maximize"}) {
    acl.allowed[key].push_back(local);
  }
  acl.allowed["forbidden"].push_back(
      shell::AccessEntrySource{std::nullopt, {"some-other-window"}, {}, std::nullopt});
  auto tables = shell::CommandAccessTables::compile(std::move(acl));
  if (!tables) {
    shell::fatal("the probe's access tables do not compile: " + tables.error().text);
  }
  return std::make_shared<const shell::CommandAccessTables>(std::move(*tables));
}

// One whole line on standard error, in one write of the stream. Commands run on several
// workers at once, and a formatted print of a long line to the unbuffered stream goes out in
// pieces that another thread's line can land between: the tests read these lines whole.
void log_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool dispatch(shell::Invocation invocation) {
  const std::string& command = invocation.command();
  const std::string args = invocation.has_bytes() ? "(bytes)" : invocation.args().dump();
  log_line("probe: dispatched " + command + " " + args + " from " + invocation.document_url());
  if (command == "echo") {
    auto text = invocation.read_string("text");
    if (!text) {
      invocation.reject(text.error().text);
      return true;
    }
    invocation.resolve(nlohmann::json{{"echo", *text}, {"window", invocation.window_label()}});
    return true;
  }
  if (command == "bytes") {
    const auto* bytes = invocation.bytes();
    if (bytes == nullptr) {
      invocation.reject("expected a bytes payload");
      return true;
    }
    invocation.resolve(nlohmann::json(*bytes));
    return true;
  }
  if (command == "tell") {
    // Counts the call in the page from the main thread, then replies: the page must see the
    // count before the reply.
    auto window = invocation.calling_window();
    if (!window) {
      invocation.reject(window.error().text);
      return true;
    }
    (void)window->run_on_main([](shell::NativeWindow& native) {
      (void)native.run_script("window.probeTold = (window.probeTold || 0) + 1;");
    });
    invocation.resolve(nullptr);
    return true;
  }
  if (command == "spin") {
    // Replies with the call's "n" after keeping its worker busy for "us" microseconds, so that
    // replies come just before and just after the main thread stops waiting for them. First it
    // has the page count "n" as seen "marks" times, each by a script of its own run from the
    // main thread: the page must see them all before the reply.
    const auto& spin = invocation.args();
    const auto number = spin.value("n", nlohmann::json());
    const auto busy = std::chrono::microseconds(spin.value("us", 0));
    const int marks = spin.value("marks", 0);
    for (int mark = 0; mark < marks; ++mark) {
      auto window = invocation.calling_window();
      if (!window) {
        invocation.reject(window.error().text);
        return true;
      }
      (void)window->run_on_main([number](shell::NativeWindow& native) {
        (void)native.run_script("(window.probeSeen = window.probeSeen || {})[" + number.dump() +
                                "] = (window.probeSeen[" + number.dump() + "] || 0) + 1;");
      });
    }
    const auto until = std::chrono::steady_clock::now() + busy;
    while (std::chrono::steady_clock::now() < until) {
    }
    invocation.resolve(number);
    return true;
  }
  if (command == "reload") {
    // Has the window reload its page, the first time it is asked; replies whether it did.
    static std::atomic<int> reloads{0};
    const bool first = reloads++ == 0;
    if (first) {
      auto window = invocation.calling_window();
      if (!window) {
        invocation.reject(window.error().text);
        return true;
      }
      (void)window->run_on_main([](shell::NativeWindow& native) { (void)native.reload(); });
    }
    invocation.resolve(first);
    return true;
  }
  if (command == "step") {
    // Has the window step back or forward in its history; replies once it has asked for it.
    const std::string to = invocation.args().value("to", "");
    if (to != "back" && to != "forward") {
      invocation.reject("expected a step \"back\" or \"forward\"");
      return true;
    }
    auto window = invocation.calling_window();
    if (!window) {
      invocation.reject(window.error().text);
      return true;
    }
    (void)window->run_on_main([back = to == "back"](shell::NativeWindow& native) {
      auto stepped = back ? native.go_back() : native.go_forward();
      if (!stepped) {
        log_line("probe: step refused: " + stepped.error().text);
      }
    });
    invocation.resolve(true);
    return true;
  }
  if (command == "size") {
    // The number of bytes that arrived, for payloads too large to send back.
    const auto* bytes = invocation.bytes();
    if (bytes == nullptr) {
      invocation.reject("expected a bytes payload");
      return true;
    }
    invocation.resolve(nlohmann::json(bytes->size()));
    return true;
  }
  return false;
}

// The longest call the bridge script sends: its document's token, the arguments' kind, the
// literal of the longest command name (six characters for each byte, and the quotes) and the
// base64 text of the largest bytes payload.
constexpr std::size_t kLongestCall =
    32 + 1 + (shell::kMaxCommandNameBytes * 6 + 2) + (shell::kMaxCallArgumentBytes + 2) / 3 * 4;

// Runs for every message on any channel of a content manager, before its handler: one longer
// than any call is written to standard error. Asking for a character past the longest call
// tells it without converting the string.
gboolean message_arrived(GSignalInvocationHint* /*hint*/, guint count, const GValue* params,
                         gpointer /*data*/) {
  static const std::string past_the_longest = std::to_string(kLongestCall);
  auto* value = count > 1 ? static_cast<JSCValue*>(g_value_get_object(&params[1])) : nullptr;
  if (value != nullptr && jsc_value_is_string(value) != 0 &&
      jsc_value_object_has_property(value, past_the_longest.c_str()) != 0) {
    log_line("probe: a message longer than any call crossed");
  }
  return TRUE;
}

// The command ids are what the menu handler in main receives and passes on to the page, so the two
// sides must agree on them. Save and Sidebar share the S key and differ only by Ctrl, which makes
// the full set of modifiers matter.
shell::MenuBar probe_menu() {
  shell::Submenu probe{"Probe", true, {}, shell::MenuRole::None};
  probe.add(shell::menu_command("probe-k", "Probe K", true, "Shift+Cmd+K"));
  probe.add(shell::menu_command("probe-save", "Save", true, "Cmd+S"));
  probe.add(shell::menu_command("probe-sidebar", "Sidebar", true, "Ctrl+Cmd+S"));
  probe.add_separator();
  probe.add_standard(shell::StandardRole::Quit);
  shell::Submenu window{"Window", true, {}, shell::MenuRole::None};
  window.add_standard(shell::StandardRole::Minimize);
  window.add_standard(shell::StandardRole::Zoom);
  return shell::MenuBar{{std::move(probe), std::move(window)}};
}

// Unknown shares the final return with values outside the enumeration, so the log gets a word in
// every case.
const char* frame_name(shell::FrameKind frame) {
  switch (frame) {
    case shell::FrameKind::MainFrame:
      return "main";
    case shell::FrameKind::SubFrame:
      return "sub";
    case shell::FrameKind::Unknown:
      break;
  }
  return "unknown";
}

}  // namespace

// With --navigate the page also loads a frame from the demo service and then leaves for a
// service page; with --attacks it also makes the calls a hostile page would; every navigation
// and page load is written to standard error; with --handover it makes calls whose replies come
// around the time the main thread stops waiting for them; with --reload it has the window reload
// it once and goes on calling from the document the window left; with --history it walks two
// documents of one origin back and forth in the window's history, and the window's load commits
// are written to standard error too; with --addresses its document moves through addresses of
// its own in the window's history, calling after each move; with --crossing it leaves for a page
// of the demo service, which sends the window back to the built-in pages; with --recover its
// documents go to an address past the longest calls are judged by and come back from it.
int main(int argc, char** argv) {
  // Each mode and the page the window starts on.
  struct Mode {
    std::string_view flag;
    const char* page;
  };
  static constexpr Mode kModes[] = {
      {"--navigate", "probe.html?navigate"}, {"--attacks", "probe.html?attacks"},
      {"--handover", "probe.html?handover"}, {"--reload", "probe.html?reload"},
      {"--history", "history.html?a"},       {"--addresses", "addresses.html?start"},
      {"--crossing", "crossing.html"},       {"--recover", "recover.html?start"},
  };
  const std::string_view flag = argc > 1 ? std::string_view(argv[1]) : std::string_view();
  const char* start_page = "probe.html";
  for (const Mode& mode : kModes) {
    if (mode.flag == flag) {
      start_page = mode.page;
    }
  }
  if (flag == "--history") {
    shell::enable_startup_trace();
  }

  static const std::vector<std::uint8_t> stored_page = compress(shell_probe::kProbePage);
  static const std::vector<std::uint8_t> stored_history = compress(shell_probe::kHistoryPage);
  static const std::vector<std::uint8_t> stored_addresses = compress(shell_probe::kAddressPage);
  static const std::vector<std::uint8_t> stored_crossing = compress(shell_probe::kCrossingPage);
  static const std::vector<std::uint8_t> stored_recover = compress(shell_probe::kRecoverPage);
  static const std::vector<std::uint8_t> stored_recover_next =
      compress(shell_probe::kRecoverNextPage);
  static const std::vector<std::uint8_t> stored_helpers = compress(shell_probe::kPageHelpers);
  static const shell::StoredPage pages[] = {{"/report.js", stored_helpers},
                                            {"/probe.html", stored_page},
                                            {"/history.html", stored_history},
                                            {"/addresses.html", stored_addresses},
                                            {"/crossing.html", stored_crossing},
                                            {"/recover.html", stored_recover},
                                            {"/recover-next.html", stored_recover_next}};

  // The signal exists once its class is made; the shell makes it later.
  g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER);
  g_signal_add_emission_hook(
      g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER), 0,
      &message_arrived, nullptr, nullptr);

  shell::AppContext context;
  context.config.product_name = "Shell Probe";
  context.config.version = "0.1.0";
  context.config.identifier = "org.example.ShellProbe";
  context.pages = shell::PageTable(pages);
  context.access = access_tables();
  context.config.extra_trusted_ca_pem = read_file(SHELL_PROBE_CA_FILE);

  shell::AppBuilder builder;
  builder.enable_system_opener()
      .enable_message_dialogs()
      .enable_window_geometry_store(shell::GeometryStoreSettings{})
      .page_bridge_name("probe")
      .on_invoke(dispatch)
      .on_menu_event([](const shell::AppHandle& app, const std::string& id) {
        std::fprintf(stderr, "probe: menu %s\n", id.c_str());
        (void)app.send_event_to_window("probe", "menu", nlohmann::json{{"id", id}});
      })
      .setup([start_page](shell::AppHandle app) -> shell::Result<void> {
        auto installed = app.install_menu_bar(probe_menu());
        if (!installed) {
          return installed;
        }
        auto options = app.new_window_options("probe", shell::WindowUrl::app_page(start_page));
        options.title = "Shell Probe";
        options.on_navigation = [](const shell::Window& /*window*/,
                                   const shell::NavigationRequest& request) {
          std::fprintf(stderr, "probe: navigation %s %s\n", frame_name(request.frame),
                       request.url.c_str());
          return true;
        };
        options.on_page_load = [](const shell::Window& /*window*/,
                                  const shell::PageLoadEvent& event) {
          std::fprintf(stderr, "probe: page-load %s %s\n",
                       event.kind == shell::PageLoadKind::Started ? "started" : "finished",
                       event.url.c_str());
        };
        options.inner_size = shell::Size{640, 480};
        auto window = app.create_window(std::move(options));
        if (!window) {
          return window.error();
        }
        return {};
      });
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "probe: %s\n", app.error().text.c_str());
    return 1;
  }
  app->run([](const shell::AppHandle& /*app*/, const shell::RunEvent& event) {
    if (event.kind == shell::RunEvent::Kind::Reopen) {
      std::fprintf(stderr, "probe: reopen\n");
    }
  });
}
