#include "commands/browser_tab.h"

#include <vector>

#include "commands/program_output_text.h"
#include "pellora/build_config.h"
#include "policy/url_policy.h"
#include "shell/program_run.h"
#include "shell/url.h"

namespace pellora {
namespace {

// The names of the running applications, as the first program lists them.
std::vector<std::string_view> split_application_names(std::string_view list) {
  constexpr std::string_view kSeparator = ", ";
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = list.find(kSeparator, start);
    if (at == std::string_view::npos) {
      names.push_back(list.substr(start));
      return names;
    }
    names.push_back(list.substr(start, at - start));
    start = at + kSeparator.size();
  }
}

bool contains_name(const std::vector<std::string_view>& names, std::string_view name) {
  for (const auto candidate : names) {
    if (candidate == name) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_accepted_browser_address(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

shell::Result<std::string> run_osascript(std::string_view script, const std::string& executable) {
  auto outcome = shell::run_program_for_output(executable, {"-e", std::string(script)});
  if (!outcome) {
    return outcome.error();
  }
  if (outcome->exited && outcome->exit_status == 0) {
    return program_output_text(outcome->standard_output);
  }
  std::string message = program_output_text(outcome->standard_error);
  if (message.empty()) {
    return shell::Error{kAppleScriptFailed};
  }
  return shell::Error{std::move(message)};
}

shell::Result<std::string> run_osascript(std::string_view script) {
  return run_osascript(script, std::string(build::kOsascriptPath));
}

shell::Result<std::optional<std::string>> read_active_browser_tab_url(
    const AppleScriptRunner& run) {
  // A failure to list the applications means none is known to run: no address, no error.
  auto listed = run(kRunningApplicationsScript);
  const std::string list = listed ? std::move(*listed) : std::string();
  const auto names = split_application_names(list);

  std::string_view script;
  if (contains_name(names, "Safari")) {
    script = kSafariFrontTabScript;
  } else if (contains_name(names, "Google Chrome")) {
    script = kChromeFrontTabScript;
  } else {
    return std::optional<std::string>();
  }
  auto address = run(script);
  if (!address) {
    return address.error();
  }
  if (!is_accepted_browser_address(*address)) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(*address));
}

shell::Result<std::optional<std::string>> read_active_browser_tab_url() {
  return read_active_browser_tab_url([](std::string_view script) { return run_osascript(script); });
}

shell::Task<shell::Result<nlohmann::json>> mac_active_browser_tab_url(shell::AppHandle app,
                                                                      shell::Window caller) {
  // The query waits for the main loop, so it waits on the blocking pool, not on this worker.
  // Each lambda is made outside the co_await expression: g++ 12 destroys the captures of a
  // lambda written inside one twice.
  auto query = app.runtime().run_blocking([caller] { return caller.current_url(); });
  auto current = co_await query;
  if (!current) {
    co_return shell::Error{current.error().text};
  }
  if (!current->ok()) {
    co_return shell::Error{current->error().text};
  }
  auto url = shell::Url::parse(current->value());
  if (!url) {
    co_return shell::Error{url.error().text};
  }
  if (!is_app_url(*url)) {
    co_return shell::Error{kBrowserTabNotAvailable};
  }
  auto ask = app.runtime().run_blocking([] { return read_active_browser_tab_url(); });
  auto read = co_await ask;
  if (!read) {
    co_return shell::Error{read.error().text};
  }
  if (!read->ok()) {
    co_return shell::Error{read->error().text};
  }
  const std::optional<std::string>& address = read->value();
  if (!address) {
    co_return nlohmann::json(nullptr);
  }
  co_return nlohmann::json(*address);
}

}  // namespace pellora
