#include "gtk/page_bridge.h"

#include <sys/random.h>

#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "gtk/gtk_util.h"
#include "shell/base64.h"
#include "shell/hex_digit.h"
#include "shell/result.h"
#include "shell/startup_trace.h"
#include "shell/url.h"
#include "shell/utf8.h"

namespace shell::gtk {
namespace {

constexpr const char* kChannel = "shellBridge";
constexpr const char* kRefusal = "call refused: not from the window's top-level document";

}  // namespace

std::string reply_envelope(std::string_view json_value) {
  // The value is already JSON text, as the shell's writer made it: it goes in as it is.
  std::string text;
  text.reserve(json_value.size() + 20);
  text += R"({"ok":true,"value":)";
  text += json_value;
  text += '}';
  return text;
}

std::string rejection_envelope(std::string_view error_text) {
  return nlohmann::json{{"ok", false}, {"error", std::string(error_text)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Holds a reply and the script context its value must be made in, on the main thread.
class MainThreadAnswer final : public BridgeAnswer {
 public:
  MainThreadAnswer(WebKitScriptMessageReply* reply, JSCContext* context, MainThreadPoster post)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(retain(context)),
        post_(std::move(post)) {}
  ~MainThreadAnswer() override {
    if (reply_ != nullptr) {
      finish(rejection_envelope("the command ended without a reply"));
    }
  }
  MainThreadAnswer(const MainThreadAnswer&) = delete;
  MainThreadAnswer& operator=(const MainThreadAnswer&) = delete;

  void resolve(std::string json_value) override { finish(reply_envelope(json_value)); }
  void reject(std::string text) override { finish(rejection_envelope(text)); }

 private:
  void finish(const nlohmann::json& envelope) {
    finish(envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  void finish(std::string text) {
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    if (reply == nullptr) {
      return;
    }
    JSCContext* context = context_.release();
    post_([reply, context, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    });
  }

  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  MainThreadPoster post_;
};

std::string property_text(JSCValue* object, const char* name, bool& present) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  present = value != nullptr && jsc_value_is_string(value.get()) != 0;
  if (!present) {
    return {};
  }
  GCharPtr text(jsc_value_to_string(value.get()));
  return text_or_empty(text.get());
}

// JSON quoting of a script literal.
std::string script_string(const std::string& text) {
  return nlohmann::json(text).dump();
}

}  // namespace

const char* PageBridge::channel_name() {
  return kChannel;
}
const char* PageBridge::refusal_text() {
  return kRefusal;
}

std::string make_bridge_secret() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got <= 0) {
      fatal("the system's random generator gave no bytes for the page bridge");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr const char* kHex = "0123456789abcdef";
  std::string secret;
  secret.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    secret.push_back(kHex[byte >> 4U]);
    secret.push_back(kHex[byte & 0x0FU]);
  }
  return secret;
}

bool same_secret(const std::string& expected, const char* presented) {
  if (presented == nullptr || std::strlen(presented) != expected.size()) {
    return false;
  }
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ presented[i]);
  }
  return difference == 0;
}

std::string bridge_script(const std::string& secret, const std::string& page_api) {
  // Everything the transport uses is taken when the script is delivered, before any page
  // script runs: a page that later replaces a prototype's function can neither see the
  // secret nor break or watch a call. Functions are called through a bound `call`, so no
  // lookup happens on the page's objects at call time.
  return std::string(
             "(function () {\n"
             "  if (window.top !== window) { return; }\n"
             "  var handlers = window.webkit && window.webkit.messageHandlers;\n"
             "  var channel = handlers && handlers[") +
         script_string(kChannel) +
         "];\n"
         "  if (!channel) { return; }\n"
         "  var uncurry = Function.prototype.bind.bind(Function.prototype.call);\n"
         "  var post = uncurry(channel.postMessage, channel);\n"
         "  var secret = " +
         script_string(secret) +
         ";\n"
         "  var documentUrl = String(window.location.href);\n"
         "  var limit = " +
         std::to_string(kMaxCallArgumentBytes) +
         ";\n"
         "  var stringify = JSON.stringify, parse = JSON.parse, isView = ArrayBuffer.isView;\n"
         "  var Bytes = Uint8Array, toText = String, PromiseType = Promise;\n"
         "  var encode = btoa, fromCodes = String.fromCharCode;\n"
         "  var apply = uncurry(Function.prototype.apply);\n"
         "  var subarray = uncurry(Uint8Array.prototype.subarray);\n"
         "  var then = uncurry(Promise.prototype.then);\n"
         "  var reject = Promise.reject.bind(Promise);\n"
         "  var defineProperty = Object.defineProperty;\n"
         "  var bufferLength = uncurry(\n"
         "      Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get);\n"
         "  var viewBuffer = uncurry(Object.getOwnPropertyDescriptor(\n"
         "      Object.getPrototypeOf(Uint8Array.prototype), 'buffer').get);\n"
         "  var viewOffset = uncurry(Object.getOwnPropertyDescriptor(\n"
         "      Object.getPrototypeOf(Uint8Array.prototype), 'byteOffset').get);\n"
         "  var viewLength = uncurry(Object.getOwnPropertyDescriptor(\n"
         "      Object.getPrototypeOf(Uint8Array.prototype), 'byteLength').get);\n"
         "  var dataViewBuffer = uncurry(\n"
         "      Object.getOwnPropertyDescriptor(DataView.prototype, 'buffer').get);\n"
         "  var dataViewOffset = uncurry(\n"
         "      Object.getOwnPropertyDescriptor(DataView.prototype, 'byteOffset').get);\n"
         "  var dataViewLength = uncurry(\n"
         "      Object.getOwnPropertyDescriptor(DataView.prototype, 'byteLength').get);\n"
         "  var tooLarge = 'invalid bridge call: the arguments are larger than ' + limit +\n"
         "      ' bytes';\n"
         "  var bufferOf = function (value) {\n"
         "    try { bufferLength(value); return value; } catch (error) { return null; }\n"
         "  };\n"
         "  var bytesOf = function (value) {\n"
         "    var buffer = bufferOf(value);\n"
         "    if (buffer !== null) { return new Bytes(buffer); }\n"
         "    if (!isView(value)) { return null; }\n"
         "    try {\n"
         "      return new Bytes(viewBuffer(value), viewOffset(value), viewLength(value));\n"
         "    } catch (error) {\n"
         "      return new Bytes(dataViewBuffer(value), dataViewOffset(value),\n"
         "                       dataViewLength(value));\n"
         "    }\n"
         "  };\n"
         "  var base64 = function (bytes) {\n"
         "    var text = '';\n"
         "    for (var i = 0, n = viewLength(bytes); i < n; i += 32768) {\n"
         "      text += apply(fromCodes, null, subarray(bytes, i, i + 32768));\n"
         "    }\n"
         "    return encode(text);\n"
         "  };\n"
         "  var settle = function (reply) {\n"
         "    var answer = parse(reply);\n"
         "    if (answer.ok) { return answer.value; }\n"
         "    throw answer.error;\n"
         "  };\n"
         "  var transport = function (command, args) {\n"
         "    var message;\n"
         "    var bytes = bytesOf(args);\n"
         "    if (bytes !== null) {\n"
         "      if (viewLength(bytes) > limit) { return reject(tooLarge); }\n"
         "      message = { s: secret, d: documentUrl, c: stringify(toText(command)), b: "
         "base64(bytes) };\n"
         "    } else {\n"
         "      var text = stringify(args === undefined ? {} : args);\n"
         "      if (text === undefined) { text = 'null'; }\n"
         "      if (text.length > limit) { return reject(tooLarge); }\n"
         "      message = { s: secret, d: documentUrl, c: stringify(toText(command)), a: text };\n"
         "    }\n"
         "    var sent = post(message);\n"
         // Own constructor properties: `then` does not ask the page's prototype which kind of
         // promise to make, and the page's `await` takes the answer as it is. The descriptors
         // have no prototype, so fields the page adds to every object do not join them.
         "    defineProperty(sent, 'constructor', { __proto__: null, value: undefined });\n"
         "    var settled = then(sent, settle);\n"
         "    defineProperty(settled, 'constructor', { __proto__: null, value: PromiseType });\n"
         "    return settled;\n"
         "  };\n" +
         page_api +
         "\n"
         // Elements carrying the drag-region attribute move the window when pressed, and
         // toggle its maximised state when double-clicked.
         "  var ignore = function () {};\n"
         "  window.addEventListener('mousedown', function (event) {\n"
         "    var target = event.target;\n"
         "    if (event.button !== 0 || event.detail > 1 || !target || !target.closest ||\n"
         "        !target.closest('[data-drag-region]')) { return; }\n"
         "    event.preventDefault();\n"
         "    then(transport('plugin:window|start_dragging', {}), null, ignore);\n"
         "  }, true);\n"
         "  window.addEventListener('dblclick', function (event) {\n"
         "    var target = event.target;\n"
         "    if (event.button !== 0 || !target || !target.closest ||\n"
         "        !target.closest('[data-drag-region]')) { return; }\n"
         "    then(transport('plugin:window|internal_toggle_maximize', {}), null, ignore);\n"
         "  }, true);\n"
         "})();\n";
}

PageBridge::PageBridge(WebKitUserContentManager* manager, WebKitWebView* view,
                       const std::string& page_api, BridgeCallHandler on_call,
                       MainThreadPoster post)
    : manager_(manager),
      view_(view),
      secret_(make_bridge_secret()),
      on_call_(std::move(on_call)),
      post_(std::move(post)) {
  const std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  handler_id_ = connect_signal(manager_, signal.c_str(), &PageBridge::on_message, this);
  load_handler_id_ = connect_signal(view_, "load-changed", &PageBridge::on_load_changed, this);
  uri_handler_id_ = connect_signal(view_, "notify::uri", &PageBridge::on_uri_changed, this);
  if (webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kChannel,
                                                                             nullptr) == 0) {
    fatal("the page bridge channel could not be registered");
  }
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(secret_, page_api).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
}

PageBridge::~PageBridge() {
  if (handler_id_ != 0) {
    g_signal_handler_disconnect(manager_, handler_id_);
  }
  for (const gulong id : {load_handler_id_, uri_handler_id_}) {
    if (id != 0) {
      g_signal_handler_disconnect(view_, id);
    }
  }
}

bool same_origin(const std::string& first, const std::string& second) {
  auto a = Url::parse(first);
  auto b = Url::parse(second);
  return a && b && a->has_host() && b->has_host() && a->scheme() == b->scheme() &&
         a->host() == b->host();
}

gboolean PageBridge::on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<PageBridge*>(self)->handle(value, reply);
  return TRUE;
}

void PageBridge::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) {
    startup_mark("page load started");
  } else if (event == WEBKIT_LOAD_FINISHED) {
    startup_mark("page load finished");
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    startup_mark("page load committed");
    static_cast<PageBridge*>(self)->take_committed(text_or_empty(webkit_web_view_get_uri(view)));
  }
}

void PageBridge::on_uri_changed(WebKitWebView* view, GParamSpec* /*spec*/, gpointer self) {
  // The address also changes as soon as a load starts; only a change within the committed
  // document's origin (its own history entries) is taken over before the next commit.
  auto* bridge = static_cast<PageBridge*>(self);
  std::string now = text_or_empty(webkit_web_view_get_uri(view));
  if (same_origin(bridge->committed_url_, now)) {
    bridge->take_committed(std::move(now));
  }
}

void PageBridge::take_committed(std::string url) {
  committed_url_ = std::move(url);
  committed_has_origin_ = same_origin(committed_url_, committed_url_);
}

namespace {

using JsValue = std::shared_ptr<JSCValue>;

JsValue property_of(JSCValue* object, const char* name) {
  return JsValue(jsc_value_object_get_property(object, name), [](JSCValue* value) {
    if (value != nullptr) {
      g_object_unref(value);
    }
  });
}

// The length of a script string (in UTF-16 units), read without converting the string.
double string_length(JSCValue* text) {
  auto length = property_of(text, "length");
  return length && jsc_value_is_number(length.get()) != 0 ? jsc_value_to_double(length.get()) : 0;
}

// The whole text of a script string, NUL characters included.
std::string whole_text(JSCValue* text) {
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  if (bytes == nullptr) {
    return {};
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string result(data != nullptr ? data : "", data != nullptr ? size : 0);
  g_bytes_unref(bytes);
  return result;
}

// The UTF-16 unit of a "\uXXXX" escape at `pos` (just after the backslash-u), or nothing.
std::optional<char32_t> escaped_unit(std::string_view text, std::size_t pos) {
  if (pos + 4 > text.size()) {
    return std::nullopt;
  }
  char32_t unit = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    const int digit = hex_digit_value(text[i]);
    if (digit < 0) {
      return std::nullopt;
    }
    unit = (unit << 4U) | static_cast<char32_t>(digit);
  }
  return unit;
}

}  // namespace

// The text of a JSON string literal that the bridge script wrote, every character kept: a
// script string may hold NUL characters and unpaired surrogates, which a plain conversion
// would cut at. An unpaired surrogate becomes U+FFFD, the one thing UTF-8 can hold in its
// place; nothing else changes. Nothing when the literal is malformed.
std::optional<std::string> literal_text(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    return std::nullopt;
  }
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) {
      return std::nullopt;
    }
    const char kind = body[i + 1];
    i += 2;
    switch (kind) {
      case '"':
        out.push_back('"');
        continue;
      case '\\':
        out.push_back('\\');
        continue;
      case '/':
        out.push_back('/');
        continue;
      case 'b':
        out.push_back('\b');
        continue;
      case 'f':
        out.push_back('\f');
        continue;
      case 'n':
        out.push_back('\n');
        continue;
      case 'r':
        out.push_back('\r');
        continue;
      case 't':
        out.push_back('\t');
        continue;
      case 'u':
        break;
      default:
        return std::nullopt;
    }
    const auto unit = escaped_unit(body, i);
    if (!unit) {
      return std::nullopt;
    }
    i += 4;
    char32_t code_point = *unit;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const bool escape_follows = i + 1 < body.size() && body[i] == '\\' && body[i + 1] == 'u';
      const auto low = escape_follows ? escaped_unit(body, i + 2) : std::nullopt;
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        code_point = 0x10000 + ((*unit - 0xD800) << 10U) + (*low - 0xDC00);
        i += 6;
      } else {
        code_point = kReplacementCharacter;
      }
    } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      code_point = kReplacementCharacter;
    }
    append_utf8(out, code_point);
  }
  return out;
}

namespace {

// The longest base64 text of a bytes payload within the cap: four characters for every three
// bytes begun.
constexpr std::size_t kMaxEncodedBytes = (kMaxCallArgumentBytes + 2) / 3 * 4;

std::string too_large_text() {
  return "invalid bridge call: the arguments are larger than " +
         std::to_string(kMaxCallArgumentBytes) + " bytes";
}

// Takes the arguments out of the page's message: JSON text under "a", or base64 under "b".
Result<SentArguments> message_arguments(JSCValue* message) {
  auto text = property_of(message, "a");
  if (text && jsc_value_is_string(text.get()) != 0) {
    if (string_length(text.get()) > static_cast<double>(kMaxCallArgumentBytes)) {
      return Error{too_large_text()};
    }
    return SentArguments(whole_text(text.get()));
  }
  auto encoded = property_of(message, "b");
  if (!encoded || jsc_value_is_string(encoded.get()) == 0) {
    return Error{"invalid bridge call: no arguments"};
  }
  if (string_length(encoded.get()) > static_cast<double>(kMaxEncodedBytes)) {
    return Error{too_large_text()};
  }
  const std::string base64 = whole_text(encoded.get());
  // Read up to the first NUL, by the rules that never refuse.
  auto bytes = decode_base64(std::string_view(base64.c_str()), Base64Rules::Forgiving);
  return SentArguments(std::move(bytes).value_or(std::vector<std::uint8_t>{}));
}

}  // namespace

void PageBridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (value == nullptr) {
    webkit_script_message_reply_return_error_message(reply, kRefusal);
    return;
  }
  auto answer = std::make_unique<MainThreadAnswer>(reply, jsc_value_get_context(value), post_);
  if (jsc_value_is_object(value) == 0) {
    answer->reject(kRefusal);
    return;
  }
  // A text of another length than the secret's is refused before it is converted, so a page
  // without the secret cannot make the main thread copy a text of any size.
  auto presented = property_of(value, "s");
  if (!presented || jsc_value_is_string(presented.get()) == 0 ||
      string_length(presented.get()) != static_cast<double>(secret_.size())) {
    answer->reject(kRefusal);
    return;
  }
  GCharPtr presented_text(jsc_value_to_string(presented.get()));
  if (!same_secret(secret_, text_or_empty(presented_text.get()).c_str())) {
    answer->reject(kRefusal);
    return;
  }
  // The call is judged as the committed document's, and only if it came from that document:
  // a call the previous document sent before the window moved on is refused.
  bool has_document = false;
  const std::string document = property_text(value, "d", has_document);
  // The caller almost always names the committed address itself, whose origin was judged
  // once, when it was taken.
  const bool from_committed = committed_has_origin_ && document == committed_url_;
  if (!has_document || (!from_committed && !same_origin(committed_url_, document))) {
    answer->reject(kRefusal);
    return;
  }
  auto name = property_of(value, "c");
  if (!name || jsc_value_is_string(name.get()) == 0) {
    answer->reject("invalid bridge call: no command name");
    return;
  }
  // The name comes as a JSON string literal, at most six characters for each of the name's.
  if (string_length(name.get()) > static_cast<double>(kMaxCommandNameBytes * 6 + 2)) {
    answer->reject("invalid bridge call: the command name is longer than " +
                   std::to_string(kMaxCommandNameBytes) + " bytes");
    return;
  }
  auto command = literal_text(whole_text(name.get()));
  if (!command) {
    answer->reject("invalid bridge call: no command name");
    return;
  }
  PageCall call;
  call.command = std::move(*command);
  call.document_url = committed_url_;
  JSCValue* message = value;
  call.arguments = [message] { return message_arguments(message); };
  on_call_(std::move(call), std::move(answer));
}

}  // namespace shell::gtk
