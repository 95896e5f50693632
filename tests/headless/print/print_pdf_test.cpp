/*
 * Sends base64 PDFs through mac_print_pdf and checks the print job that results or the error that
 * comes back. The command checks its arguments first, then asks the PDF reader for the document,
 * takes the paper size from the first page and opens the sheet, so a failure at one stage leaves
 * no job from the later ones. The headless reader supplies page sizes and faults independently of
 * the bytes sent, which is why one tiny document serves nearly every test.
 */
#include <gtest/gtest.h>

#include <string>

#include "print/print_delegate.h"
#include "print_fixture.h"

namespace pellora::testing {
namespace {

using shell::headless::HeadlessPdfReader;
using shell::headless::PrintAnswer;
using shell::headless::PrintJobKind;

// "%PDF-1.4\n%QR\n" as base64: 13 bytes.
constexpr const char* kPdfBase64 = "JVBERi0xLjQKJVFSCg==";
// Twenty base64 characters make five groups of three bytes, 15, less the two padding characters.
constexpr std::size_t kPdfBytes = 13;

HeadlessPdfReader reader_with_first_page(double width, double height, int rotation) {
  HeadlessPdfReader reader;
  // The second page has another size, so taking the paper from the wrong page would be noticed.
  reader.pages = {shell::PdfPageInfo{width, height, rotation}, shell::PdfPageInfo{612, 792, 0}};
  return reader;
}

// Covers the lenient input: a data URL prefix is accepted in mixed case, and the job name is
// trimmed with each run of spaces, tabs and line breaks turned into one space.
TEST_F(PrintTest, PrintsAPdfWithItsOwnSettingsAndJobTitle) {
  app().set_pdf_reader(reader_with_first_page(300, 300, 0));
  app().queue_print_answer(PrintAnswer::Printed);
  const auto reply = call("main", "/dashboard", "mac_print_pdf",
                          {{"pdf", std::string("data:Application/PDF;base64,") + kPdfBase64},
                           {"jobName", "  Spring\tsale \n QR  "}});
  ASSERT_TRUE(reply.answered);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, "printed");

  const auto jobs = app().print_jobs("main");
  ASSERT_EQ(jobs.size(), 1u);
  const auto& job = jobs.front();
  EXPECT_EQ(job.kind, PrintJobKind::Pdf);
  EXPECT_EQ(job.document_bytes, kPdfBytes);
  EXPECT_EQ(job.job_title, "Spring sale QR");
  EXPECT_EQ(job.delegate_class, "PelloraPrintDelegate");
  // Options are added here too: 0x400 with 0x20007 gives 0x20407. The set is smaller than for a
  // web page, which also adds the bits 0x118.
  EXPECT_EQ(job.panel_options, kExistingPanelOptions | 0x20007u);
  // Clipping, zero margins, a scale of 1.0 and paper of the page's own size together print the
  // document at its true size; fitting it to other paper would change its measures.
  EXPECT_EQ(job.settings.horizontal_pagination, shell::Pagination::Clip);
  EXPECT_EQ(job.settings.vertical_pagination, shell::Pagination::Clip);
  EXPECT_EQ(job.settings.horizontally_centred, true);
  EXPECT_EQ(job.settings.vertically_centred, true);
  ASSERT_TRUE(job.settings.margins.has_value());
  EXPECT_EQ(job.settings.margins->left, 0);
  EXPECT_EQ(job.settings.margins->right, 0);
  EXPECT_EQ(job.settings.margins->top, 0);
  EXPECT_EQ(job.settings.margins->bottom, 0);
  EXPECT_EQ(job.settings.scaling, 1.0);
  ASSERT_TRUE(job.settings.paper_size.has_value());
  EXPECT_EQ(job.settings.paper_size->width, 300);
  EXPECT_EQ(job.settings.paper_size->height, 300);
  EXPECT_EQ(retained_print_delegate_count(), 0u);
}

// A null job name counts as a missing one and gives the default title. No reader is set up, so the
// headless default has to accept the document.
TEST_F(PrintTest, PdfWithoutJobNameIsAQrCodeAndCancelIsAReply) {
  app().queue_print_answer(PrintAnswer::Cancelled);
  const auto reply =
      call("main", "/dashboard", "mac_print_pdf", {{"pdf", kPdfBase64}, {"jobName", nullptr}});
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, "cancelled");
  ASSERT_EQ(app().print_jobs("main").size(), 1u);
  EXPECT_EQ(app().print_jobs("main").front().job_title, "QR code");
}

// A rotation of -270 degrees equals 90, so the sides change places and 200 by 500 becomes 500 by
// 200. A width of 20,000 is beyond the limits: the paper size is left unset, but the document
// still prints.
TEST_F(PrintTest, PaperFollowsTheFirstPagesTurnAndKeepsTheDefaultOutsideTheLimits) {
  app().set_pdf_reader(reader_with_first_page(200, 500, -270));
  app().queue_print_answer(PrintAnswer::Printed);
  ASSERT_TRUE(call("main", "/dashboard", "mac_print_pdf", {{"pdf", kPdfBase64}}).ok);
  app().set_pdf_reader(reader_with_first_page(20'000, 500, 0));
  app().queue_print_answer(PrintAnswer::Printed);
  ASSERT_TRUE(call("main", "/dashboard", "mac_print_pdf", {{"pdf", kPdfBase64}}).ok);

  const auto jobs = app().print_jobs("main");
  ASSERT_EQ(jobs.size(), 2u);
  ASSERT_TRUE(jobs[0].settings.paper_size.has_value());
  EXPECT_EQ(jobs[0].settings.paper_size->width, 500);
  EXPECT_EQ(jobs[0].settings.paper_size->height, 200);
  EXPECT_FALSE(jobs[1].settings.paper_size.has_value());
}

// One way the reader can fail and the error the page should get; name becomes part of the test's
// name.
struct ReaderCase {
  const char* name;
  HeadlessPdfReader reader;
  const char* error;
};

// Starts from the default reader and spoils one thing, so each case has a single cause. Lambdas
// without captures convert to the plain function pointer.
HeadlessPdfReader reader_where(void (*change)(HeadlessPdfReader&)) {
  HeadlessPdfReader reader;
  change(reader);
  return reader;
}

class PdfReaderFailure : public PrintTest, public ::testing::WithParamInterface<ReaderCase> {};

// No answer is queued, because the command has to reply before a sheet opens.
TEST_P(PdfReaderFailure, RepliesWithoutASheet) {
  app().set_pdf_reader(GetParam().reader);
  const auto reply = call("main", "/dashboard", "mac_print_pdf", {{"pdf", kPdfBase64}});
  ASSERT_TRUE(reply.answered);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, GetParam().error);
  EXPECT_TRUE(app().print_jobs("main").empty());
  EXPECT_EQ(retained_print_delegate_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PdfReaderFailure,
    ::testing::Values(ReaderCase{"no reader", reader_where([](auto& r) { r.available = false; }),
                                 "PDFKit is not available"},
                      ReaderCase{"unreadable", reader_where([](auto& r) { r.readable = false; }),
                                 "the PDF could not be read"},
                      ReaderCase{"no pages", reader_where([](auto& r) { r.pages.clear(); }),
                                 "the PDF has no pages"},
                      ReaderCase{"cannot print", reader_where([](auto& r) { r.printable = false; }),
                                 "PDF printing is not supported on this system"}),
    [](const auto& param_info) {
      // Test names may hold letters, digits and underscores, so "no reader" becomes "no_reader".
      std::string name = param_info.param.name;
      for (auto& c : name) {
        c = c == ' ' ? '_' : c;
      }
      return name;
    });

// The page gets a fixed text and not the injected "no operation", whereas an error from opening
// the sheet is passed on as it is.
TEST_F(PrintTest, PdfWithoutAPrintOperationCouldNotBePrinted) {
  app().fail_operation("pdf_print_operation", "no operation", 1);
  const auto reply = call("main", "/dashboard", "mac_print_pdf", {{"pdf", kPdfBase64}});
  EXPECT_EQ(reply.error, "the PDF could not be printed");
  EXPECT_TRUE(app().print_jobs("main").empty());
}

TEST_F(PrintTest, BadPdfArgumentsAreRefusedBeforeTheWindowIsTouched) {
  struct Case {
    nlohmann::json args;
    std::string error;
  };
  // The long case has 31,457,284 characters, a multiple of four, which would decode to 23,592,963
  // bytes. It is not a PDF either, so the size error shows that the size is checked before the
  // content.
  const Case cases[] = {
      {{{"pdf", "JVBERi0xLjQK\f"}}, "the PDF data is not valid base64"},
      {{{"pdf", std::string(31'457'284, 'A')}}, "the PDF is larger than 20 MB"},
      {{{"pdf", "PGh0bWw+"}}, "the data is not a PDF"},
      {{{"pdf", kPdfBase64}, {"jobName", 7}}, ""},  // the shell's type error
      {nlohmann::json::object(),
       "invalid args `pdf` for command `mac_print_pdf`: command mac_print_pdf missing required "
       "key pdf"},
  };
  for (const auto& c : cases) {
    const auto reply = call("main", "/dashboard", "mac_print_pdf", c.args);
    ASSERT_TRUE(reply.answered);
    EXPECT_FALSE(reply.ok);
    // An empty error marks the case where the end of the message is left open. Searching backwards
    // from position 0 tests for a prefix: the command and argument names are fixed, the rest is
    // not.
    if (c.error.empty()) {
      EXPECT_EQ(reply.error.rfind("invalid args `jobName` for command `mac_print_pdf`: ", 0), 0u)
          << reply.error;
    } else {
      EXPECT_EQ(reply.error, c.error);
    }
  }
  EXPECT_TRUE(app().print_jobs("main").empty());
}

}  // namespace
}  // namespace pellora::testing
