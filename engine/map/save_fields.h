// The small field forms of the map's save records: texts with an unsigned 16-bit length (the
// terminating zero counted), and the conversion of texts from saves whose data is not UTF-8.
// The 16-bit values are the ones the picture blocks use.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/picture_save_fields.h"

class SaveDataStream;

void WriteSaveShortText(SaveDataStream& save, const std::string& text);
bool ReadSaveShortText(SaveDataStream& save, std::string& text);
// From the game's code page to UTF-8.
std::string ConvertSaveText(const std::string& text);
