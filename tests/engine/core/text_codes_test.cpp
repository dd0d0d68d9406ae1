// The block format: the old-form upgrade, the converters back to backslash text, and the
// scanner's ids and positions, as byte-exact tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text/escape_code_scanner.h"
#include "engine/core/text_codes.h"

namespace {

// Builds code blocks, upgrades old-form ones, converts them back to typed escapes and scans escape
// text, comparing each result with hand-written bytes, ids or offsets. A block is byte 1, a length
// byte, the code byte, its parameters and, for some codes, a closing byte 1. The length counts
// what follows the first byte, so a block takes length + 1 bytes. B spells such strings from ints,
// so zero bytes and values above 127 can stand in them.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(TextCodes, BlocksAreMadeByteExact) {
  struct Case {
    std::string made, want;
  };
  // A digit is stored as its base-64 value plus 14, highest first. 1000 = 15 * 64 + 40 gives 29,
  // 54, and 65535 gives 15, 63, 63, stored as 29, 77, 77. The last argument adds the closing byte
  // 1, which the length counts too: two digits make length 5 with it and 4 without.
  const Case cases[] = {
      {MakeCodeBlock(kCodeEdgeOn), B({1, 2, 5})},
      // 9999 = 2 * 4096 + 28 * 64 + 15
      {MakeDigits3Block(kCodeColor, 9999, true), B({1, 6, 2, 16, 42, 29, 1})},
      {MakeDigits2Block(kCodeFontSize, 24, true), B({1, 5, 3, 14, 38, 1})},
      {MakeDigits2Block(kCodeLineSpacing, 1000, false), B({1, 4, 18, 29, 54})},
      {MakeByteBlock(kCodeLetterSpacing, -3 + 120, false), B({1, 3, 7, 117})},
      {MakeByteBlock(kCodeFontSlot, 2 + 14, true), B({1, 4, 17, 16, 1})},
      {MakeDigits3Block(kCodeSpeed, 65535, true), B({1, 6, 12, 29, 77, 77, 1})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.made, c.want);
  EXPECT_EQ(ReadCodeDigits(B({16, 42, 29}), 0, 3), 9999);
  // Digits past the end read as 0, never past the text.
  EXPECT_EQ(ReadCodeDigits(B({16}), 0, 3), 2 * 4096);
}

TEST(TextCodes, BlockSizeIsBoundedByTheText) {
  // A size of 0 means no whole block starts here. Length 6 needs seven bytes, so the same block
  // cut to four gives 0 rather than a size that runs past the text.
  EXPECT_EQ(CodeBlockSize(B({1, 6, 2, 16, 42, 29, 1}), 0), 7u);
  EXPECT_EQ(CodeBlockSize(B({1, 6, 2, 16}), 0), 0u);         // cut short
  EXPECT_EQ(CodeBlockSize(B({1}), 0), 0u);                   // no length byte
  EXPECT_EQ(CodeBlockSize(B({1, 0, 'a', 'b'}), 0), 0u);      // a length below 2
  EXPECT_EQ(CodeBlockSize(B({1, 200, 2, 'a'}), 0), 0u);      // a length byte above 127 is unsigned
}

TEST(TextCodes, OldFormUpgrade) {
  struct Case {
    std::string in, want;
  };
  // The old form has no length byte, so the upgrade must know how many parameters a code takes.
  // Code 3 with two digits and a closing byte is five bytes and gains length 5. Codes 8 and 13
  // stay as they are, while 32 gains length 2.
  const Case cases[] = {
      {"plain text", "plain text"},
      {B({1, 3, 20, 30, 1}), B({1, 5, 3, 20, 30, 1})},
      // Two old codes; the parameters of the first never read as an old code.
      {B({'a', 1, 2, 14, 15, 16, 1, 1, 5, 'b'}), B({'a', 1, 6, 2, 14, 15, 16, 1, 1, 2, 5, 'b'})},
      {B({1, 8, 'x'}), B({1, 8, 'x'})},
      {B({1, 13}), B({1, 13})},
      {B({1, 32}), B({1, 2, 32})},
      {B({'x', 1}), B({'x', 1})},  // a block start at the end
  };
  for (const Case& c : cases) EXPECT_EQ(UpgradeOldTextCodes(c.in), c.want);
}

TEST(TextCodes, ConvertersBackToEscapes) {
  const std::string colour = MakeDigits3Block(kCodeColor, 5, true);
  EXPECT_EQ(ConvertCodesToEscapes("plain"), "plain");
  EXPECT_EQ(ConvertCodesToEscapes("a" + colour + "b"), "a" + colour + "b");
  // A font size block is dropped without a trace, unlike the colour block above, which is kept
  // byte for byte.
  EXPECT_EQ(ConvertCodesToEscapes("a" + MakeDigits2Block(kCodeFontSize, 30, true) + "b"), "ab");
  EXPECT_EQ(ConvertCodesToEscapes(MakeCodeBlock(kCodeAlignRight) + "text"), "<R>text");
  // The image block turns into the name and its opening bracket only; the closing bracket is
  // already plain text behind the file name.
  EXPECT_EQ(ConvertCodesToEscapes(MakeCodeBlock(kCodeBackslash) + "v" + MakeCodeBlock(kCodeImage) + "x]"),
            "\\v\\img[x]");
  // This block ends in a closing byte 1. In the longer text below, that byte with 5, 22, 16, 16
  // and 'z' behind it would pass for a complete six-byte block, so the walk has to step over the
  // whole kept block at once.
  const std::string lineHeight = MakeDigits2Block(kCodeLineHeight, 30, true);
  EXPECT_EQ(ConvertCodesToEscapes(lineHeight + "z"), lineHeight + "z");
  // The walk goes on behind a kept block: its closing byte 1 never starts another one.
  EXPECT_EQ(ConvertCodesToEscapes(lineHeight + "\x05\x16\x10\x10z"), lineHeight + "\x05\x16\x10\x10z");
  EXPECT_EQ(ConvertCodesToEscapes(MakeCodeBlock(static_cast<TextCode>(8))), MakeCodeBlock(static_cast<TextCode>(8)));
  EXPECT_EQ(ConvertCodesToEscapesOneLine("one\ntwo"), "one\\ntwo");
  EXPECT_EQ(ConvertCodesToEscapesOneLine("plain"), "plain");
  // Each backslash block becomes one backslash, so the expected text holds two, not four.
  EXPECT_EQ(DecodeBackslashBlocks("a" + MakeCodeBlock(kCodeBackslash) + MakeCodeBlock(kCodeBackslash) + "b"), "a\\\\b");
  EXPECT_EQ(DecodeBackslashBlocks("plain"), "plain");
}

struct ScanCase {
  std::string text;
  bool valueOnly;
  std::vector<int32_t> ids, positions;
};

TEST(EscapeScanner, IdsAndPositions) {
  // Positions are byte offsets, so a code behind one three-byte character is at 3. Longer names
  // win over their beginnings, as \space and \sp over \s. An unclosed \v[ or \pic[ is not
  // reported, but \r[ is at its opening bracket. An unknown letter gives id 2, while \va and a
  // plain \A give nothing.
  const ScanCase cases[] = {
      {"\\v[1]", false, {10}, {0}},
      {"\\v[", false, {}, {}},
      {"\\\\", false, {1}, {0}},
      {"\\\\\\\\", false, {1, 1}, {0, 2}},
      {"\\q", false, {2}, {0}},
      {"\\va", false, {}, {}},
      {"\\n", false, {2}, {0}},
      {"\\", false, {2}, {0}},
      {"\\c[2]\\v[3]", true, {10}, {5}},
      {"<L>abc", false, {123}, {0}},
      {"<X>", false, {}, {}},
      {"<L", false, {}, {}},
      {"a\rb", false, {100}, {1}},
      {"\\v3[1]\\sysS[2]\\cself[5]\\sdb[1:2:3]\\pic[", false, {13, 41, 31, 52}, {0, 6, 14, 23}},
      {"\\pic[1]\\i[2]\\imgS[x]\\isize[5]\\img[y]", false, {150, 126, 142, 145, 127}, {0, 7, 12, 20, 29}},
      {"\\space[3]\\sp[3]\\sh+\\sh-\\self[1]\\s[1]", false, {122, 114, 148, 149, 30, 20}, {0, 9, 15, 19, 23, 31}},
      {"\\E\\e\\N\\A+\\A\\-[1]\\.\\!\\^\\>\\<", false, {105, 2, 106, 132, 107, 116, 117, 120, 112, 113},
       {0, 2, 4, 6, 11, 16, 18, 20, 22, 24}},
      {"\\font[1]\\f+[1]\\f[1]\\wE[1]\\cE[1]\\cS[1]\\bx[1]\\ax[1]\\ay[1]\\mx[1]\\my[1]\\m[1]\\iS[1]\\r[",
       false, {102, 147, 103, 143, 141, 144, 146, 135, 136, 130, 131, 104, 137, 108},
       {0, 8, 14, 19, 25, 31, 37, 43, 49, 55, 61, 67, 72, 78}},
      {"漢\\v[1]", false, {10}, {3}},
      // A code spelled inside a block's parameters is never reported.
      {std::string{1, 5, 3, '\\', 'E', 1} + "\\E", false, {105}, {6}},
      // A cut block ends the scan.
      {"\\E" + std::string{1, 9, 3}, false, {105}, {0}},
  };
  for (const ScanCase& c : cases) {
    // Fresh vectors for each case, so ids left from one text can't slip into the next comparison.
    std::vector<int32_t> ids, positions;
    EscapeCodeScanner(c.text, ids, positions, c.valueOnly);
    EXPECT_EQ(ids, c.ids) << c.text;
    EXPECT_EQ(positions, c.positions) << c.text;
  }
}

TEST(EscapeScanner, DisplayWidth) {
  // Width counts columns, not bytes or characters: full-width kana take 2, half-width kana 1 and a
  // line break 0.
  EXPECT_EQ(GetTextDisplayWidth("abc"), 3);
  EXPECT_EQ(GetTextDisplayWidth("かなか"), 6);
  EXPECT_EQ(GetTextDisplayWidth("ｱ"), 1);
  EXPECT_EQ(GetTextDisplayWidth("a\nb"), 2);
  EXPECT_EQ(GetTextDisplayWidth(std::string("a\xE3\x81", 3)), 3);  // a cut sequence counts 2
  EXPECT_EQ(GetTextDisplayWidth(""), 0);
}

}  // namespace
