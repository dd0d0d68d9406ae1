// Field forms of the picture and screen-state save blocks.
#include "engine/core/picture_save_fields.h"

#include <algorithm>

#include "engine/core/byte_stream.h"
#include "engine/core/globals.h"
#include "engine/core/text_encoding.h"

// Since the text is longer than the limit, text[end] is a valid byte, the first one to be left
// out. With the bytes 61 C3 A9 and a limit of 2, text[2] is a continuation byte, so the end steps
// back to 1 and only "a" stays.
std::string CutTextAtCharacter(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // Step back over continuation bytes so the cut falls before a character's first byte.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void WriteSaveShort(SaveDataStream& save, int16_t value) { save.WriteSaveShort(static_cast<uint16_t>(value)); }

bool ReadSaveShort(SaveDataStream& save, int16_t& value) {
  if (save.position < 0 || static_cast<int64_t>(save.position) + 2 > save.size) {
    save.overflow = true;
    return false;
  }
  uint8_t lo = 0, hi = 0;
  save.ReadSaveByte(lo);
  save.ReadSaveByte(hi);
  // The low byte comes first: FE FF makes 0xFFFE, which the cast turns into -2.
  value = static_cast<int16_t>(lo | (hi << 8));
  return true;
}

void WriteShortLengthText(SaveDataStream& save, const std::string& text) {
  const std::string cut = CutTextAtCharacter(text, kMaxShortText);
  // The length counts the final zero, so "abc" stores 4, and the longest cut stores 32767, the
  // largest signed 16-bit value.
  WriteSaveShort(save, static_cast<int16_t>(cut.size() + 1));
  for (const char c : cut) save.WriteSaveByte(static_cast<uint8_t>(c));
  save.WriteSaveByte(0);
}

namespace {

// Shared end of both text readers, which differ only in the width of the length field. Conversion
// happens after the read, because the length counts bytes as stored.
bool ReadTextBytes(SaveDataStream& save, int64_t n, std::string& text) {
  if (!save.ReadSaveTextBytes(n, text)) return false;
  if (save.textsAreUtf8 == 0) text = ConvertCodePageToUtf8KeepCodes(text, CurrentDataLocaleName());
  return true;
}

}  // namespace

bool ReadShortLengthText(SaveDataStream& save, std::string& text) {
  int16_t n = 0;
  if (!ReadSaveShort(save, n)) return false;
  return ReadTextBytes(save, n, text);
}

bool ReadLongLengthText(SaveDataStream& save, std::string& text) {
  int32_t n = 0;
  if (!save.ReadSaveInt(n)) return false;
  return ReadTextBytes(save, n, text);
}

bool ReadSaveCount(SaveDataStream& save, int32_t& count, int32_t elementBytes) {
  if (!save.ReadSaveInt(count)) return false;
  // Clamped to zero so that a count of 0 still passes when the position is beyond the size.
  const int64_t remaining = std::max<int64_t>(0, static_cast<int64_t>(save.size) - save.position);
  // The product is taken in 64 bits: a count of 0x40000000 with 4-byte elements would wrap to 0 in
  // 32 bits and pass.
  if (count < 0 || static_cast<int64_t>(count) * elementBytes > remaining) {
    save.overflow = true;
    return false;
  }
  return true;
}

void WriteTextList(SaveDataStream& save, const std::vector<std::string>& list) {
  save.WriteSaveInt(static_cast<int32_t>(list.size()));
  for (const std::string& text : list) save.WriteSaveText(text);
}

bool ReadTextList(SaveDataStream& save, std::vector<std::string>& list) {
  int32_t count = 0;
  // Each text takes at least the four bytes of its length field. Checking before the resize keeps
  // a damaged count from causing a huge allocation.
  if (!ReadSaveCount(save, count, 4)) return false;
  if (static_cast<size_t>(count) > list.size()) list.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!ReadLongLengthText(save, list[static_cast<size_t>(i)])) return false;
  }
  return true;
}

void WriteIntList(SaveDataStream& save, const std::vector<int32_t>& list) {
  save.WriteSaveInt(static_cast<int32_t>(list.size()));
  for (const int32_t v : list) save.WriteSaveInt(v);
}

bool ReadIntList(SaveDataStream& save, std::vector<int32_t>& list) {
  int32_t count = 0;
  if (!ReadSaveCount(save, count, 4)) return false;
  // With five values in the list and a stored count of 3, the last two stay as they were.
  if (static_cast<size_t>(count) > list.size()) list.resize(static_cast<size_t>(count), 0);
  for (int32_t i = 0; i < count; ++i) {
    // A failure here leaves the values already read in the list.
    if (!save.ReadSaveInt(list[static_cast<size_t>(i)])) return false;
  }
  return true;
}
