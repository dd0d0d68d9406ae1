// Character codes: lengths, decoding, encoding, the code-page tables, string conversion on the
// direct and the table-driven paths, walking, and the choice of the default codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/core/base_functions.h"
#include "library/core/char_code.h"
#include "platform/win32/kernel32.h"

namespace {

using namespace ZeRad;

// The bytes of a conversion's output, terminator included, and its result.
struct Converted {
  int result;
  std::string bytes;
};

// A source count of -1 means the text runs to its terminator; other counts are in source units.
// The buffer starts as 0x7F, so a missing terminator shows up as a wrong byte in the comparison.
Converted Convert(const void* src, int srcUnits, int srcCode, int dstCode, int dstBytes = 256) {
  std::vector<char> out(static_cast<std::size_t>(dstBytes) + 8, '\x7F');
  const int result = CharCode_ConvertString(src, srcUnits, srcCode, out.data(), dstBytes, dstCode);
  // The result counts the terminator, so the string is built by length and keeps embedded zeros. A
  // result of 0 or -1 must not reach the cast, where -1 would become a huge length.
  return {result, std::string(out.data(), result > 0 ? static_cast<std::size_t>(result) : 0)};
}

std::string Bytes(const std::u16string& text) {  // UTF-16LE bytes with the terminator
  std::string bytes(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
  return bytes;
}

TEST(CharCode, ShiftJisToUtf16) {
  const char sjis[] = "\x41\x82\xA0";
  const Converted c = Convert(sjis, -1, 932, 1200);
  // Three source bytes are two characters, as 0x82 leads a pair; with the terminator that makes 3
  // units of 2 bytes.
  EXPECT_EQ(c.result, 6);
  EXPECT_EQ(c.bytes, Bytes(u"\x0041\x3042"));
  // A null destination asks for the needed size, and its capacity of 0 is ignored.
  EXPECT_EQ(CharCode_ConvertString(sjis, -1, 932, nullptr, 0, 1200), 6);
  // Back again, and through the table-driven path to GBK.
  EXPECT_EQ(Convert(u"\x0041\x3042", -1, 1200, 932).bytes, std::string("\x41\x82\xA0", 4));
  EXPECT_EQ(Convert(u"\x4F60", -1, 1200, 936).bytes, std::string("\xC4\xE3", 3));
  EXPECT_EQ(Convert("\xC4\xE3", -1, 936, 1200).bytes, Bytes(u"\x4F60"));
}

// Every conversion path must keep the same limits: no room writes nothing and returns 0, and room
// for one unit receives only the terminator. The byte after it must keep its 0x7F filler.
TEST(CharCode, SmallDestinations) {
  struct Case {
    const void* src;
    int srcCode;
    int dstCode;
    // Bytes in one destination unit, which is also the size of its terminator.
    int unit;
  } cases[] = {
      {"abc", 932, 1200, 2},      // direct
      {"abc", 1252, 1200, 2},     // table-driven
      {u"abc", 1200, 1200, 2},    // same code
      {"abc", 65001, 32766, 4},   // direct into UTF-32
  };
  for (const Case& c : cases) {
    char out[8];
    std::memset(out, 0x7F, sizeof(out));
    EXPECT_EQ(CharCode_ConvertString(c.src, -1, c.srcCode, out, 0, c.dstCode), 0);
    EXPECT_EQ(out[0], 0x7F);
    EXPECT_EQ(CharCode_ConvertString(c.src, -1, c.srcCode, out, c.unit, c.dstCode), c.unit) << c.srcCode;
    for (int i = 0; i < c.unit; ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(out[c.unit], 0x7F);
  }
}

TEST(CharCode, ACharacterThatDoesNotFitEndsTheText) {
  // The eight letters take 8 bytes and U+65E5 needs 3 more, which with the terminator passes 10.
  // The later x would fit, but the text ends at the first character that does not, so the result
  // is 8 + 1.
  const Converted c = Convert(u"abcdefgh\x65E5x", -1, 1200, 65001, 10);
  EXPECT_EQ(c.result, 9);
  EXPECT_EQ(c.bytes, std::string("abcdefgh", 9));
  // The table-driven path cuts the same way.
  EXPECT_EQ(Convert(u"abcdefgh\x00E9x", -1, 1200, 1252, 9).bytes, std::string("abcdefgh", 9));
}

TEST(CharCode, SameCodeCopiesWithinTheDestination) {
  const char32_t text[] = U"abc";
  // Ten bytes hold two whole 4-byte units, and one of them is kept for the terminator, so only the
  // first letter is copied and 8 bytes are reported.
  const Converted c = Convert(text, -1, 32766, 32766, 10);
  EXPECT_EQ(c.result, 8);
  EXPECT_EQ(c.bytes, std::string("a\0\0\0\0\0\0\0", 8));
  // A counted source excludes the terminator but the size includes it: (2 + 1) * 4 = 12.
  EXPECT_EQ(CharCode_ConvertString(text, 2, 32766, nullptr, 0, 32766), 12);
  // An empty source may come without a buffer: the destination gets the terminator alone.
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(CharCode_ConvertString(nullptr, 0, 65001, out, sizeof out, 65001), 1);
  EXPECT_EQ(out[0], '\0');
}

TEST(CharCode, InvalidUtf8LeadByteEndsTheText) {
  // The text stops at the bad byte instead of resuming after it. The literal is split because a
  // hex escape would otherwise take the following c as another digit.
  EXPECT_EQ(Convert("ab\x80" "cd", -1, 65001, 1200).bytes, Bytes(u"ab"));
  EXPECT_EQ(Str_CountChars("ab\x80" "cd", 65001), 2);
}

// Two bytes, 0xA4 and 0x80, decode to the euro sign but it encodes only to 0xA4, so 0x80 does not
// survive a round trip. U+00A4 also encodes to 0xA4 and comes back as the euro sign.
TEST(CharCode, Latin9Letters) {
  EXPECT_EQ(CharCode_ConvertChar(0xA4, 32764, 1200), 0x20ACu);
  EXPECT_EQ(CharCode_ConvertChar(0x80, 32764, 1200), 0x20ACu);
  EXPECT_EQ(CharCode_ConvertChar(0x20AC, 1200, 32764), 0xA4u);
  EXPECT_EQ(CharCode_ConvertChar(0x00A4, 1200, 32764), 0xA4u);
  // With UTF-8 as the destination, the single-character conversion returns the code point, not the
  // encoded bytes.
  EXPECT_EQ(CharCode_ConvertChar(0xBE, 32764, 65001), 0x0178u);
  EXPECT_EQ(CharCode_ConvertChar(0xA4, 1252, 1200), 0x00A4u);
  EXPECT_EQ(Convert("\xA4", -1, 32764, 65001).bytes, std::string("\xE2\x82\xAC", 4));
}

TEST(CharCode, RawValuesAndMissingCounterparts) {
  // The single-character call passes the raw value through, while the string conversion below
  // drops the same character and leaves just the terminator.
  EXPECT_EQ(CharCode_ConvertChar(0xB1, 932, 32765), 0xB1u);
  EXPECT_EQ(Convert("\xB1", -1, 932, 32765).bytes, std::string(1, '\0'));
  EXPECT_EQ(CharCode_ConvertChar(0x1F600, 1200, 932), 0u);
  const char32_t smile[] = U"\x1F600";
  // Values above 0xFFFF become a surrogate pair: 0x1F600 - 0x10000 is 0xF600, whose upper ten bits
  // 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
  EXPECT_EQ(Convert(smile, -1, 32766, 1200).bytes, Bytes(u"\xD83D\xDE00"));
  EXPECT_EQ(Convert(u"\xD83D\xDE00", -1, 1200, 65001).bytes, std::string("\xF0\x9F\x98\x80", 5));
  // A character the destination lacks is left out and the text closes up.
  EXPECT_EQ(Convert(u"a\x3042" u"b", -1, 1200, 1252).bytes, std::string("ab", 3));
  for (int code : {936, 949, 950}) EXPECT_EQ(CharCode_ConvertChar(0x41, 1200, code), 0x41u) << code;
}

TEST(CharCode, UnsupportedCodes) {
  char out[8];
  // The three failures differ: the same unknown code on both sides returns -1, an unknown
  // destination returns 0, and an unknown source still writes a 2-byte terminator.
  EXPECT_EQ(CharCode_ConvertString("a", -1, 1234, out, sizeof(out), 1234), -1);
  EXPECT_EQ(CharCode_ConvertString("a", -1, 65001, out, sizeof(out), 1234), 0);
  EXPECT_EQ(CharCode_ConvertString("a", -1, 1234, out, sizeof(out), 1200), 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(CharCode_GetUnitSize(1234), -1);
  EXPECT_EQ(CharCode_PutChar('a', 1234, out, 8), 0);
}

TEST(CharCode, CharacterLengths) {
  struct Case {
    const char* text;
    int code;
    int bytes;
  } cases[] = {
      {"\x81\x40", 932, 2}, {"\xA0", 932, 1},  {"\x80", 936, 2},         {"\x41", 949, 1},
      {"\x00\xD8", 1200, 4}, {"\xD8\x00", 1201, 4}, {"\xFE", 65001, -1}, {"\x80", 65001, -1},
      {"\xE3", 65001, 3},   {"\xFC", 65001, 6}, {"a", 32766, 4},          {"a", 99, -1},
  };
  // The length comes from the start of the character alone, so 0xE3 reports 3 although no
  // continuation bytes follow. Bytes that cannot lead and unknown codes give -1.
  for (const Case& c : cases) EXPECT_EQ(CharCode_GetCharBytes(c.text, c.code), c.bytes) << c.code;
  EXPECT_EQ(GetCharBytesInCode(65001, "\xE3\x81\x82"), 3);
}

TEST(CharCode, PutCharForms) {
  struct Case {
    std::uint32_t value;
    int code;
    std::string bytes;
  } cases[] = {
      {0x8140, 932, "\x81\x40"},
      {0x41, 932, "A"},
      {0x1F600, 1200, std::string("\x3D\xD8\x00\xDE", 4)},
      {0x1F600, 1201, std::string("\xD8\x3D\xDE\x00", 4)},
      {0x12345678, 32767, "\x12\x34\x56\x78"},
      {0x7FF, 65001, "\xDF\xBF"},
      {0x7FFFFFFF, 65001, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {0, 32766, std::string(4, '\0')},
  };
  for (const Case& c : cases) {
    char out[8];
    // The size is asserted because the next line reads that many bytes from the buffer. A null
    // buffer must report the same size, and a capacity one byte short must give 0.
    ASSERT_EQ(CharCode_PutChar(c.value, c.code, out, 8), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes);
    EXPECT_EQ(CharCode_PutChar(c.value, c.code, nullptr, 8), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(CharCode_PutChar(c.value, c.code, out, static_cast<int>(c.bytes.size()) - 1), 0);
  }
  // UTF-16 ends at 0x10FFFF, while the UTF-8 writer goes up to 31 bits in six bytes, so its first
  // refused value is 0x80000000.
  EXPECT_EQ(CharCode_PutChar(0x110000, 1200, nullptr, 8), 0);
  EXPECT_EQ(CharCode_PutChar(0x80000000u, 65001, nullptr, 8), 0);
}

// The byte length is overwritten by each call, but the unit count accumulates: 2 for the surrogate
// pair, 2 more for the double-byte character, and nothing for the terminator, although that still
// reports 2 bytes.
TEST(CharCode, DecodeCountsUnits) {
  int bytes = -1;
  int units = 0;
  EXPECT_EQ(CharCode_DecodeChar(u"\xD83D\xDE00", 1200, &bytes, &units), 0x1F600u);
  EXPECT_EQ(bytes, 4);
  EXPECT_EQ(units, 2);
  EXPECT_EQ(CharCode_DecodeChar("\x82\xA0", 932, &bytes, &units), 0x82A0u);
  EXPECT_EQ(units, 4);
  EXPECT_EQ(CharCode_DecodeChar(u"", 1200, &bytes, &units), 0u);
  EXPECT_EQ(bytes, 2);
  EXPECT_EQ(units, 4);
  EXPECT_EQ(CharCode_GetCodePoint("\xE3\x81\x82", 65001, &bytes), 0x3042u);
  EXPECT_EQ(bytes, 3);
}

// Texts held in buffers of exactly their own size, so that reading past the terminator (or
// past a counted length) is caught by the address sanitizer.
TEST(CharCode, NothingIsReadPastATerminatorOrACount) {
  struct Case {
    std::vector<unsigned char> bytes;
    int code;
    // Complete characters before the one that the terminator cuts short.
    int chars;
  } cases[] = {
      {{'a', 0x82, 0}, 932, 1},
      {{'a', 0xC4, 0}, 936, 1},
      {{'a', 0, 0x3D, 0xD8, 0, 0}, 1200, 1},
      {{'a', 0xE3, 0x81, 0}, 65001, 1},
      {{'a', 0xFC, 0}, 65001, 1},
  };
  for (const Case& c : cases) {
    const auto* text = c.bytes.data();
    EXPECT_EQ(Str_CountChars(text, c.code), c.chars) << c.code;
    // A null output asks for the size: one 4-byte value per character plus a zero value, so 8
    // bytes for one character.
    EXPECT_EQ(Str_DecodeToValues(text, c.code, nullptr), 4 * (c.chars + 1));
    EXPECT_EQ(Str_GetCharPointer(text, c.code, 2), nullptr);
    for (int dst : {1200, 65001, 1252, 32765}) {
      // Equal codes take the copying path, which does not decode, so the expected size below would
      // not apply.
      if (dst == c.code) continue;
      const int unit = CharCode_GetUnitSize(dst);
      EXPECT_EQ(CharCode_ConvertString(text, -1, c.code, nullptr, 0, dst), unit * 2) << c.code << "->" << dst;
    }
  }
  // A counted source whose last character would run past the count.
  const std::vector<unsigned char> counted = {'a', 0xE3, 0x81, 0x82};
  // A count of 3 ends inside the three-byte character, which is dropped whole; a count of 4
  // includes it.
  EXPECT_EQ(Convert(counted.data(), 3, 65001, 1200).bytes, Bytes(u"a"));
  EXPECT_EQ(Convert(counted.data(), 4, 65001, 1200).bytes, Bytes(u"a\x3042"));
  EXPECT_EQ(Convert(counted.data(), 3, 65001, 1252).bytes, std::string("a", 2));
}

TEST(CharCode, Walking) {
  const char* text = "a\xE3\x81\x82" "b";
  EXPECT_EQ(Str_GetCharPointer(text, 65001, 0), text);
  EXPECT_EQ(Str_GetCharPointer(text, 65001, 2), text + 4);
  // The index equal to the character count still gives a pointer, to the terminator at byte 5; one
  // further gives null.
  EXPECT_EQ(Str_GetCharPointer(text, 65001, 3), text + 5);
  EXPECT_EQ(Str_GetCharPointer(text, 65001, 4), nullptr);
  EXPECT_EQ(Str_CountChars(text, 65001), 3);
  std::uint32_t values[3];
  // Two letters and the closing zero take 3 * 4 = 12 bytes, exactly filling the array.
  EXPECT_EQ(Str_DecodeToValues("ab", 65001, values), 12);
  EXPECT_EQ(values[0], 0x61u);
  EXPECT_EQ(values[1], 0x62u);
  EXPECT_EQ(values[2], 0u);
  // Code-page values stay raw.
  EXPECT_EQ(Str_DecodeToValues("\x82\xA0", 932, values), 8);
  EXPECT_EQ(values[0], 0x82A0u);
}

// The chosen codes are globals shared by the whole process and are kept once set, so they are
// zeroed on both sides of each test and the system code pages are put back afterwards.
class CharCodeDefaults : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    Win32_SetSystemCodePages(932, 932);
  }
  static void Reset() {
    NarrowCharCode = 0;
    WideCharCode = 0;
    CharSetIndex = 0;
  }
};

TEST_F(CharCodeDefaults, ChosenFromTheOemCodePage) {
  struct Case {
    UINT oem;
    int narrow;
    int index;
  } cases[] = {{949, 949, 2}, {936, 936, 4}, {950, 950, 3}, {1252, 1252, 5}, {437, 932, 1}, {850, 932, 1}};
  for (const Case& c : cases) {
    Reset();
    Win32_SetSystemCodePages(932, c.oem);
    // This call makes the choice, so it has to come before the direct read of the wide code. OEM
    // pages without an entry of their own, such as 437 and 850, fall back to 932 with index 1.
    EXPECT_EQ(GetNarrowCharCode(), c.narrow) << c.oem;
    EXPECT_EQ(WideCharCode, 1200);
    EXPECT_EQ(GetCharSetIndex(), c.index);
  }
}

TEST_F(CharCodeDefaults, SetNarrowCharCodeFirst) {
  // Setting only the narrow code on an empty state also fills in the wide code and the character
  // set index.
  SetNarrowCharCode(1200);
  EXPECT_EQ(GetCharSetIndex(), 1);
  EXPECT_EQ(WideCharCode, 1200);
  EXPECT_EQ(SetStringCharCode(65001), 0);
  EXPECT_EQ(GetCharSetIndex(), 7);
  EXPECT_EQ(GetNarrowCharCode(), 65001);
  EnsureDefaultCharCodes();  // already chosen: nothing changes
  EXPECT_EQ(GetNarrowCharCode(), 65001);
}

TEST(CharCode, CurrentDirectoryInTheWideCode) {
  char16_t before[1024];
  // The directory belongs to the whole process and is restored at the end, so the test stops here
  // if it cannot be read. The capacity is passed in bytes, not characters.
  ASSERT_EQ(GetCurrentDir(before, sizeof(before)), before);
  ASSERT_NE(before[0], 0);
  EXPECT_EQ(SetCurrentDir(u"/"), 0);
  char16_t now[8];
  GetCurrentDir(now, sizeof(now));
  EXPECT_EQ(std::u16string(now), u"/");
  EXPECT_EQ(SetCurrentDir(u"/no/such/folder"), -1);
  EXPECT_EQ(SetCurrentDir(before), 0);
}

}  // namespace
