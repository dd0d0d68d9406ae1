// The scanner: integer, floating-point, string, character and scan-set fields with the
// reader's own leniencies, in narrow and wide text.
#include "library/core/format_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "library/core/char_code.h"

using namespace ZeRad;

namespace {

int Scan(const char* input, const char* format, void* a = nullptr, void* b = nullptr) {
  return Str_Scan(CHARCODE_UTF8, 0, CHARCODE_UTF8, CHARCODE_UTF16LE, input, format, a, b);
}

}  // namespace

TEST(FormatInput, GamePadIdsFromWidePath) {
  int vid = 0, pid = 0;
  const char16_t* path = u"\\\\?\\hid#VID_045E&PID_028E#7&2d";
  const char16_t* at = path;
  while (*at && !(at[0] == u'V' && at[1] == u'I')) ++at;
  EXPECT_EQ(Str_Scan(CHARCODE_UTF16LE, 1, CHARCODE_UTF8, CHARCODE_UTF16LE, at, u"VID_%4X", &vid), 1);
  EXPECT_EQ(vid, 1118);
  EXPECT_EQ(Str_Scan(CHARCODE_UTF16LE, 1, CHARCODE_UTF8, CHARCODE_UTF16LE, u"VID_045E&PID_028E", u"VID_%4X&PID_%4X", &vid, &pid), 2);
  EXPECT_EQ(pid, 0x028E);
}

TEST(FormatInput, Integers) {
  struct Case {
    const char* input;
    const char* format;
    int stored;
    int32_t value;
  };
  const Case cases[] = {
      {"  -17x", "%d", 1, -17},   {"+17", "%d", 0, 0},      {"12345", "%3d", 1, 123},
      {"17", "%o", 1, 15},        {"0x1f", "%i", 1, 31},    {"017", "%i", 1, 15},
      {"0", "%i", 1, 0},          {"-12", "%i", 1, -12},    {"0x1F", "%x", 1, 0},
      {"-5", "%u", 1, -5},        {"b5", "a%d", 1, 5},      {"1 2", "%*d %d", 1, 2},
      {"5", "%0d", 0, 0},         {"-", "%d", 0, 0},        {"-5", "%1d", 0, 0},
      {"0x", "%i", 0, 0},         {"0xg", "%i", 0, 0},      {"0x1f", "%1i", 1, 0},
      {"ff", "%X", 1, 255},       {"12%", "%d%%", 1, 12},   {"4294967297", "%d", 1, 1},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(Scan(c.input, c.format, &value), c.stored) << c.format << " on " << c.input;
    EXPECT_EQ(value, c.value) << c.format << " on " << c.input;
  }

  int16_t shortValue = 0x7777;
  EXPECT_EQ(Scan("70000", "%hd", &shortValue), 1);
  EXPECT_EQ(shortValue, static_cast<int16_t>(70000));
  int64_t big = 0;
  EXPECT_EQ(Scan("9223372036854775808", "%I64d", &big), 1);
  EXPECT_EQ(big, INT64_MIN);

  // A run longer than 255 digits leaves the rest unread for the next field.
  std::string longRun(256, '0');
  longRun += " ";
  int32_t a = -1, b = -1;
  EXPECT_EQ(Scan(longRun.c_str(), "%d%d", &a, &b), 2);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);

  int32_t x = 0, y = 0;
  EXPECT_EQ(Scan("5", "%d %d", &x, &y), 1);  // the input ends at the format space
  EXPECT_EQ(Scan("7", "%d%", &x), 1);          // a format ending right after '%'
}

TEST(FormatInput, FloatingPoint) {
  float f = 0;
  double d = 0;
  EXPECT_EQ(Scan("1.5e2", "%f", &f), 1);
  EXPECT_EQ(f, 150.0f);
  EXPECT_EQ(Scan("-2.25", "%lf", &d), 1);
  EXPECT_EQ(d, -2.25);
  EXPECT_EQ(Scan(".5", "%f", &f), 1);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(Scan("e5", "%f", &f), 0);
  EXPECT_EQ(Scan("+1", "%f", &f), 0);
  EXPECT_EQ(Scan("25E-1x", "%lg", &d), 1);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(Scan("1.5.5", "%lf%lf", &d, &d), 2);
  EXPECT_EQ(d, 0.5);
  // The point is taken once wherever it comes, also after the exponent letter: the digits
  // after it are fraction digits again.
  char after[4] = {};
  EXPECT_EQ(Scan("1e.5x", "%lf%s", &d, after), 2);
  EXPECT_EQ(d, 1.5);
  EXPECT_STREQ(after, "x");
  EXPECT_EQ(Scan("2e1.5", "%lf", &d), 1);
  EXPECT_EQ(d, 25.0);
  // A huge exponent ends as infinity or zero without stepping through every power.
  EXPECT_EQ(Scan("1e99999999999999999", "%lf", &d), 1);
  EXPECT_TRUE(std::isinf(d));
  EXPECT_EQ(Scan("1e-99999999999999999", "%lf", &d), 1);
  EXPECT_EQ(d, 0.0);
}

TEST(FormatInput, StringsAndCharacters) {
  char text[16] = {};
  char rest[16] = {};
  EXPECT_EQ(Scan("  ab cd", "%s%s", text, rest), 2);
  EXPECT_STREQ(text, "ab");
  EXPECT_STREQ(rest, "cd");

  char chars[4] = {'.', '.', '.', '.'};
  EXPECT_EQ(Scan("a b", "%3c", chars), 1);
  EXPECT_EQ(std::string(chars, 4), "a b.");

  EXPECT_EQ(Scan("abcdef", "%2s", text), 1);
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(Scan("ab cd", "%*s %s", text), 1);
  EXPECT_STREQ(text, "cd");

  // Narrow input stored as wide text through %S, and counted in stored units.
  char16_t wide[8] = {};
  EXPECT_EQ(Scan("n\xC3\xA9w x", "%S", wide), 1);
  EXPECT_EQ(std::u16string(wide), u"n\u00E9w");

  // A character the storing code lacks is stored as a zero unit that counts towards the width.
  char narrow[4] = {'.', '.', '.', '.'};
  char tail[4] = {};
  EXPECT_EQ(Str_Scan(CHARCODE_UTF8, 0, CHARCODE_WINDOWS_1252, CHARCODE_UTF16LE, "\xE4\xB8\x81" "bc", "%2s%s",
                     narrow, tail),
            2);
  EXPECT_EQ(std::string(narrow, 4), std::string("\0b\0.", 4));
  EXPECT_STREQ(tail, "c");
  EXPECT_EQ(Str_Scan(CHARCODE_UTF8, 0, CHARCODE_WINDOWS_1252, CHARCODE_UTF16LE, "\xE4\xB8\x81" "bc", "%2c%s",
                     narrow, tail),
            2);
  EXPECT_EQ(std::string(narrow, 3), std::string("\0b\0", 3));
  EXPECT_STREQ(tail, "c");

  // %c counts even when the input has ended; a number field at the end stops the scan.
  int32_t v = 0;
  EXPECT_EQ(Scan("5", "%d%c", &v, chars), 2);
  EXPECT_EQ(Scan("", "%d", &v), 0);
}

TEST(FormatInput, ScanSets) {
  char out[16] = {};
  EXPECT_EQ(Scan("abcd", "%[a-c]", out), 1);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(Scan("xy,z", "%[^,]", out), 1);
  EXPECT_STREQ(out, "xy");
  EXPECT_EQ(Scan("  cba-", "%[c-a]", out), 1);  // reversed bounds; spaces skipped first
  EXPECT_STREQ(out, "cba");
  EXPECT_EQ(Scan("a-c-", "%[a-c-]", out), 1);  // a trailing '-' is literal
  EXPECT_STREQ(out, "a-c-");
  EXPECT_EQ(Scan("12345", "%3[0-9]", out), 1);
  EXPECT_STREQ(out, "123");
  EXPECT_EQ(Scan("zz", "%[a]", out), 1);  // counts also when nothing qualifies
  EXPECT_STREQ(out, "");
  EXPECT_EQ(Scan("]x", "%[]]", out), 1);  // an empty set, then ']' literal, then nothing
  EXPECT_EQ(Scan("abc", "%[a-", out), 0);
  EXPECT_EQ(Scan("abc", "%l[a-c]", out), 0);

  int32_t n = 0;
  EXPECT_EQ(Scan("key=42", "%[^=]=%d", out, &n), 2);
  EXPECT_STREQ(out, "key");
  EXPECT_EQ(n, 42);
}

TEST(FormatInput, LongFormatsStayBounded) {
  // A literal run and a scan set far beyond the old fixed stores, and many large members.
  std::string literal(600, 'q');
  std::string input = literal + "7";
  std::string format = literal + "%d";
  int32_t n = 0;
  EXPECT_EQ(Scan(input.c_str(), format.c_str(), &n), 1);
  EXPECT_EQ(n, 7);

  std::u16string set = u"%[";
  for (char16_t c = 0x4E00; c < 0x4E00 + 2000; ++c) set += c;
  set += u"]";
  char16_t out[8] = {};
  EXPECT_EQ(Str_Scan(CHARCODE_UTF16LE, 1, CHARCODE_UTF8, CHARCODE_UTF16LE, u"\u4E01\u4E02x", set.c_str(), out), 0);

  std::string ranges = "%[";
  for (int i = 0; i < 300; ++i) ranges += "a-z";
  ranges += "]";
  char word[8] = {};
  EXPECT_EQ(Scan("abc1", ranges.c_str(), word), 1);
  EXPECT_STREQ(word, "abc");
}

TEST(FormatInput, NullTextsScanNothing) {
  int32_t v = 0;
  EXPECT_EQ(Scan(nullptr, "%d", &v), 0);
  EXPECT_EQ(Scan("5", nullptr, &v), 0);
}

TEST(FormatInput, CountSpaces) {
  const uint32_t values[] = {9, 10, 13, 32, 11, 'a', 0};
  EXPECT_EQ(Scan_CountSpaces(values), 4);
}
