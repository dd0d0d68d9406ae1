// MapDrawSet: everything that draws the map scene: one sprite for the player, one for each of
// the five followers and one per map event, the tile renderer of the three layers, the
// panorama and the fog, and the draw list that orders characters and the rows of the middle
// tile layer. The sprites point at the live characters, so the set is rebuilt whenever those
// are replaced (a map change, a title start, a loaded game).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/map/character_sprite.h"
#include "engine/map/map_draw_list.h"
#include "engine/map/map_tile_renderer.h"
#include "engine/map/panorama_fog.h"

class MapDrawSet {
 public:
  // Builds every part, then rebuilds the sprites.
  MapDrawSet();
  // Drops the links below that point into this set.
  ~MapDrawSet();
  MapDrawSet(const MapDrawSet&) = delete;
  MapDrawSet& operator=(const MapDrawSet&) = delete;

  void RebuildCharacterSprites();
  // The map, the lower pictures and the characters, in draw order.
  void DrawMapLayers();
  // Once a frame: the scroll of the panorama, then of the fog.
  void UpdateMapScrollLayers();
  // Reloads every event sprite's graphic (the frame's character-graphics refresh).
  void RefreshEventSprites();

  std::unique_ptr<CharacterSprite> playerSprite;
  std::vector<std::unique_ptr<CharacterSprite>> followerSprites;
  std::unique_ptr<MapTileRenderer> tileRenderer;
  std::unique_ptr<PanoramaLayer> panorama;
  std::unique_ptr<FogLayer> fog;
  std::vector<std::unique_ptr<CharacterSprite>> eventSprites;
  MapDrawList drawList;

 private:
  void DrawEntry(int32_t entry, bool refreshAll);
};

// The panorama and fog of the live draw set (null while none is built), for the system-value
// setter that reloads them.
extern PanoramaLayer* g_PanoramaLink;
extern FogLayer* g_FogLink;
// The live draw set (null while none is built), for the sprite and tile queries of set
// variable+.
extern MapDrawSet* g_DrawSetLink;
// The sprite built for the character in the live draw set, or null.
CharacterSprite* FindCharacterSprite(const Game_Character* character);
