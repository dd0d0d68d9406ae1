// The core's narrow-text calls under each double-byte code page and UTF-8, with characters
// whose second byte is '\' or an ASCII letter: conversions, lengths, searches, case folding,
// formatting and scanning must treat each as one character, as they treat an ASCII letter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library/core/char_code.h"
#include "library/core/format_input.h"
#include "library/core/string_functions.h"
#include "library/core/string_wrappers.h"
#include "tests/fixtures/narrow_code_pages.h"

namespace {

using namespace ZeRad;
using plavo_test::kNarrowCodeCharacters;
using plavo_test::NarrowCodeLabel;
using plavo_test::ScopedNarrowCode;

// The -1 length makes the conversion read up to the terminator, and `sizeof out` passes the
// capacity in bytes (128), not in char16_t units. The result must fit in 64 units with its
// terminator.
std::u16string WideOf(const std::string& narrow, CharCodeId code) {
  char16_t out[64] = {};
  CharCode_ConvertString(narrow.c_str(), -1, code, out, sizeof out, CHARCODE_UTF16LE);
  return out;
}

std::string NarrowOf(const std::u16string& wide, CharCodeId code) {
  char out[64] = {};
  CharCode_ConvertString(wide.c_str(), -1, CHARCODE_UTF16LE, out, sizeof out, code);
  return out;
}

TEST(NarrowCodePages, ConversionsAndCharacterWalks) {
  for (const auto& c : kNarrowCodeCharacters) {
    SCOPED_TRACE(NarrowCodeLabel(c));
    // NarrowStr_Length and FormatNarrowStringN take no code argument, so the code under test has
    // to be selected before they run.
    const ScopedNarrowCode scoped(c.code);
    const std::string ch = c.bytes;
    // Five characters: ch, '\', 'x', ch and '|'. The real '\' stands right after a character whose
    // own second byte may be '\', so a search by bytes would stop too early.
    const std::string text = ch + "\\x" + ch + "|";
    const std::u16string wide = std::u16string(c.wide) + u"\\x" + c.wide + u"|";
    EXPECT_EQ(WideOf(text, c.code), wide);
    EXPECT_EQ(NarrowOf(wide, c.code), text);
    // A bounded conversion keeps whole characters only.
    char cut[8];
    // The filler shows that the empty result below comes from a terminator the call wrote.
    std::memset(cut, 'z', sizeof cut);
    // The room equals the character's own bytes, leaving none for the terminator. The character is
    // dropped whole, and the result 1 counts just the terminator.
    EXPECT_EQ(CharCode_ConvertString(c.wide, -1, CHARCODE_UTF16LE, cut, static_cast<int>(ch.size()), c.code), 1);
    EXPECT_EQ(std::string(cut), "");
    // With no output buffer the call returns the bytes needed: two characters, three ASCII bytes
    // and the terminator.
    EXPECT_EQ(CharCode_ConvertString(text.c_str(), -1, c.code, nullptr, 0, CHARCODE_UTF8),
              static_cast<int>(2 * std::strlen(c.utf8) + 4));
    EXPECT_EQ(NarrowStr_Length(text.c_str()), static_cast<int>(text.size()));
    EXPECT_EQ(Str_CountChars(text.c_str(), c.code), 5);
    EXPECT_EQ(Str_GetCharPointer(text.c_str(), c.code, 1), text.c_str() + ch.size());
    // Index 3 is the second ch, past the first one and the two ASCII bytes.
    EXPECT_EQ(Str_GetCharPointer(text.c_str(), c.code, 3), text.c_str() + ch.size() + 2);
    uint32_t values[8] = {};
    // The result is in bytes: five characters and the terminator, at four bytes each, give 24.
    EXPECT_EQ(Str_DecodeToValues(text.c_str(), c.code, values), 4 * 6);
    EXPECT_EQ(values[1], uint32_t{'\\'});
    EXPECT_EQ(values[2], uint32_t{'x'});
    EXPECT_EQ(values[4], uint32_t{'|'});
    EXPECT_EQ(Str_FindChar(c.code, text.c_str(), '\\'), text.c_str() + ch.size());
    EXPECT_EQ(Str_FindChar(c.code, text.c_str(), '|'), text.c_str() + text.size() - 1);
    // The last byte of ch is not a character of its own, so searching for it finds nothing.
    EXPECT_EQ(Str_FindChar(c.code, ch.c_str(), static_cast<unsigned char>(ch.back())), nullptr);
  }
}

TEST(NarrowCodePages, CaseFoldingLeavesSecondBytesAlone) {
  for (const auto& c : kNarrowCodeCharacters) {
    SCOPED_TRACE(NarrowCodeLabel(c));
    const ScopedNarrowCode scoped(c.code);
    const std::string ch = c.bytes;
    std::string text = "a" + ch + "z";
    Str_ToUpper(c.code, text.data());
    EXPECT_EQ(text, "A" + ch + "Z");
    Str_ToLower(c.code, text.data());
    EXPECT_EQ(text, "a" + ch + "z");
    EXPECT_EQ(Str_CompareNoCase(c.code, ("a" + ch).c_str(), ("A" + ch).c_str()), 0);
    // The same first byte with the second byte's letter in the other case is another character.
    std::string other = ch;
    const char last = other.back();
    // Flipping 0x20 swaps ASCII case, as 'A' (0x41) to 'a' (0x61). Folding byte by byte would
    // wrongly call the two characters equal.
    if (ch.size() == 2 && ((last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z'))) {
      other.back() = static_cast<char>(last ^ 0x20);
      EXPECT_NE(Str_CompareNoCase(c.code, ch.c_str(), other.c_str()), 0);
    }
  }
}

TEST(NarrowCodePages, FormatCopyAndScan) {
  for (const auto& c : kNarrowCodeCharacters) {
    SCOPED_TRACE(NarrowCodeLabel(c));
    const ScopedNarrowCode scoped(c.code);
    const std::string ch = c.bytes;
    char out[64] = {};
    // The returned length is in bytes without the terminator: ch, '\' and '5'.
    EXPECT_EQ(FormatNarrowStringN(out, sizeof out, "%s\\%d", ch.c_str(), 5), static_cast<int>(ch.size() + 2));
    EXPECT_EQ(std::string(out), ch + "\\5");
    // Here ch is in the format itself, so the formatter must also step over whole characters
    // there.
    const std::string format = ch + "\\%s|%c";
    FormatNarrowStringN(out, sizeof out, format.c_str(), (ch + "x").c_str(), 'y');
    EXPECT_EQ(std::string(out), ch + "\\" + ch + "x|y");

    char joined[16] = {};
    NarrowStr_CopySafe(joined, sizeof joined, ch.c_str());
    NarrowStr_AppendSafe(joined, sizeof joined, "\\A");
    EXPECT_EQ(std::string(joined), ch + "\\A");
    EXPECT_EQ(NarrowStr_Compare(joined, (ch + "\\A").c_str()), 0);

    char first[16] = {}, second[16] = {};
    const std::string input = ch + ch + "\\x" + ch;
    // The set must stop at the real '\', not at a second byte of the same value: the first field
    // takes both leading characters, the second takes the rest, and 2 counts the fields stored.
    EXPECT_EQ(Str_Scan(c.code, 0, c.code, CHARCODE_UTF16LE, input.c_str(), "%[^\\]\\%s", first, second), 2);
    EXPECT_EQ(std::string(first), ch + ch);
    EXPECT_EQ(std::string(second), "x" + ch);
  }
}

}  // namespace
