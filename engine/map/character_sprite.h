// CharacterSprite: draws one Game_Character (the player, a follower or a map event) from its
// image: a grid of cells, a single image ("$" file) or one tile of the tileset. The cell comes
// from the direction and the walking pattern; it is drawn bottom-centred at the character's
// screen position with its opacity, blend mode, the map zoom, its shadow and the
// translucent-footing effect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Game_Character;

class CharacterSprite {
 public:
  explicit CharacterSprite(Game_Character* character);

  // Reloads what changed; `refreshAll` is the frame's character-graphics refresh request.
  void RefreshCharacterSprite(bool refreshAll = false);
  void DrawCharacterSprite(bool refreshAll = false);
  // 0 columns, 1 rows, 2 the cell shown; any other kind k gives k - 2.
  int32_t GetSpriteDivision(int kind) const;
  // The body cell (and shadow cell) for the character's direction and pattern.
  void ChooseSpriteCell();

  int32_t image = -1;
  int32_t cell = -1;
  int32_t shadowCell = 0;
  int32_t shadowImage = -1;
  Game_Character* character = nullptr;
  int32_t screenX = 0, screenY = 0;
  int32_t drawPriority = 0;
  int32_t screenRow = 0;
  int32_t opacity = 0;
  int32_t blendMode = 0;
  int32_t tileShown = -1;
  int32_t halfWidth = 0, height = 0;
  int32_t shadowHalfWidth = 0, shadowHeight = 0;
  std::string fileName;
  uint8_t hidden = 0;
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t graphicKind = 0;
  int32_t columns = 6;
  int32_t shadowColumns = 0;
  // Up to five images drawn over the body, one per overlay slot of the character: GraphList
  // indexes (-1 none), the names last loaded and their cell sizes.
  std::vector<int32_t> overlayImages;
  std::vector<std::string> overlayNames;
  std::vector<int32_t> overlayHalfWidths, overlayHeights, overlayCellWidths, overlayCellHeights;

 private:
  void ReloadBody();
  void ReloadShadow();
  // False when a slot's file failed to load (the sprite is hidden then).
  bool ReloadOverlays(bool refreshAll);
  bool ReloadOverlay(size_t slot);
  // The body and the overlays at (x, y), bottom-centred; with footing the lowest half tile at
  // the blend already set and the rest at the character's opacity.
  void DrawFigure(int32_t x, int32_t y, bool footing, int32_t alpha) const;
};

// Walking patterns per direction (setting byte 7: 3 or 5).
int32_t WalkPatternCount();
