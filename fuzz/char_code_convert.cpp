// Character-code conversion of arbitrary bytes between every pair of codes: the first two
// bytes choose the source and destination codes and the destination size, the rest is the
// text. The text is given once counted (in a buffer of exactly its size, so a read past the
// count is caught) and once terminated, and every result must stay inside its destination.
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/core/char_code.h"

namespace {

constexpr int kCodes[] = {932, 936, 949, 950, 1252, 32764, 32765, 1200, 1201, 32766, 32767, 65001, 1234};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  constexpr int codeCount = sizeof(kCodes) / sizeof(kCodes[0]);
  const int srcCode = kCodes[data[0] % codeCount];
  const int dstCode = kCodes[(data[0] / codeCount) % codeCount];
  const int dstBytes = data[1];
  data += 2;
  size -= 2;

  const int unit = ZeRad::CharCode_GetUnitSize(srcCode) > 0 ? ZeRad::CharCode_GetUnitSize(srcCode) : 1;
  const std::size_t units = size / unit;
  std::vector<std::uint8_t> counted(data, data + units * unit);
  std::vector<std::uint8_t> terminated(counted);
  terminated.resize(terminated.size() + 4, 0);

  std::vector<std::uint8_t> out(static_cast<std::size_t>(dstBytes) + 1, 0xEE);
  const int needed = ZeRad::CharCode_ConvertString(counted.data(), static_cast<int>(units), srcCode, nullptr, 0, dstCode);
  const int written =
      ZeRad::CharCode_ConvertString(counted.data(), static_cast<int>(units), srcCode, out.data(), dstBytes, dstCode);
  if (written > dstBytes || out[dstBytes] != 0xEE) __builtin_trap();
  if (written > 0 && needed > 0 && written > needed) __builtin_trap();

  ZeRad::CharCode_ConvertString(terminated.data(), -1, srcCode, out.data(), dstBytes, dstCode);
  if (out[dstBytes] != 0xEE) __builtin_trap();
  const int chars = ZeRad::Str_CountChars(terminated.data(), srcCode);
  std::vector<std::uint32_t> values(static_cast<std::size_t>(chars) + 1);
  if (ZeRad::Str_DecodeToValues(terminated.data(), srcCode, values.data()) != 4 * (chars + 1)) __builtin_trap();
  if (ZeRad::Str_GetCharPointer(terminated.data(), srcCode, chars) == nullptr) __builtin_trap();
  return 0;
}
