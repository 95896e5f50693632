#include "gtk/page_bridge.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/app/backend_rules.h"
#include "gtk/gtk_util.h"
#include "gtk/main_thread.h"
#include "gtk/reply_handover.h"
#include "shell/base64.h"
#include "shell/hex_digit.h"
#include "shell/result.h"
#include "shell/startup_trace.h"
#include "shell/url.h"

namespace shell::gtk {
namespace {

// The script message channel's name begins so; the rest is random for each web view.
constexpr std::string_view kChannelPrefix = "shellBridge";
// Random hexadecimal digits after the prefix: 128 bits, which nobody guesses.
constexpr std::size_t kChannelRandomDigits = 32;
constexpr const char* kRefusal = detail::kCallRefusedText;
// Each top-level document's bridge makes its own token of this many hexadecimal digits and
// sends it with every call, having announced it when the document started.
constexpr std::size_t kDocumentTokenLength = 32;
// A document that has been at an address longer than this calls nothing until the window
// commits another.
using detail::kMaxDocumentAddressBytes;

// The address the bridge judges calls by: `address`, or nothing (empty) when it is too long.
std::string judged_address(const char* address) {
  std::string text = text_or_empty(address);
  return text.size() > kMaxDocumentAddressBytes ? std::string() : text;
}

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

// How a reply crosses to the page: null, true and false as those values, which the page's
// bridge hands on as they are; any other value, and every refusal, as its envelope's text,
// which the bridge reads.
enum class ReplyForm { Itself, Envelope };

bool crosses_as_itself(std::string_view json_value) {
  return json_value == "null" || json_value == "true" || json_value == "false";
}

JSCValue* value_itself(JSCContext* context, std::string_view json_value) {
  if (json_value == "null") {
    return jsc_value_new_null(context);
  }
  return jsc_value_new_boolean(context, json_value == "true" ? TRUE : FALSE);
}

// Holds a reply and the script context its value must be made in, on the main thread.
class MainThreadAnswer final : public BridgeAnswer {
 public:
  MainThreadAnswer(WebKitScriptMessageReply* reply, JSCContext* context, MainThreadPoster post,
                   ReplyGate gate, std::shared_ptr<int> unanswered)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(retain(context)),
        post_(std::move(post)),
        gate_(std::move(gate)),
        unanswered_(std::move(unanswered)) {
    ++*unanswered_;
  }
  ~MainThreadAnswer() override {
    if (reply_ != nullptr) {
      finish(rejection_envelope("the command ended without a reply"), ReplyForm::Envelope);
    }
  }
  MainThreadAnswer(const MainThreadAnswer&) = delete;
  MainThreadAnswer& operator=(const MainThreadAnswer&) = delete;

  void resolve(std::string json_value) override {
    if (crosses_as_itself(json_value)) {
      finish(std::move(json_value), ReplyForm::Itself);
    } else {
      finish(reply_envelope(json_value), ReplyForm::Envelope);
    }
  }
  void reject(std::string text) override { finish(rejection_envelope(text), ReplyForm::Envelope); }

  // The main thread waits for this reply in the handler: it is handed to it there.
  void hand_to(std::shared_ptr<ReplyHandover> handover) { handover_ = std::move(handover); }

 private:
  void finish(std::string text, ReplyForm form) {
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    if (reply == nullptr) {
      return;
    }
    std::function<void()> give = [reply, context = context_.release(), text = std::move(text), form,
                                  unanswered = std::move(unanswered_)] {
      --*unanswered;
      JSCValue* value = form == ReplyForm::Itself ? value_itself(context, text)
                                                  : jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    };
    // The scripts the command had the window run before it replied are still queued there
    // when the page's web process is busy: the reply waits its turn behind them.
    std::function<void()> task =
        gate_
            ? [gate = std::move(gate_), give = std::move(give)]() mutable { gate(std::move(give)); }
            : std::move(give);
    if (handover_ && handover_->offer(task, MainThread::queue_is_empty())) {
      return;
    }
    post_(std::move(task));
  }

  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  MainThreadPoster post_;
  ReplyGate gate_;
  std::shared_ptr<int> unanswered_;
  std::shared_ptr<ReplyHandover> handover_;
};

// JSON quoting of a script literal.
std::string script_string(const std::string& text) {
  return nlohmann::json(text).dump();
}

}  // namespace

// Turns 32 random bytes into 64 lowercase hex digits, high half first: 0xA7 gives "a7".
std::string make_bridge_secret() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked, so the loop continues from filled. Testing for
    // got <= 0 first keeps -1 from being cast to a huge count.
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

bool same_secret(const std::string& expected, std::string_view presented) {
  if (presented.size() != expected.size()) {
    return false;
  }
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ presented[i]);
  }
  return difference == 0;
}

bool same_secret(const std::string& expected, const char* presented) {
  return presented != nullptr && same_secret(expected, std::string_view(presented));
}

std::string make_channel_name() {
  return std::string(kChannelPrefix) + make_bridge_secret().substr(0, kChannelRandomDigits);
}

std::string bridge_script(const std::string& channel, const std::string& secret,
                          const std::string& page_api) {
  // Everything the transport uses is taken when the script is delivered, before any page
  // script runs: a page that later replaces a prototype's function can neither see the
  // secret nor break or watch a call. Functions are called through a bound `call`, so no
  // lookup happens on the page's objects at call time. The channel is looked up by its name
  // here only, and the name, like the secret, stays inside this function.
  return std::string(
             "(function () {\n"
             "  if (window.top !== window) { return; }\n"
             "  var handlers = window.webkit && window.webkit.messageHandlers;\n"
             "  var channel = handlers && handlers[") +
         script_string(channel) +
         "];\n"
         "  if (!channel) { return; }\n"
         "  var uncurry = Function.prototype.bind.bind(Function.prototype.call);\n"
         "  var post = uncurry(channel.postMessage, channel);\n"
         "  var secret = " +
         script_string(secret) +
         ";\n"
         // This document's own token: the window may hold on to a document it has moved on
         // from, at the same address, and its calls must not pass for the new one's.
         "  var words = new Uint32Array(4), token = '';\n"
         "  crypto.getRandomValues(words);\n"
         "  for (var w = 0; w < 4; w++) {\n"
         "    token += ('0000000' + words[w].toString(16)).slice(-8);\n"
         "  }\n"
         // The document's address as it is now: a step through its own history entries
         // moves it before the window hears of the step.
         "  var here = window.location;\n"
         "  var hrefOf = uncurry(Object.getOwnPropertyDescriptor(here, 'href').get);\n"
         // An address too long to judge calls by is sent as an empty one, which no document
         // is at: the native side then takes no call of the document.
         "  var addressLiteral = function () {\n"
         "    var href = toText(hrefOf(here));\n"
         "    return href.length > " +
         std::to_string(kMaxDocumentAddressBytes) +
         " ? '\"\"' : stringify(href);\n"
         "  };\n"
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
         // The descriptors of the constructor properties each call's promises get (below).
         "  var noConstructor = { __proto__: null, value: undefined };\n"
         "  var ownConstructor = { __proto__: null, value: PromiseType };\n"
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
         "  var getPrototypeOf = Object.getPrototypeOf, isArray = Array.isArray;\n"
         "  var ObjectPrototype = Object.prototype;\n"
         "  var tooLarge = " +
         script_string(arguments_too_large_text()) +
         ";\n"
         // Every UTF-16 unit of a name takes at least one byte of UTF-8: a name of more units
         // than the limit has bytes is refused here, unsent, whatever its length.
         "  var nameLimit = " +
         std::to_string(kMaxCommandNameBytes) +
         ", nameTooLong = " + script_string(command_name_too_long_text()) +
         ";\n"
         "  var bufferOf = function (value) {\n"
         "    try { bufferLength(value); return value; } catch (error) { return null; }\n"
         "  };\n"
         "  var bytesOf = function (value) {\n"
         // Plain values, arrays and plain objects are never bytes: they are told apart
         // without asking for a buffer, which throws for them.
         "    if (typeof value !== 'object' || value === null || isArray(value) ||\n"
         "        getPrototypeOf(value) === ObjectPrototype) { return null; }\n"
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
         "    if (typeof reply !== 'string') { return reply; }\n"
         "    var answer = parse(reply);\n"
         "    if (answer.ok) { return answer.value; }\n"
         "    throw answer.error;\n"
         "  };\n"
         "  var transport = function (command, args) {\n"
         "    var name = toText(command);\n"
         "    if (name.length > nameLimit) { return reject(nameTooLong); }\n"
         "    var kind = 'a', text = '';\n"
         "    var bytes = bytesOf(args);\n"
         "    if (bytes !== null) {\n"
         "      if (viewLength(bytes) > limit) { return reject(tooLarge); }\n"
         "      kind = 'b';\n"
         "      text = base64(bytes);\n"
         "    } else {\n"
         "      text = stringify(args === undefined ? {} : args);\n"
         "      if (text === undefined) { text = 'null'; }\n"
         "      if (text.length > limit) { return reject(tooLarge); }\n"
         "    }\n"
         // One string: the document's token, the arguments' kind, the command's name and the
         // arguments.
         "    var sent = post(token + kind + stringify(name) + text);\n"
         // Own constructor properties: `then` does not ask the page's prototype which kind of
         // promise to make, and the page's `await` takes the answer as it is. The descriptors
         // have no prototype, so fields the page adds to every object do not join them, and
         // the page never holds them.
         "    defineProperty(sent, 'constructor', noConstructor);\n"
         "    var settled = then(sent, settle);\n"
         "    defineProperty(settled, 'constructor', ownConstructor);\n"
         "    return settled;\n"
         "  };\n" +
         page_api +
         "\n"
         // Elements carrying the drag-region attribute move the window when pressed, and
         // toggle its maximised state when double-clicked.
         "  var ignore = function () {};\n"
         // The token is announced, under the secret and with the document's address, when the
         // document starts, and again when it is shown from the history's cache, where it starts
         // no more.
         "  var announce = function () {\n"
         "    then(post(secret + token + addressLiteral()), null, ignore);\n"
         "  };\n"
         "  announce();\n"
         // The first showing follows the start, which announced already.
         "  var persistedOf = uncurry(\n"
         "      Object.getOwnPropertyDescriptor(PageTransitionEvent.prototype, 'persisted').get);\n"
         "  window.addEventListener('pageshow', function (event) {\n"
         "    if (event.isTrusted && persistedOf(event)) { announce(); }\n"
         "  }, true);\n"
         // A step to another of the document's own history entries is told, under its token,
         // before the page hears of it: the window learns of the step only after the page's
         // handlers ran, and a call they make must run at the entry's address.
         "  window.addEventListener('popstate', function (event) {\n"
         "    if (event.isTrusted) {\n"
         "      then(post(token + " +
         script_string(std::string(1, kAddressStep)) +
         " + addressLiteral()), null, ignore);\n"
         "    }\n"
         "  }, true);\n"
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
                       MainThreadPoster post, ReplyGate gate)
    : manager_(manager),
      view_(view),
      channel_(make_channel_name()),
      secret_(make_bridge_secret()),
      on_call_(std::move(on_call)),
      post_(std::move(post)),
      gate_(std::move(gate)) {
  const std::string signal = "script-message-with-reply-received::" + channel_;
  handler_id_ = connect_signal(manager_, signal.c_str(), &PageBridge::on_message, this);
  load_handler_id_ = connect_signal(view_, "load-changed", &PageBridge::on_load_changed, this);
  uri_handler_id_ = connect_signal(view_, "notify::uri", &PageBridge::on_uri_changed, this);
  if (webkit_user_content_manager_register_script_message_handler_with_reply(
          manager_, channel_.c_str(), nullptr) == 0) {
    fatal("the page bridge channel could not be registered");
  }
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(channel_, secret_, page_api).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
  // TRUE tells WebKit that the message is handled; the reply may come later through the reference
  // that MainThreadAnswer holds.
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
    auto* bridge = static_cast<PageBridge*>(self);
    // The new document announces its own token as it starts; until then no call passes.
    bridge->document_token_.clear();
    bridge->committed_url_ = judged_address(webkit_web_view_get_uri(view));
  }
}

void PageBridge::on_uri_changed(WebKitWebView* view, GParamSpec* /*spec*/, gpointer self) {
  // The address also changes as soon as a load starts, even one to a document of the same
  // origin or a step in the history, while the committed document still runs and calls. Only
  // the committed document's own history entries (a state pushed, a fragment followed) are
  // taken over before the next commit: those become the history's current entry at once.
  auto* bridge = static_cast<PageBridge*>(self);
  std::string now = text_or_empty(webkit_web_view_get_uri(view));
  WebKitBackForwardListItem* current =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
  const bool own_entry =
      current != nullptr && now == text_or_empty(webkit_back_forward_list_item_get_uri(current));
  if (own_entry && now.size() > kMaxDocumentAddressBytes) {
    // The document is at an address too long to judge its calls by.
    bridge->committed_url_.clear();
  } else if (own_entry && same_origin(bridge->committed_url_, now)) {
    bridge->committed_url_ = std::move(now);
  }
}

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

namespace {

// The longest base64 text of a bytes payload within the cap: four characters for every three
// bytes begun.
constexpr std::size_t kMaxEncodedBytes = (kMaxCallArgumentBytes + 2) / 3 * 4;

bool is_token(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return hex_digit_value(c) >= 0; });
}

// The arguments of a message whose head named `kind`: the text of `message` from `start`. JSON
// text is judged for its size where it is read; base64 is judged before it is decoded.
Result<SentArguments> message_arguments(char kind, std::string& message, std::size_t start) {
  if (kind == kJsonArguments) {
    message.erase(0, start);
    return SentArguments(std::move(message));
  }
  if (kind != kByteArguments) {
    return Error{"invalid bridge call: no arguments"};
  }
  if (message.size() - start > kMaxEncodedBytes) {
    return Error{arguments_too_large_text()};
  }
  // Read up to the first NUL, by the rules that never refuse.
  const std::string_view base64(message.c_str() + start);
  auto bytes = decode_base64(base64, Base64Rules::Forgiving);
  return SentArguments(std::move(bytes).value_or(std::vector<std::uint8_t>{}));
}

}  // namespace

std::optional<std::string> PageBridge::address_of_committed_origin(std::string_view literal) const {
  auto address =
      leading_literal_size(literal) == literal.size() ? literal_text(literal) : std::nullopt;
  if (!address || !same_origin(committed_url_, *address)) {
    return std::nullopt;
  }
  return address;
}

bool PageBridge::take_announcement(std::string_view after_secret) {
  const std::string_view token = after_secret.substr(0, kDocumentTokenLength);
  // Only a document of the committed document's origin is taken at its word. Another web
  // process may still deliver what a document the window has left sent before the commit,
  // and that document must never take the window's calls.
  if (token.size() != kDocumentTokenLength || !is_token(token) ||
      !address_of_committed_origin(after_secret.substr(token.size()))) {
    return false;
  }
  document_token_ = std::string(token);
  return true;
}

void PageBridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (value == nullptr) {
    webkit_script_message_reply_return_error_message(reply, kRefusal);
    return;
  }
  auto answer = std::make_unique<MainThreadAnswer>(reply, jsc_value_get_context(value), post_,
                                                   gate_, waits_.unanswered());
  // Only the bridge scripts of the view's top-level documents know the channel's name, and
  // they send no more than a call's largest arguments or a document's address: the message is
  // converted whole.
  std::string text = jsc_value_is_string(value) != 0 ? whole_text(value) : std::string();
  const std::string_view message(text);
  // An announcement has its address's opening quote just after the secret and the token.
  const std::size_t address_at = secret_.size() + kDocumentTokenLength;
  if (message.size() > address_at && message[address_at] == '"' &&
      same_secret(secret_, message.substr(0, secret_.size()))) {
    // A document that started, or was shown again: its calls are the window's from now on.
    if (take_announcement(message.substr(secret_.size()))) {
      answer->resolve("null");
    } else {
      answer->reject(kRefusal);
    }
    return;
  }
  // No call is judged without the committed document's address: none is known while the
  // document is at an address too long to judge it by.
  if (document_token_.empty() || committed_url_.empty() || message.size() <= kDocumentTokenLength ||
      !same_secret(document_token_, message.substr(0, kDocumentTokenLength))) {
    answer->reject(kRefusal);
    return;
  }
  if (message[kDocumentTokenLength] == kAddressStep) {
    // The committed document is at another of its own history entries.
    if (auto moved = address_of_committed_origin(message.substr(kDocumentTokenLength + 1))) {
      committed_url_ = std::move(*moved);
      answer->resolve("null");
    } else {
      // The document is at an entry whose address is not one to judge it by (too long to
      // send): none of its calls pass from now on.
      committed_url_.clear();
      answer->reject(kRefusal);
    }
    return;
  }
  const auto head = read_call_head(message.substr(kDocumentTokenLength));
  if (!head) {
    answer->reject(head.error().text);
    return;
  }
  auto command = literal_text(head->command);
  if (!command) {
    answer->reject("invalid bridge call: no command name");
    return;
  }
  // The token was announced by the committed document: the call is judged as that document's.
  PageCall call;
  call.command = std::move(*command);
  call.document_url = committed_url_;
  // The text lives as long as this handler runs, which is as long as the call's arguments may
  // be asked for.
  call.arguments = [&text, start = kDocumentTokenLength + head->size(), kind = head->kind] {
    return message_arguments(kind, text, start);
  };
  // A page that waits for this one reply gets it sooner when the main thread waits for it
  // here, a few microseconds, than when it comes on the main loop's next turn.
  std::shared_ptr<ReplyHandover> handover;
  std::string waited_command;
  if (waits_.worth_waiting(call.command)) {
    handover = std::make_shared<ReplyHandover>();
    handover->expect();
    answer->hand_to(handover);
    waited_command = call.command;
  }
  on_call_(std::move(call), std::move(answer));
  if (handover && !handover->wait_and_give(ReplyWaitPolicy::kWait)) {
    waits_.came_too_late(std::move(waited_command));
  }
}

}  // namespace shell::gtk
