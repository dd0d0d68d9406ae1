// The text-code scanner: finds the backslash codes (and "<L>", "<C>", "<R>" and carriage
// returns) of a UTF-8 text and reports each one's id and byte position, in text order. The
// expander is its only user. Beside it, the display width of a text in half-width columns.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Code ids of the scanner (see the expander for what each becomes).
enum EscapeCodeId : int32_t {
  kIdBackslash = 1,
  kIdLoneBackslash = 2,
  kIdVariable = 10,  // 11..19: the spare sets 1..9
  kIdString = 20,
  kIdSelf = 30,
  kIdCommonSelf = 31,
  kIdSystem = 40,
  kIdSystemString = 41,
  kIdUserDb = 50,
  kIdChangeableDb = 51,
  kIdSystemDb = 52,
  kIdReturn = 100,
  kIdColor = 101,
  kIdFont = 102,
  kIdFontSize = 103,
  kIdLineHeight = 104,
  kIdEdgeOn = 105,
  kIdEdgeOff = 106,
  kIdLetterSpacing = 107,
  kIdRuby = 108,
  kIdInstantOn = 112,
  kIdInstantOff = 113,
  kIdSpeed = 114,
  kIdWait = 116,
  kIdPause = 117,
  kIdAutoClose = 120,
  kIdLineSpacing = 122,
  kIdAlignLeft = 123,
  kIdAlignCentre = 124,
  kIdAlignRight = 125,
  kIdIcon = 126,
  kIdImage = 127,
  kIdMoveX = 130,
  kIdMoveY = 131,
  kIdAntialiasOn = 132,
  kIdAntialiasOff = 133,
  kIdPenX = 135,
  kIdPenY = 136,
  kIdIconSharp = 137,
  kIdEdgeColor = 141,
  kIdImageSharp = 142,
  kIdEdgeWidth = 143,
  kIdShadowColor = 144,
  kIdIconSize = 145,
  kIdLineStartX = 146,
  kIdFontSizeStep = 147,
  kIdShadowOn = 148,
  kIdShadowOff = 149,
  kIdPicture = 150,
};

// Value codes are reported whatever valueCodesOnly says; all others only when it is off.
bool IsValueCodeId(int32_t id);

// Appends the id and the byte position of each code to the two lists.
void EscapeCodeScanner(std::string_view text, std::vector<int32_t>& ids, std::vector<int32_t>& positions,
                       bool valueCodesOnly);

// The written form of a code id after its backslash ("v[", "cself[", ...); empty for ids
// without one (1, 2, 100 and 123..125).
std::string_view EscapeCodeForm(int32_t id);

// Bytes of the UTF-8 character whose lead byte is at `at`, bounded by the text's end: 1 for a
// byte that begins no valid sequence.
size_t Utf8CharBytes(std::string_view text, size_t at);

// Width of a UTF-8 text in half-width columns.
int32_t GetTextDisplayWidth(std::string_view text);
