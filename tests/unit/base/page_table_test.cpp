/*
 * Checks that a page table gives back a page's exact bytes for the exact path it was stored under,
 * and nothing otherwise. The test compresses one text with Brotli, derives three broken streams
 * from it, stores all four side by side and reads them through a single table.
 */
#include "shell/page_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // The size goes in as the buffer's capacity and comes back as the number of bytes written. The
  // resize below then drops the unused tail, which would otherwise count as trailing data.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(PageTable, ReadsOnlyExactPathsAndWholeStreams) {
  const std::string page(5000, 'x');
  const auto good = compress(page + "<html>");
  auto cut = good;
  cut.resize(cut.size() / 2);
  auto damaged = good;
  damaged[damaged.size() / 2] ^= 0x5a;
  auto trailing = good;
  trailing.push_back(0);
  const shell::StoredPage entries[] = {{"/index.html", good},
                                       {"/cut.html", cut},
                                       {"/damaged.html", damaged},
                                       {"/trailing.html", trailing}};
  const shell::PageTable table(entries);

  ASSERT_TRUE(table.read("/index.html"));
  EXPECT_EQ(as_text(*table.read("/index.html")), page + "<html>");
  // The first five paths are not in the table; the last three are, and must fail on their streams
  // instead.
  for (const char* path : {"/INDEX.html", "index.html", "/index.html/", "/offline/index.html", "",
                           "/cut.html", "/damaged.html", "/trailing.html"}) {
    EXPECT_FALSE(table.read(path)) << path;
  }
}

}  // namespace
