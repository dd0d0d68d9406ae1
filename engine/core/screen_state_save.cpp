// The screen state's section of a save file: written whole in the newest form, read by the
// save's format version with every field checked against the bytes that remain.
#include <algorithm>
#include <cstring>

#include "engine/catalog/interface_language.h"
#include "engine/core/byte_stream.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/text_codes.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/game_settings.h"
#include "engine/core/picture_save_fields.h"
#include "library/window/window.h"

namespace {

// The music indexes among the last ten entries of their type are the spare entries of music
// played by file name; the save keeps them as -3.
int32_t SavedSoundIndex(int32_t index, int type) {
  // With 30 entries the threshold is 20, so index 19 is saved as 19 while 20 to 29 are all saved
  // as -3. Which spare entry was in use is lost; the file name, volume, tempo and loop fields
  // written further on carry the music instead.
  const int count = GetDatabaseEntryCount(g_SystemDatabase, type);
  return index >= count - 10 ? -3 : index;
}

// Gives every kind of read the same shape, a bool result with the value in a reference, so that
// reads can be chained with && and stop at the first failure. It keeps only a reference to the
// stream, so the stream must outlive it, and reads made directly on the stream continue from the
// same position.
class SectionReader {
 public:
  explicit SectionReader(SaveDataStream& save) : save_(save) {}
  bool Int(int32_t& v) { return save_.ReadSaveInt(v); }
  bool Short(int16_t& v) { return ReadSaveShort(save_, v); }
  bool Byte(uint8_t& v) { return save_.ReadSaveByte(v); }
  bool Float(float& v) {
    int32_t raw = 0;
    if (!Int(raw)) return false;
    std::memcpy(&v, &raw, 4);
    return true;
  }
  bool Str16(std::string& v) { return ReadShortLengthText(save_, v); }
  bool Str32(std::string& v) { return ReadLongLengthText(save_, v); }
  bool Skip(int32_t bytes) {
    // The sum is taken in 64 bits so that it cannot wrap. Skipping 8 bytes at position 92 of 100
    // gives 100 and is allowed; at position 93 it gives 101, which sets the overflow flag and
    // leaves the position where it was.
    if (static_cast<int64_t>(save_.position) + bytes > save_.size) {
      save_.overflow = true;
      return false;
    }
    save_.position += bytes;
    return true;
  }

 private:
  SaveDataStream& save_;
};

// Leaves the enclosing function with false as soon as a read fails. The do/while wrapper makes it
// one statement, so it can stand as the body of an unbraced if or for.
#define READ(expr) \
  do {             \
    if (!(expr)) return false; \
  } while (0)

}  // namespace

// The order and width of these writes are the file format. ReadScreenStateSection must take the
// same fields in the same order, so a field added or moved here needs the matching change there,
// behind a version check so that older saves still load.
bool Game_ScreenState::WriteScreenStateSection(SaveDataStream& save) const {
  // The three helpers fix the stored width: 32, 16 or 8 bits. Passing a 16-bit field to the wrong
  // one would compile silently and shift everything after it.
  auto i = [&](int32_t v) { save.WriteSaveInt(v); };
  auto s = [&](int16_t v) { WriteSaveShort(save, v); };
  auto b = [&](uint8_t v) { save.WriteSaveByte(v); };
  b(reservedByte1);
  b(reservedByte2);
  i(playSeconds);
  i(reservedInt1);
  i(SavedSoundIndex(currentBgm, 1));
  i(SavedSoundIndex(currentBgs, 2));
  // The float is stored as its raw bits, without conversion. Together with frameSkipMode it makes
  // up the 8 bytes that the reader passes over, so both must still be written.
  int32_t ratio = 0;
  std::memcpy(&ratio, &drawFrameRatio, 4);
  i(ratio);
  i(frameSkipMode);
  for (int32_t v : {sysValue0, messagePosX, messagePosY, choicePosX, choicePosY, choiceSetting17,
                    choiceSetting18, choiceSetting19, choiceSetting7}) i(v);
  for (const auto* group : {&tone, &toneTarget, &toneStart}) for (int16_t v : *group) s(v);
  s(toneFramesLeft);
  s(toneDuration);
  for (int16_t v : flashColor) s(v);
  s(flashFramesLeft);
  s(flashDuration);
  i(baseFontSize);
  for (int32_t v : {panoramaSetting66, panoramaSetting67, panoramaSetting68, fogSetting61, fogSetting62,
                    fogSetting63, fogSetting64, fogSetting65}) i(v);
  b(playerFlag);
  s(playerSetting36);
  i(keyRepeatDelay);
  i(keyRepeatInterval);
  for (int16_t v : {messageWindowSetting5, messageWindowSetting6, keyInputBoxSetting40, keyInputBoxSetting41}) s(v);
  i(messageSetting9);
  i(stringPictureProgress);
  i(messageSetting10);
  b(choiceFade);
  for (int32_t v : {pixelMoveFlag, rendererSetting21, windowsSetting73, transitionRule, transitionFrames}) i(v);
  b(transitionFlag);
  WriteTextList(save, eventStrings);
  WriteIntList(save, extraValues);
  // Each key code is followed by its pad button mask, the pairing in which the reader's three-step
  // loop takes them.
  for (int32_t v : {choiceSetting22, panoramaState, fogState, keyInputSetting59, keyInputSetting60, keyCode[0],
                    padButtonMask[0], keyCode[1], padButtonMask[1], keyCode[2], padButtonMask[2]}) i(v);
  s(followerSpacing);
  WriteShortLengthText(save, systemString25);
  WriteShortLengthText(save, systemString26);
  for (int32_t v : {mapFrameCounter, bgmVolume, bgsVolume, seVolume}) i(v);
  WriteShortLengthText(save, bgmFileName);
  for (int32_t v : {bgmFileVolume, bgmFileTempo, bgmFileLoop}) i(v);
  WriteShortLengthText(save, bgsFileName);
  for (int32_t v : {bgsFileVolume, bgsFileTempo, bgsFileLoop}) i(v);
  WriteShortLengthText(save, panoramaFileName);
  WriteShortLengthText(save, fogFileName);
  b(mouseCursorVisible);
  b(followersShown);
  // The order is 1, 3, 2, and the reader follows it too; sorting them on one side only would swap
  // two texts.
  WriteShortLengthText(save, reservedString1);
  WriteShortLengthText(save, reservedString3);
  WriteShortLengthText(save, reservedString2);
  for (int32_t v : {spriteSetting49, keyInputBoxSetting42, moveRouteSetting50, rendererSetting23, mapDrawSetting121,
                    pictureSampling, rendererSetting125, mapDrawSetting122, mapSaveSetting127, zoomSetting129,
                    zoomSetting130, cameraSetting131, cameraSetting132}) i(v);
  b(inputFlag134);
  b(inputFlag135);
  for (int32_t v : {mapDrawSetting139, effectsActive, hsbMode[0], hsbMode[1]}) i(v);
  // The targets and times left of both filter sets come first, then the starts and durations of
  // both, so neither set lies in one piece.
  for (int32_t v : {hsbTarget1[0], hsbTarget1[1], hsbTarget1[2], blurTarget1, hsbFramesLeft1, blurFramesLeft1,
                    hsbTarget2[0], hsbTarget2[1], hsbTarget2[2], blurTarget2, hsbFramesLeft2, blurFramesLeft2}) i(v);
  for (int32_t v : {hsbStart1[0], hsbStart1[1], hsbStart1[2], blurStart1, hsbDuration1, blurDuration1,
                    hsbStart2[0], hsbStart2[1], hsbStart2[2], blurStart2, hsbDuration2, blurDuration2}) i(v);
  for (int32_t v : {tileMaskUse, choiceOffset26, choiceOffset27, languageOverride}) i(v);
  save.WriteSaveText(windowTitle);
  WriteTextList(save, userFontNames);
  return true;
}

// Fields are filled in place as they are read. On false, those before the failure already hold the
// save's values and the rest their earlier ones; likewise, a field newer than the save's version
// keeps what the record held before the call. With applyLive false, the mouse cursor, the work
// image and the interface language are left alone.
bool Game_ScreenState::ReadScreenStateSection(SaveDataStream& save, bool applyLive) {
  SectionReader r(save);
  const int v = save.formatVersion;
  READ(r.Byte(reservedByte1) && r.Byte(reservedByte2) && r.Int(playSeconds) && r.Int(reservedInt1));
  READ(r.Int(currentBgm) && r.Int(currentBgs));
  // The draw-frame ratio and the frame-skip mode always keep the player's option.
  READ(r.Skip(8));
  for (int32_t* f : {&sysValue0, &messagePosX, &messagePosY, &choicePosX, &choicePosY, &choiceSetting17,
                     &choiceSetting18, &choiceSetting19, &choiceSetting7}) READ(r.Int(*f));
  for (auto* group : {&tone, &toneTarget, &toneStart}) for (int16_t& f : *group) READ(r.Short(f));
  READ(r.Short(toneFramesLeft) && r.Short(toneDuration));
  for (int16_t& f : flashColor) READ(r.Short(f));
  READ(r.Short(flashFramesLeft) && r.Short(flashDuration));
  READ(r.Int(baseFontSize));
  for (int32_t* f : {&panoramaSetting66, &panoramaSetting67, &panoramaSetting68, &fogSetting61, &fogSetting62,
                     &fogSetting63, &fogSetting64, &fogSetting65}) READ(r.Int(*f));
  READ(r.Byte(playerFlag) && r.Short(playerSetting36) && r.Int(keyRepeatDelay) && r.Int(keyRepeatInterval));
  for (int16_t* f : {&messageWindowSetting5, &messageWindowSetting6, &keyInputBoxSetting40, &keyInputBoxSetting41}) READ(r.Short(*f));
  READ(r.Int(messageSetting9) && r.Int(stringPictureProgress) && r.Int(messageSetting10) && r.Byte(choiceFade));
  // Saves up to version 96 have four more bytes here that no field takes. Without the skip,
  // pixelMoveFlag and everything after it would be read four bytes too early.
  if (v <= 96) READ(r.Skip(4));
  READ(r.Int(pixelMoveFlag));
  if (v >= 98) READ(r.Int(rendererSetting21) && r.Int(windowsSetting73));
  if (v >= 100) {
    READ(r.Int(transitionRule) && r.Int(transitionFrames) && r.Byte(transitionFlag));
    READ(ReadTextList(save, eventStrings) && ReadIntList(save, extraValues));
    for (int32_t* f : {&choiceSetting22, &panoramaState, &fogState, &keyInputSetting59, &keyInputSetting60}) READ(r.Int(*f));
  }
  if (v >= 101) {
    for (size_t k = 0; k < 3; ++k) READ(r.Int(keyCode[k]) && r.Int(padButtonMask[k]));
  }
  if (v >= 102) READ(r.Short(followerSpacing));
  if (v >= 103) READ(r.Str16(systemString25) && r.Str16(systemString26));
  if (v >= 104) READ(r.Int(mapFrameCounter));
  if (v >= 106) READ(r.Int(bgmVolume) && r.Int(bgsVolume) && r.Int(seVolume));
  if (v >= 108) {
    READ(r.Str16(bgmFileName) && r.Int(bgmFileVolume) && r.Int(bgmFileTempo) && r.Int(bgmFileLoop));
    READ(r.Str16(bgsFileName) && r.Int(bgsFileVolume) && r.Int(bgsFileTempo) && r.Int(bgsFileLoop));
  }
  if (v >= 109) {
    READ(r.Str16(panoramaFileName) && r.Str16(fogFileName) && r.Byte(mouseCursorVisible));
    // Versions 109 to 124 hold these names with the old text codes, so they are converted once, on
    // loading; the writer stores them as they then stand.
    if (v < 125) {
      panoramaFileName = UpgradeOldTextCodes(panoramaFileName);
      fogFileName = UpgradeOldTextCodes(fogFileName);
    }
    if (applyLive) ZeRad::SetMouseCursorVisible(mouseCursorVisible);
  }
  if (v >= 110) READ(r.Byte(followersShown));
  if (v >= 119) {
    READ(r.Str16(reservedString1) && r.Str16(reservedString3) && r.Str16(reservedString2));
    if (v < 125) {
      for (std::string* text : {&reservedString1, &reservedString3, &reservedString2}) *text = UpgradeOldTextCodes(*text);
    }
  }
  // The rows stand in the order in which the fields are written, each with the first version that
  // has it. A version 129 save fills the first seven rows, up to rendererSetting125, and takes no
  // bytes for the other six.
  const std::pair<int, int32_t*> gated[] = {
      {121, &spriteSetting49},  {122, &keyInputBoxSetting42}, {124, &moveRouteSetting50},
      {126, &rendererSetting23}, {128, &mapDrawSetting121},  {129, &pictureSampling},
      {129, &rendererSetting125}, {130, &mapDrawSetting122}, {131, &mapSaveSetting127},
      {132, &zoomSetting129},   {132, &zoomSetting130},      {132, &cameraSetting131},
      {132, &cameraSetting132}};
  for (const auto& [from, field] : gated) {
    if (v >= from) READ(r.Int(*field));
  }
  if (v >= 134) READ(r.Byte(inputFlag134));
  if (v >= 136) READ(r.Byte(inputFlag135));
  if (v >= 137) {
    for (int32_t* f : {&mapDrawSetting139, &effectsActive, &hsbMode[0], &hsbMode[1]}) READ(r.Int(*f));
    for (int32_t* f : {&hsbTarget1[0], &hsbTarget1[1], &hsbTarget1[2], &blurTarget1, &hsbFramesLeft1, &blurFramesLeft1,
                       &hsbTarget2[0], &hsbTarget2[1], &hsbTarget2[2], &blurTarget2, &hsbFramesLeft2, &blurFramesLeft2}) READ(r.Int(*f));
    // PlanScreenFilterSet compares each time left with its duration to tell a running change from
    // a settled one, so these durations must come from the same save as the times left read above.
    for (int32_t* f : {&hsbStart1[0], &hsbStart1[1], &hsbStart1[2], &blurStart1, &hsbDuration1, &blurDuration1,
                       &hsbStart2[0], &hsbStart2[1], &hsbStart2[2], &blurStart2, &hsbDuration2, &blurDuration2}) READ(r.Int(*f));
    // A snapshot makes no work image of its own; the live record makes it when it draws.
    if (effectsActive != 0 && applyLive) EnsureEffectScreen();
  }
  if (v >= 138) {
    for (int32_t* f : {&tileMaskUse, &choiceOffset26, &choiceOffset27, &languageOverride}) READ(r.Int(*f));
    READ(r.Str32(windowTitle));
    READ(ReadTextList(save, userFontNames));
  }
  // The loaded game speaks its own language: the one it chose, or else the one its settings
  // start it in (kept, the running game's choice outlived the load).
  if (applyLive) InterfaceLanguage = languageOverride != -1 ? (languageOverride > 0 ? 1 : 0) : GameStartLanguage(g_GameSettings);
  // Reached by old saves as well: true means that every field the save's version calls for was
  // read.
  return true;
}

#undef READ
