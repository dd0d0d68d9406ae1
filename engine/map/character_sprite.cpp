// Loading, cell choice and drawing of one character's sprite. Images come from the shared
// GraphList, so a sprite keeps only indexes; a cell number is 1-based because part 0 of an
// entry is the whole image.
#include "engine/map/character_sprite.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <cmath>
#include <cstdlib>

#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_character.h"
#include "engine/core/message_format.h"
#include "engine/map/game_map_state.h"
#include "engine/core/game_screen_state.h"
#include "engine/picture/screen_mask.h"
#include "engine/core/error_box.h"
#include "engine/text/graph_list.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"

namespace {

const std::vector<int32_t>* GraphEntry(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= GraphList.graphs.size()) return nullptr;
  const std::vector<int32_t>& entry = GraphList.graphs[static_cast<size_t>(index)];
  return entry.empty() ? nullptr : &entry;
}

void WholeSize(int32_t index, int& w, int& h) {
  w = h = 0;
  if (const std::vector<int32_t>* entry = GraphEntry(index)) ZeRad::GetGraphDimensions((*entry)[0], &w, &h);
}

// A screen place far off the screen (a height, a shake or a lift from a variable) is held within
// a range that the zoom, the figure's size and the window scale can move without overflow; no
// part of the screen lies so far.
constexpr int64_t kFarOffScreen = 1 << 24;
int32_t HoldOnScreenRange(int64_t v) { return static_cast<int32_t>(std::clamp(v, -kFarOffScreen, kFarOffScreen)); }

// Zoomed coordinate and size, around the zoom centre.
int32_t ZoomPoint(int32_t c, int32_t centre, int32_t z) {
  return HoldOnScreenRange(c + (int64_t{c} - centre) * (int64_t{z} - 100) / 100);
}
int32_t ZoomSize(int32_t s, int32_t z) { return HoldOnScreenRange(int64_t{s} * z / 100); }

}  // namespace

int32_t WalkPatternCount() {
  const int32_t p = g_GameSettings.settingBytes[kSettingWalkPatterns];
  return p == 5 ? 5 : 3;
}

CharacterSprite::CharacterSprite(Game_Character* c) : character(c) { DrawCharacterSprite(); }

void CharacterSprite::ReloadBody() {
  const Game_Character& c = *character;
  const int32_t p = WalkPatternCount();
  const int32_t t = TileSize;
  tileShown = c.tileGraphic;
  fileName = c.graphicName;
  if (tileShown >= 0) {
    const std::string& name = g_MapState.tilesetImageName;
    if (!LoadGraphic(name, t, t, 1)) {
      hidden = 1;
      return;
    }
    image = GraphicIndex(name);
    cell = tileShown + 1;
    cellWidth = cellHeight = height = t;
    halfWidth = t / 2;
    columns = 8;
    return;
  }
  graphicKind = 0;
  columns = 2 * p;
  if (fileName.empty()) {
    image = -1;
    shadowImage = -1;
    return;
  }
  graphicKind = c.graphicKind;
  if (graphicKind == 1) columns = 2 * p + 2;
  if (graphicKind == 2) columns = 4 * p;
  if (c.eightDirectionGraphic == 0) columns /= 2;
  if (graphicKind < 0) columns = 1;
  const int rows = graphicKind < 0 ? 1 : 4;
  if (!LoadGraphic(fileName, columns, rows, 0)) {
    hidden = 1;
    return;
  }
  image = GraphicIndex(fileName);
  int w = 0, h = 0;
  WholeSize(image, w, h);
  cellWidth = w / std::max(1, columns);
  cellHeight = h / rows;
  halfWidth = cellWidth / 2;
  height = cellHeight;
}

void CharacterSprite::ReloadShadow() {
  Game_Character& c = *character;
  const int16_t number = c.optionBytes.empty() ? 0 : c.optionBytes[0];
  c.cachedShadowNumber = number;
  const int32_t p = WalkPatternCount();
  shadowColumns = c.eightDirectionGraphic != 0 ? 2 * p : p;
  shadowImage = -1;
  if (number == 255 || g_GameSettings.settingBytes[kSettingShadows] != 1) return;
  const std::string file = GetDatabaseString(g_SystemDatabase, 9, number, 0);
  if (file.empty() || !LoadGraphic(file, shadowColumns, 4, 0)) return;
  shadowImage = GraphicIndex(file);
  int w = 0, h = 0;
  WholeSize(shadowImage, w, h);
  shadowHalfWidth = w / std::max(1, shadowColumns) / 2;
  shadowHeight = h / 4;
}

void CharacterSprite::RefreshCharacterSprite(bool refreshAll) {
  if (character == nullptr) return;
  Game_Character& c = *character;
  const bool body = refreshAll || tileShown != c.tileGraphic || fileName != c.graphicName;
  if (body) {
    ReloadBody();
    if (hidden != 0) return;
  }
  c.spriteCellWidth = cellWidth;
  c.spriteCellHeight = cellHeight;
  // The shadow goes with the body: a sprite rebuilt after a transfer or a load loads it again
  // although the number the character remembers has not changed. A figure from the tileset casts
  // one as a sheet does; only a character without an image casts none. Between reloads a new
  // shadow number (a command's) loads it, for a tile too.
  const int16_t number = c.optionBytes.empty() ? 0 : c.optionBytes[0];
  const bool hasImage = tileShown >= 0 || !fileName.empty();
  if (hasImage && (body || number != c.cachedShadowNumber)) ReloadShadow();
  if (c.overlayChanged != 0 && !ReloadOverlays(refreshAll)) {
    hidden = 1;
    return;
  }
  c.overlayChanged = 0;
}

bool CharacterSprite::ReloadOverlay(size_t slot) {
  Game_Character& c = *character;
  const std::string& name = c.overlayChips[slot];
  overlayNames[slot] = name;
  overlayImages[slot] = -1;
  if (name.empty()) return true;
  const bool single = graphicKind < 0;
  const int32_t across = single ? 1 : std::max(1, columns), down = single ? 1 : 4;
  if (!LoadGraphic(name, across, down, 0)) return single;
  const int32_t index = GraphicIndex(name);
  int w = 0, h = 0;
  WholeSize(index, w, h);
  // An overlay must cover the body image exactly, cell for cell.
  int bodyW = 0, bodyH = 0;
  WholeSize(image, bodyW, bodyH);
  if (w != cellWidth * across || h != cellHeight * down) {
    ErrorBox(true,
             LocalizeFormat("重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)", w, h, bodyW, bodyH),
             GetErrorLocationText(), name);
    c.overlayChips[slot].clear();
    return true;
  }
  overlayImages[slot] = index;
  overlayCellWidths[slot] = w / across;
  overlayCellHeights[slot] = h / down;
  overlayHalfWidths[slot] = overlayCellWidths[slot] / 2;
  overlayHeights[slot] = overlayCellHeights[slot];
  return true;
}

bool CharacterSprite::ReloadOverlays(bool refreshAll) {
  const Game_Character& c = *character;
  const size_t count = c.overlayChips.size();
  const bool all = refreshAll || c.graphicKind != graphicKind || count != overlayNames.size();
  overlayImages.resize(count, -1);
  overlayNames.resize(count);
  overlayHalfWidths.resize(count, 0);
  overlayHeights.resize(count, 0);
  overlayCellWidths.resize(count, 0);
  overlayCellHeights.resize(count, 0);
  for (size_t slot = 0; slot < count; ++slot) {
    if (!all && overlayNames[slot] == c.overlayChips[slot]) continue;
    if (!ReloadOverlay(slot)) return false;
  }
  return true;
}

void CharacterSprite::ChooseSpriteCell() {
  const Game_Character& c = *character;
  if (tileShown >= 0) return;
  if (graphicKind < 0) {
    cell = 1;
    return;
  }
  const int32_t d = c.direction, p = c.pattern, n = columns, s = shadowColumns;
  const bool moving = c.IsMovingRecently() || c.alwaysAnimate == 1;
  const bool eight = c.eightDirectionGraphic != 0;
  const bool diagonal = eight && (d == 1 || d == 3 || d == 7 || d == 9);
  // A four-direction sheet takes its row from any direction ((d - 2) / 2: 3 the row of 2, 7 the
  // row of 6); an eight-direction sheet from the straight and diagonal ones.
  int32_t k = -1;
  if (diagonal) {
    k = d < 5 ? (d - 1) / 2 : (d - 3) / 2;
  } else if (!eight || d % 2 == 0) {
    k = (d - 2) / 2;
  }
  // A direction below every row (0 or less) or a negative pattern leaves the cell as it was
  // rather than choosing a cell before the image's first.
  if (k < 0 || p < 0) return;
  const int32_t rowStart = k * n + (diagonal ? n / 2 : 0);
  shadowCell = k * s + (diagonal ? s / 2 : 0) + p + 1;
  switch (graphicKind) {
    case 1:
      cell = rowStart + (moving ? p + 2 : 1);
      break;
    case 2: {
      const int32_t walkOffset = diagonal ? n / 4 : eight ? WalkPatternCount() : n / 2;
      cell = rowStart + (moving ? walkOffset : 0) + p + 1;
      break;
    }
    default:
      cell = rowStart + p + 1;
  }
  const std::vector<int32_t>* entry = GraphEntry(image);
  if (c.fixedCell >= 1 && entry != nullptr && static_cast<size_t>(c.fixedCell) < entry->size()) cell = c.fixedCell;
}

int32_t CharacterSprite::GetSpriteDivision(int kind) const {
  switch (kind) {
    case 0:
      return tileShown >= 0 ? 1 : columns;
    case 1:
      return tileShown >= 0 ? 1 : 4;
    case 2:
      return cell;
    default:
      return kind - 2;
  }
}

void CharacterSprite::DrawFigure(int32_t x, int32_t y, bool footing, int32_t alpha) const {
  const int32_t scale = std::max(1, WindowScale);
  const int32_t z = g_MapState.zoom[kZoomCurrentPct];
  const bool stretched = scale != 1 || z != 100;
  struct Layer {
    int32_t graph, halfWidth, height, cellWidth, cellHeight;
  };
  std::vector<Layer> layers;
  if (const std::vector<int32_t>* entry = GraphEntry(image); entry != nullptr && static_cast<size_t>(cell) < entry->size()) {
    layers.push_back({(*entry)[static_cast<size_t>(cell)], halfWidth, height, cellWidth, cellHeight});
  }
  for (size_t i = 0; i < overlayImages.size(); ++i) {
    const std::vector<int32_t>* entry = GraphEntry(overlayImages[i]);
    if (entry == nullptr || cell < 1 || static_cast<size_t>(cell) >= entry->size()) continue;
    layers.push_back({(*entry)[static_cast<size_t>(cell)], overlayHalfWidths[i], overlayHeights[i], overlayCellWidths[i],
                      overlayCellHeights[i]});
  }
  // Rows srcY .. srcY + rows of a layer's cell, drawn between the screen rows top and bottom.
  const auto part = [&](const Layer& l, int32_t srcY, int32_t rows, int32_t top, int32_t bottom) {
    if (rows <= 0) return;
    const int32_t w2 = ZoomSize(l.halfWidth, z);
    if (stretched) {
      ZeRad::DrawGraphPartStretched((x - w2) * scale, top * scale, (x + w2) * scale, bottom * scale, 0, srcY,
                                    l.cellWidth, rows, l.graph, 1);
    } else {
      ZeRad::DrawGraphPart(x - w2, top, 0, srcY, l.cellWidth, rows, l.graph, 1);
    }
  };
  if (!footing) {
    for (const Layer& l : layers) {
      const int32_t w2 = ZoomSize(l.halfWidth, z), h = ZoomSize(l.height, z);
      if (stretched) {
        ZeRad::DrawGraphStretched((x - w2) * scale, (y - h) * scale, (x + w2) * scale, y * scale, l.graph, 1);
      } else {
        ZeRad::DrawGraphAt(x - w2, y - h, l.graph, 1);
      }
    }
    return;
  }
  // The lowest half tile of each cell stands in the footing and shows through at a third of
  // the opacity (already set); the rest above it is drawn at the full opacity.
  for (const Layer& l : layers) {
    const int32_t lower = std::min(l.cellHeight, TileSize / 2);
    part(l, l.cellHeight - lower, lower, y - ZoomSize(lower, z), y);
  }
  ZeRad::SetBlendMode(blendMode + 1, alpha);
  for (const Layer& l : layers) {
    const int32_t lower = std::min(l.cellHeight, TileSize / 2);
    part(l, 0, l.cellHeight - lower, y - ZoomSize(l.height, z), y - ZoomSize(lower, z));
  }
}

void CharacterSprite::DrawCharacterSprite(bool refreshAll) {
  if (character == nullptr) return;
  RefreshCharacterSprite(refreshAll);
  Game_Character& c = *character;
  if (hidden != 0) return;
  g_ScreenMask.SetScreenMaskEnabled(c.screenMaskFlag);
  ChooseSpriteCell();
  screenX = HoldOnScreenRange(int64_t{c.GetCharacterScreenX(true)} + g_MapState.shakePixelX);
  screenY = HoldOnScreenRange(int64_t{c.GetCharacterScreenY(true)} + g_MapState.shakePixelY);
  screenRow = HoldOnScreenRange(int64_t{c.GetCharacterScreenRow()} + g_MapState.shakePixelY);
  drawPriority = c.GetDrawPriority();

  // The opacity change is added to the opacity and stays once it has run out, so a fade-out
  // towards -255 ends with the character unseen.
  // The change's values and frames come from variables and saves: the sum is taken in 64 bits.
  int64_t o = std::min<int32_t>(255 - SoftModeFlag, c.opacity);
  o += c.opacityTarget - (int64_t{c.opacityTarget} - c.opacityStart) * c.opacityFramesLeft / std::max(1, c.opacityDuration);
  opacity = static_cast<int32_t>(std::clamp<int64_t>(o, 0, 255));
  blendMode = c.blendMode;
  if (opacity == 0) return;
  const bool footing = g_MapState.IsTranslucentFooting(c.cellX, c.cellY) && !c.IsJumping() && c.height < 1;
  const int32_t q = footing ? 3 : 1;
  switch (blendMode) {
    case 0:
      if (opacity == 255 && !footing) {
        ZeRad::SetBlendMode(0, 255);
      } else {
        ZeRad::SetBlendMode(1, opacity / q);
      }
      break;
    case 1:
      ZeRad::SetBlendMode(2, opacity / q);
      break;
    case 2:
      ZeRad::SetBlendMode(3, opacity / q);
      break;
    case 3:
      ZeRad::SetBlendMode(11, opacity / q);
      break;
    default:
      break;
  }
  const std::vector<int32_t>* entry = GraphEntry(image);
  const bool anyOverlay = std::any_of(overlayImages.begin(), overlayImages.end(), [](int32_t i) { return i >= 0; });
  if (image == -1 && !anyOverlay) return;
  if (image != -1 && (entry == nullptr || cell < 1 || static_cast<size_t>(cell) >= entry->size())) return;

  const int32_t z = g_MapState.zoom[kZoomCurrentPct];
  const int32_t zx = g_MapState.zoom[kZoomCurrentX], zy = g_MapState.zoom[kZoomCurrentY];
  const int32_t t = TileSize;
  const int32_t x = ZoomPoint(screenX, zx, z);
  int32_t y = ZoomPoint(screenY, zy, z);
  int32_t row = ZoomPoint(screenRow, zy, z);
  const int32_t cw = ZoomSize(cellWidth, z), ch = ZoomSize(cellHeight, z);
  if (x + cw < -t || x - cw > ViewWidth() + t || row < -4 * t || y - ch > ViewHeight() + t) return;
  const int32_t lift = g_VariableStore.GetSystemValue(49);
  row = HoldOnScreenRange(int64_t{row} + lift);
  y = HoldOnScreenRange(int64_t{y} + lift);

  const std::vector<int32_t>* shadow = GraphEntry(shadowImage);
  if (shadow != nullptr && shadow->size() > 1 && g_GameSettings.settingBytes[kSettingShadows] == 1) {
    const int32_t sc = std::clamp<int32_t>(shadowCell, 1, static_cast<int32_t>(shadow->size()) - 1);
    const int32_t s = ZoomSize(shadowHalfWidth, z), th = ZoomSize(shadowHeight, z);
    const int32_t raised = std::max(0, c.height);
    const int32_t m = std::min(4 * s / 5, raised / 4), n = std::min(s / 2, raised / 8);
    const int32_t scale = std::max(1, WindowScale);
    ZeRad::DrawGraphStretched((x - s + m) * scale, (row - th + n) * scale, (x + s - m) * scale, (row - n) * scale,
                              (*shadow)[static_cast<size_t>(sc)], 1);
  }
  // Colour effects: a fade and a flash darken through the draw brightness and brighten in a
  // second, additive pass of the same figure.
  std::array<int32_t, 3> colour{};
  const bool effects = c.fadeFramesLeft >= 1 || c.flashPeriod >= 1;
  if (effects) {
    const int64_t f = static_cast<int64_t>(c.fadeFramesLeft) * 1000 / std::max(1, c.fadeDuration);
    int64_t g = f;
    // A save's flash counter may lie outside its cycle: the strength is held within the cycle's.
    if (c.flashMode == 0) {
      g = std::abs(int64_t{c.flashCounter} - c.flashPeriod) * 1000 / std::max(1, c.flashPeriod);
    } else if (c.flashMode == 1) {
      g = (int64_t{c.flashPeriod} - c.flashCounter) * 1000 / std::max(1, c.flashPeriod);
    }
    if (c.flashMode == 0 || c.flashMode == 1) g = std::clamp<int64_t>(g, 0, 1000);
    for (int k = 0; k < 3; ++k) {
      const int shift = 16 - 8 * k;
      const int64_t fadeChannel = ((c.fadeColour >> shift) & 0xFF) - 100;
      const int64_t flashChannel = ((c.flashColour >> shift) & 0xFF) - 100;
      const double fadePart = std::trunc(2.55 * static_cast<double>(f * fadeChannel / 1000));
      colour[static_cast<size_t>(k)] = static_cast<int32_t>(std::trunc(2.55 * static_cast<double>(g * flashChannel / 1000) + fadePart));
    }
    ZeRad::SetDrawBrightness(255 + std::min(0, colour[0]), 255 + std::min(0, colour[1]), 255 + std::min(0, colour[2]));
  }
  DrawFigure(x, y, footing, opacity);
  if (effects) {
    ZeRad::SetBlendMode(2, 255);
    ZeRad::SetDrawBrightness(std::clamp(colour[0], 0, 255), std::clamp(colour[1], 0, 255), std::clamp(colour[2], 0, 255));
    DrawFigure(x, y, footing, opacity);
    g_ScreenState.ApplyScreenTone(false, false);
  }
}
