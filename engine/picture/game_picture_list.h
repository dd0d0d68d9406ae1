// Game_PictureList: every picture of the game, sorted by number, with a small bucket index
// that lets a search skip whole thirty-seconds of the list. The numbers choose the drawing
// layer: -2 for -100000 and below, -1 for -99999..-1, 0 for 0..99999, 1 for 100000 and above.
// The range operations apply one show, move, erase, effect or copy to every number of a range.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/picture/game_picture_object.h"

class SaveDataStream;

// The most pictures a save section holds: its count is a signed 16-bit field.
constexpr size_t kMaxSavedPictures = 32767;
// The most pictures one show or copy over a range makes.
constexpr int64_t kMaxPicturesPerRange = 100000;

class Game_PictureList {
 public:
  Game_PictureList();

  void ClearPictureList(bool purgeCache);
  void DestroyPictureList();
  // The position of the first picture whose number is n or more (the size when none).
  int32_t FindPictureIndex(int32_t n) const;
  void RebuildPictureIndex();
  bool WritePictureListSection(SaveDataStream& save) const;
  bool ReadPictureListSection(SaveDataStream& save, bool reloadImages);
  void UpdatePictureList();
  void DrawPictureLayer(int layer);

  // ---- range operations ----
  void ShowPicturesInRange(int32_t from, int32_t to, const std::string& name, int32_t columns, int32_t rows, int32_t x,
                           int32_t y, int32_t pattern, int32_t opacity, int32_t flags, int32_t duration, int32_t zoomX,
                           int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay, bool relative,
                           bool sized);
  void ShowFourPointPicturesInRange(int32_t from, int32_t to, const std::string& name, int32_t columns, int32_t rows,
                                    const std::array<int32_t, 8>& corners, int32_t pattern, int32_t opacity,
                                    int32_t flags, int32_t duration, int32_t zoomX, int32_t zoomY, int32_t angle,
                                    int32_t anchor, int32_t colour, int32_t delay, bool relative);
  void ShowStringPicturesInRange(int32_t from, int32_t to, const std::string& text, int32_t x, int32_t y,
                                 int32_t pattern, int32_t opacity, int32_t flags, int32_t duration, int32_t zoomX,
                                 int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay,
                                 bool relative);
  void MovePicturesInRange(int32_t from, int32_t to, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                           int32_t blend, int32_t duration, int32_t zoomX, int32_t zoomY, int32_t angle,
                           int32_t colour, int32_t delay, bool relative);
  void MoveFourPointPicturesInRange(int32_t from, int32_t to, const std::array<int32_t, 8>& corners, int32_t pattern,
                                    int32_t opacity, int32_t blend, int32_t duration, int32_t zoomX, int32_t zoomY,
                                    int32_t angle, int32_t colour, int32_t delay, bool relative);
  void ErasePicturesInRange(int32_t from, int32_t to, int32_t frames, int32_t delay, int32_t colour);
  void CancelPendingPictureCommands(int32_t from, int32_t to);
  void ApplyPictureEffectToRange(int32_t from, int32_t to, int type, int32_t a, int32_t b, int32_t c, int32_t d);
  void CopyPictureToRange(int32_t from, int32_t to, int32_t source, bool eraseSource);
  int32_t GetPictureInfoByNumber(int32_t number, int index);

  // The picture of a number, or null.
  Game_PictureObject* FindPicture(int32_t number);

  std::vector<Game_PictureObject> pictures;
  int32_t indexedCount = 0;
  std::array<int32_t, 32> bucketBounds{};
  int32_t lastFoundPosition = 0;

 private:
  template <typename Show>
  void ShowRange(int32_t from, int32_t to, Show show);
  template <typename Op>
  void VisitRange(int32_t from, int32_t to, bool toEnd, Op op);
};

extern Game_PictureList g_PictureList;

// The text of string picture n, the file name of any other picture, "<<NotFound>>" when there
// is no picture n (the text codes that name a picture's source read it).
std::string GetPictureSourceText(int32_t number);

// The location of the running command: map number, map event, common event, line.
CommandOrigin RunningCommandOrigin();

// What the pictures need of the map they are shown over: its number (a picture remembers where
// the command that showed or moved it ran), its display scroll in quarter pixels, and its size
// in tiles with the directions it loops in.
struct PictureMapView {
  int32_t mapId = -1;
  int32_t cameraX = 0, cameraY = 0;
  int32_t width = 0, height = 0;
  bool loopX = false, loopY = false;
};
// The live map's, which stands above the pictures, filled by the engine's start-up call
// (RegisterEngineHooks); left empty, the pictures stand over no map.
extern PictureMapView (*g_PictureMapView)();
