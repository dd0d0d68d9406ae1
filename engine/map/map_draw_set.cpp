// Building the map's draw objects and drawing the map in its order: panorama, the lowest
// pictures, tile layer 0, the low pictures, then the draw list (characters by screen row with
// the rows of tile layer 1 between them), tile layer 2 and the fog. The screen tone darkens
// each part through the draw brightness as it is drawn.
#include "engine/map/map_draw_set.h"

#include <array>

#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_units.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"
#include "library/graphics/draw_state.h"

PanoramaLayer* g_PanoramaLink = nullptr;
FogLayer* g_FogLink = nullptr;
MapDrawSet* g_DrawSetLink = nullptr;

MapDrawSet::MapDrawSet() {
  RebuildCharacterSprites();
  g_DrawSetLink = this;
}

MapDrawSet::~MapDrawSet() {
  if (g_DrawSetLink == this) g_DrawSetLink = nullptr;
  if (g_PanoramaLink == panorama.get()) g_PanoramaLink = nullptr;
  if (g_FogLink == fog.get()) g_FogLink = nullptr;
}

CharacterSprite* FindCharacterSprite(const Game_Character* character) {
  if (g_DrawSetLink == nullptr || character == nullptr) return nullptr;
  MapDrawSet& set = *g_DrawSetLink;
  if (set.playerSprite != nullptr && set.playerSprite->character == character) return set.playerSprite.get();
  for (const auto* list : {&set.followerSprites, &set.eventSprites}) {
    for (const auto& sprite : *list) {
      if (sprite != nullptr && sprite->character == character) return sprite.get();
    }
  }
  return nullptr;
}

namespace {

// Each sprite draws once as it is built, which loads its graphics. The map may not be set up
// yet (a title start builds them before the first map change, at the top left of the view),
// and a box raised meanwhile (a missing tileset image) flips the back screen before the
// frame's clear: that first drawing goes into an empty area, so that nothing of it is seen.
class LoadOnlyDrawing {
 public:
  LoadOnlyDrawing() {
    ZeRad::GetDrawClipArea(&area_);
    ZeRad::SetDrawClipArea(0, 0, 0, 0);
  }
  ~LoadOnlyDrawing() { ZeRad::SetDrawClipArea(area_.left, area_.top, area_.right, area_.bottom); }
  LoadOnlyDrawing(const LoadOnlyDrawing&) = delete;
  LoadOnlyDrawing& operator=(const LoadOnlyDrawing&) = delete;

 private:
  RECT area_{};
};

}  // namespace

void MapDrawSet::RebuildCharacterSprites() {
  const LoadOnlyDrawing loadOnly;
  playerSprite = std::make_unique<CharacterSprite>(&g_Player);
  g_Player.overlayChanged = 1;
  followerSprites.clear();
  for (int i = 0; i < kFollowerCount; ++i) {
    Game_Character* follower =
        static_cast<size_t>(i) < g_Player.followers.size() ? &g_Player.followers[static_cast<size_t>(i)] : nullptr;
    followerSprites.push_back(std::make_unique<CharacterSprite>(follower));
    if (follower != nullptr) follower->overlayChanged = 1;
  }
  eventSprites.clear();
  for (Game_Event& e : g_MapState.events) eventSprites.push_back(std::make_unique<CharacterSprite>(&e));
  tileRenderer = std::make_unique<MapTileRenderer>();
  panorama = std::make_unique<PanoramaLayer>();
  fog = std::make_unique<FogLayer>();
  g_PanoramaLink = panorama.get();
  g_FogLink = fog.get();
}

void MapDrawSet::UpdateMapScrollLayers() {
  panorama->UpdatePanoramaScroll();
  fog->UpdateFogScroll();
}

void MapDrawSet::RefreshEventSprites() {
  for (auto& sprite : eventSprites) sprite->RefreshCharacterSprite(true);
}

void MapDrawSet::DrawEntry(int32_t e, bool refreshAll) {
  if (e >= 0) {
    // A sprite is drawn only for the event it was built for: between a change of the event
    // list and the rebuild that follows it, the other events wait.
    const size_t k = static_cast<size_t>(e);
    if (k < eventSprites.size() && k < g_MapState.events.size() && eventSprites[k]->character == &g_MapState.events[k]) {
      eventSprites[k]->DrawCharacterSprite(refreshAll);
    }
  } else if (e == kDrawEntryPlayer) {
    playerSprite->DrawCharacterSprite(refreshAll);
  } else if (e <= kDrawEntryFirstFollower && e >= -19) {
    const size_t i = static_cast<size_t>(kDrawEntryFirstFollower - e);
    if (i < followerSprites.size()) followerSprites[i]->DrawCharacterSprite(refreshAll);
  } else if (e <= -20) {
    tileRenderer->DrawTileLayer(1, kDrawEntryTileRowBase - e);
  }
}

void MapDrawSet::DrawMapLayers() {
  Game_ScreenState& screen = g_ScreenState;
  const bool refreshAll = g_GameRuntime.graphicChanged != 0;
  screen.ApplyScreenTone(false, false);
  panorama->DrawPanorama();
  g_PictureList.DrawPictureLayer(-2);
  screen.ApplyScreenTone(false, false);
  if (SystemValue(122) == 1) ZeRad::SetDrawFilterMode(2);
  g_MapTileRange.firstColumn = kTileRangeUnset;
  tileRenderer->DrawTileLayer(0, -1);
  ZeRad::SetDrawFilterMode(PictureDrawFilter);
  g_PictureList.DrawPictureLayer(-1);
  ZeRad::SetDrawFilterMode(0);
  if (SystemValue(122) == 1) ZeRad::SetDrawFilterMode(1);
  screen.ApplyScreenTone(false, false);
  drawList.BuildDrawOrder();

  std::array<int32_t, 3> brightness{255, 255, 255};
  screen.ApplyScreenTone(false, false, &brightness);
  const int32_t t = TileSize;
  const int64_t hp = static_cast<int64_t>(g_MapState.map.height) * t;
  int64_t b = hp > 0 ? (g_MapState.cameraY / 4) % hp : 0;
  const int32_t mode = SystemValue(121);
  if (mode == 0 && hp > 0) {
    while (b < 0) b += hp;
  } else if (mode == 1 && hp > 0) {
    const double top = (g_MapState.map.height - static_cast<double>(ScreenHeight) / t) * t;
    while (static_cast<double>(b) > top) b -= hp;
  }
  for (;;) {
    ZeRad::SetDrawBrightness(brightness[0], brightness[1], brightness[2]);
    const int32_t e = drawList.NextDrawOrderEntry(static_cast<int32_t>(b));
    if (e == kDrawEntryEnd) break;
    DrawEntry(e, refreshAll);
  }
  tileRenderer->DrawTileLayer(2, -1);
  fog->DrawFog();
}
