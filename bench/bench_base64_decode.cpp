// Decoding the base64 text of a 20 MiB PDF: the shell's decoder (by the lenient rules the PDF
// argument is read with, into an uninitialised block as the PDF check does) beside GLib's and
// libsodium's on the same text in the same run.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <sodium.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "shell/base64.h"

namespace {

// The largest PDF document a page may hand over (20 MiB).
constexpr std::size_t kDocumentBytes = 20'971'520;

const std::string& document_text() {
  static const std::string text = [] {
    std::vector<std::uint8_t> bytes(kDocumentBytes);
    std::mt19937 random(1);
    for (auto& b : bytes) {
      b = static_cast<std::uint8_t>(random());
    }
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    std::string out(encoded);
    g_free(encoded);
    return out;
  }();
  return text;
}

// Counts base64 characters read, not bytes decoded. Call it after the timing loop, when
// iterations() has its final value.
void count(benchmark::State& state) {
  const std::int64_t text_bytes = static_cast<std::int64_t>(document_text().size());
  state.SetBytesProcessed(state.iterations() * text_bytes);
}

void BM_ShellDecode(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto out =
        std::make_unique_for_overwrite<std::uint8_t[]>(shell::base64_decoded_capacity(text.size()));
    const auto length = shell::decode_base64_into(text, out.get(), shell::Base64Rules::Lenient);
    if (!length || *length != kDocumentBytes) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(out.get());
  }
  count(state);
}

// The same decoder by the rules that never refuse, as the page bridge reads a bytes payload.
void BM_ShellDecodeForgiving(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto decoded = shell::decode_base64(text, shell::Base64Rules::Forgiving);
    if (!decoded || decoded->size() != kDocumentBytes) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(decoded->data());
  }
  count(state);
}

void BM_GlibDecode(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    gsize length = 0;
    guchar* decoded = g_base64_decode(text.c_str(), &length);
    if (length != kDocumentBytes) {
      state.SkipWithError("decoding failed");
    }
    benchmark::DoNotOptimize(decoded);
    g_free(decoded);
  }
  count(state);
}

void BM_SodiumDecode(benchmark::State& state) {
  const std::string& text = document_text();
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium did not start");
    return;
  }
  for (auto _ : state) {
    // Allocated per call, as the other two do.
    auto* out = static_cast<unsigned char*>(g_malloc(text.size() / 4 * 3));
    std::size_t length = 0;
    const int failed =
        sodium_base642bin(out, text.size() / 4 * 3, text.data(), text.size(), " \t\r\n", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL);
    if (failed != 0 || length != kDocumentBytes) {
      state.SkipWithError("decoding failed");
    }
    benchmark::DoNotOptimize(out);
    g_free(out);
  }
  count(state);
}

}  // namespace

BENCHMARK(BM_ShellDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellDecodeForgiving)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlibDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SodiumDecode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
