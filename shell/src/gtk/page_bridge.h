#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gtk/bridge_message.h"
#include "gtk/reply_handover.h"
#include "shell/invocation.h"

namespace shell::gtk {

// The one answer to a bridge call. May be used from any thread; the answer travels to the
// main thread, where the page's promise settles. Dropping it unanswered rejects the call.
class BridgeAnswer {
 public:
  virtual ~BridgeAnswer() = default;
  // `json_value` is the value's JSON text as the shell's JSON writer made it.
  virtual void resolve(std::string json_value) = 0;
  virtual void reject(std::string text) = 0;
};

// Receives each call that presented its document's token, on the main thread. The call's
// `arguments` reads the page's message and may only be used before the handler returns.
using BridgeCallHandler = std::function<void(PageCall, std::unique_ptr<BridgeAnswer>)>;
using MainThreadPoster = std::function<void(std::function<void()>)>;
// On the main thread, with the task that gives a reply: runs it now, or once the scripts the
// window was asked to run before it have gone to the page, so a reply never overtakes what
// its command had the page run first.
using ReplyGate = std::function<void(std::function<void()>)>;

// The native end of the page bridge for one web view: a script message channel with reply,
// and a script for the top-level document that holds the channel's random name and a secret,
// which only the bridge code of the view's top-level documents knows. Every frame reaches any
// channel whose name it knows, and no frame can list the names. Each top-level document's
// bridge makes a token of its own and announces it under the secret; every call must present
// the token of the committed document, and a call without it is refused before anything else
// looks at it.
class PageBridge {
 public:
  // Registers the channel on `manager` (the web view's own content manager) and adds the
  // top-frame script. `page_api` is script text run inside the bridge script's scope, where
  // `transport(command, args)` returns a promise of the reply value. Without `gate` a reply
  // is given as soon as it reaches the main thread.
  PageBridge(WebKitUserContentManager* manager, WebKitWebView* view, const std::string& page_api,
             BridgeCallHandler on_call, MainThreadPoster post, ReplyGate gate = nullptr);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_uri_changed(WebKitWebView* view, GParamSpec* spec, gpointer self);
  void handle(JSCValue* value, WebKitScriptMessageReply* reply);
  // Takes the token of an announcement (`<token><document address>` after the secret) when
  // it is well formed and names a document of the committed document's origin.
  bool take_announcement(std::string_view after_secret);
  // The address a message names (exactly one JSON string literal), when it is of the
  // committed document's origin.
  std::optional<std::string> address_of_committed_origin(std::string_view literal) const;

  WebKitUserContentManager* manager_;
  WebKitWebView* view_;
  std::string channel_;
  std::string secret_;
  BridgeCallHandler on_call_;
  MainThreadPoster post_;
  ReplyGate gate_;
  gulong handler_id_ = 0;
  gulong load_handler_id_ = 0;
  gulong uri_handler_id_ = 0;
  // The address of the top-level document that last committed, moved only by that document's
  // own same-origin history changes, as the view reports them or as the document tells of a
  // step to another of its entries, under its token. A pending load's address never counts:
  // until the new document commits, calls still come from the old one.
  std::string committed_url_;
  // The token the committed document announced when it started or was shown again; empty
  // from a commit until the new document announces its own. A call with another token is
  // from a document the window has left, even one at the same address.
  std::string document_token_;
  ReplyWaitPolicy waits_;
};

// The reply text the page's bridge settles a call with: {"ok":true,"value":<the value's JSON>}
// or {"ok":false,"error":<the text>}. A reply whose value is null, true or false crosses as
// that value instead, with nothing to read.
std::string reply_envelope(std::string_view json_value);
std::string rejection_envelope(std::string_view error_text);

// Whether the two addresses have the same scheme and host (port included); addresses without
// a host never match.
bool same_origin(const std::string& first, const std::string& second);

// 32 random bytes from the system's generator as 64 hexadecimal digits.
std::string make_bridge_secret();

// A channel name of its own for a web view: a fixed prefix and 128 random bits.
std::string make_channel_name();

// The top-frame script: the transport on the channel named `channel`, with the name and
// `secret` enclosed, then `page_api`.
std::string bridge_script(const std::string& channel, const std::string& secret,
                          const std::string& page_api);

// The whole text of a script string as UTF-8, NUL characters included.
std::string whole_text(JSCValue* text);

// Compares two texts in time independent of where they differ.
bool same_secret(const std::string& expected, std::string_view presented);
bool same_secret(const std::string& expected, const char* presented);

}  // namespace shell::gtk
