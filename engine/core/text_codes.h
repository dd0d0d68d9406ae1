// Internal code blocks: the form in which formatted text travels inside the engine, in data
// files and in save files. A block is byte 1, a length byte n (the bytes that follow the 1), a
// code 1..41 and n - 2 parameter bytes; numbers are base-64 digits each stored plus 14, so a
// digit never reads as a terminating zero, a block start, a line feed or a carriage return.
//
// Every reader of blocks here takes the length byte unsigned and bounds it by what remains of
// the text: a block cut short ends the text and is never read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The block codes.
enum TextCode : uint8_t {
  kCodeBackslash = 1,
  kCodeColor = 2,
  kCodeFontSize = 3,
  kCodeLineHeight = 4,
  kCodeEdgeOn = 5,
  kCodeEdgeOff = 6,
  kCodeLetterSpacing = 7,
  kCodeRuby = 9,
  kCodeInstantOff = 11,
  kCodeSpeed = 12,
  kCodeWait = 14,
  kCodePause = 15,
  kCodeAutoClose = 16,
  kCodeFontSlot = 17,
  kCodeLineSpacing = 18,
  kCodeAlignLeft = 19,
  kCodeAlignCentre = 20,
  kCodeAlignRight = 21,
  kCodeIcon = 22,
  kCodeImage = 23,
  kCodeMoveX = 24,
  kCodeMoveY = 25,
  kCodeAntialiasOn = 26,
  kCodeAntialiasOff = 27,
  kCodePenX = 29,
  kCodePenY = 30,
  kCodeIconSharp = 31,
  kCodeInstantOn = 32,
  kCodeEdgeColor = 33,
  kCodeImageSharp = 34,
  kCodeEdgeWidth = 35,
  kCodeShadowColor = 36,
  kCodeIconSize = 37,
  kCodeLineStartX = 38,
  kCodeFontSizeStep = 39,
  kCodeShadowOn = 40,
  kCodeShadowOff = 41,
};

constexpr char kBlockStart = 1;
// Digit bytes are the digit plus this.
constexpr int kDigitBias = 14;

// Blocks as the expander makes them (values already clamped by the caller).
std::string MakeCodeBlock(TextCode code);                        // n = 2
std::string MakeDigits2Block(TextCode code, int value, bool one);  // n = 4 or 5
std::string MakeDigits3Block(TextCode code, int value, bool one);  // n = 5 or 6
std::string MakeByteBlock(TextCode code, int byte, bool one);      // n = 3 or 4

// Reads k digit bytes (most significant first).
int ReadCodeDigits(std::string_view bytes, size_t at, int k);

// The total size of the block that starts at `at` (byte 1), or 0 when it is malformed (a
// length below 2) or runs past the end of the text.
size_t CodeBlockSize(std::string_view text, size_t at);

// Old form (no length byte) to blocks; the readers of old data and saves call it.
std::string UpgradeOldTextCodes(std::string text);
// Blocks back to backslash text where a text leaves the drawing path.
std::string ConvertCodesToEscapes(std::string text);
// The same, then every line feed as the two characters backslash and n.
std::string ConvertCodesToEscapesOneLine(std::string text);
// Every escaped-backslash block becomes one backslash (the debug window and log).
std::string DecodeBackslashBlocks(std::string text);
