#pragma once

#include <string>
#include <system_error>

#include "shell/self_update.h"

namespace shell::updater {

inline UpdateError make_error(UpdateErrorKind kind, std::string text) {
  return UpdateError{kind, std::move(text), FileSystemErrorKind::None, SignatureFailure::None};
}
inline UpdateError settings_error(std::string text) {
  return make_error(UpdateErrorKind::Settings, "Invalid updater settings: " + std::move(text));
}
inline UpdateError manifest_error(std::string text) {
  return make_error(UpdateErrorKind::Manifest, "Invalid release description: " + std::move(text));
}
inline UpdateError signature_error(SignatureFailure failure, std::string text) {
  return UpdateError{UpdateErrorKind::Signature, std::move(text), FileSystemErrorKind::None,
                     failure};
}

// The kind of a system error code from a file-system operation.
FileSystemErrorKind file_system_kind(std::error_code code);

// "<what>: <system message>" as a FileSystem error of the code's kind.
UpdateError file_system_error(const std::string& what, std::error_code code);

}  // namespace shell::updater
