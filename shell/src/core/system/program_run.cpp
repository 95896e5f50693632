#include "shell/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

extern char** environ;  // NOLINT: the process environment, declared by POSIX

namespace shell {
namespace {

std::string system_reason(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// A file descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read;
  Descriptor write;
};

Result<void> open_pipe(Pipe& pipe) {
  std::array<int, 2> fds{-1, -1};
  // Close-on-exec, so programs started by other threads meanwhile never hold our ends open.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return Error{"could not make a pipe: " + system_reason(errno)};
  }
  pipe.read.adopt(fds[0]);
  pipe.write.adopt(fds[1]);
  return {};
}

class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok_) {
      ::posix_spawn_file_actions_destroy(&actions_);
    }
  }
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Reads both streams to their end; false with errno set when reading failed.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&out, &err};
  std::array<char, 4096> buffer{};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open_count;
      } else if (errno != EINTR && errno != EAGAIN) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

Result<ProgramOutcome> run_program_for_output(const std::string& path,
                                              const std::vector<std::string>& arguments) {
  Pipe out;
  Pipe err;
  if (auto made = open_pipe(out); !made) {
    return made.error();
  }
  if (auto made = open_pipe(err); !made) {
    return made.error();
  }
  SpawnActions actions;
  if (!actions.ok() ||
      ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
          0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO) != 0) {
    return Error{"could not start " + path + ": out of resources"};
  }

  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.push_back(path);
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& argument : storage) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), environ);
  out.write.reset();
  err.write.reset();
  if (spawned != 0) {
    return Error{"could not start " + path + ": " + system_reason(spawned)};
  }

  ProgramOutcome outcome;
  const bool drained =
      drain(out.read.get(), err.read.get(), outcome.standard_output, outcome.standard_error);
  const int read_errno = errno;
  // Closed before the wait: a program still writing then ends instead of waiting for us.
  out.read.reset();
  err.read.reset();
  int status = 0;
  pid_t waited = 0;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (!drained) {
    return Error{"could not read the output of " + path + ": " + system_reason(read_errno)};
  }
  if (waited < 0) {
    return Error{"could not wait for " + path + ": " + system_reason(errno)};
  }
  outcome.exited = WIFEXITED(status);
  outcome.exit_status = outcome.exited ? WEXITSTATUS(status) : 0;
  return outcome;
}

}  // namespace shell
