// Page-to-native round trips and start-up of the GTK backend, each beside a bare WebKitGTK
// program doing the same in the same run.
//
// Round trip: a page awaits one command reply after another; the shell's path is the page
// bridge, the access check, the dispatcher, a worker and the reply; the bare peer is a script
// message handler with reply that answers at once. The bridge peer is a bare web view with the
// shell's own page bridge (its page script, the page API and the native reading of each call),
// answering each call at once on the main thread: beside the bare peer it shows what the bridge
// costs, and beside the shell what the thread hops and the access check add.
// How long one round trip takes differs by a fifth and more from one process to the next on a
// shared machine (where the threads of the program and its web process happen to run), more
// than the differences measured here. So the bridge peer and the shell each also carry the
// bare handler in their own page, and the page takes turns: two bare calls, then two of its
// own, over and over. Each is measured beside the bare peer in the same processes at the same
// moments, and their ratios are taken run by run. A bare peer alone in its own process runs
// too, to show the bare handler is as fast beside the others as alone. The runs go in rounds,
// each a fresh process, one after another; the ratios are printed pooled and per run. The
// shell's round trip is also split into its stages: to the command body on a worker, and from
// there to the next call's arrival.
// After the round trips, the pieces of the bridge's native side are timed one by one on the
// main thread, with a message like the page's: converting it, the token check, the head, the
// command name, taking the arguments out and parsing them, making the reply and its script
// string.
// Start-up: process start to the first page's load finished, for the shell (a built-in page) and
// the peer (a page of a custom scheme), in child processes started alternately. Needs a display
// and a session bus, e.g.
//   dbus-run-session -- xvfb-run -a bench_ipc_roundtrip [rounds]
// The figures are printed; nothing is asserted.

// The program needs the GTK backend and the toolkit's headers (bench/CMakeLists.txt:
// BENCH_LIBS_bench_ipc_roundtrip shell_gtk shell_core PkgConfig::GTK3 PkgConfig::WEBKIT
// PkgConfig::BROTLI). Built without them it only says so.
#if !__has_include(<webkit2/webkit2.h>) || !__has_include(<brotli/encode.h>)
#include <cstdio>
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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk/page_bridge.h"
#include "gtk/tls_trust.h"
#include "shell/acl.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/command_access.h"
#include "shell/invocation.h"

namespace {

constexpr int kRoundTrips = 2000;

// Keeps a result from being optimised away.
template <class T>
void benchmark_keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}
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

std::string json_text(const std::string& text) {
  return nlohmann::json(text).dump();
}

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

// The page's loop beside the bare peer: two calls to the bare handler, then two of `call`, over
// and over, each waiting for the reply to the one before. The time between the arrivals of a
// pair of calls on one path is one round trip of that path.
std::string paired_script(const std::string& call, const std::string& finish) {
  const std::string bare = "window.webkit.messageHandlers.bare.postMessage('ping')";
  return "(async function () {\n"
         "  for (var i = 0; i < " +
         std::to_string(kRoundTrips + 50) + "; ++i) {\n    await " + bare + "; await " + bare +
         ";\n    await " + call + "; await " + call +
         ";\n  }\n"
         "  " +
         finish +
         ";\n"
         "})();\n";
}

// The calls of a paired run as they arrived, from any thread, and its round trips.
class PairedArrivals {
 public:
  enum class Path { Bare, Measured };
  void add(Path path) {
    const auto now = Clock::now();
    const std::lock_guard lock(mutex_);
    arrivals_.emplace_back(path, now);
  }
  // Round trips in ms on `path`, leaving out the warm-up: a call and the next one on the same
  // path, which is the second of its pair.
  [[nodiscard]] std::vector<double> round_trips(Path path) const {
    const std::lock_guard lock(mutex_);
    std::vector<double> samples;
    for (std::size_t i = 200; i + 1 < arrivals_.size(); ++i) {
      if (arrivals_[i].first == path && arrivals_[i + 1].first == path) {
        samples.push_back(
            std::chrono::duration<double, std::milli>(arrivals_[i + 1].second - arrivals_[i].second)
                .count());
        ++i;
      }
    }
    return samples;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<Path, Clock::time_point> > arrivals_;
};
PairedArrivals paired;

// The bare handler's answer: null, at once.
void reply_null(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

// The bare handler beside the bridge peer or the shell, in the same page.
gboolean paired_bare_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer /*data*/) {
  paired.add(PairedArrivals::Path::Bare);
  reply_null(value, reply);
  return TRUE;
}

void add_paired_bare_handler(WebKitUserContentManager* manager) {
  g_signal_connect(manager, "script-message-with-reply-received::bare",
                   G_CALLBACK(paired_bare_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bare", nullptr);
}

// The sample at quantile `q`, in microseconds.
double quantile_us(std::vector<double> samples_ms, double q) {
  std::sort(samples_ms.begin(), samples_ms.end());
  const auto index = static_cast<std::size_t>(q * static_cast<double>(samples_ms.size() - 1));
  return samples_ms[index] * 1000.0;
}

void print_figures(const char* name, std::vector<double> samples_ms) {
  std::sort(samples_ms.begin(), samples_ms.end());
  auto at = [&samples_ms](double q) { return quantile_us(samples_ms, q); };
  std::printf("%-28s p50 %8.1f us   p99 %8.1f us   (%zu round trips)\n", name, at(0.5), at(0.99),
              samples_ms.size());
}

// ---- the bare peer and the bridge peer --------------------------------------------------

// What the peer's page sends and how its handler answers. `Bare` posts one short string and
// gets null back. `Bridge` is the shell's own page bridge (its page script, the page API and
// the native reading of each call, arguments included) on a bare web view, answering each call
// at once on the main thread: beside the bare peer it shows what the bridge costs, and beside
// the shell what the shell's thread hops and access check add.
enum class Shape { Bare, Bridge };

struct Bare {
  Shape shape = Shape::Bare;
  std::vector<Clock::time_point> arrivals;
  std::vector<double> handler_ms;  // the bridge's handler of one call to reply given
  bool startup_only = false;
  bool stay = false;  // keeps running once loaded (for its memory)
};

// The bridge peer's answer: the call's arguments taken out and read as the dispatcher reads
// them, then null, at once.
void answer_bridge_call(Bare& bare, shell::PageCall call,
                        std::unique_ptr<shell::gtk::BridgeAnswer> answer) {
  const auto arrived = Clock::now();
  if (call.command == "done") {
    gtk_main_quit();
  } else {
    paired.add(PairedArrivals::Path::Measured);
  }
  auto sent = call.arguments ? call.arguments()
                             : shell::Result<shell::SentArguments>(shell::SentArguments("{}"));
  if (!sent || !shell::read_sent_arguments(call.command, std::move(*sent))) {
    shell::fatal("the bridge peer's page sent a call it could not read");
  }
  answer->resolve("null");
  if (call.command != "done") {
    bare.handler_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - arrived).count());
  }
}

gboolean bare_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                      WebKitScriptMessageReply* reply, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  const auto arrived = Clock::now();
  char* text = jsc_value_to_string(value);
  const bool done = g_strcmp0(text, "done") == 0;
  g_free(text);
  if (done) {
    gtk_main_quit();
  } else {
    bare->arrivals.push_back(arrived);
  }
  reply_null(value, reply);
  if (!done) {
    bare->handler_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - arrived).count());
  }
  return TRUE;
}

// Serves every request of the peers' own scheme with one page, `page` (a std::string).
void serve_page(WebKitURISchemeRequest* request, gpointer page) {
  const auto* text = static_cast<const std::string*>(page);
  GInputStream* stream =
      g_memory_input_stream_new_from_data(text->data(), static_cast<gssize>(text->size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(text->size()), "text/html");
  g_object_unref(stream);
}

void bare_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) {
    return;
  }
  auto* bare = static_cast<Bare*>(data);
  if (bare->startup_only) {
    std::printf("loaded\n");
    std::fflush(stdout);
    if (bare->stay) {
      return;
    }
    std::_Exit(0);
  }
  const std::string script =
      bare->shape == Shape::Bare
          ? measuring_script("window.webkit.messageHandlers.bench.postMessage('ping')",
                             "window.webkit.messageHandlers.bench.postMessage('done')")
          : paired_script("bench.invoke('ping')", "bench.invoke('done')");
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

struct PeerRun {
  std::vector<double> round_trips;  // the bare peer alone
  std::vector<double> handler_ms;
};

PeerRun run_bare(bool startup_only, bool stay = false, Shape shape = Shape::Bare) {
  static bool initialised = false;
  if (!initialised) {
    gtk_init(nullptr, nullptr);
    static std::string page = "<!doctype html><title>bare</title><p>bare</p>";
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", &serve_page,
                                           &page, nullptr);
    initialised = true;
  }
  Bare bare;
  bare.shape = shape;
  bare.startup_only = startup_only;
  bare.stay = stay;
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  std::unique_ptr<shell::gtk::PageBridge> bridge;
  if (shape == Shape::Bridge) {
    bridge = std::make_unique<shell::gtk::PageBridge>(
        manager, WEBKIT_WEB_VIEW(view), shell::page_bridge_script("bench"),
        [&bare](shell::PageCall call, std::unique_ptr<shell::gtk::BridgeAnswer> answer) {
          answer_bridge_call(bare, std::move(call), std::move(answer));
        },
        [](const std::function<void()>& task) { task(); });
    add_paired_bare_handler(manager);
  } else {
    g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(bare_message),
                     &bare);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench",
                                                                           nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(bare_loaded), &bare);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
  gtk_main();
  bridge.reset();
  gtk_widget_destroy(window);
  g_object_unref(manager);
  return {round_trips(bare.arrivals), std::move(bare.handler_ms)};
}

// ---- the bridge's pieces ------------------------------------------------------------------

// Nanoseconds per run of `piece`: the median of a few batches.
template <class F>
double ns_per(F&& piece) {
  constexpr int kBatches = 7;
  constexpr int kRuns = 5000;
  std::vector<double> batches;
  for (int b = 0; b < kBatches; ++b) {
    const auto start = Clock::now();
    for (int i = 0; i < kRuns; ++i) {
      piece();
    }
    batches.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                      kRuns);
  }
  std::sort(batches.begin(), batches.end());
  return batches[batches.size() / 2];
}

void print_piece(const char* name, double ns) {
  std::printf("  %-52s %9.2f us\n", name, ns / 1000.0);
}

// The native side's pieces of one call, as the bridge makes them, each alone.
void print_bridge_pieces() {
  JSCContext* context = jsc_context_new();
  const std::string token = shell::gtk::make_bridge_secret().substr(0, 32);  // the document's
  const std::string small_args = R"({"section":"team"})";
  std::string large_args = R"({"pdf":")" + std::string(64 * 1024, 'A') + R"("})";
  // The message as the bridge's page script writes it.
  const auto message_of = [&](const std::string& args) {
    return token + "a" + json_text("mac_open_settings") + args;
  };
  JSCValue* small_message = jsc_value_new_string(context, message_of(small_args).c_str());
  JSCValue* large_message = jsc_value_new_string(context, message_of(large_args).c_str());
  const std::string small_text = shell::gtk::whole_text(small_message);
  const std::string_view after_token = std::string_view(small_text).substr(token.size());

  std::printf("\nThe bridge's native pieces of one call, each alone, on the main thread:\n");
  print_piece("message: converted whole (18 bytes of arguments)",
              ns_per([&] { benchmark_keep(shell::gtk::whole_text(small_message).size()); }));
  print_piece("token: comparison", ns_per([&] {
                benchmark_keep(shell::gtk::same_secret(
                    token, std::string_view(small_text).substr(0, token.size())));
              }));
  print_piece("head: the kind and the name's literal found",
              ns_per([&] { benchmark_keep(shell::gtk::read_call_head(after_token).ok()); }));
  const auto head = shell::gtk::read_call_head(after_token);
  print_piece("command name: JSON literal",
              ns_per([&] { benchmark_keep(shell::gtk::literal_text(head->command).has_value()); }));
  print_piece("arguments copied out, 18 bytes", ns_per([&] {
                benchmark_keep(std::string(after_token.substr(head->size())).size());
              }));
  print_piece("message: converted whole (64 KiB of arguments)",
              ns_per([&] { benchmark_keep(shell::gtk::whole_text(large_message).size()); }));
  print_piece("arguments parsed (read_call_arguments), 18 bytes", ns_per([&] {
                benchmark_keep(shell::read_call_arguments("mac_open_settings", small_args).ok());
              }));
  print_piece("arguments parsed (read_call_arguments), 64 KiB", ns_per([&] {
                benchmark_keep(shell::read_call_arguments("mac_print_pdf", large_args).ok());
              }));
  const nlohmann::json value = {{"printed", true}, {"pages", 2}};
  print_piece("reply: value written and put in its envelope", ns_per([&] {
                const auto text =
                    value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                benchmark_keep(shell::gtk::reply_envelope(text).size());
              }));
  print_piece(
      "  peer: the value written, read back, envelope written", ns_per([&] {
        const auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        const nlohmann::json envelope = {{"ok", true}, {"value", nlohmann::json::parse(text)}};
        benchmark_keep(
            envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size());
      }));
  const std::string envelope = shell::gtk::reply_envelope(value.dump());
  print_piece("reply: its script string made on the main thread", ns_per([&] {
                JSCValue* reply = jsc_value_new_string(context, envelope.c_str());
                g_object_unref(reply);
              }));
  g_object_unref(large_message);
  g_object_unref(small_message);
  g_object_unref(context);
}

// ---- the bare service-page and check peers ----------------------------------------------

// A bare web view that trusts the authority in `ca_file` the way the shell does
// (shell::gtk::ExtraTrust: the certificate checked ahead, the handlers for a certificate that
// was not) and loads either `url` straight away or, with `check`, a page of its own scheme
// whose script fetches `url` as the start page's check does. Runs until it is ended; the
// service's journal tells when the page or the check reached it.
[[noreturn]] void run_bare_trusted(const char* url, const char* ca_file, bool check) {
  gtk_init(nullptr, nullptr);
  gchar* pem = nullptr;
  if (g_file_get_contents(ca_file, &pem, nullptr, nullptr) == 0) {
    shell::fatal(std::string("cannot read ") + ca_file);
  }
  auto trust = shell::gtk::ExtraTrust::from_pem(pem);
  g_free(pem);
  if (!trust) {
    shell::fatal(trust.error().text);
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  GUri* parsed = g_uri_parse(url, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) {
    shell::fatal(std::string("not an address: ") + url);
  }
  trust->check_ahead(context, {g_uri_get_host(parsed)});
  g_uri_unref(parsed);
  // The start page's connection check, alone.
  static std::string page = "<!doctype html><title>check</title><script>fetch(" +
                            nlohmann::json(url).dump() +
                            ", {mode: \"no-cors\", cache: \"no-store\"});</script>";
  if (check) {
    webkit_web_context_register_uri_scheme(context, "bare", &serve_page, &page, nullptr);
  }
  GtkWidget* view = webkit_web_view_new_with_context(context);
  trust->watch(WEBKIT_WEB_VIEW(view));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), check ? "bare://page/check.html" : url);
  gtk_main();
  std::_Exit(0);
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

// Where one shell round trip goes, per call: the message's arrival on the main thread (an
// emission hook on the channels, run before the bridge's handler) and the command body
// starting on a worker. (The body posts nothing to the main thread: a reply waits behind what
// its command posted.)
struct Stages {
  std::vector<Clock::time_point> received;
  std::vector<Clock::time_point> invoked;
};
Stages stages;

// Every channel's messages but the bare handler's are the bridge's, whose channel has a random
// name.
gboolean message_received(GSignalInvocationHint* hint, guint /*count*/, const GValue* /*params*/,
                          gpointer /*data*/) {
  static const GQuark bare = g_quark_from_static_string("bare");
  if (hint->detail != bare) {
    stages.received.push_back(Clock::now());
  }
  return TRUE;
}

// Each round-trip run is a child process of its own that writes its samples to its standard
// output, one "<series> <milliseconds>" line each; the parent gathers them by series.
void write_samples(const char* series, const std::vector<double>& samples_ms) {
  for (const double sample : samples_ms) {
    std::printf("%s %.6f\n", series, sample);
  }
}

void write_stages() {
  // Before the calls, the document announced itself as it started; after them came the call
  // that ended the run. Neither reached a command body.
  if (stages.received.size() < stages.invoked.size() + 1) {
    return;
  }
  const std::size_t first = stages.received.size() - stages.invoked.size() - 1;
  const auto span = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  std::vector<double> to_worker;
  std::vector<double> to_next;
  // The shell's calls come in pairs: the next arrival after the first of a pair is the
  // second's; after the second come two bare calls.
  for (std::size_t i = 100; i + 1 < stages.invoked.size(); i += 2) {
    to_worker.push_back(span(stages.received[first + i], stages.invoked[i]));
    to_next.push_back(span(stages.invoked[i], stages.received[first + i + 1]));
  }
  write_samples("stage-worker", to_worker);
  write_samples("stage-next", to_next);
}

// The shell's one web view, found through the toolkit's windows.
WebKitWebView* shell_web_view() {
  struct Search {
    static void in(GtkWidget* widget, gpointer data) {
      auto** found = static_cast<WebKitWebView**>(data);
      if (*found == nullptr && WEBKIT_IS_WEB_VIEW(widget)) {
        *found = WEBKIT_WEB_VIEW(widget);
      } else if (*found == nullptr && GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), &Search::in, data);
      }
    }
  };
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr; window = window->next) {
    Search::in(GTK_WIDGET(window->data), &found);
  }
  g_list_free(windows);
  if (found == nullptr) {
    shell::fatal("the shell's web view was not found");
  }
  return found;
}

[[noreturn]] void run_shell(bool startup_only) {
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

  if (!startup_only) {
    gtk_init(nullptr, nullptr);
    // The signal exists once its class is made; the shell makes it later.
    g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER);
    g_signal_add_emission_hook(
        g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER), 0,
        &message_received, nullptr, nullptr);
  }
  shell::AppBuilder builder;
  builder.page_bridge_name("bench")
      .on_invoke([](shell::Invocation invocation) {
        if (invocation.command() == "done") {
          write_samples("shell", paired.round_trips(PairedArrivals::Path::Measured));
          write_samples("bare@shell", paired.round_trips(PairedArrivals::Path::Bare));
          write_stages();
          std::fflush(stdout);
          std::_Exit(0);
        }
        paired.add(PairedArrivals::Path::Measured);
        stages.invoked.push_back(Clock::now());
        invocation.resolve(nullptr);
        return true;
      })
      .setup([startup_only](shell::AppHandle app) -> shell::Result<void> {
        auto options = app.new_window_options("bench", shell::WindowUrl::app_page("index.html"));
        options.title = "bench";
        options.inner_size = shell::Size{640, 480};
        options.on_page_load = [startup_only](const shell::Window& window,
                                              const shell::PageLoadEvent& event) {
          if (event.kind != shell::PageLoadKind::Finished) {
            return;
          }
          if (startup_only) {
            std::printf("loaded\n");
            std::fflush(stdout);
            std::_Exit(0);
          }
          add_paired_bare_handler(webkit_web_view_get_user_content_manager(shell_web_view()));
          (void)window.run_script(paired_script("bench.invoke('ping')", "bench.invoke('done')"));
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

// A child run of `self` in `mode`, its standard output on a pipe.
struct Child {
  pid_t pid;
  int output;  // the pipe's reading end
};

Child start_child(const char* self, const char* mode) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    shell::fatal("no pipe");
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    execl(self, self, mode, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  close(pipe_ends[1]);
  return {child, pipe_ends[0]};
}

double startup_ms(const char* self, const char* mode) {
  const auto start = std::chrono::steady_clock::now();
  const Child child = start_child(self, mode);
  char buffer[16] = {};
  const auto got = read(child.output, buffer, sizeof buffer);
  const auto end = std::chrono::steady_clock::now();
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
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

// ---- round trips, alternated ------------------------------------------------------------

// Rounds of round-trip runs: each round runs the bare peer alone, the bridge peer and the shell
// once (the last two each beside the bare handler in their own page), each in a fresh process,
// one after another.
// (`bench_ipc_roundtrip <rounds>` runs another number.)
constexpr int kRounds = 5;

using Series = std::map<std::string, std::vector<double> >;

struct RoundTrips {
  Series pooled;                                    // every sample of every round, by series
  std::vector<std::map<std::string, double> > p50;  // each round's median, by series
};

// The samples a child run of `self` in `mode` writes.
Series run_child(const char* self, const char* mode) {
  const Child child = start_child(self, mode);
  FILE* input = fdopen(child.output, "r");
  Series series;
  char name[32] = {};
  double value = 0;
  while (std::fscanf(input, "%31s %lf", name, &value) == 2) {
    series[name].push_back(value);
  }
  std::fclose(input);
  int status = 0;
  waitpid(child.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    shell::fatal(std::string("the round-trip run ") + mode + " failed");
  }
  return series;
}

RoundTrips gather_round_trips(const char* self, int rounds) {
  RoundTrips trips;
  for (int round = 0; round < rounds; ++round) {
    auto& p50 = trips.p50.emplace_back();
    for (const char* mode : {"--bare-trips", "--bridge-trips", "--shell-trips"}) {
      for (auto& [name, samples] : run_child(self, mode)) {
        p50[name] = quantile_us(samples, 0.5);
        auto& pooled = trips.pooled[name];
        pooled.insert(pooled.end(), samples.begin(), samples.end());
      }
    }
  }
  return trips;
}

// `over` / `under`: the pooled medians and 99th percentiles, and the median (with the least and
// the most) of the runs' own median ratios, `ratio_of` of each round's medians.
void print_ratio(const char* name, const RoundTrips& trips, const char* over, const char* under,
                 const std::function<double(const std::map<std::string, double>&)>& ratio_of) {
  const auto& a = trips.pooled.at(over);
  const auto& b = trips.pooled.at(under);
  std::vector<double> rounds;
  for (const auto& p50 : trips.p50) {
    rounds.push_back(ratio_of(p50));
  }
  std::sort(rounds.begin(), rounds.end());
  std::printf("  %-30s p50 %5.2fx   p99 %5.2fx   runs' p50 %5.2fx (%4.2fx .. %4.2fx)\n", name,
              quantile_us(a, 0.5) / quantile_us(b, 0.5),
              quantile_us(a, 0.99) / quantile_us(b, 0.99), rounds[rounds.size() / 2],
              rounds.front(), rounds.back());
}

void print_ratio(const char* name, const RoundTrips& trips, const char* over, const char* under) {
  print_ratio(name, trips, over, under, [over, under](const std::map<std::string, double>& p50) {
    return p50.at(over) / p50.at(under);
  });
}

void print_round_trips(const RoundTrips& trips) {
  std::printf("\nRound trips, %zu rounds of the three runs alternated:\n", trips.p50.size());
  print_figures("bare WebKitGTK handler, alone", trips.pooled.at("bare"));
  print_figures("  bare, beside the bridge", trips.pooled.at("bare@bridge"));
  print_figures("bridge, answered at once", trips.pooled.at("bridge"));
  print_figures("  bare, beside the shell", trips.pooled.at("bare@shell"));
  print_figures("shell bridge + access check", trips.pooled.at("shell"));
  std::printf("\nRatios of the round trips, each beside the bare handler in its own page:\n");
  print_ratio("shell / bare", trips, "shell", "bare@shell");
  print_ratio("bridge at once / bare", trips, "bridge", "bare@bridge");
  // The two paired ratios of a round, one over the other: separate processes.
  print_ratio("shell / bridge at once", trips, "shell", "bridge",
              [](const std::map<std::string, double>& p50) {
                return (p50.at("shell") / p50.at("bare@shell")) /
                       (p50.at("bridge") / p50.at("bare@bridge"));
              });
  std::printf("\nThe bare handler beside the others against alone (separate processes):\n");
  print_ratio("beside the shell / alone", trips, "bare@shell", "bare");
  print_ratio("beside the bridge / alone", trips, "bare@bridge", "bare");
  std::printf("\nThe handlers, the call read to its reply given or handed over:\n");
  print_figures("  bridge, answered at once", trips.pooled.at("bridge-handler"));
  print_figures("  bare", trips.pooled.at("bare-handler"));
  std::printf("\nWhere a shell round trip goes, per call:\n");
  print_figures("  arrival -> body on worker", trips.pooled.at("stage-worker"));
  print_figures("  body -> next arrival", trips.pooled.at("stage-next"));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--bare-startup") {
    run_bare(true);
    return 1;
  }
  if (mode == "--bare-stay") {
    run_bare(true, true);
    return 1;
  }
  if ((mode == "--bare-service" || mode == "--bare-check") && argc > 3) {
    run_bare_trusted(argv[2], argv[3], mode == "--bare-check");
  }
  if (mode == "--shell-startup") {
    run_shell(true);
  }
  if (mode == "--bare-trips" || mode == "--bridge-trips") {
    const bool bare_alone = mode == "--bare-trips";
    const PeerRun run = run_bare(false, false, bare_alone ? Shape::Bare : Shape::Bridge);
    if (bare_alone) {
      write_samples("bare", run.round_trips);
    } else {
      write_samples("bridge", paired.round_trips(PairedArrivals::Path::Measured));
      write_samples("bare@bridge", paired.round_trips(PairedArrivals::Path::Bare));
    }
    write_samples(bare_alone ? "bare-handler" : "bridge-handler", run.handler_ms);
    std::fflush(stdout);
    return 0;
  }
  if (mode == "--shell-trips") {
    run_shell(false);
  }
  std::vector<double> bare_times;
  std::vector<double> shell_times;
  for (int i = 0; i < kStartups; ++i) {
    bare_times.push_back(startup_ms(argv[0], "--bare-startup"));
    shell_times.push_back(startup_ms(argv[0], "--shell-startup"));
  }
  print_startup("start-up, bare WebKitGTK", bare_times);
  print_startup("start-up, shell", shell_times);
  std::fflush(stdout);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
  print_round_trips(gather_round_trips(argv[0], rounds > 0 ? rounds : kRounds));
  print_bridge_pieces();
  return 0;
}

#endif
