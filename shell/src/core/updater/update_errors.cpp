/*
 * Translates operating-system error codes into the updater's FileSystem errors, so that callers
 * can branch on a kind while the message keeps the system's own wording.
 */
#include "core/updater/update_errors.h"

#include <cerrno>

namespace shell::updater {

FileSystemErrorKind file_system_kind(std::error_code code) {
  // Another category, such as iostream's, numbers its errors independently, so its values could
  // equal an errno constant by chance.
  if (code.category() != std::generic_category() && code.category() != std::system_category()) {
    return FileSystemErrorKind::Other;
  }
  switch (code.value()) {
    case EACCES:
    case EPERM:
      return FileSystemErrorKind::PermissionDenied;
    case EROFS:
      return FileSystemErrorKind::ReadOnly;
    case ENOENT:
    // ENOTDIR means a parent in the path is not a directory, so the path cannot exist.
    case ENOTDIR:
      return FileSystemErrorKind::NotFound;
    case EEXIST:
    case ENOTEMPTY:
      return FileSystemErrorKind::AlreadyExists;
    case ENOSPC:
    case EDQUOT:
      return FileSystemErrorKind::NoSpace;
    default:
      return FileSystemErrorKind::Other;
  }
}

UpdateError file_system_error(const std::string& what, std::error_code code) {
  return UpdateError{UpdateErrorKind::FileSystem, what + ": " + code.message(),
                     file_system_kind(code), SignatureFailure::None};
}

}  // namespace shell::updater
