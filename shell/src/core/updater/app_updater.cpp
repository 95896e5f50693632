// AppHandle::updater lives with the self-update service, so that the application core needs
// nothing of it.
#include "shell/app.h"
#include "shell/self_update.h"

namespace shell {

Result<std::shared_ptr<Updater>> AppHandle::updater() const {
  if (!has_service(Service::SelfUpdater)) {
    return Error{"the self-update service is not attached"};
  }
  auto updater = Updater::from_context(context());
  if (!updater) {
    return Error{updater.error().text};
  }
  return std::make_shared<Updater>(std::move(*updater));
}

}  // namespace shell
