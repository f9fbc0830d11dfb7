// Codec throughput: the message cipher on both block paths beside OpenSSL's AES-128-ECB, and the
// compression wrapper beside plain zlib `compress`, each on the same bytes in the same run.
// After the usual Google Benchmark output a table gives every figure as a ratio to its anchor.
//
// Our cipher figures are whole calls: allocation of the result, framing and key expansion
// included. The OpenSSL anchor re-keys a prepared context and writes into a ready buffer.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/codec/compression.h"
#include "core/codec/session_cipher.h"
#include "tests/support/random_bytes.h"

namespace {

using qs::AesPath;
using qs::Bytes;
using qs::SessionCipher;
using qs::test::RandomBytes;

const std::string kKey = "\x2b\x7e\x15\x16\x28\xae\xd2\xa6\xab\xf7\x15\x88\x09\xcf\x4f\x3c";

// ---- Message cipher ----

void OursEncrypt(benchmark::State& state, AesPath path, size_t size) {
  SessionCipher cipher(path);
  cipher.SetSessionKey(kKey);
  const std::string message = RandomBytes(size, 1);
  for (auto _ : state) {
    Bytes c = cipher.EncryptMessage(message);
    benchmark::DoNotOptimize(c.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void OursDecrypt(benchmark::State& state, AesPath path, size_t size) {
  SessionCipher cipher(path);
  cipher.SetSessionKey(kKey);
  const Bytes cipher_text = cipher.EncryptMessage(RandomBytes(size, 1));
  for (auto _ : state) {
    Bytes m = cipher.DecryptMessage(cipher_text);
    benchmark::DoNotOptimize(m.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void OpenSslEcb(benchmark::State& state, bool encrypt, size_t size) {
  const std::string input = RandomBytes(size, 1);
  std::vector<unsigned char> out(size + 16);
  EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const auto* key = reinterpret_cast<const unsigned char*>(kKey.data());
  EVP_CipherInit_ex(ctx, aes, nullptr, key, nullptr, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int written = 0;
    EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nullptr, encrypt ? 1 : 0);  // key expansion
    EVP_CipherUpdate(ctx, out.data(), &written,
                     reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(size));
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(written);
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(aes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// ---- Compression samples ----

// A 184x184 8-bit tile as the screen encoder sees it: a title bar with a gradient, flat window
// background, button frames, lines of text-like glyph strokes and a shaded picture area.
std::string ScreenTile() {
  constexpr int kSide = 184;
  std::string tile(kSide * kSide, static_cast<char>(0xF0));
  auto put = [&](int x, int y, int v) {
    if (x >= 0 && x < kSide && y >= 0 && y < kSide)
      tile[static_cast<size_t>(y * kSide + x)] = static_cast<char>(v);
  };
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < kSide; ++x) put(x, y, 0x20 + x * 0x50 / kSide);
  // Glyphs: 40 fixed 5x7 bitmaps, placed 6 pixels apart in words, 13 pixels per text line.
  std::mt19937 gen(7);
  std::vector<uint64_t> glyphs(40);
  for (auto& g : glyphs) g = gen() & 0x7FFFFFFFFull;
  for (int line = 0; line < 8; ++line) {
    int x = 6;
    const int y0 = 26 + 13 * line;
    while (x < kSide - 8) {
      const int word = 2 + static_cast<int>(gen() % 7);
      for (int c = 0; c < word && x < kSide - 8; ++c, x += 6) {
        const uint64_t g = glyphs[gen() % glyphs.size()];
        for (int gy = 0; gy < 7; ++gy)
          for (int gx = 0; gx < 5; ++gx)
            if (g >> (gy * 5 + gx) & 1) put(x + gx, y0 + gy, 0x00);
      }
      x += 6;
    }
  }
  // Two buttons: a 1-pixel dark frame, light face, a short caption stroke.
  for (int b = 0; b < 2; ++b) {
    const int bx = 20 + 80 * b, by = 136;
    for (int y = by; y < by + 22; ++y)
      for (int x = bx; x < bx + 64; ++x)
        put(x, y, (y == by || y == by + 21 || x == bx || x == bx + 63) ? 0x40 : 0xE8);
    for (int x = bx + 18; x < bx + 46; ++x) put(x, by + 11, 0x00);
  }
  // A shaded picture area (diagonal gradient).
  for (int y = 164; y < kSide; ++y)
    for (int x = 100; x < kSide; ++x) put(x, y, 0x60 + ((x - 100) + (y - 164)) % 0x60);
  return tile;
}

std::string TextSample() {
  std::ifstream file("/usr/share/common-licenses/GPL-3", std::ios::binary);
  std::stringstream text;
  if (file) {
    text << file.rdbuf();
    return text.str();
  }
  // Without the licence file: English-like text from a small word list.
  static const char* kWords[] = {"the",      "program", "of",     "and",  "to",      "a",
                                 "software", "you",     "that",   "is",   "work",    "license",
                                 "in",       "or",      "any",    "this", "covered", "for",
                                 "by",       "under",   "source", "code", "may",     "be"};
  std::mt19937 gen(3);
  std::string s;
  while (s.size() < 35000) {
    s += kWords[gen() % (sizeof kWords / sizeof kWords[0])];
    s += (gen() % 11 == 0) ? ".\n" : " ";
  }
  return s;
}

void OursCompress(benchmark::State& state, const std::string* input) {
  Bytes out;
  for (auto _ : state) {
    if (!qs::CompressBuffer(*input, out)) state.SkipWithError("CompressBuffer failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->size()));
  state.counters["ratio"] = static_cast<double>(out.size()) / static_cast<double>(input->size());
}

void ZlibCompress(benchmark::State& state, const std::string* input) {
  std::vector<Bytef> out(compressBound(static_cast<uLong>(input->size())));
  uLongf produced = 0;
  for (auto _ : state) {
    produced = static_cast<uLongf>(out.size());
    if (compress(out.data(), &produced, reinterpret_cast<const Bytef*>(input->data()),
                 static_cast<uLong>(input->size())) != Z_OK)
      state.SkipWithError("compress failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->size()));
  state.counters["ratio"] = static_cast<double>(produced) / static_cast<double>(input->size());
}

// ---- Registration and the ratio table ----

// Benchmarks are named "<group>/<variant>"; the anchor of each group is the variant below.
const char* const kAnchors[] = {"openssl", "zlib"};

class CapturingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value / 1e6;
    }
  }

  void PrintRatios() const {
    std::map<std::string, std::pair<std::string, double>> anchors;  // group -> (name, MB/s)
    for (const auto& [name, rate] : rates_) {
      const auto slash = name.find('/');
      for (const char* anchor : kAnchors)
        if (name.substr(slash + 1) == anchor) anchors[name.substr(0, slash)] = {anchor, rate};
    }
    std::printf("\n%-26s %12s %-8s %12s %8s\n", "benchmark", "ours MB/s", "anchor", "anchor MB/s",
                "ratio");
    for (const auto& [name, rate] : rates_) {
      const auto slash = name.find('/');
      const auto a = anchors.find(name.substr(0, slash));
      if (a == anchors.end() || a->second.first == name.substr(slash + 1)) continue;
      std::printf("%-26s %12.1f %-8s %12.1f %7.2fx\n", name.c_str(), rate, a->second.first.c_str(),
                  a->second.second, rate / a->second.second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

void RegisterAll(const std::string* tile, const std::string* text) {
  struct Size {
    const char* label;
    size_t bytes;
  };
  for (const Size size : {Size{"16K", 16 * 1024}, Size{"1M", 1024 * 1024}}) {
    const size_t n = size.bytes;
    const std::string label = size.label;
    for (const bool encrypt : {true, false}) {
      const std::string group = std::string(encrypt ? "encrypt_" : "decrypt_") + label;
      auto ours = encrypt ? OursEncrypt : OursDecrypt;
      benchmark::RegisterBenchmark((group + "/table").c_str(), ours, AesPath::kTable, n);
      if (qs::AesNiAvailable())
        benchmark::RegisterBenchmark((group + "/aesni").c_str(), ours, AesPath::kAesNi, n);
      benchmark::RegisterBenchmark((group + "/openssl").c_str(), OpenSslEcb, encrypt, n);
    }
  }
  benchmark::RegisterBenchmark("compress_tile/ours", OursCompress, tile);
  benchmark::RegisterBenchmark("compress_tile/zlib", ZlibCompress, tile);
  benchmark::RegisterBenchmark("compress_text/ours", OursCompress, text);
  benchmark::RegisterBenchmark("compress_text/zlib", ZlibCompress, text);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string tile = ScreenTile();
  const std::string text = TextSample();
  std::printf("AES-NI %s; tile sample %zu bytes, text sample %zu bytes\n",
              qs::AesNiAvailable() ? "available" : "not available", tile.size(), text.size());
  RegisterAll(&tile, &text);
  CapturingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
