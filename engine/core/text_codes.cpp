// The block format, its old two-byte form and the converters back to backslash text.
#include "engine/core/text_codes.h"

#include <array>

namespace {

// The length counts itself and the code but not the leading 1, so n = 2 means a block without
// parameters, three bytes in all.
std::string BlockHead(TextCode code, int n) {
  return std::string{kBlockStart, static_cast<char>(n), static_cast<char>(code)};
}

// Expects 0..63, which gives bytes 14..77.
char Digit(int value) { return static_cast<char>(value + kDigitBias); }

// The old codes and the length n of the block each becomes, in the order they are tried.
struct OldCode {
  uint8_t code;
  uint8_t n;
};
// Each code appears once, so the order doesn't affect the result. Codes not listed keep their old
// two bytes.
constexpr std::array<OldCode, 28> kOldCodes{{
    {1, 2},  {2, 6},  {17, 4}, {3, 5},  {4, 5},  {5, 2},  {6, 2},  {7, 3},  {9, 2},  {32, 2},
    {11, 2}, {12, 6}, {14, 2}, {15, 2}, {16, 2}, {18, 4}, {19, 2}, {20, 2}, {21, 2}, {22, 5},
    {23, 2}, {24, 5}, {25, 5}, {26, 2}, {27, 2}, {29, 5}, {30, 5}, {31, 5},
}};

// Texts ending in "[" only open the escape; its content and closing bracket already follow the
// block as plain text.
const char* EscapeOfShortBlock(uint8_t code) {
  switch (code) {
    case 1: return "\\";
    case 5: return "\\E";
    case 6: return "\\N";
    case 9: return "\\r[";
    case 11: return "\\<";
    case 14: return "\\.";
    case 15: return "\\!";
    case 19: return "<L>";
    case 20: return "<C>";
    case 21: return "<R>";
    case 23: return "\\img[";
    case 26: return "\\A+";
    case 27: return "\\A-";
    case 32: return "\\>";
    case 34: return "\\imgS[";
    case 40: return "\\sh+";
    case 41: return "\\sh-";
    default: return nullptr;
  }
}

// Length-5 blocks with these codes are deleted on the way back to text instead of being turned
// into an escape.
bool RemovedLength5Code(uint8_t code) {
  switch (code) {
    case 3: case 22: case 24: case 25: case 29: case 30: case 31: case 33: case 35: case 36:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string MakeCodeBlock(TextCode code) { return BlockHead(code, 2); }

// Two digits hold 0..4095: 100 is stored as 15, 50 (1 * 64 + 36). With one set, a closing byte 1
// is added and counted in n.
std::string MakeDigits2Block(TextCode code, int value, bool one) {
  std::string b = BlockHead(code, one ? 5 : 4);
  b += Digit(value / 64);
  b += Digit(value % 64);
  if (one) b += kBlockStart;
  return b;
}

// Three digits hold up to 262143: 5000 is 1, 14, 8 in base 64, stored as 15, 28, 22.
std::string MakeDigits3Block(TextCode code, int value, bool one) {
  std::string b = BlockHead(code, one ? 6 : 5);
  b += Digit(value / 4096);
  b += Digit((value / 64) % 64);
  b += Digit(value % 64);
  if (one) b += kBlockStart;
  return b;
}

// The parameter is stored raw, without the digit bias, so it may itself equal 1; readers must step
// by the length byte.
std::string MakeByteBlock(TextCode code, int byte, bool one) {
  std::string b = BlockHead(code, one ? 4 : 3);
  b += static_cast<char>(byte);
  if (one) b += kBlockStart;
  return b;
}

// Reverses the digit form: 15, 28, 22 gives (1 * 64 + 14) * 64 + 8 = 5000. A byte past the end
// counts as digit 0.
int ReadCodeDigits(std::string_view bytes, size_t at, int k) {
  int value = 0;
  for (int i = 0; i < k; ++i) {
    const size_t p = at + static_cast<size_t>(i);
    const int digit = p < bytes.size() ? static_cast<uint8_t>(bytes[p]) - kDigitBias : 0;
    value = value * 64 + digit;
  }
  return value;
}

// The caller must already know that `at` holds byte 1. at + n is the block's last byte and must
// lie inside the text.
size_t CodeBlockSize(std::string_view text, size_t at) {
  if (at + 1 >= text.size()) return 0;
  const size_t n = static_cast<uint8_t>(text[at + 1]);
  if (n < 2 || at + n >= text.size()) return 0;
  return n + 1;
}

// Must run on old text only: in a new block the length byte would be taken for a code.
std::string UpgradeOldTextCodes(std::string text) {
  if (text.find(kBlockStart) == std::string::npos) return text;
  for (size_t p = 0; p < text.size(); ++p) {
    if (text[p] != kBlockStart || p + 1 >= text.size()) continue;
    const uint8_t code = static_cast<uint8_t>(text[p + 1]);
    for (const OldCode& row : kOldCodes) {
      if (row.code != code) continue;
      text.replace(p, 2, BlockHead(static_cast<TextCode>(code), row.n));
      // Lands on the new block's last byte, and the loop's ++p then leaves it, so a parameter
      // equal to 1 isn't taken for another block.
      p += row.n;
      break;
    }
  }
  return text;
}

std::string ConvertCodesToEscapes(std::string text) {
  // The braces build the two bytes 1 and 2; parentheses would mean a repeat count and a character.
  const std::string shortStart{kBlockStart, 2};
  for (size_t p = text.find(shortStart); p != std::string::npos && p + 2 < text.size();
       p = text.find(shortStart, p)) {
    if (const char* escape = EscapeOfShortBlock(static_cast<uint8_t>(text[p + 2]))) {
      const std::string_view e(escape);
      text.replace(p, 3, e);
      p += e.size();
    } else {
      p += 3;
    }
  }
  const std::string fiveStart{kBlockStart, 5};
  for (size_t p = text.find(fiveStart); p != std::string::npos && p + 2 < text.size();
       p = text.find(fiveStart, p)) {
    // A removable block cut short by the end of the text stays; the jump by 6 then passes the end
    // and the search stops.
    if (RemovedLength5Code(static_cast<uint8_t>(text[p + 2])) && p + 6 <= text.size()) {
      text.erase(p, 6);
    } else {
      // On behind the whole kept block: its closing byte 1 starts nothing.
      p += 6;
    }
  }
  return text;
}

std::string ConvertCodesToEscapesOneLine(std::string text) {
  text = ConvertCodesToEscapes(std::move(text));
  // Going on at p + 2 skips the two characters just inserted.
  for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 2)) {
    text.replace(p, 1, "\\n");
  }
  return text;
}

std::string DecodeBackslashBlocks(std::string text) {
  const std::string block{kBlockStart, 2, 1};
  for (size_t p = text.find(block); p != std::string::npos; p = text.find(block, p + 1)) {
    text.replace(p, 3, "\\");
  }
  return text;
}
