#include "commands/command_table.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/auth_commands.h"
#include "commands/browser_tab.h"
#include "commands/open_external_command.h"
#include "commands/print_command.h"
#include "commands/print_pdf_command.h"
#include "commands/set_theme_command.h"
#include "commands/signin_layout.h"
#include "shell/task.h"
#include "updates/update_window_command.h"

namespace pellora {
namespace {

using shell::Invocation;
using shell::Task;

// An argument's JSON key, usable as a template argument.
template <std::size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&key)[N]) { std::copy_n(key, N, text); }  // NOLINT: implicit
  [[nodiscard]] constexpr std::string_view view() const { return {text, N - 1}; }
};

// How a task takes one value of the call, in the order a row lists them. Each reader's failure
// text is the reply.
struct Caller {  // the calling window
  using Value = shell::Window;
  static shell::Result<Value> read(const Invocation& call) { return call.calling_window(); }
};
template <Key K>
struct Flag {  // a required boolean
  using Value = bool;
  static shell::Result<Value> read(const Invocation& call) { return call.read_bool(K.view()); }
};
template <Key K>
struct Text {  // a required text
  using Value = std::string;
  static shell::Result<Value> read(const Invocation& call) { return call.read_string(K.view()); }
};
template <Key K>
struct OptionalText {  // a text that may be missing or null
  using Value = std::optional<std::string>;
  static shell::Result<Value> read(const Invocation& call) {
    return call.read_optional_string(K.view());
  }
};

template <class Reader>
bool read_into(const Invocation& call, std::optional<typename Reader::Value>& slot) {
  auto value = Reader::read(call);
  if (!value.ok()) {
    call.reject(value.error().text);
    return false;
  }
  slot.emplace(std::move(*value));
  return true;
}

// Reads every value in order and stops at the first failure, which has replied.
template <class... Readers, class Values, std::size_t... I>
bool read_in_order(const Invocation& call, Values& values, std::index_sequence<I...>) {
  return (read_into<Readers>(call, std::get<I>(values)) && ...);
}

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {};

// The task of one row: the values its readers take, then `Body` (application, values...). How
// the body answers decides the reply: a body without a result replies null; a result is the
// reply, on the worker that ran the body; a task's result is the reply once the task ends, on
// the thread it ends on.
template <auto Body, class... Readers>
Task<void> run_command(shell::AppHandle app, Invocation call) {
  std::tuple<std::optional<typename Readers::Value>...> values;
  if (!read_in_order<Readers...>(call, values, std::index_sequence_for<Readers...>{})) {
    co_return;
  }
  const auto run_body = [&] {
    return std::apply([&](auto&... value) { return Body(app, std::move(*value)...); }, values);
  };
  using Outcome = decltype(run_body());
  if constexpr (std::is_void_v<Outcome>) {
    run_body();
    call.resolve(nullptr);
  } else if constexpr (IsTask<Outcome>::value) {
    call.reply(co_await run_body());
  } else {
    call.reply(run_body());
  }
}

// The task of a row whose body answers the call itself, later and from the thread that
// finishes it: the values its readers take, then `Body` (application, values..., the call).
template <auto Body, class... Readers>
Task<void> run_answering_command(shell::AppHandle app, Invocation call) {
  std::tuple<std::optional<typename Readers::Value>...> values;
  if (!read_in_order<Readers...>(call, values, std::index_sequence_for<Readers...>{})) {
    co_return;
  }
  std::apply([&](auto&... value) { Body(app, std::move(*value)..., std::move(call)); }, values);
}

// The commands: each row names the command, what its task reads in order, and its body.
constexpr std::array kCommands{
    CommandRow{
        "mac_auth_state",
        run_answering_command<mac_auth_state, Caller, Flag<"signedIn">, OptionalText<"path">>},
    CommandRow{"mac_open_settings",
               run_command<mac_open_settings, Caller, OptionalText<"section">>},
    CommandRow{"mac_open_in_main", run_command<mac_open_in_main, Caller, Text<"path">>},
    CommandRow{"mac_signin_layout", run_command<mac_signin_layout, Caller, Text<"mode">>},
    CommandRow{"mac_open_external", run_command<mac_open_external, Text<"url">>},
    CommandRow{"mac_active_browser_tab_url", run_command<mac_active_browser_tab_url, Caller>},
    CommandRow{"mac_set_theme", run_command<set_theme_command, Caller, Text<"theme">>},
    CommandRow{"mac_print", run_command<mac_print, Caller>},
    CommandRow{"mac_print_pdf",
               run_command<mac_print_pdf, Caller, Text<"pdf">, OptionalText<"jobName">>},
    CommandRow{"mac_update_window", run_command<mac_update_window, Caller, Text<"action">>},
};

}  // namespace

std::span<const CommandRow> command_table() {
  return kCommands;
}

const CommandRow* find_command(std::string_view name) {
  const auto row =
      std::find_if(kCommands.begin(), kCommands.end(),
                   [name](const CommandRow& candidate) { return candidate.name == name; });
  return row == kCommands.end() ? nullptr : &*row;
}

bool dispatch_command(const shell::AppHandle& app, Invocation invocation) {
  const CommandRow* row = find_command(invocation.command());
  if (row == nullptr) {
    return false;
  }
  // A task that cannot start is released unrun; its invocation then answers the page itself.
  (void)app.run_command_async(row->task(app, std::move(invocation)));
  return true;
}

}  // namespace pellora
