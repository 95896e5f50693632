#pragma once

// The pieces of the benchmarks' plain-http server on the loopback interface, which answers
// every request with one file.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace bench {

// A listening socket on a free port of the loopback interface, and the port; -1 when there is
// none.
inline int listen_on_loopback(int& port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    if (listener >= 0) {
      close(listener);
    }
    return -1;
  }
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

// Reads one request's head from `connection`, answers it with `file` (Content-Length, sendfile)
// and closes the connection once the client has closed its end.
inline void answer_with_file(int connection, const std::filesystem::path& file) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) {
      close(connection);
      return;
    }
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const int fd = open(file.c_str(), O_RDONLY);
  struct stat info {};
  fstat(fd, &info);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Content-Length: " +
      std::to_string(info.st_size) + "\r\nConnection: close\r\n\r\n";
  send(connection, head.data(), head.size(), MSG_NOSIGNAL);
  off_t offset = 0;
  while (offset < info.st_size) {
    const ssize_t sent =
        sendfile(connection, fd, &offset, static_cast<std::size_t>(info.st_size - offset));
    if (sent <= 0) {
      break;
    }
  }
  close(fd);
  shutdown(connection, SHUT_WR);
  while (recv(connection, buffer, sizeof buffer, 0) > 0) {
  }
  close(connection);
}

}  // namespace bench
