// The picture record: construction, the shared move-and-erase timer and the picture's block in
// a save file (written whole in the newest form, read by the save's format version).
#include "engine/picture/game_picture_object.h"

#include <algorithm>
#include <cmath>

#include "engine/core/byte_stream.h"
#include "engine/core/globals.h"
#include "engine/core/text_codes.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/picture_save_fields.h"
#include "engine/picture/picture_cache.h"
#include "library/graphics/graph_handle.h"

namespace {

// Positions, zooms and corners are saved as whole numbers, truncated toward zero; values
// beyond the field's range are held at its ends rather than left undefined.
int32_t SavedWhole(double v) {
  // std::clamp passes NaN through, and converting NaN to an integer is undefined.
  if (std::isnan(v)) return 0;
  // -3.7 becomes -3, and 3000000000.0 becomes 2147483647.
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// The numbers in order count from 1 and name the element to write next, as the save's order
// differs from the array's. For the tint, {1, 2, 4, 3} writes target, start, frames left,
// duration.
template <size_t N>
void WriteInts(SaveDataStream& save, const std::array<int32_t, N>& group, std::initializer_list<int> order) {
  for (const int i : order) save.WriteSaveInt(group[static_cast<size_t>(i - 1)]);
}

// Needs the same order list as the matching WriteInts call, or values land in the wrong elements.
// Elements read before a failure keep their new values.
template <size_t N>
bool ReadIntArray(SaveDataStream& save, std::array<int32_t, N>& group, std::initializer_list<int> order) {
  for (const int i : order) {
    if (!save.ReadSaveInt(group[static_cast<size_t>(i - 1)])) return false;
  }
  return true;
}

template <size_t N>
void WriteIntArray(SaveDataStream& save, const std::array<int32_t, N>& group) {
  for (const int32_t v : group) save.WriteSaveInt(v);
}

template <size_t N>
bool ReadAll(SaveDataStream& save, std::array<int32_t, N>& group) {
  for (int32_t& v : group) {
    if (!save.ReadSaveInt(v)) return false;
  }
  return true;
}

// The save holds whole numbers, so a position of 10.75 comes back as 10.0. On failure v is left
// alone.
bool ReadDouble(SaveDataStream& save, double& v) {
  int32_t raw = 0;
  if (!save.ReadSaveInt(raw)) return false;
  v = raw;
  return true;
}

bool ReadFlag(SaveDataStream& save, uint8_t& v) { return save.ReadSaveByte(v); }

// Returns false from the function it is used in. The do-while makes it one statement, so it can
// stand unbraced after an if or a for.
#define READ(expr) \
  do {             \
    if (!(expr)) return false; \
  } while (0)

}  // namespace

int32_t Game_PictureObject::ImagePixelScale() const { return captureSource >= 1 ? CapturePixelScale() : 1; }

Game_PictureObject::Game_PictureObject() {
  ResetPictureObject();
  number = -1;
}

// Sets the number to -1 too, so a caller that goes on using the picture must set it again. File
// names, the text renderer, pending commands, the filter list, the cell handles and the movie's
// volume and speed are left alone, and graph handles are overwritten without being released.
void Game_PictureObject::ResetPictureObject() {
  graph = previousGraph = 0;
  x = xStart = y = yStart = 0;
  pattern = 1;
  opacity = opacityStart = 0;
  blendMode = framesLeft = duration = 0;
  angle = angleStart = 0;
  partWidth = partWidthStart = partHeight = partHeightStart = 0;
  zoomX = zoomXStart = zoomY = zoomYStart = 100;
  color = colorStart = {};
  drawShiftX = drawShiftY = 0;
  cornerX = cornerXStart = cornerY = cornerYStart = {};
  fourPoint = 0;
  isString = isSized = followsMap = frameMode = 0;
  anchor = anchorStart = 0;
  number = -1;
  divisionsX = divisionsY = 1;
  erasing = erased = 0;
  notLoaded = 1;
  drawnLeft = drawnRight = drawnTop = drawnBottom = -100;
  effects = PictureEffects();
  shownFrom = movedFrom = {-1, -1, -1, -1};
  shapeKind = shapeParam = -1;
  shapeFilled = 1;
  samplingMode = 0;
  movieTime = moviePlayState = -1;
  movieLoop = movieReapply = 0;
  effectActive = {};
  filterCopyGraph = unfilteredGraph = -1;
  maskUse = captureSource = cutEnabled = 0;
  cutX = cutWidth = cutY = cutHeight = 0;
  imageWidth = imageHeight = isMovie = 0;
}

bool Game_PictureObject::StepPictureTimer() {
  // The count runs past 0 and rests at -1; the subtraction is in 64 bits so it cannot overflow.
  // With 1 frame left and a FrameStep of 2 it goes straight to -1.
  framesLeft = static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(framesLeft) - FrameStep, -1));
  return true;
}

// The block has no tags, so the order here must match ReadPictureObject field by field. Of the
// start values just the colour's and those inside the effect groups are written; the flash, pulse
// and shake groups and the pending commands are not saved.
bool Game_PictureObject::WritePictureObject(SaveDataStream& save) const {
  save.WriteSaveInt(number);
  save.WriteSaveByte(erasing);
  save.WriteSaveByte(erased);
  WriteSaveShort(save, static_cast<int16_t>(anchor));
  save.WriteSaveByte(isString);
  save.WriteSaveByte(isSized);
  // One text field serves both kinds; isString is written before it, so the reader knows which it
  // is.
  WriteShortLengthText(save, isString ? textRenderer.sourceText : fileName);
  for (const double v : {x, y}) save.WriteSaveInt(SavedWhole(v));
  for (const int32_t v : {divisionsX, divisionsY, pattern, opacity, blendMode, framesLeft, duration}) save.WriteSaveInt(v);
  save.WriteSaveInt(SavedWhole(zoomX));
  save.WriteSaveInt(SavedWhole(zoomY));
  save.WriteSaveInt(angle);
  for (const int32_t v : color) save.WriteSaveInt(v);
  for (const int32_t v : colorStart) save.WriteSaveInt(v);
  WriteInts(save, effects.tint, {1, 2, 4, 3});
  WriteInts(save, effects.offset, {1, 3, 2, 4, 6, 5});
  WriteInts(save, effects.pointZoom, {1, 2, 3, 4, 8, 7, 5, 6});
  save.WriteSaveByte(followsMap);
  save.WriteSaveByte(frameMode);
  save.WriteSaveByte(fourPoint);
  for (const double v : cornerX) save.WriteSaveInt(SavedWhole(v));
  for (const double v : cornerY) save.WriteSaveInt(SavedWhole(v));
  WriteIntArray(save, effects.pulsing);
  WriteIntArray(save, effects.breath);
  WriteIntArray(save, effects.cellAnim);
  // Starts at 1 because the map number, element 0, is not saved; after a load it keeps the value
  // the record had, -1 in a new one.
  for (size_t i = 1; i < 4; ++i) save.WriteSaveInt(shownFrom[i]);
  for (size_t i = 1; i < 4; ++i) save.WriteSaveInt(movedFrom[i]);
  for (const int32_t v : {shapeKind, shapeParam, shapeFilled}) save.WriteSaveInt(v);
  WriteIntArray(save, effects.rotation);
  WriteIntArray(save, effects.extraZoom);
  WriteIntArray(save, effects.angleOffset);
  save.WriteSaveInt(samplingMode);
  WriteIntArray(save, effects.opacityOffset);
  for (const int32_t v : {movieTime, moviePlayState, movieLoop, movieVolume, movieSpeed}) save.WriteSaveInt(v);
  save.WriteSaveInt(static_cast<int32_t>(filterList.size()));
  for (const auto& entry : filterList) {
    save.WriteSaveInt(static_cast<int32_t>(entry.size()));
    for (const int32_t v : entry) save.WriteSaveInt(v);
  }
  for (const int32_t v : {maskUse, captureSource, cutEnabled, cutX, cutWidth, cutY, cutHeight}) save.WriteSaveInt(v);
  return true;
}

// Fields are read in the order they were written, each later group only when the format version
// has it; otherwise its present values stay. A failed read returns false and leaves the record
// partly filled.
bool Game_PictureObject::ReadPictureObject(SaveDataStream& save, bool reloadImages) {
  const int v = save.formatVersion;
  int16_t anchorValue = 0;
  std::string text;
  READ(save.ReadSaveInt(number) && ReadFlag(save, erasing) && ReadFlag(save, erased));
  READ(ReadSaveShort(save, anchorValue));
  // The anchor is unsigned but travels through a signed field; casting back restores the same
  // bits, so 65535 is stored as -1 and returns as 65535.
  anchor = static_cast<uint16_t>(anchorValue);
  READ(ReadFlag(save, isString) && ReadFlag(save, isSized) && ReadShortLengthText(save, text));
  if (isString) {
    textRenderer.sourceText = v >= 125 ? text : UpgradeOldTextCodes(text);
  } else {
    // The file is this picture's use of the graphic cache, as a show would have marked it: a
    // later show of another file lets it go.
    fileName = markedFileName = text;
  }
  READ(ReadDouble(save, x) && ReadDouble(save, y) && save.ReadSaveInt(divisionsX) && save.ReadSaveInt(divisionsY));
  // A grid of no cells cannot be cut; a damaged save gets one cell instead.
  divisionsX = std::max(divisionsX, 1);
  divisionsY = std::max(divisionsY, 1);
  // The image is loaded in the middle of the block because later steps need it: the filters are
  // applied to graph, and the cut is limited by the part size.
  if (reloadImages) {
    if (isString) {
      notLoaded = 0;
      textRenderer.speed = g_ScreenState.stringPictureProgress;
      textRenderer.MeasureRendererText(&partWidth, &partHeight);
      partWidthStart = partWidth;
      partHeightStart = partHeight;
    } else if (isSized && !fileName.empty()) {
      if (fileName[0] == '<') {
        notLoaded = 0;
      } else {
        // A sized picture is loaded as 3 by 3 cells whatever grid was saved, so the saved
        // divisions are set aside and put back after the load.
        const int32_t keepX = divisionsX, keepY = divisionsY;
        if (LoadPictureGraphic(fileName, 3, 3)) notLoaded = 0;
        divisionsX = keepX;
        divisionsY = keepY;
      }
    } else if (!fileName.empty()) {
      if (LoadPictureGraphic(fileName, divisionsX, divisionsY)) {
        notLoaded = 0;
        int w = 0, h = 0;
        ZeRad::GetGraphDimensions(graph, &w, &h);
        // One cell's size: a 192 x 128 image in 3 columns and 4 rows gives 64 x 32.
        partWidthStart = w / std::max(divisionsX, 1);
        partHeightStart = h / std::max(divisionsY, 1);
      }
    }
  }
  READ(save.ReadSaveInt(pattern) && save.ReadSaveInt(opacity) && save.ReadSaveInt(blendMode));
  READ(save.ReadSaveInt(framesLeft) && save.ReadSaveInt(duration));
  READ(ReadDouble(save, zoomX) && ReadDouble(save, zoomY) && save.ReadSaveInt(angle));
  for (int32_t& c : color) READ(save.ReadSaveInt(c));
  for (int32_t& c : colorStart) READ(save.ReadSaveInt(c));
  // From here on each version test guards fields a later format added. A new group needs a test of
  // its own, or older saves would be read out of step.
  if (v >= 105) {
    READ(ReadIntArray(save, effects.tint, {1, 2, 4, 3}));
    READ(ReadIntArray(save, effects.offset, {1, 3, 2, 4, 6, 5}));
    READ(ReadIntArray(save, effects.pointZoom, {1, 2, 3, 4, 8, 7, 5, 6}));
  }
  if (v >= 107) READ(ReadFlag(save, followsMap));
  if (v >= 114) {
    READ(ReadFlag(save, frameMode) && ReadFlag(save, fourPoint));
    for (double& c : cornerX) READ(ReadDouble(save, c));
    for (double& c : cornerY) READ(ReadDouble(save, c));
  }
  if (v >= 115) {
    READ(ReadAll(save, effects.pulsing));
    // Breath and cell animation were added between the pulsing group and the origins: a version
    // 115 save goes from pulsing straight to the origins, version 116 has breath in between, and
    // 117 has both.
    if (v >= 116) READ(ReadAll(save, effects.breath));
    if (v >= 117) READ(ReadAll(save, effects.cellAnim));
    for (size_t i = 1; i < 4; ++i) READ(save.ReadSaveInt(shownFrom[i]));
    for (size_t i = 1; i < 4; ++i) READ(save.ReadSaveInt(movedFrom[i]));
  }
  if (v >= 118) READ(save.ReadSaveInt(shapeKind) && save.ReadSaveInt(shapeParam) && save.ReadSaveInt(shapeFilled));
  if (v >= 129) {
    READ(ReadAll(save, effects.rotation) && ReadAll(save, effects.extraZoom) && ReadAll(save, effects.angleOffset));
    READ(save.ReadSaveInt(samplingMode) && ReadAll(save, effects.opacityOffset));
  }
  // A text's renderer draws with the sampling the picture was shown with, as at the show.
  if (isString) textRenderer.nearestFilter = samplingMode;
  if (v >= 135) {
    for (int32_t* f : {&movieTime, &moviePlayState, &movieLoop, &movieVolume, &movieSpeed}) READ(save.ReadSaveInt(*f));
    movieReapply = 1;
  }
  if (v >= 137) {
    int32_t count = 0;
    READ(ReadSaveCount(save, count, 4));
    for (int32_t k = 0; k < count; ++k) {
      int32_t m = 0;
      READ(ReadSaveCount(save, m, 4));
      std::vector<int32_t> entry(static_cast<size_t>(m));
      for (int32_t& e : entry) READ(save.ReadSaveInt(e));
      filterList.push_back(entry);
      // The entry is kept in the list even when there is no image to filter, so it is not lost
      // when images are not reloaded.
      if (graph != 0) ApplyPictureFilter(entry);
    }
    for (int32_t* f : {&maskUse, &captureSource, &cutEnabled, &cutX, &cutWidth, &cutY, &cutHeight}) READ(save.ReadSaveInt(*f));
    if (cutEnabled) {
      // The cut can make the shown part smaller but not larger: a 100 pixel wide cell with a cut
      // of 40 shows 40, and with a cut of 150 still 100.
      partWidth = partWidthStart = std::min(partWidth, cutWidth);
      partHeight = partHeightStart = std::min(partHeight, cutHeight);
    }
    anchorStart = anchor;
  }
  // The block carries no pixels: a picture with neither text nor file name has nothing to load,
  // and a screen capture cannot be restored, so both are erased.
  if ((!isString && fileName.empty()) || captureSource >= 1) EraseAtOnce();
  return true;
}

#undef READ
