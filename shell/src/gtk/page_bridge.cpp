/*
 * Lets script in a web page call the program and receive the answer through a promise. The
 * constructor makes a secret, registers a message channel and injects a script that keeps the
 * secret inside a closure. A call passes through that script's transport to handle(), which checks
 * the secret, unpacks the command with its JSON or binary arguments, and gives them to the call
 * handler with an answer object. That object wraps the result in a JSON envelope and posts it to
 * the main thread, where the reply settles the page's promise.
 */
#include "gtk/page_bridge.h"

#include <sys/random.h>

#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "gtk/gtk_util.h"
#include "shell/result.h"

namespace shell::gtk {
namespace {

// Used for the signal detail, the registered handler and the lookup in the injected script; the
// three must match for messages to arrive.
constexpr const char* kChannel = "shellBridge";
constexpr const char* kRefusal = "call refused: not from the window's top-level document";

// Holds a reply and the script context its value must be made in, on the main thread.
class MainThreadAnswer final : public BridgeAnswer {
 public:
  MainThreadAnswer(WebKitScriptMessageReply* reply, JSCContext* context, MainThreadPoster post)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(retain(context)),
        post_(std::move(post)) {}
  // An answer dropped without resolve() or reject() still settles the page's promise, with this
  // error. After either call reply_ is null and nothing more is sent.
  ~MainThreadAnswer() override {
    if (reply_ != nullptr) {
      finish(nlohmann::json{{"ok", false}, {"error", "the command ended without a reply"}});
    }
  }
  MainThreadAnswer(const MainThreadAnswer&) = delete;
  MainThreadAnswer& operator=(const MainThreadAnswer&) = delete;

  void resolve(std::string json_value) override {
    // With exceptions off, bad input gives a discarded value. Good input is nested as JSON, not as
    // text: "5" becomes {"ok":true,"value":5}, and the page receives the number 5.
    auto value = nlohmann::json::parse(json_value, nullptr, false);
    if (value.is_discarded()) {
      finish(nlohmann::json{{"ok", false}, {"error", "the command replied with invalid JSON"}});
      return;
    }
    finish(nlohmann::json{{"ok", true}, {"value", std::move(value)}});
  }
  void reject(std::string text) override {
    finish(nlohmann::json{{"ok", false}, {"error", std::move(text)}});
  }

 private:
  void finish(const nlohmann::json& envelope) {
    // Emptying reply_ first makes the first answer win; later calls return below without touching
    // the context.
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    if (reply == nullptr) {
      return;
    }
    // Invalid UTF-8 is replaced, because the default error handler would throw.
    auto text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Both references pass to the posted task, which drops them after replying, so this object may
    // be gone before the task runs.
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

// Sets present to false for a missing or non-string property, which lets callers tell that apart
// from an empty string.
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

bool same_secret(const std::string& expected, const char* presented) {
  if (presented == nullptr || std::strlen(presented) != expected.size()) {
    return false;
  }
  // Collects the differing bits of all characters instead of stopping at the first mismatch, so
  // the time taken does not show how much of the prefix matched.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ presented[i]);
  }
  return difference == 0;
}

// Builds one function that returns early in subframes or without the channel. page_api is pasted
// inside it after transport is defined, so it can use transport and must be valid script at that
// point. Bytes are turned into text 32768 at a time because apply passes each one as an argument;
// 100000 bytes take four rounds. Undefined arguments are sent as {}, and a value that stringify
// cannot express is sent as null. The mousedown listener skips presses with detail above 1,
// leaving the second press of a double-click to the dblclick listener.
std::string bridge_script(const std::string& secret, const std::string& page_api) {
  // Everything the transport uses is taken before any page script runs, so a page cannot
  // swap in a function that would see the secret.
  return std::string(
             "(function () {\n"
             "  if (window.top !== window) { return; }\n"
             "  var handlers = window.webkit && window.webkit.messageHandlers;\n"
             "  var channel = handlers && handlers[") +
         script_string(kChannel) +
         "];\n"
         "  if (!channel) { return; }\n"
         "  var post = channel.postMessage.bind(channel);\n"
         "  var secret = " +
         script_string(secret) +
         ";\n"
         "  var stringify = JSON.stringify, parse = JSON.parse, isView = ArrayBuffer.isView;\n"
         "  var Bytes = Uint8Array, Buffer = ArrayBuffer, toText = String;\n"
         "  var encode = btoa, fromCodes = String.fromCharCode;\n"
         "  var base64 = function (bytes) {\n"
         "    var text = '';\n"
         "    for (var i = 0; i < bytes.length; i += 32768) {\n"
         "      text += fromCodes.apply(null, bytes.subarray(i, i + 32768));\n"
         "    }\n"
         "    return encode(text);\n"
         "  };\n"
         "  var transport = function (command, args) {\n"
         "    var message;\n"
         "    if (args instanceof Buffer) {\n"
         "      message = { s: secret, c: toText(command), b: base64(new Bytes(args)) };\n"
         "    } else if (isView(args)) {\n"
         "      message = { s: secret, c: toText(command),\n"
         "                  b: base64(new Bytes(args.buffer, args.byteOffset, args.byteLength)) "
         "};\n"
         "    } else {\n"
         "      var text = stringify(args === undefined ? {} : args);\n"
         "      message = { s: secret, c: toText(command), a: text === undefined ? 'null' : text "
         "};\n"
         "    }\n"
         "    return post(message).then(function (reply) {\n"
         "      var answer = parse(reply);\n"
         "      if (answer.ok) { return answer.value; }\n"
         "      throw answer.error;\n"
         "    });\n"
         "  };\n" +
         page_api +
         "\n"
         // Elements carrying the drag-region attribute move the window when pressed, and
         // toggle its maximised state when double-clicked.
         "  window.addEventListener('mousedown', function (event) {\n"
         "    var target = event.target;\n"
         "    if (event.button !== 0 || event.detail > 1 || !target || !target.closest ||\n"
         "        !target.closest('[data-drag-region]')) { return; }\n"
         "    event.preventDefault();\n"
         "    transport('plugin:window|start_dragging', {}).catch(function () {});\n"
         "  }, true);\n"
         "  window.addEventListener('dblclick', function (event) {\n"
         "    var target = event.target;\n"
         "    if (event.button !== 0 || !target || !target.closest ||\n"
         "        !target.closest('[data-drag-region]')) { return; }\n"
         "    transport('plugin:window|internal_toggle_maximize', {}).catch(function () {});\n"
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
  // Connected before the channel is registered, so no message can arrive without a handler in
  // place.
  handler_id_ = connect_signal(manager_, signal.c_str(), &PageBridge::on_message, this);
  if (webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kChannel,
                                                                             nullptr) == 0) {
    fatal("the page bridge channel could not be registered");
  }
  // Injection at document start puts the bridge in place before the page's own scripts run, and
  // only in the top frame.
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(secret_, page_api).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  // The manager keeps its own reference to the script.
  webkit_user_script_unref(script);
}

PageBridge::~PageBridge() {
  // The signal carries a raw pointer to this object, so it must be disconnected here. The
  // constructor takes no reference to the manager, which therefore has to outlive the bridge.
  if (handler_id_ != 0) {
    g_signal_handler_disconnect(manager_, handler_id_);
  }
}

gboolean PageBridge::on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<PageBridge*>(self)->handle(value, reply);
  // TRUE tells WebKit that the message is handled; the reply may come later through the reference
  // that MainThreadAnswer holds.
  return TRUE;
}

void PageBridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (value == nullptr) {
    // Without a value there is no script context to build an envelope in, so this rejects the
    // promise directly.
    webkit_script_message_reply_return_error_message(reply, kRefusal);
    return;
  }
  auto answer = std::make_unique<MainThreadAnswer>(reply, jsc_value_get_context(value), post_);
  if (jsc_value_is_object(value) == 0) {
    answer->reject(kRefusal);
    return;
  }
  bool has_secret = false;
  const std::string presented = property_text(value, "s", has_secret);
  // Checked before the command or arguments are read. A wrong secret gets the same text as a
  // non-object message, so the reply does not tell which check failed.
  if (!has_secret || !same_secret(secret_, presented.c_str())) {
    answer->reject(kRefusal);
    return;
  }
  BridgeCall call;
  bool has_command = false;
  call.command = property_text(value, "c", has_command);
  bool has_args = false;
  std::string args = property_text(value, "a", has_args);
  // JSON text in "a" takes precedence; "b" is read only when "a" is absent. An empty "a" still
  // counts as present.
  if (has_args) {
    call.json_args = std::move(args);
  } else {
    bool has_bytes = false;
    const std::string encoded = property_text(value, "b", has_bytes);
    if (!has_bytes) {
      answer->reject("invalid bridge call: no arguments");
      return;
    }
    gsize length = 0;
    guchar* decoded = g_base64_decode(encoded.c_str(), &length);
    // Copies the decoded bytes, so GLib's buffer can be freed right after.
    call.bytes.assign(decoded, decoded + length);
    g_free(decoded);
  }
  if (!has_command) {
    answer->reject("invalid bridge call: no command name");
    return;
  }
  // The address comes from the web view, not from the message, so the page's script does not
  // supply it in the call.
  call.document_url = text_or_empty(webkit_web_view_get_uri(view_));
  // Ownership of the answer moves to the handler, which may keep it and reply after this method
  // has returned.
  on_call_(std::move(call), std::move(answer));
}

}  // namespace shell::gtk
