#include "commands/print_pdf_command.h"

#include <memory>
#include <utility>

#include "commands/print_command.h"
#include "print/pdf_input.h"
#include "print/print_pdf_document.h"

namespace pellora {

shell::Task<shell::Result<nlohmann::json>> mac_print_pdf(shell::AppHandle app, shell::Window caller,
                                                         std::string pdf,
                                                         std::optional<std::string> job_name) {
  auto decoded = decode_pdf_argument(pdf);
  if (!decoded) {
    co_return shell::Error{decoded.error().text};
  }
  // The text is not needed any more; a 30 MB argument is not kept for the length of the sheet.
  pdf = std::string();
  auto bytes = std::make_shared<const ByteBlock>(std::move(*decoded));
  std::string title = normalize_job_name(job_name);

  auto printing = print_on_main(app, std::move(caller),
                                [app, bytes = std::move(bytes), title = std::move(title)](
                                    shell::NativeWindow& native, PrintCompletionSender completion,
                                    PrintStartSender start) mutable {
                                  print_pdf_document(app, &native, std::move(completion),
                                                     std::move(start), std::move(bytes), title);
                                });
  co_return co_await std::move(printing);
}

}  // namespace pellora
