// The field forms of the screen-state section and the picture blocks of a save file: 16-bit
// values, texts with a 16-bit or 32-bit length (the final zero counted), and the checks that
// keep a damaged save from asking for more than it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SaveDataStream;

// The longest text a 16-bit length field carries (the field holds length + 1 as a signed count).
constexpr size_t kMaxShortText = 32766;

// The text cut to at most `limit` bytes without splitting a UTF-8 character.
std::string CutTextAtCharacter(const std::string& text, size_t limit);

// A signed 16-bit field, the one form the picture, screen-state and map records share; a read
// that finds fewer than two bytes sets the overflow flag and leaves the position as it was.
void WriteSaveShort(SaveDataStream& save, int16_t value);
bool ReadSaveShort(SaveDataStream& save, int16_t& value);
// Texts longer than kMaxShortText are cut on a character boundary.
void WriteShortLengthText(SaveDataStream& save, const std::string& text);
// Reads the text as stored, or converted from the game's code page when the save's texts are
// not UTF-8. A negative length (a field the format cannot hold) fails like a short read.
bool ReadShortLengthText(SaveDataStream& save, std::string& text);
bool ReadLongLengthText(SaveDataStream& save, std::string& text);
// A count of elements of at least `elementBytes` each: false (and the overflow flag) when the
// count is negative or more elements than the bytes that remain could hold.
bool ReadSaveCount(SaveDataStream& save, int32_t& count, int32_t elementBytes);
// Lists grow to the stored count and never shrink; a smaller count replaces the first elements.
void WriteTextList(SaveDataStream& save, const std::vector<std::string>& list);
bool ReadTextList(SaveDataStream& save, std::vector<std::string>& list);
void WriteIntList(SaveDataStream& save, const std::vector<int32_t>& list);
bool ReadIntList(SaveDataStream& save, std::vector<int32_t>& list);
