// Game_PictureObject: one numbered picture: an image file (optionally cut into a grid of cells),
// a movie, a screen capture, a text, a nine-cell window frame or a shape. Every animatable
// property is a target and a start value; while a transition runs the shown value is
// target + (start - target) x max(framesLeft, 0) / duration.
//
// The record and its save block are in game_picture_object.cpp, image loading in
// picture_cache.cpp, shows and moves in picture_show.cpp, the per-frame step, the erase and
// the property read-out in picture_update.cpp, placement and drawing in picture_draw.cpp and
// the picture effects and filters in picture_effects.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/text/text_renderer.h"

class SaveDataStream;

// The "keep the current value" argument of shows and moves.
constexpr int32_t kKeepValue = -1000000;
// A colour word with this bit keeps the current colour.
constexpr int32_t kKeepColour = 16777216;
// The neutral packed colour: 100 % in each channel.
constexpr int32_t kNeutralPackedColour = 100 * 65536 + 100 * 256 + 100;

// Indexes into the effect groups (the layout of the record is ours; the save block fixes the
// order in which each group's ints are written).
enum TintField : int { kTintTarget, kTintStart, kTintDuration, kTintLeft };
enum TimedPairField : int { kPairTargetX, kPairTargetY, kPairStartX, kPairStartY, kPairDuration, kPairLeft };
enum ShakeEffectField : int { kShakeAmpX, kShakeAmpY, kShakeUnused1, kShakeUnused2, kShakeSwings, kShakeHalf, kShakeCounter };
enum PointZoomField : int {
  kPointTargetX, kPointTargetY, kPointStartX, kPointStartY, kPointPctTarget, kPointPctStart, kPointDuration, kPointLeft
};
enum PulsingField : int { kPulsingColour, kPulsingPeriod, kPulsingPhase, kPulsingMode };
enum BreathField : int { kBreathAmpX, kBreathAmpY, kBreathHalf, kBreathCounter, kBreathPause };
enum CellAnimField : int { kCellFirst, kCellLast, kCellPeriod, kCellCounter, kCellMode, kCellCurrent };
enum TimedOneField : int { kOneTarget, kOneStart, kOneDuration, kOneLeft };
enum FlashField : int { kFlashColour, kFlashDuration, kFlashLeft };

// The effect block: one group per effect type, 66 ints in all.
struct PictureEffects {
  std::array<int32_t, 3> flash{kNeutralPackedColour, 0, 0};      // type 0
  std::array<int32_t, 3> pulse{kNeutralPackedColour, 0, 0};      // type 17
  std::array<int32_t, 4> tint{kNeutralPackedColour, kNeutralPackedColour, 0, 0};  // type 1
  std::array<int32_t, 6> offset{};                                // type 2
  std::array<int32_t, 7> shake{};                                 // type 3
  std::array<int32_t, 8> pointZoom{0, 0, 0, 0, 100, 100, 0, 0};   // type 4
  std::array<int32_t, 4> pulsing{};                               // types 5, 6
  std::array<int32_t, 5> breath{};                                // type 7
  std::array<int32_t, 6> cellAnim{};                              // types 8, 9, 10
  std::array<int32_t, 6> rotation{};                              // type 11
  std::array<int32_t, 6> extraZoom{100, 100, 100, 100, 0, 0};     // type 12
  std::array<int32_t, 4> angleOffset{};                           // type 13
  std::array<int32_t, 4> opacityOffset{};                         // type 14
};

// Where a command came from: map number, map event, common event, line.
using CommandOrigin = std::array<int32_t, 4>;

class Game_PictureObject {
 public:
  Game_PictureObject();
  Game_PictureObject(const Game_PictureObject&) = default;
  Game_PictureObject(Game_PictureObject&&) noexcept = default;
  Game_PictureObject& operator=(const Game_PictureObject&) = default;
  Game_PictureObject& operator=(Game_PictureObject&&) noexcept = default;

  void ResetPictureObject();
  bool StepPictureTimer();
  bool WritePictureObject(SaveDataStream& save) const;
  bool ReadPictureObject(SaveDataStream& save, bool reloadImages);

  // Image loading (picture_cache.cpp).
  bool LoadPictureGraphic(std::string name, int32_t columns, int32_t rows);
  bool LoadPictureGraphicPrivate(std::string name, int32_t columns, int32_t rows);
  // Holds the cut rectangle inside the cell just loaded and cuts the shown size to it.
  void HoldCutInCell();

  // Shows and moves (picture_show.cpp).
  void ShowPicture(int32_t columns, int32_t rows, int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t flags,
                   int32_t duration, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour,
                   int32_t delay, bool relative, int32_t kind, std::string name);
  void ShowPictureFourPoint(int32_t columns, int32_t rows, const std::array<int32_t, 8>& corners, int32_t pattern,
                            int32_t opacity, int32_t flags, int32_t duration, int32_t zoomX, int32_t zoomY,
                            int32_t angle, int32_t anchor, int32_t colour, int32_t delay, bool relative,
                            std::string name);
  void ShowStringPicture(int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t flags, int32_t duration,
                         int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay,
                         bool relative, std::string text);
  void MovePicture(int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend, int32_t duration,
                   int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay, bool relative);
  void MovePictureFourPoint(const std::array<int32_t, 8>& corners, int32_t pattern, int32_t opacity, int32_t blend,
                            int32_t duration, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour,
                            int32_t delay, bool relative);

  // Per-frame step, erase, read-out (picture_update.cpp).
  void UpdatePicture();
  void ErasePicture(int32_t frames, int32_t delay, int32_t colour);
  void FinishPictureErase();
  int32_t GetPictureInfoValue(int index);
  std::string FormatPictureWatchLine(int kind) const;

  // Placement and drawing (picture_draw.cpp).
  void DrawPicture(bool draw);

  // Effects and filters (picture_effects.cpp).
  void StartPictureEffect(int type, int32_t p1, int32_t p2, int32_t p3, int32_t frames);
  void StepPictureEffects();
  void EnsureFilterCopy();
  void DropFilterCopy();
  void ApplyPictureFilter(const std::vector<int32_t>& entry);
  void RebuildCaptureDivisions();
  void RebuildDivisionsFromGrid();
  // Colour offset T per channel (R, G, B) of the colour effects.
  std::array<int32_t, 3> EffectColourOffset() const;

  // Graph pixels per game pixel of the image: a screen capture holds the screen's own pixels,
  // the resolution factor of them to a game pixel; every other image one.
  int32_t ImagePixelScale() const;
  // Number of cells of the image.
  int32_t CellCount() const { return static_cast<int32_t>(divisionGraphs.size()); }
  bool IsShape() const { return shapeKind >= 0; }

  // ---- fields ----
  int32_t graph = 0;
  int32_t previousGraph = 0;
  TextRenderer textRenderer;
  std::vector<int32_t> divisionGraphs;
  // The cells held before the latest load, as copies of the handles: the graphic cache (or, for
  // a private load, the filter copy) alone releases them, so they keep no graph alive.
  std::vector<int32_t> previousDivisionGraphs;
  std::string markedFileName;
  std::string fileName;
  double x = 0, xStart = 0;
  double y = 0, yStart = 0;
  int32_t pattern = 1;
  int32_t opacity = 0, opacityStart = 0;
  int32_t blendMode = 0;
  int32_t framesLeft = 0;
  int32_t duration = 0;
  int32_t angle = 0, angleStart = 0;
  int32_t partWidth = 0, partWidthStart = 0;
  int32_t partHeight = 0, partHeightStart = 0;
  double zoomX = 100, zoomXStart = 100;
  double zoomY = 100, zoomYStart = 100;
  std::array<int32_t, 3> color{};
  std::array<int32_t, 3> colorStart{};
  int32_t drawShiftX = 0, drawShiftY = 0;
  std::array<double, 4> cornerX{}, cornerXStart{};
  std::array<double, 4> cornerY{}, cornerYStart{};
  uint8_t fourPoint = 0;
  std::vector<std::vector<std::string>> pendingTexts;
  std::vector<std::vector<int32_t>> pendingCommands;
  uint8_t isString = 0;
  uint8_t isSized = 0;
  uint8_t followsMap = 0;
  uint8_t frameMode = 0;
  uint16_t anchor = 0, anchorStart = 0;
  int32_t number = -1;
  int32_t divisionsX = 1, divisionsY = 1;
  uint8_t erasing = 0;
  uint8_t erased = 0;
  uint8_t notLoaded = 1;
  double drawnLeft = -100, drawnRight = -100, drawnTop = -100, drawnBottom = -100;
  std::array<double, 4> drawnCornerX{}, drawnCornerY{};
  int32_t drawnOpacity = 0;
  PictureEffects effects;
  CommandOrigin shownFrom{-1, -1, -1, -1};
  CommandOrigin movedFrom{-1, -1, -1, -1};
  int32_t shapeKind = -1;
  int32_t shapeParam = -1;
  int32_t shapeFilled = 1;
  int32_t samplingMode = 0;
  int32_t movieTime = -1;
  int32_t moviePlayState = -1;
  int32_t movieLoop = 0;
  int32_t movieVolume = 100;
  int32_t movieSpeed = 100;
  int32_t movieReapply = 0;
  std::array<uint8_t, 3> effectActive{};  // rotation offset, extra zoom, angle and opacity offsets
  std::vector<std::vector<int32_t>> filterList;
  int32_t filterCopyGraph = -1;
  int32_t unfilteredGraph = -1;
  std::vector<int32_t> unfilteredDivisionGraphs;
  int32_t maskUse = 0;
  int32_t captureSource = 0;
  int32_t cutEnabled = 0;
  int32_t cutX = 0, cutWidth = 0, cutY = 0, cutHeight = 0;
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t isMovie = 0;

 private:
  void Rebase();
  // Brings only the corner starts to where the corners are now.
  void RebaseCorners();
  // Rebases as a four-point picture (1) or a one-point one (0), whatever mode it is in.
  void RebaseAs(uint8_t mode);
  // The centre of the four corners' start values.
  std::pair<double, double> CornerStartCentre() const;
  // The targets every show and move sets alike, each unless its argument keeps it.
  void SetCommonTargets(int32_t pattern, int32_t opacity, int32_t blend, int32_t colour);
  // The picture shows the named file from now: the old name may be released, the new one is kept.
  void TakeFileName(const std::string& name);
  // A picture shown where none was fades in from nothing, at the new angle, zoom and colour.
  void StartFromNothing(int32_t angle, int32_t colour);
  bool GridCheck(int32_t& columns, int32_t& rows);
  bool PatternCheck();
  void FollowMap(int32_t flags, bool relative, int32_t* xs, int32_t* ys, int count);
  bool LoadNamedImage(std::string& name, int32_t columns, int32_t rows);
  void ResetForShow();
  void EraseAtOnce();
};

// The colour shift of a packed percentage colour: trunc((p - 100) x 2.55) per channel.
std::array<int32_t, 3> ColourShifts(int32_t packed);
// Library volume of a movie at v percent: 10000 - trunc((100 - v)^3) / 100.
int32_t MovieVolumeCurve(int32_t percent);
