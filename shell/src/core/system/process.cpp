#include "shell/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;  // NOLINT: the process environment, declared by POSIX

namespace shell {

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) {
    return Error{"no program to start"};
  }
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const auto& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
    return Error{std::strerror(error)};
  }
  if (int error = posix_spawnattr_init(&attributes); error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return Error{std::strerror(error)};
  }
  int error = 0;
  for (int fd = 0; fd <= 2 && error == 0; ++fd) {
    error = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  if (error == 0) {
    error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  }
  pid_t child = 0;
  if (error == 0) {
    error = posix_spawn(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    return Error{std::strerror(error)};
  }
  return {};
}

std::int64_t current_process_id() {
  return static_cast<std::int64_t>(::getpid());
}

bool folder_takes_new_file(const std::filesystem::path& folder, const std::string& name) {
  const auto probe = folder / name;
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    (void)::unlink(probe.c_str());
    (void)::close(fd);
    return true;
  }
  return errno == EEXIST;
}

}  // namespace shell
