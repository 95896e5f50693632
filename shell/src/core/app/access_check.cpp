#include "app_core.h"
#include "shell/command_access.h"
#include "shell/page_scheme.h"
#include "shell/url.h"

namespace shell::detail {

Result<void> check_access(const AppContext& context, std::string_view key,
                          std::string_view window_label, std::string_view document_url) {
  const Error refused{"Command " + std::string(key) + " not allowed by ACL"};
  if (!context.access) {
    return refused;  // without tables nothing is admitted
  }
  auto url = Url::parse(document_url);
  const Url* page_url = url ? &*url : nullptr;
  const bool local = url && url->scheme() == kAppPageScheme;
  return check_command_access(*context.access, key, CommandCaller{window_label, page_url, local});
}

Result<void> AccessAnswers::check(const AppContext& context, std::string_view key,
                                  std::string_view window_label, std::string_view document_url) {
  Caller caller{std::string(key), std::string(window_label), std::string(document_url)};
  {
    std::lock_guard lock(mutex_);
    const auto found = answers_.find(caller);
    if (found != answers_.end()) {
      if (!found->second) {
        return {};
      }
      return Error{*found->second};
    }
  }
  auto answer = check_access(context, key, window_label, document_url);
  std::optional<std::string> kept;
  if (!answer) {
    kept = answer.error().text;
  }
  std::lock_guard lock(mutex_);
  if (answers_.size() >= kCapacity) {
    answers_.clear();
  }
  answers_.emplace(std::move(caller), std::move(kept));
  return answer;
}

}  // namespace shell::detail
