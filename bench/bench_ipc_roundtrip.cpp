// Page-to-native round trips and start-up of the GTK backend, each beside a bare WebKitGTK
// program doing the same in the same run.
//
// Round trip: a page awaits one command reply after another; the shell's path is the page
// bridge, the access check, the dispatcher and the reply; the peer is a script message handler
// with reply that answers at once. Start-up: process start to the first page's load finished,
// for the shell (a built-in page) and the peer (a page of a custom scheme), in child processes
// started alternately. Needs a display and a session bus, e.g.
//   dbus-run-session -- xvfb-run -a bench_ipc_roundtrip
// The figures are printed; nothing is asserted.

// The program needs the GTK backend and the toolkit's headers (bench/CMakeLists.txt:
// BENCH_LIBS_bench_ipc_roundtrip shell_gtk shell_core PkgConfig::GTK3 PkgConfig::WEBKIT
// PkgConfig::BROTLI). Built without them it only says so.
#if !__has_include(<webkit2/webkit2.h>) || !__has_include(<brotli/encode.h>)
#include <cstdio>
// Status 1 tells a calling script that nothing was measured.
int main() {
  std::fprintf(stderr, "bench_ipc_roundtrip was built without the GTK backend\n");
  return 1;
}
#else

#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl.h"
#include "shell/app.h"
#include "shell/command_access.h"

namespace {

// The page makes 50 calls more than this; round_trips drops the gaps of that warm-up.
constexpr int kRoundTrips = 2000;
// An odd count puts the median on a real sample: index 5 / 2 = 2 is the third of five sorted
// times.
constexpr int kStartups = 5;

// The page's loop: each call waits for the reply to the one before, so the time between two
// arrivals on the native side is one round trip. (The page's own clock is too coarse.)
std::string measuring_script(const std::string& call, const std::string& finish) {
  // `call` must be an expression whose promise settles with the native reply, because the await is
  // what keeps the calls one at a time. `finish` runs once, after the last reply.
  return "(async function () {\n"
         "  for (var i = 0; i < " +
         std::to_string(kRoundTrips + 50) + "; ++i) { await " + call +
         "; }\n"
         "  " +
         finish +
         ";\n"
         "})();\n";
}

using Clock = std::chrono::steady_clock;

// Arrival times of the calls -> round trips in ms, leaving out the warm-up.
std::vector<double> round_trips(const std::vector<Clock::time_point>& arrivals) {
  std::vector<double> samples;
  // A sample is the gap between neighbouring arrivals. 2050 arrivals have 2049 gaps; starting at
  // 51 drops the first 50 and leaves 1999. With 51 arrivals or fewer the result is empty.
  for (std::size_t i = 51; i < arrivals.size(); ++i) {
    samples.push_back(
        std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
  }
  return samples;
}

void print_figures(const char* name, std::vector<double> samples_ms) {
  std::sort(samples_ms.begin(), samples_ms.end());
  auto at = [&samples_ms](double q) {
    // Rounds down to an existing sample: for 1999 samples p50 is index 999 and p99 is index 1978
    // (from 1978.02). There must be at least one sample, as size() - 1 is unsigned.
    const auto index = static_cast<std::size_t>(q * static_cast<double>(samples_ms.size() - 1));
    return samples_ms[index] * 1000.0;
  };
  std::printf("%-28s p50 %8.1f us   p99 %8.1f us   (%zu round trips)\n", name, at(0.5), at(0.99),
              samples_ms.size());
}

// ---- the bare peer ------------------------------------------------------------------------

struct Bare {
  std::vector<Clock::time_point> arrivals;
  // When set, bare_loaded ends the process at the first finished load and no script is run.
  bool startup_only = false;
};

// Takes each message of the measuring script and answers null, which settles the promise the page
// is awaiting. An arrival is stamped before its reply goes out, so the gap to the next stamp
// covers the reply, the page's turn and the next message.
gboolean bare_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                      WebKitScriptMessageReply* reply, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  char* text = jsc_value_to_string(value);
  const bool done = g_strcmp0(text, "done") == 0;
  g_free(text);
  if (done) {
    // Makes gtk_main in run_bare return once control is back in the main loop; this last message
    // is still answered below.
    gtk_main_quit();
  } else {
    bare->arrivals.push_back(Clock::now());
  }
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  // TRUE tells WebKit that the reply has been taken care of here.
  return TRUE;
}

void bare_page(WebKitURISchemeRequest* request, gpointer /*data*/) {
  // Static because the memory stream reads these bytes in place without copying them, and WebKit
  // may read the stream after this function has returned.
  static const std::string page = "<!doctype html><title>bare</title><p>bare</p>";
  GInputStream* stream =
      g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(stream);
}

void bare_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // The signal also fires for earlier stages of a load, when the page is not ready yet.
  if (event != WEBKIT_LOAD_FINISHED) {
    return;
  }
  auto* bare = static_cast<Bare*>(data);
  if (bare->startup_only) {
    std::printf("loaded\n");
    // stdout is a pipe to the parent here and therefore buffered; _Exit does not flush it, so
    // without this the parent would never see the line.
    std::fflush(stdout);
    std::_Exit(0);
  }
  const std::string script =
      measuring_script("window.webkit.messageHandlers.bench.postMessage('ping')",
                       "window.webkit.messageHandlers.bench.postMessage('done')");
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

std::vector<double> run_bare(bool startup_only) {
  gtk_init(nullptr, nullptr);
  Bare bare;
  bare.startup_only = startup_only;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", &bare_page, nullptr, nullptr);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Connected before the handler name is registered, so that no message can arrive without a
  // receiver.
  g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(bare_message),
                   &bare);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", nullptr);
  // The content manager can only be given at construction, hence g_object_new with the property.
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(bare_loaded), &bare);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
  // Runs until bare_message sees "done". In start-up mode bare_loaded ends the process from inside
  // this call.
  gtk_main();
  gtk_widget_destroy(window);
  return round_trips(bare.arrivals);
}

// ---- the shell ----------------------------------------------------------------------------

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  // Goes in as the capacity of `out` and comes back as the compressed length, to which the vector
  // is then cut.
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

// Leaves through _Exit: from the page-load handler in start-up mode, otherwise from the "done"
// call. The bare samples are passed in and captured by the call handler so that both results can
// be printed together there.
[[noreturn]] void run_shell(bool startup_only, std::vector<double> bare_samples) {
  static const std::string page = "<!doctype html><title>shell</title><p>shell</p>";
  // Static like the page and the table, so the stored bytes stay valid until the process ends.
  static const std::vector<std::uint8_t> stored = compress(page);
  static const shell::StoredPage pages[] = {{"/index.html", stored}};

  shell::ResolvedAcl acl;
  acl.has_app_manifest = true;
  // These are the two commands the measuring script sends; each gets an entry naming "bench", the
  // label of the window made below.
  for (const char* key : {"ping", "done"}) {
    acl.allowed[key].push_back(shell::AccessEntrySource{std::nullopt, {"bench"}, {}, std::nullopt});
  }
  auto tables = shell::CommandAccessTables::compile(std::move(acl));
  if (!tables) {
    shell::fatal(tables.error().text);
  }
  shell::AppContext context;
  context.config.product_name = "Bench";
  context.config.version = "0.0.0";
  context.config.identifier = startup_only ? "org.example.BenchStartup" : "org.example.BenchIpc";
  context.pages = shell::PageTable(pages);
  context.access = std::make_shared<const shell::CommandAccessTables>(std::move(*tables));

  static std::vector<Clock::time_point> arrivals;
  shell::AppBuilder builder;
  builder.page_bridge_name("bench")
      .on_invoke([bare_samples](shell::Invocation invocation) {
        // The script sends this last, so the arrivals are complete. It gets no reply, as the
        // process ends here.
        if (invocation.command() == "done") {
          print_figures("bare WebKitGTK handler", bare_samples);
          print_figures("shell bridge + access check", round_trips(arrivals));
          std::fflush(stdout);
          std::_Exit(0);
        }
        // Stamped before the reply, as in bare_message, so that both sides time the same interval.
        arrivals.push_back(Clock::now());
        invocation.resolve(nullptr);
        return true;
      })
      .setup([startup_only](shell::AppHandle app) -> shell::Result<void> {
        auto options = app.new_window_options("bench", shell::WindowUrl::app_page("index.html"));
        options.title = "bench";
        options.inner_size = shell::Size{640, 480};
        options.on_page_load = [startup_only](const shell::Window& window,
                                              const shell::PageLoadEvent& event) {
          // The same point in the load as WEBKIT_LOAD_FINISHED on the bare side, which keeps the
          // start-up times comparable.
          if (event.kind != shell::PageLoadKind::Finished) {
            return;
          }
          if (startup_only) {
            std::printf("loaded\n");
            std::fflush(stdout);
            std::_Exit(0);
          }
          (void)window.run_script(measuring_script("bench.invoke('ping')", "bench.invoke('done')"));
        };
        auto window = app.create_window(std::move(options));
        if (!window) {
          return window.error();
        }
        return {};
      });
  auto app = builder.build(std::move(context));
  if (!app) {
    shell::fatal(app.error().text);
  }
  app->run([](const shell::AppHandle&, const shell::RunEvent&) {});
}

// ---- start-up -----------------------------------------------------------------------------

double startup_ms(const char* self, const char* mode) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    shell::fatal("no pipe");
  }
  // Taken before the fork, so creating the process, loading the program and starting the toolkit
  // all count.
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    // execl does not search PATH, so `self` must be a path that works from the current directory.
    execl(self, self, mode, static_cast<char*>(nullptr));
    // Reached only when execl fails. The child's end of the pipe closes with it, and the parent
    // reads end of file.
    std::_Exit(127);
  }
  // The parent must drop its own write end, or the read below would wait forever for a child that
  // dies without printing.
  close(pipe_ends[1]);
  char buffer[16] = {};
  // Blocks until the child prints "loaded" or closes the pipe, so its return marks the end of the
  // start-up.
  const auto got = read(pipe_ends[0], buffer, sizeof buffer);
  const auto end = std::chrono::steady_clock::now();
  close(pipe_ends[0]);
  int status = 0;
  // Reaps the child after the end time is taken, so its exit is not timed and it is gone before
  // the next one starts.
  waitpid(child, &status, 0);
  // 0 means the child ended without output, a negative value that the read failed.
  if (got <= 0) {
    return -1;
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

void print_startup(const char* name, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-28s median %7.1f ms   min %7.1f ms   max %7.1f ms\n", name,
              times[times.size() / 2], times.front(), times.back());
}

}  // namespace

int main(int argc, char** argv) {
  // Without a mode the program is the driver: it times the start-up children, which are this same
  // program run with a mode argument, and then turns itself into the round-trip run.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--bare-startup") {
    run_bare(true);
    // A successful start-up exits inside run_bare, so coming back from it counts as failure.
    return 1;
  }
  if (mode == "--shell-startup") {
    run_shell(true, {});
  }
  if (mode == "--round-trips") {
    // The bare side must go first, since run_shell does not return.
    auto bare = run_bare(false);
    run_shell(false, std::move(bare));
  }
  std::vector<double> bare_times;
  std::vector<double> shell_times;
  for (int i = 0; i < kStartups; ++i) {
    bare_times.push_back(startup_ms(argv[0], "--bare-startup"));
    shell_times.push_back(startup_ms(argv[0], "--shell-startup"));
  }
  print_startup("start-up, bare WebKitGTK", bare_times);
  print_startup("start-up, shell", shell_times);
  // execl replaces the process image together with any unflushed output, so the start-up figures
  // have to be written out first.
  std::fflush(stdout);
  // Starts the round trips in a fresh program image; control comes back only if that fails.
  execl(argv[0], argv[0], "--round-trips", static_cast<char*>(nullptr));
  return 1;
}

#endif
