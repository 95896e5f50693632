#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.h"
#include "shell/window.h"

namespace shell {

// What a page hands over with a command: a JSON value (normally an object of arguments) or raw
// bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// What a page sent as a call's arguments, not yet read: JSON text, or raw bytes.
using SentArguments = std::variant<std::string, std::vector<std::uint8_t>>;

// The most a call's arguments may hold: JSON text or raw bytes, in bytes. The largest call the
// program expects carries a 30 MiB document as text; the rest is room for its frame.
inline constexpr std::size_t kMaxCallArgumentBytes = 32U * 1024U * 1024U;
// The longest command name a call may carry, in bytes.
inline constexpr std::size_t kMaxCommandNameBytes = 1024;
// How deeply arrays and objects may nest in a call's arguments, the argument object included.
inline constexpr int kMaxArgumentDepth = 128;

// The answers to a call over the limits above.
std::string arguments_too_large_text();
std::string command_name_too_long_text();

// One call as a backend receives it from a window's top-level document.
struct PageCall {
  std::string command;
  std::string document_url;  // the address of the document that made the call
  // Takes the arguments out of the page's message. The shell calls it at most once, on the
  // thread that received the call, and only for a call that the access check admitted; its
  // failure text is the call's answer. Without it the arguments are an empty object.
  std::function<Result<SentArguments>()> arguments;
};

// Reads the JSON text of a call's arguments for `command` within the limits above. Errors:
// text over kMaxCallArgumentBytes, text that is not JSON, and values nested deeper than
// kMaxArgumentDepth, the last in the argument-error frame of the key that holds the value.
Result<nlohmann::json> read_call_arguments(std::string_view command, std::string_view text);
// The same for any sent arguments: bytes are checked for their size only.
Result<Payload> read_sent_arguments(std::string_view command, SentArguments sent);

// Where the one answer to a page call goes; the backend's end of the bridge. The shell calls
// exactly one of the two, exactly once, from any thread; the backend carries the answer to
// the page (on the main thread) where the call's promise settles.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void resolve(nlohmann::json value) = 0;
  virtual void reject(std::string text) = 0;

 protected:
  ReplySink() = default;
};

class AppHandle;

namespace detail {
struct InvocationState;
}

// The text a page receives when a command's invocation was released without an answer.
inline constexpr const char* kDroppedInvocationText = "the command ended without a reply";

// One IPC command call handed to the program's dispatcher: the command name, its payload, the
// calling window and the means to reply. Copies share the one reply: the first `resolve` or
// `reject` answers the page and later ones are ignored. When the last copy goes without a
// reply, the page receives kDroppedInvocationText, so a page never waits forever.
class Invocation {
 public:
  Invocation(std::string command, Payload payload, std::string window_label,
             std::string document_url, Window window, std::unique_ptr<ReplySink> sink);

  [[nodiscard]] const std::string& command() const;
  [[nodiscard]] const Payload& payload() const;
  [[nodiscard]] bool has_bytes() const;
  // The JSON payload (null when the payload is bytes).
  [[nodiscard]] const nlohmann::json& args() const;
  // The raw payload, or nothing when it is JSON.
  [[nodiscard]] const std::vector<std::uint8_t>* bytes() const;
  [[nodiscard]] const std::string& window_label() const;
  [[nodiscard]] const std::string& document_url() const;

  // The web-view window whose page made the call; an error when it is gone.
  [[nodiscard]] Result<Window> calling_window() const;
  // The application that received the call (include shell/app.h to use it).
  [[nodiscard]] AppHandle app() const;

  // Reading one argument of the JSON object. Errors have the form
  // "invalid args `key` for command `name`: <reason>", the reason being the missing key, the
  // JSON type mismatch, or a bytes payload.
  [[nodiscard]] Result<bool> read_bool(std::string_view key) const;
  [[nodiscard]] Result<std::string> read_string(std::string_view key) const;
  // Missing or null: nothing, without an error.
  [[nodiscard]] Result<std::optional<std::string>> read_optional_string(std::string_view key) const;
  // The raw JSON value of a required key.
  [[nodiscard]] Result<nlohmann::json> read_value(std::string_view key) const;

  // The one answer. Returns false when the call was already answered.
  bool resolve(nlohmann::json value) const;
  bool reject(std::string text) const;
  bool reply(Result<nlohmann::json> result) const;
  [[nodiscard]] bool replied() const;

 private:
  std::shared_ptr<detail::InvocationState> state_;
};

}  // namespace shell
