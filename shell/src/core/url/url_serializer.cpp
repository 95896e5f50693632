// Serialisation of a Url: the whole address, its origin and the component getters.

#include <cstddef>
#include <string>

#include "shell/url.h"
#include "url_internal.h"

namespace shell {

// Turns the record back into text, whole or by component. href writes a query or fragment whenever
// it is set, even if empty, whereas search and hash return an empty string for both unset and
// empty. origin takes the pathname of a "blob" address, parses it as an address of its own and may
// return that one's origin.
std::string Url::href() const {
  std::size_t size = scheme_.size() + 1;
  if (host_) {
    // Room for "//", for the ':' and '@' around the password, and for a ':' with a port of up to
    // five digits. This sizes the buffer only, so counting parts that are not written does no
    // harm.
    size += 2 + username_.size() + password_.size() + 2 + host_->size() + 6;
  }
  for (const auto& segment : path_) {
    size += segment.size() + 1;
  }
  size += 2 + (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0);

  std::string out;
  out.reserve(size);
  out.append(scheme_);
  out.push_back(':');
  if (host_) {
    out.append("//");
    if (has_credentials()) {
      out.append(username_);
      // An empty password drops its ':' as well, giving "user@" and not "user:@".
      if (!password_.empty()) {
        out.push_back(':');
        out.append(password_);
      }
      out.push_back('@');
    }
    out.append(*host_);
    if (port_) {
      out.push_back(':');
      out.append(std::to_string(*port_));
    }
  }
  if (opaque_path_) {
    // An opaque path is kept as one string in the first element and is written without a leading
    // slash.
    if (!path_.empty()) {
      out.append(path_[0]);
    }
  } else {
    // Without a host, a path starting with an empty segment would read back as a host.
    if (!host_ && path_.size() > 1 && path_[0].empty()) {
      out.append("/.");
    }
    for (const auto& segment : path_) {
      out.push_back('/');
      out.append(segment);
    }
  }
  if (query_) {
    out.push_back('?');
    out.append(*query_);
  }
  if (fragment_) {
    out.push_back('#');
    out.append(*fragment_);
  }
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = Url::parse(pathname());
    if (inner &&
        (inner->scheme_ == "http" || inner->scheme_ == "https" || inner->scheme_ == "file")) {
      // The recursion is at most one level deep, since the inner scheme cannot be "blob". An inner
      // "file" address still yields "null".
      return inner->origin();
    }
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    std::string out = scheme_;
    out.append("://");
    out.append(host_ ? *host_ : std::string());
    if (port_) {
      out.push_back(':');
      out.append(std::to_string(*port_));
    }
    return out;
  }
  // "file" and every other scheme have an opaque origin.
  return "null";
}

std::string Url::protocol() const {
  return scheme_ + ":";
}

std::string Url::host() const {
  if (!host_) {
    return {};
  }
  if (!port_) {
    return *host_;
  }
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
  return host_ ? *host_ : std::string();
}

std::string Url::port() const {
  return port_ ? std::to_string(*port_) : std::string();
}

std::string Url::pathname() const {
  if (opaque_path_) {
    return path_.empty() ? std::string() : path_[0];
  }
  std::string out;
  // Each segment brings its own leading slash, so "a" and "" give "/a/", and an empty list gives
  // an empty string.
  for (const auto& segment : path_) {
    out.push_back('/');
    out.append(segment);
  }
  return out;
}

std::string Url::search() const {
  if (!query_ || query_->empty()) {
    return {};
  }
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) {
    return {};
  }
  return "#" + *fragment_;
}

}  // namespace shell
