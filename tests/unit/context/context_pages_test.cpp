/*
 * Compares the pages built into the program with their source files and checks that the table
 * refuses everything else. expected_page repeats the placeholder filling on the file in the source
 * tree, so a page edited there without a rebuild shows up as a difference. The last test takes the
 * real stored streams, breaks copies of them and reads each copy through a small table of its own,
 * leaving the shared context untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "built_context.h"
#include "pellora/build_config.h"

namespace {

using pellora::testing::built_context;

// A page file of offline/ as the build stores it: the service placeholders filled.
std::string expected_page(const std::string& name) {
  // Binary mode keeps the bytes as they are for the exact comparison. A file that cannot be opened
  // yields an empty string, which then fails that comparison.
  std::ifstream in(std::filesystem::path(PELLORA_SOURCE_DIR) / "offline" / name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string host(pellora::build::kServiceHost);
  for (const auto& [placeholder, value] :
       {std::pair<std::string, std::string>{"@SERVICE_ORIGIN@", "https://" + host},
        {"@SERVICE_HOST@", host}}) {
    // The search resumes behind the inserted value, so inserted text is never scanned again and
    // the loop ends whatever the value contains.
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(BuiltInPages, TableHoldsTheTwoPagesInOrder) {
  const auto entries = built_context().pages.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "/index.html");
  EXPECT_EQ(entries[1].path, "/update.html");
  for (const auto& entry : entries) {
    // Table paths begin with a slash and file names do not: "/index.html" becomes "index.html".
    const std::string name(entry.path.substr(1));
    const auto page = built_context().pages.read(entry.path);
    ASSERT_TRUE(page) << entry.path;
    EXPECT_EQ(as_text(*page), expected_page(name)) << entry.path;
    EXPECT_LT(entry.stored.size(), page->size()) << entry.path << " is stored compressed";
  }
}

TEST(BuiltInPages, StartPageNamesTheServiceAndNoPlaceholder) {
  const auto page = built_context().pages.read("/index.html");
  ASSERT_TRUE(page);
  const std::string text = as_text(*page);
  const std::string host(pellora::build::kServiceHost);
  EXPECT_NE(text.find("Pellora could not reach " + host +
                      ". Check your internet connection and try again."),
            std::string::npos);
  EXPECT_NE(text.find("\"https://" + host + "\""), std::string::npos);
  // The common beginning of both placeholders is enough to catch either one left unfilled.
  EXPECT_EQ(text.find("@SERVICE_"), std::string::npos);
}

TEST(BuiltInPages, OnlyExactPathsRead) {
  const shell::PageTable& pages = built_context().pages;
  for (const char* path :
       {"/Index.html", "/INDEX.HTML", "index.html", "update.html", "/index.html/", "/update.html/",
        "/offline/index.html", "/pages/update.html", "//index.html", "/index.htm", "/", ""}) {
    EXPECT_FALSE(pages.read(path)) << path;
  }
}

TEST(BuiltInPages, CutOrDamagedStreamsGiveNothing) {
  for (const auto& entry : built_context().pages.entries()) {
    const std::vector<std::uint8_t> good(entry.stored.begin(), entry.stored.end());
    std::vector<std::vector<std::uint8_t>> broken;
    // The cuts keep nothing, one byte, half the stream and all but the last byte. With the damaged
    // and the extended copy that makes six broken streams for each page.
    for (const std::size_t keep :
         {std::size_t{0}, std::size_t{1}, good.size() / 2, good.size() - 1}) {
      broken.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    auto damaged = good;
    // Sixteen bytes in a row are changed, starting a third of the way in. This stays inside the
    // buffer for streams of 23 bytes or more.
    for (std::size_t at = damaged.size() / 3; at < damaged.size() / 3 + 16; ++at) {
      damaged[at] ^= 0xa5;
    }
    broken.push_back(damaged);
    auto trailing = good;
    trailing.push_back(0);
    broken.push_back(trailing);
    for (const auto& bytes : broken) {
      const shell::StoredPage copy[] = {{entry.path, bytes}};
      const auto read = shell::PageTable(copy).read(entry.path);
      EXPECT_FALSE(read) << entry.path << " with " << bytes.size() << " of " << good.size()
                         << " bytes";
    }
  }
}

}  // namespace
