// Formats and scans driven by fuzzed text: any format through the typed argument pack (which
// cannot read past its arguments), in a narrow and a wide code with small and large outputs,
// and any input through the scanner's fixed formats.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/core/format_input.h"
#include "library/core/format_output.h"

using namespace ZeRad;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string narrow(reinterpret_cast<const char*>(data), size);
  std::u16string wide;
  for (size_t i = 0; i + 1 < size; i += 2) wide += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

  const FormatArg args[] = {fmt_detail::MakeArg(-7),          fmt_detail::MakeArg(1e300),
                            fmt_detail::MakeArg("text"),      fmt_detail::MakeArg(0x1234567890LL),
                            fmt_detail::MakeArg(u"wide"),     fmt_detail::MakeArg(-0.0),
                            fmt_detail::MakeArg(3.5e-320),    fmt_detail::MakeArg(65)};
  const int count = static_cast<int>(sizeof args / sizeof args[0]);
  char small[7];
  Str_FormatArgs(65001, 0, 65001, 1200, small, sizeof small, narrow.c_str(), args, count);
  std::vector<char> large(1 << 16);
  Str_FormatArgs(65001, 0, 65001, 1200, large.data(), static_cast<int>(large.size()), narrow.c_str(), args, count);
  std::vector<char16_t> wideOut(512);
  Str_FormatArgs(1200, 1, 65001, 1200, wideOut.data(), static_cast<int>(wideOut.size()), wide.c_str(), args, count);

  int a = 0, b = 0;
  int64_t c = 0;
  double d = 0;
  char text[4096 * 4 + 8];
  Str_Scan(65001, 0, 65001, 1200, narrow.c_str(), "%d %i %I64x %lf", &a, &b, &c, &d);
  Str_Scan(65001, 0, 65001, 1200, narrow.c_str(), "%[^,],%s", text, text);
  Str_Scan(1200, 1, 65001, 1200, wide.c_str(), u"VID_%4X&PID_%4X", &a, &b);
  return 0;
}
