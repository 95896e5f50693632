/*
 * Looks up a page by path and returns its content, which is held Brotli-compressed and inflated
 * anew on each read. PageTable::read finds the entry and brotli_decode expands it, so an unknown
 * path and an entry that does not decode both come back as nullopt.
 */
#include "shell/page_table.h"

#include <brotli/decode.h>

#include <memory>

namespace shell {

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::uint8_t buffer[16384];
  for (;;) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder moves next_out past what it wrote, so this appends only the new bytes. It runs
    // before the result is tested because the call that reports SUCCESS can also deliver output.
    out.insert(out.end(), buffer, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one clean stream.
        if (available_in != 0) {
          return std::nullopt;
        }
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream was cut short
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> PageTable::read(std::string_view path) const {
  // With duplicate paths the first entry wins.
  for (const StoredPage& entry : entries_) {
    if (entry.path == path) {
      return brotli_decode(entry.stored);
    }
  }
  return std::nullopt;
}

}  // namespace shell
