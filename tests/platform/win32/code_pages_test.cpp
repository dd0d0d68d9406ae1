// MultiByteToWideChar and WideCharToMultiByte of the kernel32 stand-in.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/kernel32.h"

namespace {

// Passes the byte count explicitly, so the result carries no terminator. A failed conversion
// returns 0 units and gives an empty string; the output must fit 64 units.
std::u16string Widen(UINT codePage, const std::string& bytes, DWORD flags = 0) {
  WCHAR out[64];
  const int units = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out, 64);
  return std::u16string(out, static_cast<std::size_t>(units));
}

// The rows cover single bytes, double-byte pairs and a four-byte UTF-8 sequence that becomes a
// surrogate pair, two units for one character.
TEST(CodePages, DecodesEachSupportedCodePage) {
  struct Case {
    UINT codePage;
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {932, "\x41\x82\xA0", u"\x0041\x3042"},
      {932, "\xB1", u"\xFF71"},  // half-width katakana
      {936, "\xC4\xE3", u"\x4F60"},
      {949, "\xB0\xA1", u"\xAC00"},
      {950, "\xA4\x40", u"\x4E00"},
      {1252, "\x80\xE9", u"\x20AC\x00E9"},
      {65001, "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Widen(c.codePage, c.bytes), c.wide) << c.codePage;
  }
}

TEST(CodePages, TerminatedSourceCountsTheTerminatorAndNullOutputGivesTheSize) {
  // Byte 0x41 gives one unit, the pair 0x82 0xA0 another and the terminator the third.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x41\x82\xA0", -1, nullptr, 0), 3);
  WCHAR out[3];
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x41\x82\xA0", -1, out, 3), 3);
  EXPECT_EQ(out[2], 0);
  // One unit short, the call fails with 0 instead of reporting a truncated count.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x41\x82\xA0", -1, out, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(CodePages, InvalidSequencesFailWithTheErrorFlagAndAreReplacedWithout) {
  WCHAR out[8];
  // A lead byte followed by the terminator, as the character-table probes send it.
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x81", -1, out, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS, "a\x80", -1, out, 8), 0);
  // The lone continuation byte becomes U+FFFD and decoding resumes at the next byte, so the z
  // survives.
  EXPECT_EQ(Widen(65001, "a\x80z"), u"a\xFFFDz");
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", -1, out, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePages, EncodesAndMarksTheDefaultCharacter) {
  char out[16];
  // Starts as TRUE so that the EXPECT_FALSE below proves the call wrote it.
  BOOL usedDefault = TRUE;
  int bytes = WideCharToMultiByte(932, 0, u"\x0041\x3042", 2, out, sizeof(out), nullptr, &usedDefault);
  EXPECT_EQ(std::string(out, bytes), "\x41\x82\xA0");
  EXPECT_FALSE(usedDefault);
  // The literal is split because b is a hex digit and would otherwise extend the escape.
  bytes = WideCharToMultiByte(1252, 0, u"a\x3042" u"b", 3, out, sizeof(out), nullptr, &usedDefault);
  EXPECT_EQ(std::string(out, bytes), "a?b");
  EXPECT_TRUE(usedDefault);
  bytes = WideCharToMultiByte(65001, 0, u"\xD83D\xDE00", -1, out, sizeof(out), nullptr, nullptr);
  // Length 5 takes in the literal's own terminator, which the -1 source length makes part of the
  // output.
  EXPECT_EQ(std::string(out, bytes), std::string("\xF0\x9F\x98\x80", 5));
  // UTF-8 has no default character, so asking whether one was used is refused.
  EXPECT_EQ(WideCharToMultiByte(65001, 0, u"a", -1, out, sizeof(out), nullptr, &usedDefault), 0);
}

TEST(CodePages, SystemCodePagesCanBeChanged) {
  EXPECT_EQ(GetOEMCP(), 932u);
  Win32_SetSystemCodePages(1252, 949);
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 949u);
  // CP_ACP follows the first argument set above, 1252, where 0x80 is the euro sign.
  EXPECT_EQ(Widen(CP_ACP, "\x80"), u"\x20AC");
  // The setting outlives this test, so it is put back to the 932 expected at its start.
  Win32_SetSystemCodePages(932, 932);
}

}  // namespace
