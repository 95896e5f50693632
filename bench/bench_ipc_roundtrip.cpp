// Page-to-native round trips and start-up of the GTK backend, each beside a bare WebKitGTK
// program doing the same in the same run.
//
// Round trip: a page awaits one command reply after another; the shell's path is the page
// bridge, the access check, the dispatcher and the reply; the peer is a script message handler
// with reply that answers at once. Two more peers, bare web views too, post what the bridge's
// page script posts (the four-field object, and the same as one JSON string), read it as the
// bridge reads it and answer with the bridge's reply envelope at once: beside the bare peer they
// show what the message's shape costs, apart from the shell's thread hops. After the round trips,
// the pieces of the bridge's native side are timed one by one on the main thread, with a message
// like the page's: reading the message's fields, the secret check, the document check, the command
// name, taking the arguments out and parsing them, making the reply and its script string.
// Start-up: process start to the first page's load finished, for the shell (a built-in page) and
// the peer (a page of a custom scheme), in child processes started alternately. The shell's round
// trip is also split into its stages: to the command body on a worker, back to the main thread, and
// from the reply to the next call's arrival. Needs a display and a session bus, e.g.
//   dbus-run-session -- xvfb-run -a bench_ipc_roundtrip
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
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk/main_thread.h"
#include "gtk/page_bridge.h"
#include "gtk/tls_trust.h"
#include "shell/acl.h"
#include "shell/app.h"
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
  for (std::size_t i = 51; i < arrivals.size(); ++i) {
    samples.push_back(
        std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
  }
  return samples;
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

// ---- the bare peer and the peers with the bridge's message shape -----------------------

// What the peer's page sends and how its handler reads it. `Bare` posts one short string and
// gets null back. `Object` posts what the bridge's page script posts: an object of the secret
// (64 characters), the page's address, the command name as a JSON literal and the arguments as
// JSON text, read on the native side field by field with the calls the bridge makes, and
// answered with the bridge's reply envelope, which the page parses in the bridge's promise
// steps. `Text` is the same with the object posted as one JSON string, parsed natively.
// Either shaped peer answers at once, on the signal's own emission: no worker, no hop back.
enum class Shape { Bare, Object, Text };

struct Bare {
  Shape shape = Shape::Bare;
  std::string secret = shell::gtk::make_bridge_secret();
  std::string document;  // the page's address once loaded
  std::vector<Clock::time_point> arrivals;
  std::vector<double> handler_ms;  // arrival -> reply given, shaped peers only
  bool startup_only = false;
  bool stay = false;  // keeps running once loaded (for its memory)
};

// The page side of the shaped peers: the bridge's transport and invoke, taken at set-up as the
// bridge's script takes them, with `post` handed either the object or its JSON text.
std::string shaped_page_script(const Bare& bare) {
  return std::string(
             "(function () {\n"
             "  var channel = window.webkit.messageHandlers.bench;\n"
             "  var uncurry = Function.prototype.bind.bind(Function.prototype.call);\n"
             "  var post = uncurry(channel.postMessage, channel);\n"
             "  var secret = ") +
         json_text(bare.secret) +
         ";\n"
         "  var documentUrl = String(window.location.href);\n"
         "  var asText = " +
         (bare.shape == Shape::Text ? "true" : "false") +
         ";\n"
         "  var stringify = JSON.stringify, parse = JSON.parse, isView = ArrayBuffer.isView;\n"
         "  var toText = String, PromiseType = Promise, Bytes = Uint8Array;\n"
         "  var then = uncurry(Promise.prototype.then);\n"
         "  var rejected = Promise.reject.bind(Promise);\n"
         "  var defineProperty = Object.defineProperty;\n"
         "  var bufferLength = uncurry(\n"
         "      Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get);\n"
         "  var bufferOf = function (value) {\n"
         "    try { bufferLength(value); return value; } catch (error) { return null; }\n"
         "  };\n"
         "  var bytesOf = function (value) {\n"
         "    var buffer = bufferOf(value);\n"
         "    if (buffer !== null) { return new Bytes(buffer); }\n"
         "    if (!isView(value)) { return null; }\n"
         "    return new Bytes(value.buffer);\n"
         "  };\n"
         "  var settle = function (reply) {\n"
         "    var answer = parse(reply);\n"
         "    if (answer.ok) { return answer.value; }\n"
         "    throw answer.error;\n"
         "  };\n"
         "  var transport = function (command, args) {\n"
         "    if (bytesOf(args) !== null) { return rejected('no bytes here'); }\n"
         "    var text = stringify(args === undefined ? {} : args);\n"
         "    if (text === undefined) { text = 'null'; }\n"
         "    var message = { s: secret, d: documentUrl, c: stringify(toText(command)), a: text "
         "};\n"
         "    var sent = post(asText ? stringify(message) : message);\n"
         "    defineProperty(sent, 'constructor', { __proto__: null, value: undefined });\n"
         "    var settled = then(sent, settle);\n"
         "    defineProperty(settled, 'constructor', { __proto__: null, value: PromiseType });\n"
         "    return settled;\n"
         "  };\n"
         "  window.shaped = { invoke: function (command, args) {\n"
         "    try {\n"
         "      return transport(toText(command), args === undefined || args === null ? {} : "
         "args);\n"
         "    } catch (error) {\n"
         "      return rejected(toText(error));\n"
         "    }\n"
         "  } };\n"
         "})();\n";
}

// A script string's length (UTF-16 units) and whole text, read as the bridge reads them.
double string_length(JSCValue* text) {
  JSCValue* length = jsc_value_object_get_property(text, "length");
  const double units = jsc_value_is_number(length) != 0 ? jsc_value_to_double(length) : 0;
  g_object_unref(length);
  return units;
}

std::string whole_text(JSCValue* text) {
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data != nullptr ? data : "", data != nullptr ? size : 0);
  g_bytes_unref(bytes);
  return out;
}

// One string field of the message, checked for its type; nothing when it is missing.
JSCValue* string_field(JSCValue* message, const char* name) {
  JSCValue* field = jsc_value_object_get_property(message, name);
  if (field != nullptr && jsc_value_is_string(field) == 0) {
    g_object_unref(field);
    return nullptr;
  }
  return field;
}

// The object message, field by field as the bridge's handler takes it: the secret's length
// before its text, the address, the command name's length and literal, the arguments' length
// and text. The command name, or nothing when a check fails.
std::optional<std::string> read_object_message(const Bare& bare, JSCValue* value) {
  if (jsc_value_is_object(value) == 0) {
    return std::nullopt;
  }
  JSCValue* presented = string_field(value, "s");
  if (presented == nullptr) {
    return std::nullopt;
  }
  bool admitted = string_length(presented) == static_cast<double>(bare.secret.size());
  if (admitted) {
    char* text = jsc_value_to_string(presented);
    admitted = shell::gtk::same_secret(bare.secret, text);
    g_free(text);
  }
  g_object_unref(presented);
  JSCValue* document = admitted ? string_field(value, "d") : nullptr;
  if (document != nullptr) {
    char* text = jsc_value_to_string(document);
    admitted = bare.document == text;
    g_free(text);
    g_object_unref(document);
  } else {
    admitted = false;
  }
  JSCValue* name = admitted ? string_field(value, "c") : nullptr;
  if (name == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> command;
  if (string_length(name) <= 6 * 256 + 2) {
    command = shell::gtk::literal_text(whole_text(name));
  }
  g_object_unref(name);
  JSCValue* args = string_field(value, "a");
  if (args == nullptr) {
    return std::nullopt;
  }
  if (string_length(args) <= 64.0 * 1024 * 1024) {
    benchmark_keep(whole_text(args).size());
  }
  g_object_unref(args);
  return command;
}

// The same four fields from one JSON string.
std::optional<std::string> read_text_message(const Bare& bare, JSCValue* value) {
  if (jsc_value_is_string(value) == 0) {
    return std::nullopt;
  }
  const auto message = nlohmann::json::parse(whole_text(value), nullptr, false);
  if (!message.is_object()) {
    return std::nullopt;
  }
  const auto field = [&message](const char* name) -> const std::string* {
    const auto found = message.find(name);
    return found != message.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                        : nullptr;
  };
  const std::string* presented = field("s");
  const std::string* document = field("d");
  const std::string* name = field("c");
  const std::string* args = field("a");
  if (presented == nullptr || !shell::gtk::same_secret(bare.secret, presented->c_str()) ||
      document == nullptr || *document != bare.document || name == nullptr || args == nullptr) {
    return std::nullopt;
  }
  benchmark_keep(args->size());
  return shell::gtk::literal_text(*name);
}

gboolean bare_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                      WebKitScriptMessageReply* reply, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  const auto arrived = Clock::now();
  if (bare->shape == Shape::Bare) {
    char* text = jsc_value_to_string(value);
    const bool done = g_strcmp0(text, "done") == 0;
    g_free(text);
    if (done) {
      gtk_main_quit();
    } else {
      bare->arrivals.push_back(arrived);
    }
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
  }
  const auto command = bare->shape == Shape::Object ? read_object_message(*bare, value)
                                                    : read_text_message(*bare, value);
  if (!command) {
    shell::fatal("the shaped peer's page sent a message it could not read");
  }
  if (*command == "done") {
    gtk_main_quit();
  } else {
    bare->arrivals.push_back(arrived);
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value),
                                          shell::gtk::reply_envelope("null").c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  if (*command != "done") {
    bare->handler_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - arrived).count());
  }
  return TRUE;
}

void bare_page(WebKitURISchemeRequest* request, gpointer /*data*/) {
  static const std::string page = "<!doctype html><title>bare</title><p>bare</p>";
  GInputStream* stream =
      g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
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
  std::string script;
  if (bare->shape == Shape::Bare) {
    script = measuring_script("window.webkit.messageHandlers.bench.postMessage('ping')",
                              "window.webkit.messageHandlers.bench.postMessage('done')");
  } else {
    const char* uri = webkit_web_view_get_uri(view);
    bare->document = uri != nullptr ? uri : "";
    script = shaped_page_script(*bare) +
             measuring_script("shaped.invoke('ping')", "shaped.invoke('done')");
  }
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

struct PeerRun {
  std::vector<double> round_trips;
  std::vector<double> handler_ms;
};

PeerRun run_bare(bool startup_only, bool stay = false, Shape shape = Shape::Bare) {
  static bool initialised = false;
  if (!initialised) {
    gtk_init(nullptr, nullptr);
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", &bare_page,
                                           nullptr, nullptr);
    initialised = true;
  }
  Bare bare;
  bare.shape = shape;
  bare.startup_only = startup_only;
  bare.stay = stay;
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(bare_message),
                   &bare);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(bare_loaded), &bare);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
  gtk_main();
  gtk_widget_destroy(window);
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
  const std::string secret = shell::gtk::make_bridge_secret();
  const std::string document = "https://localhost/settings/profile";
  const std::string small_args = R"({"section":"team"})";
  std::string large_args = R"({"pdf":")" + std::string(64 * 1024, 'A') + R"("})";
  const auto message_of = [&](const std::string& args) {
    const nlohmann::json message = {
        {"s", secret}, {"d", document}, {"c", json_text("mac_open_settings")}, {"a", args}};
    return jsc_value_new_from_json(context, message.dump().c_str());
  };
  JSCValue* small_message = message_of(small_args);
  JSCValue* large_message = message_of(large_args);
  const auto property = [](JSCValue* object, const char* name) {
    return jsc_value_object_get_property(object, name);
  };
  const auto bytes_text = [](JSCValue* text) {
    GBytes* bytes = jsc_value_to_string_as_bytes(text);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data, size);
    g_bytes_unref(bytes);
    return out;
  };

  std::printf("\nThe bridge's native pieces of one call, each alone, on the main thread:\n");
  print_piece("message fields s, d, c, a: look up and type", ns_per([&] {
                for (const char* name : {"s", "d", "c", "a"}) {
                  JSCValue* field = property(small_message, name);
                  benchmark_keep(jsc_value_is_string(field));
                  g_object_unref(field);
                }
              }));
  print_piece("secret: length, text and comparison", ns_per([&] {
                JSCValue* field = property(small_message, "s");
                JSCValue* length = property(field, "length");
                benchmark_keep(jsc_value_to_double(length));
                char* text = jsc_value_to_string(field);
                benchmark_keep(shell::gtk::same_secret(secret, text));
                g_free(text);
                g_object_unref(length);
                g_object_unref(field);
              }));
  print_piece("document address: text and comparison", ns_per([&] {
                JSCValue* field = property(small_message, "d");
                char* text = jsc_value_to_string(field);
                benchmark_keep(document == text);
                g_free(text);
                g_object_unref(field);
              }));
  print_piece("command name: bytes and JSON literal", ns_per([&] {
                JSCValue* field = property(small_message, "c");
                benchmark_keep(shell::gtk::literal_text(bytes_text(field)).has_value());
                g_object_unref(field);
              }));
  using Named = std::pair<const char*, JSCValue*>;
  for (auto [name, message] : {Named{"arguments out of the message, 18 bytes", small_message},
                               Named{"arguments out of the message, 64 KiB", large_message}}) {
    print_piece(name, ns_per([&] {
                  JSCValue* field = property(message, "a");
                  benchmark_keep(bytes_text(field).size());
                  g_object_unref(field);
                }));
  }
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

// ---- the bare service-page peer ------------------------------------------------------------

// A bare web view that loads `url` straight away, trusting the authority in `ca_file` the way
// the shell does (shell::gtk::ExtraTrust: the certificate checked ahead, the handlers for a
// certificate that was not). Runs until it is ended; the page's own reports tell when it
// loaded.
[[noreturn]] void run_bare_service(const char* url, const char* ca_file) {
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
  GtkWidget* view = webkit_web_view_new_with_context(context);
  trust->watch(WEBKIT_WEB_VIEW(view));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_main();
  std::_Exit(0);
}

// ---- the shell ----------------------------------------------------------------------------

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

// Where one shell round trip goes, per call: the message's arrival on the main thread (an
// emission hook, run before the bridge's handler), the command body starting on a worker, and
// a task the body posts just before it resolves starting on the main thread (it shares the
// reply's queue, so the reply's own task runs right after it).
struct Stages {
  std::vector<Clock::time_point> received;
  std::vector<Clock::time_point> invoked;
  std::vector<Clock::time_point> on_main;
};
Stages stages;

gboolean message_received(GSignalInvocationHint* /*hint*/, guint /*count*/,
                          const GValue* /*params*/, gpointer /*data*/) {
  stages.received.push_back(Clock::now());
  return TRUE;
}

void print_stages() {
  const std::size_t count =
      std::min({stages.received.size(), stages.invoked.size(), stages.on_main.size()});
  const auto span = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  std::vector<double> to_worker;
  std::vector<double> to_main;
  std::vector<double> to_next;
  for (std::size_t i = 51; i + 1 < count; ++i) {
    to_worker.push_back(span(stages.received[i], stages.invoked[i]));
    to_main.push_back(span(stages.invoked[i], stages.on_main[i]));
    to_next.push_back(span(stages.on_main[i], stages.received[i + 1]));
  }
  std::printf("\nWhere a shell round trip goes, per call:\n");
  print_figures("  arrival -> body on worker", to_worker);
  print_figures("  body -> reply's main task", to_main);
  print_figures("  reply -> next arrival", to_next);
}

// The peers' round trips, measured in this process before the shell's.
struct PeerFigures {
  PeerRun bare;
  PeerRun object;  // the bridge's message shape
  PeerRun text;    // the same fields as one string
};

void print_ratio(const char* name, const std::vector<double>& samples,
                 const std::vector<double>& base) {
  std::printf("  %-26s p50 %6.2fx        p99 %6.2fx\n", name,
              quantile_us(samples, 0.5) / quantile_us(base, 0.5),
              quantile_us(samples, 0.99) / quantile_us(base, 0.99));
}

void print_round_trips(const PeerFigures& peers, const std::vector<double>& shell_samples) {
  print_figures("bare WebKitGTK handler", peers.bare.round_trips);
  print_figures("peer, bridge's object", peers.object.round_trips);
  print_figures("peer, object as one string", peers.text.round_trips);
  print_figures("shell bridge + access check", shell_samples);
  std::printf("\nRatios of the round trips:\n");
  print_ratio("shell / bare", shell_samples, peers.bare.round_trips);
  print_ratio("bridge's object / bare", peers.object.round_trips, peers.bare.round_trips);
  print_ratio("one string / bare", peers.text.round_trips, peers.bare.round_trips);
  print_ratio("shell / bridge's object", shell_samples, peers.object.round_trips);
  print_ratio("shell / one string", shell_samples, peers.text.round_trips);
  std::printf("\nThe shaped peers' handlers, arrival to reply given:\n");
  print_figures("  bridge's object", peers.object.handler_ms);
  print_figures("  object as one string", peers.text.handler_ms);
}

[[noreturn]] void run_shell(bool startup_only, PeerFigures peers) {
  static const std::string page = "<!doctype html><title>shell</title><p>shell</p>";
  static const std::vector<std::uint8_t> stored = compress(page);
  static const shell::StoredPage pages[] = {{"/index.html", stored}};

  shell::ResolvedAcl acl;
  acl.has_app_manifest = true;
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
  if (!startup_only) {
    gtk_init(nullptr, nullptr);
    g_signal_add_emission_hook(
        g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER), 0,
        &message_received, nullptr, nullptr);
  }
  shell::AppBuilder builder;
  builder.page_bridge_name("bench")
      .on_invoke([peers = std::move(peers)](shell::Invocation invocation) {
        if (invocation.command() == "done") {
          print_round_trips(peers, round_trips(arrivals));
          print_stages();
          print_bridge_pieces();
          std::fflush(stdout);
          std::_Exit(0);
        }
        arrivals.push_back(Clock::now());
        stages.invoked.push_back(arrivals.back());
        (void)shell::gtk::MainThread::post_later([] { stages.on_main.push_back(Clock::now()); });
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
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    execl(self, self, mode, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  close(pipe_ends[1]);
  char buffer[16] = {};
  const auto got = read(pipe_ends[0], buffer, sizeof buffer);
  const auto end = std::chrono::steady_clock::now();
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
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
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--bare-startup") {
    run_bare(true);
    return 1;
  }
  if (mode == "--bare-stay") {
    run_bare(true, true);
    return 1;
  }
  if (mode == "--bare-service" && argc > 3) {
    run_bare_service(argv[2], argv[3]);
  }
  if (mode == "--shell-startup") {
    run_shell(true, {});
  }
  if (mode == "--round-trips") {
    PeerFigures peers;
    peers.bare = run_bare(false);
    peers.object = run_bare(false, false, Shape::Object);
    peers.text = run_bare(false, false, Shape::Text);
    run_shell(false, std::move(peers));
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
  execl(argv[0], argv[0], "--round-trips", static_cast<char*>(nullptr));
  return 1;
}

#endif
