// The libraries the program's executable names for the dynamic loader, which maps and
// relocates each of them (and everything each pulls in) before the program's first line runs.
// Those that only the updater uses are opened by the updater when it first needs them.

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The DT_NEEDED entries of a 64-bit little-endian ELF file, in order; empty when it is not one.
std::vector<std::string> needed_libraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<char> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto read = [&bytes](std::size_t offset, auto& into) {
    if (offset + sizeof into > bytes.size()) {
      return false;
    }
    std::memcpy(&into, bytes.data() + offset, sizeof into);
    return true;
  };
  Elf64_Ehdr header{};
  if (!read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return {};
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!read(header.e_shoff + i * sizeof(Elf64_Shdr), sections[i])) {
      return {};
    }
  }
  std::vector<std::string> needed;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size()) {
      continue;
    }
    const Elf64_Shdr& strings = sections[section.sh_link];
    for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry{};
      if (!read(section.sh_offset + at, entry) || entry.d_tag == DT_NULL) {
        break;
      }
      if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.sh_size) {
        needed.emplace_back(bytes.data() + strings.sh_offset + entry.d_un.d_val);
      }
    }
  }
  return needed;
}

TEST(ProgramLibraries, TheUpdatersLibrariesAreNotLoadedAtStartUp) {
  const std::vector<std::string> needed = needed_libraries(PELLORA_PROGRAM_FILE);
  ASSERT_FALSE(needed.empty()) << PELLORA_PROGRAM_FILE << " names no libraries";
  // The toolkit is there, so the list is the program's.
  bool names_toolkit = false;
  for (const std::string& library : needed) {
    names_toolkit = names_toolkit || library.starts_with("libgtk-3.so");
    for (const char* updater_only : {"libcurl", "libsodium", "libarchive"}) {
      EXPECT_FALSE(library.starts_with(updater_only))
          << library << " is loaded before the program starts; only the updater uses it";
    }
  }
  EXPECT_TRUE(names_toolkit);
}

}  // namespace
