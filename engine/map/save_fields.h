// The small field forms of the map's save records: 16-bit values and texts with a 16-bit
// length (the terminating zero counted), and the conversion of texts from saves whose data is
// not UTF-8.
#pragma once

#include <cstdint>
#include <string>

class SaveDataStream;

void WriteSaveShort(SaveDataStream& save, int16_t value);
bool ReadSaveShort(SaveDataStream& save, int16_t& value);
void WriteSaveShortText(SaveDataStream& save, const std::string& text);
bool ReadSaveShortText(SaveDataStream& save, std::string& text);
// From the game's code page to UTF-8.
std::string ConvertSaveText(const std::string& text);
