// The string family per character code: unit-wise copies and compares, character-wise search
// and case functions, and the number readers and writer.
#include "library/core/string_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace ZeRad;

namespace {
constexpr int kUtf8 = 65001;
constexpr int kUtf16 = 1200;
constexpr int kUtf32 = 32766;
constexpr int kSjis = 932;
// A code the string functions do not know. Str_Length answers 0 for it even though the text has
// three characters.
constexpr int kBad = 12345;
}  // namespace

TEST(StringFunctions, LengthCountsUnits) {
  // The same idea in three encodings: the last character takes three bytes in UTF-8 (2 + 3 = 5), a
  // surrogate pair in UTF-16 (2 + 2 = 4) and one unit in UTF-32 (2 + 1 = 3).
  EXPECT_EQ(Str_Length(kUtf8, "ab\xE6\x97\xA5"), 5);
  EXPECT_EQ(Str_Length(kUtf16, u"ab\U0001F600"), 4);
  EXPECT_EQ(Str_Length(kUtf32, U"ab\U0001F600"), 3);
  EXPECT_EQ(Str_Length(kBad, "abc"), 0);
}

TEST(StringFunctions, BoundedCopiesAndAppends) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // The size counts the terminator. Size 1 has room for nothing else, size 0 writes nothing at
  // all, and size 3 keeps two characters of "abc". The 'x' fill shows which bytes were left alone.
  Str_CopySafe(kUtf8, buf, 1, "abc");
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], 'x');
  buf[0] = 'x';
  Str_CopySafe(kUtf8, buf, 0, "abc");
  EXPECT_EQ(buf[0], 'x');
  Str_CopySafe(kUtf8, buf, 3, "abc");
  EXPECT_STREQ(buf, "ab");

  std::memset(buf, 'x', sizeof buf);
  // The count is filled exactly, as with strncpy: two characters and three zeros make five, and
  // the sixth byte stays 'x'. A source longer than the count, as in the next case, gets no
  // terminator.
  Str_CopyN(kUtf8, buf, "ab", 5);
  EXPECT_EQ(std::string(buf, 6), std::string("ab\0\0\0x", 6));
  std::memset(buf, 'x', sizeof buf);
  Str_CopyN(kUtf8, buf, "abcdef", 3);
  EXPECT_EQ(std::string(buf, 4), "abcx");
  std::memset(buf, 'x', sizeof buf);
  // The size of 2 caps the count of 5. Both bytes go to characters, so the result is not
  // terminated and must not be read as a C string.
  Str_CopyNSafe(kUtf8, buf, 2, "abcdef", 5);
  EXPECT_EQ(std::string(buf, 3), "abx");

  char16_t wide[6] = u"ab";
  // The size is in bytes, not units: 12 bytes are six char16_t, so after "ab" there is room for
  // three more units and the terminator, and "fg" is dropped.
  Str_AppendSafe(kUtf16, wide, sizeof wide, u"cdefg");
  EXPECT_EQ(std::u16string(wide), u"abcde");
  Str_AppendSafe(kUtf16, wide, sizeof wide, u"z");  // all but one unit used: unchanged
  EXPECT_EQ(std::u16string(wide), u"abcde");
  char full[4] = {'a', 'b', 'c', 'd'};  // no terminator inside the size: nothing appended
  Str_AppendSafe(kUtf8, full, 4, "e");
  EXPECT_EQ(std::string(full, 4), "abcd");

  char32_t w32[8] = U"ab";
  Str_Append(kUtf32, w32, U"cd");
  EXPECT_EQ(std::u32string(w32), U"abcd");
  Str_Copy(kUtf32, w32, U"z");
  EXPECT_EQ(std::u32string(w32), U"z");
}

TEST(StringFunctions, Compare) {
  EXPECT_EQ(Str_Compare(kUtf8, "a", "ab"), -1);
  // Bytes compare as unsigned: 0x80 orders above 'a' (0x61), where a signed char would order below
  // it.
  EXPECT_EQ(Str_Compare(kUtf8, "\x80", "a"), 1);
  EXPECT_EQ(Str_Compare(kUtf16, u"abc", u"abc"), 0);
  // The strings differ at the fourth unit only, which a count of 3 never reaches.
  EXPECT_EQ(Str_CompareN(kUtf16, u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(Str_CompareN(kUtf8, "a", "b", 0), 0);
  EXPECT_EQ(Str_CompareWithAscii(kUtf16, u"DXA", "DXA"), 0);
  EXPECT_EQ(Str_CompareWithAscii(kUtf16, u"\u00E9", "\xE9"), 0);  // bytes taken as unsigned
  EXPECT_EQ(Str_CompareWithAscii(kUtf16, u"DX", "DXA"), -1);

  EXPECT_EQ(Str_CompareNoCase(kUtf8, "Hello", "hELLO"), 0);
  EXPECT_EQ(Str_CompareNoCase(kUtf8, "abc", "abd"), -1);
  EXPECT_EQ(Str_CompareNoCase(kUtf16, u"ABD", u"abc"), 1);
  EXPECT_EQ(Str_CompareNoCase(kUtf8, "a\xC3\xA9", "a\x65"), 1);  // the longer character orders last
  EXPECT_EQ(Str_CompareNoCase(kUtf8, "a\x80", "ab"), -1);        // an invalid byte orders first
}

TEST(StringFunctions, FindStringAndChar) {
  const char* abc = "abc";
  // An empty search text matches at the start, but an empty text to search gives null first, even
  // when both are empty.
  EXPECT_EQ(Str_FindString(kUtf8, abc, ""), abc);
  EXPECT_EQ(Str_FindString(kUtf8, "", ""), nullptr);
  const char16_t* hay = u"xxabcab";
  EXPECT_EQ(Str_FindString(kUtf16, hay, u"ab"), hay + 2);
  // The match begun at index 2 fails on its third unit, and the "ab" at the end runs into the
  // terminator, so neither counts.
  EXPECT_EQ(Str_FindString(kUtf16, hay, u"abd"), nullptr);

  // The literal is split because a hex escape takes every hex digit after it, and 'b' is one. The
  // three-byte character starts at offset 1, which puts 'b' at offset 4.
  const char* text = "a\xE6\x97\xA5" "b";
  EXPECT_EQ(Str_FindChar(kUtf8, text, 0x65E5), text + 1);
  EXPECT_EQ(Str_FindChar(kUtf8, text, 'b'), text + 4);
  // Unlike strchr, a search for 0 does not return the terminator's position.
  EXPECT_EQ(Str_FindChar(kUtf8, text, 0), nullptr);
  EXPECT_EQ(Str_FindChar(kUtf8, "", 'a'), nullptr);
  const char16_t* pair = u"\U0001F600z";
  EXPECT_EQ(Str_FindChar(kUtf16, pair, 0x1F600), pair);
  // The surrogate pair is stepped over as one character but fills two units, so 'z' is at offset
  // 2.
  EXPECT_EQ(Str_FindChar(kUtf16, pair, 'z'), pair + 2);
  // A Shift-JIS trail byte that looks like a letter is not a character of its own.
  const char* sjis = "\x82\x61" "a";
  EXPECT_EQ(Str_FindChar(kSjis, sjis, 'a'), sjis + 2);
}

TEST(StringFunctions, CaseChangesOnlyAsciiLetters) {
  char text[] = "ab\xC3\xA9z1";
  Str_ToUpper(kUtf8, text);
  EXPECT_STREQ(text, "AB\xC3\xA9Z1");
  Str_ToLower(kUtf8, text);
  EXPECT_STREQ(text, "ab\xC3\xA9z1");
  char sjis[] = "\x82\x61q";  // the trail byte 0x61 stays as it is
  Str_ToUpper(kSjis, sjis);
  EXPECT_STREQ(sjis, "\x82\x61Q");
  // On a little-endian machine the value 0x6100 lies in memory as 00 61, the big-endian 'a'.
  // Upper-casing turns 61 into 41, which reads back as 0x4100.
  char16_t be[] = {0x6100, 0x4200, 0};  // "aB" in UTF-16BE as it lies in memory
  Str_ToUpper(1201, be);
  EXPECT_EQ(be[0], 0x4100);
  EXPECT_EQ(be[1], 0x4200);
}

TEST(StringFunctions, NumberConversions) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Out-of-range values clamp to the nearest 32-bit limit, text without digits gives 0, and
  // leading zeros do not count towards overflow. The minimum is written as a subtraction because
  // 2147483648 itself does not fit an int.
  const Case ints[] = {{" \t-12abc", -12},
                       {"2147483648", 2147483647},
                       {"-2147483649", -2147483647 - 1},
                       {"2147483647", 2147483647},
                       {"-2147483648", -2147483647 - 1},
                       {"+", 0},
                       {"x12", 0},
                       {"00000000000000000000" "12", 12},
                       {"99999999999999999999", 2147483647},
                       {"\v+7", 7}};
  for (const Case& c : ints) EXPECT_EQ(Str_ToInt(kUtf8, c.text), c.value) << c.text;
  EXPECT_EQ(Str_ToInt(kUtf8, nullptr), 0);
  EXPECT_EQ(Str_ToInt(kUtf16, u" 42"), 42);

  // A run of 256 digits is refused with -1. The 5000 leading blanks further down do not trip that
  // refusal.
  EXPECT_EQ(Str_ToInt64(kUtf8, std::string(256, '1').c_str()), -1);
  // The 64-bit reader wraps where Str_ToInt clamps: this text is 2^64 + 1, which leaves 1.
  EXPECT_EQ(Str_ToInt64(kUtf8, "18446744073709551617"), 1);
  EXPECT_EQ(Str_ToInt64(kUtf8, "-9223372036854775807"), -9223372036854775807LL);
  // A long text is widened on the heap.
  std::string padded(5000, ' ');
  padded += "123";
  EXPECT_EQ(Str_ToInt64(kUtf8, padded.c_str()), 123);
  EXPECT_EQ(Str_ToInt(kUtf8, padded.c_str()), 123);

  char buf[40];
  // A negative value gets a minus sign and its magnitude in base 16 too, not its two's complement
  // digits.
  EXPECT_STREQ(static_cast<char*>(Str_FromInt(kUtf8, -255, buf, 16)), "-ff");
  EXPECT_STREQ(static_cast<char*>(Str_FromInt(kUtf8, 0, buf, 10)), "0");
  // The magnitude of the smallest int does not fit an int, so plainly negating the value would
  // overflow.
  EXPECT_STREQ(static_cast<char*>(Str_FromInt(kUtf8, -2147483647 - 1, buf, 10)), "-2147483648");
  EXPECT_STREQ(static_cast<char*>(Str_FromInt(kUtf8, 35, buf, 36)), "z");
  char16_t wbuf[40];
  Str_FromInt(kUtf16, 255, wbuf, 2);
  EXPECT_EQ(std::u16string(wbuf), u"11111111");
}
