// Unpacking an update archive into a new folder, refusing every entry that could write or
// point outside the bundle.
#include <archive.h>
#include <archive_entry.h>

#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/updater/bundle_install.h"
#include "core/updater/update_errors.h"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;

// Lets unique_ptr free the reader on every early return of the unpacking.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

using Components = std::vector<std::string>;

// The components of a relative archive name, without "." and empty ones; nothing when the name
// is absolute or climbs with "..".
std::optional<Components> relative_components(std::string_view name) {
  // "./App//Contents/" gives {"App", "Contents"}. A name such as "./" gives an empty list, which
  // is not the same as no result: admit accepts it for a folder.
  if (name.empty() || name.front() == '/') {
    return std::nullopt;
  }
  Components parts;
  while (!name.empty()) {
    const auto end = name.find('/');
    const std::string_view part = name.substr(0, end);
    // Refused anywhere in the name, even where the climb would cancel out, as in "a/../b".
    if (part == "..") {
      return std::nullopt;
    }
    if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    if (end == std::string_view::npos) {
      break;
    }
    name.remove_prefix(end + 1);
  }
  return parts;
}

// Gives each path one spelling, so "App/./x" and "App/x" meet as the same key in the sets and the
// map of EntryBook.
std::string join(const Components& parts) {
  std::string path;
  for (const auto& part : parts) {
    if (!path.empty()) {
      path += '/';
    }
    path += part;
  }
  return path;
}

// Whether a link at `link` (components from the top folder) with `target` stays inside the top
// folder. Targets may climb only at their start ("../../x"), so that no climb runs through
// another link; every link of the archive passes the same rule, so following any chain of them
// stays inside.
bool link_stays_inside(const Components& link, std::string_view target) {
  if (target.empty() || target.front() == '/') {
    return false;
  }
  // At least 1, because admit refuses a non-folder directly at the top. For a link App/a/b/link
  // the depth is 3, so "../../x" ends at App/x and a third ".." would be refused.
  std::size_t depth = link.size() - 1;  // the link's folder, the top folder counted
  bool climbing = true;
  while (!target.empty()) {
    const auto end = target.find('/');
    const std::string_view part = target.substr(0, end);
    if (part == "..") {
      if (!climbing || depth <= 1) {
        return false;
      }
      --depth;
    } else if (!part.empty() && part != ".") {
      // A named step may be a link itself, so from here on no further ".." is accepted: "a/../b"
      // fails.
      climbing = false;
    }
    if (end == std::string_view::npos) {
      break;
    }
    target.remove_prefix(end + 1);
  }
  return true;
}

UpdateError damaged(archive* reader) {
  const char* why = archive_error_string(reader);
  return make_error(UpdateErrorKind::Other, std::string("The update archive is damaged: ") +
                                                (why != nullptr ? why : "unknown error"));
}

UpdateError refused(const std::string& name, const std::string& why) {
  return make_error(UpdateErrorKind::Other,
                    "The update archive was refused: the entry \"" + name + "\" " + why);
}

UpdateError write_failed(archive* writer, const std::string& name) {
  const int code = archive_errno(writer);
  const char* why = archive_error_string(writer);
  // A positive code is an errno value and goes into the error; libarchive's own failures can carry
  // a negative one and are reported by text alone.
  if (code > 0) {
    UpdateError error = file_system_error("Could not write " + name,
                                          std::error_code(code, std::generic_category()));
    if (why != nullptr) {
      error.text = "Could not write " + name + ": " + why;
    }
    return error;
  }
  return make_error(UpdateErrorKind::Other,
                    "Could not write " + name + ": " + (why != nullptr ? why : "unknown error"));
}

// What the archive has put down so far.
class EntryBook {
 public:
  // Checks one entry's name against the earlier entries; returns its components.
  Result<Components, UpdateError> admit(const std::string& name, bool is_directory) {
    auto parts = relative_components(name);
    if (!parts) {
      return refused(name, "is absolute or climbs out with \"..\"");
    }
    if (parts->empty()) {
      if (is_directory) {
        return *parts;  // "./": the archive's own root
      }
      return refused(name, "has no name");
    }
    if (top_.empty()) {
      top_ = parts->front();
    } else if (parts->front() != top_) {
      return refused(name, "is outside the bundle folder \"" + top_ + "\"");
    }
    if (parts->size() == 1 && !is_directory) {
      return refused(name, "is not a folder (an update archive holds one bundle folder)");
    }
    Components prefix;
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
      prefix.push_back((*parts)[i]);
      if (links_.count(join(prefix)) != 0) {
        return refused(name, "lies below a link");
      }
    }
    const std::string path = join(*parts);
    const auto [kind, inserted] = seen_.emplace(path, is_directory);
    if (!inserted && !(kind->second && is_directory)) {
      return refused(name, "appears twice");
    }
    return *parts;
  }

  void add_link(const Components& parts) { links_.insert(join(parts)); }
  void add_file(const Components& parts) { files_.insert(join(parts)); }
  // Knows regular files only; hard links are not recorded, so a later hard link has to name the
  // original file.
  [[nodiscard]] bool is_file(const Components& parts) const {
    return files_.count(join(parts)) != 0;
  }
  [[nodiscard]] const std::string& top() const { return top_; }

 private:
  // Empty until the first named entry; still empty at the end means that nothing was unpacked.
  std::string top_;
  std::map<std::string, bool> seen_;  // path -> is a folder
  std::set<std::string> links_;
  std::set<std::string> files_;
};

}  // namespace

Result<fs::path, UpdateError> unpack_bundle_archive(const ArchiveSource& source,
                                                    const fs::path& into_given,
                                                    std::uint64_t max_unpacked_bytes,
                                                    std::size_t max_entries) {
  // Entries are written by absolute names below `into`, which must itself be free of links for
  // the link check of the writer.
  std::error_code resolve_code;
  const fs::path into = fs::canonical(into_given, resolve_code);
  if (resolve_code) {
    return file_system_error("Could not open " + into_given.string(), resolve_code);
  }
  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) {
    return make_error(UpdateErrorKind::Other, "Could not start unpacking the update archive");
  }
  // Only gzip and tar: no filter that would run an outside program.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (source.fd >= 0) {
    if (::lseek(source.fd, 0, SEEK_SET) != 0) {
      return file_system_error("Could not read the update archive",
                               std::error_code(errno, std::generic_category()));
    }
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    if (archive_read_open_fd(reader.get(), source.fd, kBlock) != ARCHIVE_OK) {
      return damaged(reader.get());
    }
  } else if (archive_read_open_memory(reader.get(), source.bytes.data(), source.bytes.size()) !=
             ARCHIVE_OK) {
    return damaged(reader.get());
  }
  const auto too_large = [&](const std::string& name) {
    return refused(
        name, "takes the unpacked bundle beyond " + std::to_string(max_unpacked_bytes) + " bytes");
  };
  std::uint64_t unpacked = 0;  // file data written so far, the announced sizes counted
  std::size_t entries = 0;
  EntryBook book;
  while (true) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) {
      break;
    }
    if (next != ARCHIVE_OK && next != ARCHIVE_WARN) {
      return damaged(reader.get());
    }
    const char* raw_name = archive_entry_pathname(entry);
    if (raw_name == nullptr) {
      return refused("?", "has a name that cannot be read");
    }
    const std::string name = raw_name;
    if (++entries > max_entries) {
      return refused(name, "is one more than the " + std::to_string(max_entries) +
                               " entries an update archive may hold");
    }
    const auto type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return refused(name, "is a device, fifo or socket");
    }
    auto parts = book.admit(name, hardlink == nullptr && type == AE_IFDIR);
    if (!parts) {
      return parts.error();
    }
    if (parts->empty()) {
      continue;  // the archive's root folder: `into` stands for it
    }
    if (hardlink != nullptr) {
      const auto target = relative_components(hardlink);
      if (!target || !book.is_file(*target)) {
        return refused(name, "is a hard link to something other than an earlier file");
      }
      archive_entry_set_hardlink(entry, (into / join(*target)).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !link_stays_inside(*parts, target)) {
        return refused(name, "is a link that points outside the bundle");
      }
      book.add_link(*parts);
    } else if (type == AE_IFREG) {
      book.add_file(*parts);
    }
    std::uint64_t announced = 0;
    if (hardlink == nullptr && type == AE_IFREG) {
      const auto size = archive_entry_size(entry);
      announced = size > 0 ? static_cast<std::uint64_t>(size) : std::uint64_t{0};
      if (announced > max_unpacked_bytes - unpacked) {
        return too_large(name);
      }
      unpacked += announced;
    }
    archive_entry_set_pathname(entry, (into / join(*parts)).c_str());
    // No set-id, sticky or world-write bits: nobody but the owner changes the bundle.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0775);
    archive_entry_acl_clear(entry);
    archive_entry_xattr_clear(entry);
    archive_entry_set_fflags(entry, 0, 0);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return write_failed(writer.get(), name);
    }
    if (archive_entry_size(entry) > 0 && hardlink == nullptr) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      while (true) {
        const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (read == ARCHIVE_EOF) {
          break;
        }
        if (read != ARCHIVE_OK) {
          return damaged(reader.get());
        }
        if (offset < 0 || static_cast<std::uint64_t>(offset) > announced ||
            size > announced - static_cast<std::uint64_t>(offset)) {
          return too_large(name);  // more data than the entry announced
        }
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
          return write_failed(writer.get(), name);
        }
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return write_failed(writer.get(), name);
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return write_failed(writer.get(), "the unpacked bundle");
  }
  if (book.top().empty()) {
    return make_error(UpdateErrorKind::Other, "The update archive is empty");
  }
  return into / book.top();
}

}  // namespace shell::updater
