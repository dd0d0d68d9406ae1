// The library's string conversion against the system's own code-page conversion of the same
// text in the same run: Shift-JIS to UTF-16 and UTF-8 to UTF-16 on the direct converters, and
// GBK to UTF-16 on the table-driven path, each beside MultiByteToWideChar (glibc iconv here).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "library/core/char_code.h"
#include "platform/win32/kernel32.h"

namespace {

// About 64 KiB of mixed text: ASCII, kana and kanji.
std::string TextIn(UINT codePage) {
  const std::u16string piece = u"Plavo \x3042\x3044\x3046\x3048\x304A \x65E5\x672C\x8A9E\x30C6\x30AD\x30B9\x30C8 123\n";
  std::u16string wide;
  while (wide.size() < 32768) wide.insert(wide.end(), piece.begin(), piece.end());
  const int bytes = WideCharToMultiByte(codePage, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                        nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(codePage, 0, wide.c_str(), static_cast<int>(wide.size()), text.data(), bytes, nullptr, nullptr);
  return text;
}

void Library(benchmark::State& state, UINT codePage) {
  const std::string text = TextIn(codePage);
  std::vector<char16_t> out(text.size() + 1);
  ZeRad::CharCode_PrepareTables(static_cast<int>(codePage));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZeRad::CharCode_ConvertString(text.c_str(), -1, static_cast<int>(codePage), out.data(),
                                                           static_cast<int>(out.size() * 2), 1200));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void System(benchmark::State& state, UINT codePage) {
  const std::string text = TextIn(codePage);
  std::vector<WCHAR> out(text.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        MultiByteToWideChar(codePage, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size())));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK_CAPTURE(Library, ShiftJis, 932);
BENCHMARK_CAPTURE(System, ShiftJis, 932);
BENCHMARK_CAPTURE(Library, Utf8, 65001);
BENCHMARK_CAPTURE(System, Utf8, 65001);
BENCHMARK_CAPTURE(Library, GbkThroughTables, 936);
BENCHMARK_CAPTURE(System, GbkThroughTables, 936);

}  // namespace
