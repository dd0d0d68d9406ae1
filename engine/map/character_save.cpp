// The character record of a save file: written whole in the newest form, read by the save's
// version, each field checked against the bytes that remain.
#include <algorithm>
#include <cstdint>

#include "engine/core/byte_stream.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/text_encoding.h"
#include "engine/map/game_character.h"
#include "engine/map/move_route_runner.h"
#include "engine/map/save_fields.h"

void WriteSaveShortText(SaveDataStream& save, const std::string& text) {
  // One 16-bit length counts the terminating zero: longer names are cut to fit.
  const size_t n = std::min<size_t>(text.size(), 65534);
  WriteSaveShort(save, static_cast<int16_t>(static_cast<uint16_t>(n + 1)));
  for (size_t i = 0; i < n; ++i) save.WriteSaveByte(static_cast<uint8_t>(text[i]));
  save.WriteSaveByte(0);
}

bool ReadSaveShortText(SaveDataStream& save, std::string& text) {
  uint16_t n = 0;
  if (!save.ReadSaveShort(n) || !save.ReadSaveTextBytes(n, text)) return false;
  if (save.textsAreUtf8 == 0) text = ConvertSaveText(text);
  return true;
}

std::string ConvertSaveText(const std::string& text) {
  return ConvertCodePageToUtf8(text, CurrentDataLocaleName());
}

bool Game_Character::WriteCharacterSaveBlock(SaveDataStream& save) const {
  save.WriteSaveInt(id);
  save.WriteSaveInt(cellX);
  save.WriteSaveInt(cellY);
  save.WriteSaveInt(height);
  save.WriteSaveByte(erased);
  save.WriteSaveInt(tileGraphic);
  WriteSaveShortText(save, graphicName);
  for (const int16_t v : {opacity, blendMode, direction, pattern}) WriteSaveShort(save, v);
  save.WriteSaveByte(routeRunning);
  save.WriteSaveByte(through);
  WriteMoveRouteSaveData(route, save);
  WriteMoveRouteSaveData(savedRoute, save);
  for (const int16_t v : {moveType, moveSpeed, moveFrequency, animationSpeed}) WriteSaveShort(save, v);
  WriteSaveShort(save, routeIndex);
  WriteSaveShort(save, savedRouteIndex);
  save.WriteSaveByte(directionFix);
  save.WriteSaveByte(onTop);
  save.WriteSaveByte(turnedToPlayer);
  save.WriteSaveInt(static_cast<int32_t>(savedValues.size()));
  for (const int32_t v : savedValues) save.WriteSaveInt(v);
  save.WriteSaveByte(walkingAnimation);
  save.WriteSaveByte(steppingAnimation);
  for (const int32_t v : {flashColour, flashPeriod, flashCounter, flashMode}) save.WriteSaveInt(v);
  save.WriteSaveInt(moveUnit);
  // The start of a running opacity change has no place in the block: a change loaded mid-way
  // runs on as if it had begun at the character's own opacity.
  for (const int32_t v : {opacityTarget, opacityDuration, opacityFramesLeft}) save.WriteSaveInt(v);
  WriteSaveShort(save, static_cast<int16_t>(overlayChips.size()));
  for (const std::string& chip : overlayChips) WriteSaveShortText(save, chip);
  save.WriteSaveInt(fixedCell);
  save.WriteSaveByte(screenMaskFlag);
  save.WriteSaveInt(pixelOffsetX);
  save.WriteSaveInt(pixelOffsetY);
  save.WriteSaveInt(alwaysAnimate);
  save.WriteSaveInt(static_cast<int32_t>(static_cast<uint16_t>(standingPattern) |
                                         (static_cast<uint32_t>(static_cast<uint16_t>(initialDirection)) << 16)));
  return !save.overflow;
}

namespace {

bool ReadShorts(SaveDataStream& save, std::initializer_list<int16_t*> fields) {
  for (int16_t* f : fields) {
    if (!ReadSaveShort(save, *f)) return false;
  }
  return true;
}

bool ReadSavedInts(SaveDataStream& save, std::initializer_list<int32_t*> fields) {
  for (int32_t* f : fields) {
    if (!save.ReadSaveInt(*f)) return false;
  }
  return true;
}

bool ReadBytes(SaveDataStream& save, std::initializer_list<uint8_t*> fields) {
  for (uint8_t* f : fields) {
    if (!save.ReadSaveByte(*f)) return false;
  }
  return true;
}

}  // namespace

bool Game_Character::ReadCharacterSaveBlock(SaveDataStream& save) {
  const int version = save.formatVersion;
  if (!ReadSavedInts(save, {&id, &cellX, &cellY})) return false;
  // A damaged save may hold any cell: the fine position wraps as 32-bit arithmetic does.
  fineX = static_cast<int32_t>(static_cast<int64_t>(cellX) * 2 * TileSize);
  fineY = static_cast<int32_t>(static_cast<int64_t>(cellY) * 2 * TileSize);
  if (!save.ReadSaveInt(height) || !save.ReadSaveByte(erased) || !save.ReadSaveInt(tileGraphic)) return false;
  std::string name;
  if (!ReadSaveShortText(save, name)) return false;
  SetCharacterGraphic(name);
  if (!ReadShorts(save, {&opacity, &blendMode, &direction, &pattern})) return false;
  if (!ReadBytes(save, {&routeRunning, &through})) return false;
  if (!ReadMoveRoute(route, save) || !ReadMoveRoute(savedRoute, save)) return false;
  // A save does not hold whether the move-route command read the route's values; a forced
  // route comes from that command, which in such data always reads them.
  route.valuesRead = routeRunning != 0 && CurrentDataVersion() >= kResolvedRouteVersion;
  if (!ReadShorts(save, {&moveType, &moveSpeed, &moveFrequency, &animationSpeed})) return false;
  // The speeds are kept as saved: the table lookups hold them to their 7 entries.
  if (!ReadShorts(save, {&routeIndex, &savedRouteIndex})) return false;
  if (!ReadBytes(save, {&directionFix, &onTop, &turnedToPlayer})) return false;
  int32_t count = 0;
  if (!save.ReadSaveInt(count)) return false;
  if (count < 0 || static_cast<int64_t>(count) * 4 > save.size - save.position) {
    save.overflow = true;
    return false;
  }
  savedValues.assign(static_cast<size_t>(count), 0);
  for (int32_t& v : savedValues) {
    if (!save.ReadSaveInt(v)) return false;
  }
  if (version >= 112 && !ReadBytes(save, {&walkingAnimation, &steppingAnimation})) return false;
  if (version >= 115 && !ReadSavedInts(save, {&flashColour, &flashPeriod, &flashCounter, &flashMode})) return false;
  if (version >= 120) {
    if (!save.ReadSaveInt(moveUnit)) return false;
    // Only half-tile (1) and whole-tile (2) steps exist. A damaged save's other value would
    // multiply into the cell arithmetic of every step, overflowing it for the largest values.
    moveUnit = moveUnit == 2 ? 2 : 1;
  }
  if (version >= 133 && !ReadSavedInts(save, {&opacityTarget, &opacityDuration, &opacityFramesLeft})) return false;
  if (version >= 138) {
    int16_t chips = 0;
    if (!ReadSaveShort(save, chips)) return false;
    if (chips < 0 || chips > 5) {
      save.overflow = true;
      return false;
    }
    overlayChips.assign(static_cast<size_t>(chips), std::string());
    // The chips are image file names, as the graphic name is: a save from before UTF-8 texts
    // holds them in the game's code page, and the sprite opens them by name from the UTF-8
    // folder names, so they are converted as the graphic name is. Kept as the old bytes, a name
    // with a non-ASCII letter would find no file, and the next save, whose texts are all UTF-8,
    // would pass the old bytes off as UTF-8.
    for (std::string& chip : overlayChips) {
      if (!ReadSaveShortText(save, chip)) return false;
    }
    if (!save.ReadSaveInt(fixedCell) || !save.ReadSaveByte(screenMaskFlag)) return false;
    if (!ReadSavedInts(save, {&pixelOffsetX, &pixelOffsetY})) return false;
    // A pixel offset moves the fine position by four units a pixel; a save whose offset puts it
    // beyond 32 bits is damaged.
    const int64_t movedX = int64_t{fineX} + 4 * int64_t{pixelOffsetX};
    const int64_t movedY = int64_t{fineY} + 4 * int64_t{pixelOffsetY};
    if (movedX < INT32_MIN || movedX > INT32_MAX || movedY < INT32_MIN || movedY > INT32_MAX) {
      save.overflow = true;
      return false;
    }
    fineX = static_cast<int32_t>(movedX);
    fineY = static_cast<int32_t>(movedY);
  }
  if (version >= 139 && !save.ReadSaveInt(alwaysAnimate)) return false;
  if (version >= 140) {
    int32_t packed = 0;
    if (!save.ReadSaveInt(packed)) return false;
    standingPattern = static_cast<int16_t>(packed & 0xFFFF);
    initialDirection = static_cast<int16_t>((static_cast<uint32_t>(packed) >> 16) & 0xFFFF);
  }
  return true;
}
