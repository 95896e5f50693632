#include "app_core.h"
#include "shell/command_access.h"
#include "shell/page_scheme.h"
#include "shell/url.h"

namespace shell::detail {

Result<void> AdmissionMemo::check(const AppContext& context, std::string_view key,
                                  std::string_view window_label, std::string_view document_url) {
  if (!context.access) {
    return Error{"Command " + std::string(key) + " not allowed by ACL"};  // nothing is admitted
  }
  // A page calls from the same document again and again: one comparison finds its set.
  if (!admitted_ || document_url != document_url_) {
    auto url = Url::parse(document_url);
    const Url* page_url = url ? &*url : nullptr;
    const bool local = url && url->scheme() == kAppPageScheme;
    std::string scope = admission_scope(*context.access, page_url, local);
    // Another document of the same origin keeps the set; a page of another origin drops it
    // before its first call is answered.
    if (!admitted_ || scope != scope_) {
      admitted_ =
          AdmittedCommands::resolve(*context.access, CommandCaller{window_label, page_url, local});
      scope_ = std::move(scope);
    }
    document_url_ = std::string(document_url);
  }
  return admitted_->check(key);
}

}  // namespace shell::detail
