/*
 * Covers the addresses of pages built into the program and the answers given for them. A helper
 * compresses a page with Brotli, the table is built from that stored form, and a served page must
 * come back as plain text with its status and media type.
 */
#include "shell/page_scheme.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // On entry this is the room in the buffer; the encoder replaces it with the number of bytes
  // written, to which the buffer is then cut.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(AppPageScheme, AddressesOfBuiltInPages) {
  EXPECT_EQ(shell::app_page_url("index.html"), "app://localhost/index.html");
  EXPECT_EQ(shell::app_page_url("/update.html"), "app://localhost/update.html");
  EXPECT_TRUE(shell::is_app_page_address("app://localhost/index.html"));
  EXPECT_TRUE(shell::is_app_page_address("APP://localhost/x"));
  // The whole scheme has to match: "apps" merely starts with it, and in the next case "app" is the
  // host.
  EXPECT_FALSE(shell::is_app_page_address("apps://localhost/x"));
  EXPECT_FALSE(shell::is_app_page_address("https://app/x"));
  EXPECT_FALSE(shell::is_app_page_address("app"));
}

TEST(AppPageScheme, ServesPagesByExactPathAndAnswersMissingOnesWith404) {
  const auto stored = compress("<p>offline</p>");
  const shell::StoredPage entries[] = {{"/index.html", stored}};
  const shell::PageTable table(entries);
  const auto page = shell::serve_app_page(table, "/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.media_type, "text/html; charset=utf-8");
  EXPECT_EQ(std::string(page.body.begin(), page.body.end()), "<p>offline</p>");
  // Lookup needs the leading slash and the exact letter case, although app_page_url accepts a name
  // with or without the slash.
  for (const char* missing : {"/missing.html", "index.html", "/INDEX.html"}) {
    const auto absent = shell::serve_app_page(table, missing);
    EXPECT_EQ(absent.status, 404) << missing;
    EXPECT_EQ(absent.media_type, "text/plain; charset=utf-8");
    EXPECT_FALSE(absent.body.empty());
  }
}

}  // namespace
