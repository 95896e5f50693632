/*
 * Carries one command call with its arguments and lets it be answered at most once.
 * read_sent_arguments limits the size and nesting of what arrived and yields a Payload, the form
 * an Invocation is built from. The read_ methods then take typed values out of it and word their
 * failures in one common form. resolve, reject and reply all obtain the sink through
 * InvocationState::take, and a state that is destroyed unanswered rejects the call itself.
 */
#include <algorithm>
#include <mutex>

#include "shell/invocation.h"

#include "app_core.h"

namespace shell {

namespace detail {

// Held through a shared_ptr, so Invocation objects that share a state also share one sink and one
// `replied` flag. Copying the state is disabled because a second copy would have its own flag.
struct InvocationState {
  std::string command;
  Payload payload;
  std::string window_label;
  std::string document_url;
  Window window;
  // Guards `sink` and `replied`. The other members are set in the constructor and read without the
  // lock.
  std::mutex mutex;
  std::unique_ptr<ReplySink> sink;
  bool replied = false;

  InvocationState(const InvocationState&) = delete;
  InvocationState& operator=(const InvocationState&) = delete;
  InvocationState(std::string c, Payload p, std::string label, std::string url, Window w,
                  std::unique_ptr<ReplySink> s)
      : command(std::move(c)),
        payload(std::move(p)),
        window_label(std::move(label)),
        document_url(std::move(url)),
        window(std::move(w)),
        sink(std::move(s)) {}

  // Takes no lock: this runs when the last owner lets go, so no other thread can still be inside
  // take(). The caller gets a rejection instead of waiting for an answer that cannot come.
  ~InvocationState() {
    if (!replied && sink) {
      sink->reject(kDroppedInvocationText);
    }
  }

  // Takes the sink for the one answer; null when already answered.
  std::unique_ptr<ReplySink> take() {
    std::lock_guard lock(mutex);
    if (replied) {
      return nullptr;
    }
    // The flag changes under the same lock that tested it, so of two threads answering at once one
    // gets the sink and the other gets null.
    replied = true;
    return std::move(sink);
  }
};

}  // namespace detail

namespace {

// A static value, so that args() can return a reference even when the payload holds no JSON.
const nlohmann::json& null_json() {
  static const nlohmann::json kNull;
  return kNull;
}

// How a JSON value that has the wrong type is described in an argument error.
std::string describe(const nlohmann::json& value) {
  // Scalars are shown with their value, as in "integer `5`", while arrays and objects are named by
  // kind alone, which keeps a large argument out of the error text.
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      // dump() adds the quotes and escapes itself, so the text needs no backticks.
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "bytes";
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "value";
}

}  // namespace

Invocation::Invocation(std::string command, Payload payload, std::string window_label,
                       std::string document_url, Window window, std::unique_ptr<ReplySink> sink)
    : state_(std::make_shared<detail::InvocationState>(
          std::move(command), std::move(payload), std::move(window_label), std::move(document_url),
          std::move(window), std::move(sink))) {}

const std::string& Invocation::command() const {
  return state_->command;
}
const Payload& Invocation::payload() const {
  return state_->payload;
}
bool Invocation::has_bytes() const {
  return std::holds_alternative<std::vector<std::uint8_t>>(state_->payload);
}
// A bytes payload reads as JSON null here, so has_bytes() is needed to tell it from arguments that
// really are null. The reference into the payload lasts as long as the shared state.
const nlohmann::json& Invocation::args() const {
  const auto* json = std::get_if<nlohmann::json>(&state_->payload);
  return json != nullptr ? *json : null_json();
}
// Null for a JSON payload. The vector stays owned by the shared state.
const std::vector<std::uint8_t>* Invocation::bytes() const {
  return std::get_if<std::vector<std::uint8_t>>(&state_->payload);
}
const std::string& Invocation::window_label() const {
  return state_->window_label;
}
const std::string& Invocation::document_url() const {
  return state_->document_url;
}

// The check holds only for the moment it is made; the window can go away right after, so calls on
// the returned handle still need their errors handled.
Result<Window> Invocation::calling_window() const {
  if (!state_->window.alive()) {
    return Error{"the calling window " + state_->window_label + " is gone"};
  }
  return state_->window;
}

AppHandle Invocation::app() const {
  return detail::AppCore::app_of(state_->window);
}

namespace {

// For key "id" and command "open" the text starts with "invalid args `id` for command `open`: ".
std::string frame(std::string_view key, const std::string& command, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
}

// Thrown out of the parser when the arguments nest too deeply; `key` is the top-level key
// whose value does, empty when the arguments themselves are not an object.
struct TooDeep {
  std::string key;
};

// How many arrays and objects are open at most anywhere in `text`, brackets inside strings
// left out. For text that is not JSON it still counts every value the parser opens before it
// finds the fault.
int opened_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // A backslash shields exactly one character: in "a\"[" the inner quote does not end the
      // string, so the bracket stays uncounted, while after "\\" the closing quote does end it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      // For [[1],{"a":[]}] the depth runs 1, 2, 1, 2, 3 and back, so the result is 3.
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      // Surplus closing brackets can take the depth below zero and make later counts too low. That
      // does no harm, since the parser stops at the first surplus bracket and opens nothing after
      // it.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

std::string arguments_too_large_text() {
  return "invalid bridge call: the arguments are larger than " +
         std::to_string(kMaxCallArgumentBytes) + " bytes";
}

std::string command_name_too_long_text() {
  return "invalid bridge call: the command name is longer than " +
         std::to_string(kMaxCommandNameBytes) + " bytes";
}

// The size is tested before any scan, so oversized text costs one comparison. The result may be
// any JSON value, not just an object; the read_ methods deal with the other kinds.
Result<nlohmann::json> read_call_arguments(std::string_view command, std::string_view text) {
  if (text.size() > kMaxCallArgumentBytes) {
    return Error{arguments_too_large_text()};
  }
  // What every call without arguments sends.
  if (text == "{}") {
    return nlohmann::json::object();
  }
  // The parser keeps its own stack of open values, so deep input cannot exhaust the thread's
  // stack; the depth check stops it before the value gets deeper than anything else in the
  // program may walk recursively. Text that never opens that many values is parsed without
  // the check, which costs a call per value; the rest goes through the check, which also
  // names the key whose value nests too deeply.
  if (opened_depth(text) <= kMaxArgumentDepth) {
    try {
      return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
      return Error{"invalid bridge call: the arguments are not JSON"};
    }
  }
  std::string key;
  const auto watch = [&key](int depth, nlohmann::json::parse_event_t event,
                            nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    // The parser passes the number of values already open as the depth, so the keys of the
    // outermost object arrive with depth 1. Deeper keys leave `key` alone, and it keeps naming the
    // argument being parsed.
    if (event == Event::key && depth == 1 && parsed.is_string()) {
      key = parsed.get<std::string>();
    } else if ((event == Event::object_start || event == Event::array_start) &&
               depth >= kMaxArgumentDepth) {
      // With a limit of 3, values opened at depths 0, 1 and 2 pass and the fourth one, at depth 3,
      // throws. That agrees with opened_depth, which would report 4. The exception ends the parse
      // at once, before the value is built.
      throw TooDeep{key};
    }
    // Returning false would make the parser discard the value.
    return true;
  };
  try {
    // Whichever comes first in the text, a syntax error or a value nested too deeply, decides
    // which handler runs.
    return nlohmann::json::parse(text.begin(), text.end(), watch, true);
  } catch (const TooDeep& deep) {
    const std::string reason = "the value nests arrays and objects deeper than " +
                               std::to_string(kMaxArgumentDepth) + " levels";
    // A top-level key that is itself the empty string ends up here too and gets the general
    // message.
    if (deep.key.empty()) {
      return Error{"invalid bridge call: the arguments nest arrays and objects deeper than " +
                   std::to_string(kMaxArgumentDepth) + " levels"};
    }
    return Error{frame(deep.key, std::string(command), reason)};
  } catch (const nlohmann::json::exception&) {
    return Error{"invalid bridge call: the arguments are not JSON"};
  }
}

Result<Payload> read_sent_arguments(std::string_view command, SentArguments sent) {
  // Bytes share the size limit of text but are not examined further. `sent` is taken by value so
  // that the buffer can move into the payload without a copy.
  if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&sent)) {
    if (bytes->size() > kMaxCallArgumentBytes) {
      return Error{arguments_too_large_text()};
    }
    return Payload(std::move(*bytes));
  }
  auto json = read_call_arguments(command, std::get<std::string>(sent));
  if (!json) {
    return json.error();
  }
  return Payload(std::move(*json));
}

// The common first step of read_bool and read_string. Arguments that are not an object give the
// same error as a missing key, while a key whose value is null is found and returned, leaving the
// type check to the caller.
Result<nlohmann::json> Invocation::read_value(std::string_view key) const {
  if (has_bytes()) {
    return Error{frame(key, command(),
                       "command " + command() + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload")};
  }
  const nlohmann::json& object = args();
  const auto it = object.is_object() ? object.find(key) : object.end();
  if (!object.is_object() || it == object.end()) {
    return Error{frame(key, command(),
                       "command " + command() + " missing required key " + std::string(key))};
  }
  return *it;
}

// Nothing is converted: 1 gives "invalid type: integer `1`, expected a boolean", and the string
// "true" fails as well.
Result<bool> Invocation::read_bool(std::string_view key) const {
  auto value = read_value(key);
  if (!value) {
    return value.error();
  }
  if (!value->is_boolean()) {
    return Error{
        frame(key, command(), "invalid type: " + describe(*value) + ", expected a boolean")};
  }
  return value->get<bool>();
}

// A null value is a type error here, unlike in read_optional_string.
Result<std::string> Invocation::read_string(std::string_view key) const {
  auto value = read_value(key);
  if (!value) {
    return value.error();
  }
  if (!value->is_string()) {
    return Error{
        frame(key, command(), "invalid type: " + describe(*value) + ", expected a string")};
  }
  return value->get<std::string>();
}

// A missing key, a null value and arguments that are not an object all mean "not given" and
// succeed with an empty optional. A value of another type is still an error, so a mistyped
// argument is not silently ignored.
Result<std::optional<std::string>> Invocation::read_optional_string(std::string_view key) const {
  if (has_bytes()) {
    // read_value fails for every bytes payload, so there is an error to take, and the wording
    // stays the same.
    return read_value(key).error();
  }
  const nlohmann::json& object = args();
  if (!object.is_object()) {
    return std::optional<std::string>();
  }
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::optional<std::string>();
  }
  if (!it->is_string()) {
    return Error{frame(key, command(), "invalid type: " + describe(*it) + ", expected a string")};
  }
  return std::optional<std::string>(it->get<std::string>());
}

// Returns whether this call gave the answer. The sink runs after take() has released the mutex, so
// a sink that calls replied() does not deadlock.
bool Invocation::resolve(nlohmann::json value) const {
  auto sink = state_->take();
  if (!sink) {
    return false;
  }
  sink->resolve(std::move(value));
  return true;
}

bool Invocation::reject(std::string text) const {
  auto sink = state_->take();
  if (!sink) {
    return false;
  }
  sink->reject(std::move(text));
  return true;
}

// False means that the call had been answered before, not that `result` was an error.
bool Invocation::reply(Result<nlohmann::json> result) const {
  if (result) {
    return resolve(std::move(*result));
  }
  return reject(result.error().text);
}

// The flag is set before the sink is called, so true can be seen while the answer is still being
// delivered on another thread.
bool Invocation::replied() const {
  std::lock_guard lock(state_->mutex);
  return state_->replied;
}

}  // namespace shell
