/*
 * Builds a save file's bytes in memory for tests. EncodeScreenStateSection turns a TestScreenState
 * into one section, which the caller puts into TestSaveSections along with the others.
 * EncodeSaveFile joins the sections behind a 20-byte head, then sums, scrambles and fills in the
 * head, in that order. The output depends only on the arguments, since the clock value seeds the
 * generator.
 */
#include "tools/test_save_writer.h"

#include <cstring>

#include "tools/test_game_writer.h"

namespace plavo::tools {

namespace {

// The save generator: state x 214013 + 2531011, each value bits 16..30 of the state.
class SaveGenerator {
 public:
  explicit SaveGenerator(uint32_t seed) : state_(seed) {}
  // Advances the state before reading it, wrapping at 32 bits: seed 0 gives state 2531011, so the
  // first value is 38.
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

// The length is 16 bits here, not the 32 of ByteWriter::String, and counts the closing zero: an
// empty text takes three bytes, length 1 and the zero.
void Str16(ByteWriter& w, const std::string& text) {
  w.Short(static_cast<int>(text.size() + 1));
  for (const char c : text) w.Byte(static_cast<uint8_t>(c));
  w.Byte(0);
}

void TextList(ByteWriter& w, const std::vector<std::string>& texts) {
  w.Int(static_cast<int32_t>(texts.size()));
  for (const std::string& t : texts) w.String(t);
}

// With 30 entries, 19 stays 19 and 20 becomes -3. With fewer than ten entries the limit is
// negative, so -1 becomes -3 too.
int32_t SavedSoundIndex(int32_t index, int entries) { return index >= entries - 10 ? -3 : index; }

}  // namespace

std::vector<uint8_t> EncodeScreenStateSection(const TestScreenState& s) {
  ByteWriter w;
  const int t = s.tileSize;
  w.Byte(0);
  w.Byte(0);
  w.Int(0);  // play seconds
  w.Int(0);
  w.Int(SavedSoundIndex(s.currentBgm, s.bgmEntries));
  w.Int(SavedSoundIndex(s.currentBgs, s.bgsEntries));
  const float ratio = s.frameSkipMode == 1 ? 0.5f : s.frameSkipMode == 2 ? 0.25f : 1.0f;
  // The float is stored by its bit pattern, so 1.0 goes out as 0x3F800000, not as 1.
  int32_t ratioBits = 0;
  std::memcpy(&ratioBits, &ratio, 4);
  w.Int(ratioBits);
  w.Int(s.frameSkipMode);
  w.Int(0);  // system value 0
  w.Int(s.messagePosX);
  for (int i = 0; i < 6; ++i) w.Int(-1);  // message y, choice x and y, choice settings 17..19
  w.Int(0);                                // choice setting 7
  for (int i = 0; i < 3; ++i) w.Short(0);  // tone
  for (const int16_t v : s.toneTarget) w.Short(v);
  for (int i = 0; i < 3; ++i) w.Short(0);  // tone start
  w.Short(-1);
  w.Short(-1);
  for (int i = 0; i < 3; ++i) w.Short(0);  // flash colour
  w.Short(-1);
  w.Short(-1);
  w.Int(s.baseWidth >= 800 ? 28 : s.baseWidth >= 640 ? 22 : 12);
  for (const int32_t v : {-1, 0, 0}) w.Int(v);         // panorama
  for (const int32_t v : {-1, 0, 0, 0, 255}) w.Int(v);  // fog
  w.Byte(0);
  w.Short(0);
  w.Int(16);
  w.Int(5);
  w.Short(t * 10);
  // Multiplying before the integer division keeps the fraction's share: a tile size of 16 gives
  // 68, 75 and 200.
  w.Short(t * 43 / 10);
  w.Short(t * 47 / 10);
  w.Short(t * 125 / 10);
  w.Int(120);
  w.Int(1000000);
  w.Int(1);
  w.Byte(1);
  w.Int(0);   // pixel move
  w.Int(0);   // renderer setting 21
  w.Int(0);   // window key mode
  w.Int(-1);  // transition rule
  w.Int(20);
  w.Byte(0);
  TextList(w, s.eventStrings);
  w.Int(5);
  for (int i = 0; i < 5; ++i) w.Int(-1);
  for (const int32_t v : {0, 0, 0, 0, 0, 144, 16, 145, 32, 146, 64}) w.Int(v);
  w.Short(2);
  Str16(w, "");
  Str16(w, "");
  for (const int32_t v : {0, 100, 100, 100}) w.Int(v);
  for (int k = 0; k < 2; ++k) {
    Str16(w, "");
    for (int i = 0; i < 3; ++i) w.Int(0);
  }
  Str16(w, "");
  Str16(w, "");
  w.Byte(1);
  w.Byte(1);
  for (int i = 0; i < 3; ++i) Str16(w, "");
  for (const int32_t v : {0, 1, 0, s.baseWidth < 640 ? 5 : 10, 0, 0, 5, 0, 0, 100, 100, 0, 0}) w.Int(v);
  w.Byte(1);
  w.Byte(1);
  for (const int32_t v : {1, 0, 0, 0}) w.Int(v);
  for (int i = 0; i < 24; ++i) w.Int(0);  // the two filter sets
  w.Int(0);                               // tile mask
  const int32_t choiceOffset = s.dataVersion >= 230 ? 14 : -999;
  w.Int(choiceOffset);
  w.Int(choiceOffset);
  w.Int(-1);
  w.String(s.windowTitle);
  TextList(w, s.userFontNames);
  return w.bytes;
}

std::vector<uint8_t> EncodeSaveFile(const std::string& title, uint32_t clockSeconds, const TestSaveSections& sections) {
  ByteWriter w;
  // Reserves the head so that the body starts at byte 20; its real values are known only at the
  // end.
  for (int i = 0; i < 20; ++i) w.Byte(0);
  w.Byte(0x19);
  w.Short(static_cast<int>(title.size() + 1));
  for (const char c : title) w.Byte(static_cast<uint8_t>(c));
  w.Byte(0);
  w.Short(140);
  for (const auto* part : {&sections.map, &sections.screenState, &sections.variables, &sections.player,
                           &sections.pictures, &sections.changeableDatabase, &sections.replay}) {
    w.Append(*part);
  }
  w.Byte(0x19);
  std::vector<uint8_t>& bytes = w.bytes;

  SaveGenerator generator(clockSeconds);
  std::array<uint8_t, 3> keys{};
  for (uint8_t& k : keys) k = static_cast<uint8_t>(generator.Next() >> 4);
  // One redraw only: if it gives three zeros again, the body stays unscrambled.
  if (keys[0] == 0 && keys[1] == 0 && keys[2] == 0) {
    for (uint8_t& k : keys) k = static_cast<uint8_t>(generator.Next() >> 4);
  }
  // Must run before the scrambling, as the sum covers the plain body, end marker included. Only
  // its low byte is kept.
  uint32_t sum = 0;
  for (size_t j = 20; j < bytes.size(); ++j) sum += bytes[j];
  const bool scrambled = keys[0] != 0 || keys[1] != 0 || keys[2] != 0;
  const size_t steps[3] = {1, 2, 5};
  if (scrambled) {
    // Each pass restarts the generator from its key and draws once per byte it touches: byte 21 is
    // changed by the first pass alone, byte 30 by all three. A draw shifted by 12 leaves 0 to 7,
    // so only the low three bits change.
    for (int k = 0; k < 3; ++k) {
      generator = SaveGenerator(keys[static_cast<size_t>(k)]);
      for (size_t j = 20; j < bytes.size(); j += steps[k]) bytes[j] ^= static_cast<uint8_t>(generator.Next() >> 12);
    }
  }
  // Continues the generator where the last pass left it, so this must follow the scrambling. All
  // twenty bytes are drawn, and the fixed slots are overwritten afterwards.
  for (int i = 0; i < 20; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(generator.Next() >> 8);
  bytes[0] = keys[0];
  bytes[3] = keys[1];
  bytes[9] = keys[2];
  bytes[2] = static_cast<uint8_t>(sum);
  bytes[8] = 0;
  bytes[6] = 0x55;
  return bytes;
}

}  // namespace plavo::tools
