// Showing and moving pictures: the shows of image files, captures, cut rectangles, window
// frames, shapes, four-point images and texts, and the moves, each queued when delayed.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_format.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/game_picture_object.h"
#include "engine/core/game_screen_state.h"
#include "engine/picture/picture_cache.h"
#include "engine/picture/picture_internal.h"
#include "engine/core/error_box.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_movie.h"
#include "engine/core/debug_window.h"

// The division drops the fraction toward zero, so a camera at 7 quarter pixels gives 1 and one at
// -3 gives 0.
int32_t MapScrollPixelsX() { return CurrentPictureMap().cameraX / 4; }
int32_t MapScrollPixelsY() { return CurrentPictureMap().cameraY / 4; }
bool PictureWatchActive() { return TestPlayFlag == 1 && IsDebugWindowOpen(); }

namespace {

// The compare is cut to the length of the text, so a text shorter than the prefix is simply
// unequal and needs no length check first.
bool TextStartsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// A decimal number with an optional sign at `pos`, stopping at the first non-digit; 0 without
// digits. Positions past the end read nothing.
int32_t ReadIntAt(const std::string& text, size_t pos) {
  if (pos >= text.size()) return 0;
  const char* start = text.c_str() + pos;
  char* end = nullptr;
  const long long v = std::strtoll(start, &end, 10);
  // strtoll holds an overflowing number at the ends of long long, and the clamp then brings it
  // into the int32 range instead of letting the cast wrap.
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The ints of a queued four-point command: its head, the eight corner numbers, then the rest.
std::vector<int32_t> WithCorners(std::initializer_list<int32_t> head, const std::array<int32_t, 8>& corners,
                                 std::initializer_list<int32_t> tail) {
  std::vector<int32_t> ints(head);
  ints.insert(ints.end(), corners.begin(), corners.end());
  ints.insert(ints.end(), tail.begin(), tail.end());
  return ints;
}

// Queues a command in two lists that must stay in step: entry n of pendingCommands belongs to
// entry n of pendingTexts. The ints begin with the delay and the command kind, followed by the raw
// arguments in the order the calling method lists them. The text list has one entry, or two while
// the picture watch is active.
void QueueCommand(Game_PictureObject& p, std::vector<int32_t> ints, const std::string& text, int watchKind) {
  std::vector<std::string> texts{text};
  if (PictureWatchActive()) texts.push_back(p.FormatPictureWatchLine(watchKind));
  p.pendingCommands.push_back(std::move(ints));
  p.pendingTexts.push_back(std::move(texts));
}

// A new screen capture: every picture that shows it takes the new image.
void RefreshCapturePictures(const std::string& name) { ReloadPictureFile(name); }

}  // namespace

// Splits a packed colour into its three base-256 digits, highest first, and turns each into a
// signed shift in which 100 means no change. A digit of 150 gives 50 * 2.55, cut to 127, and a
// digit of 50 gives -127.
std::array<int32_t, 3> ColourShifts(int32_t c) {
  const int32_t p[3] = {c / 65536, (c % 65536) / 256, c % 256};
  std::array<int32_t, 3> shifts{};
  for (size_t i = 0; i < 3; ++i) shifts[i] = static_cast<int32_t>((p[i] - 100) * 2.55);
  return shifts;
}

// Clears what an earlier show left on the picture. The shows call it after their delay check, so a
// queued show leaves the picture as it is. cutEnabled has to be cleared here because
// LoadNamedImage only ever sets it, and a plain file name would otherwise inherit the last
// rectangle.
void Game_PictureObject::ResetForShow() {
  erased = notLoaded = erasing = 0;
  captureSource = -1;
  cutEnabled = 0;
  samplingMode = g_ScreenState.pictureSampling;
  if (filterCopyGraph != -1) DropFilterCopy();
}

// Corrects columns and rows in the caller's own variables, then judges the number of cells. A
// value below 1 is raised to 1 and the show goes on, with a message in test play only. Too many
// cells mark the picture erased and return false, and the caller must then stop.
bool Game_PictureObject::GridCheck(int32_t& columns, int32_t& rows) {
  if (columns < 1 || rows < 1) {
    if (TestPlayFlag == 1) {
      ErrorBox(true, LocalizeFormat("[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d", number, columns, rows),
               LocalizeUtf8("ディレイを使用していた場合は↓と位置が変わることがあります"), GetErrorLocationText());
    }
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
  }
  // Multiplied in 64 bits because two large int32 counts would overflow. 99 x 101 gives 9999 and
  // passes; 100 x 100 gives 10000 and is refused.
  const int64_t cells = static_cast<int64_t>(columns) * rows;
  if (cells >= 10000) {
    ErrorBox(true, LocalizeFormat("【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d", number, columns, rows),
             LocalizeUtf8("このピクチャは表示されません。分割数は1万個以内にしてください！"), GetErrorLocationText());
    erased = 1;
    return false;
  }
  // The cells of this show are added to the handles that already exist, so even a small grid is
  // refused when the total would reach 32000.
  if (ZeRad::GetGraphHandleCount() + cells >= 32000) {
    ErrorBox(true,
             LocalizeUtf8("総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください"),
             GetErrorLocationText(), "");
    erased = 1;
    return false;
  }
  return true;
}

// Converts the given coordinates when a picture starts or stops following the map. A following
// picture keeps map coordinates, which are screen coordinates plus the scroll. It must run before
// the coordinates are used as targets, and it changes the caller's arrays in place.
void Game_PictureObject::FollowMap(int32_t flags, bool relative, int32_t* xs, int32_t* ys, int count) {
  const int32_t cx = MapScrollPixelsX(), cy = MapScrollPixelsY();
  auto shift = [&](int sign) {
    for (int i = 0; i < count; ++i) {
      // Added in 64 bits and clamped, so an extreme coordinate stops at the int32 limit instead of
      // overflowing.
      xs[i] = static_cast<int32_t>(std::clamp<int64_t>(xs[i] + static_cast<int64_t>(sign) * cx, INT32_MIN, INT32_MAX));
      ys[i] = static_cast<int32_t>(std::clamp<int64_t>(ys[i] + static_cast<int64_t>(sign) * cy, INT32_MIN, INT32_MAX));
    }
  };
  if (flags & 0x100) {
    // A relative show of a picture that already follows the map needs no shift, since the position
    // it adds to contains the scroll. In the other cases the scroll goes in: with a scroll of 200,
    // an absolute X of 50 becomes 250.
    if (!(relative && followsMap)) shift(1);
    followsMap = 1;
  } else if (followsMap) {
    followsMap = 0;
    // Takes the scroll out of the stored position by way of the offset: a picture at 250 with a
    // relative X of 10 and a scroll of 200 gets 10 - 200 = -190 and lands at 60. Absolute
    // coordinates are screen coordinates already and stay as given.
    if (relative) shift(-1);
  }
}

// Makes the present state of a running move the start of the next one. Each start value becomes
// target + (start - target) * framesLeft / duration: from 0 to 100 with 4 of 10 frames left gives
// 100 - 100 * 4 / 10 = 60. It reads the old targets, framesLeft and duration, so callers must run
// it before they overwrite any of these.
void Game_PictureObject::Rebase() {
  // A save may carry time left with a length of 0: count it as one frame.
  const int32_t d = std::max(duration, 1);
  const double f = framesLeft;
  // In four-point mode only the corners carry the position, so xStart and yStart are left alone.
  // Zoom, angle, opacity and colour are rebased in both modes.
  if (fourPoint) {
    RebaseCorners();
  } else if (framesLeft > 0) {
    xStart = std::trunc(x + (xStart - x) * f / d);
    yStart = std::trunc(y + (yStart - y) * f / d);
  } else {
    xStart = x;
    yStart = y;
  }
  if (framesLeft > 0) {
    zoomXStart = zoomX + (zoomXStart - zoomX) * f / d;
    zoomYStart = zoomY + (zoomYStart - zoomY) * f / d;
    // The difference is taken in double so that two far-apart angles can't overflow, and
    // TruncToInt holds the result in the int range.
    angleStart = angle + TruncToInt((static_cast<double>(angleStart) - angle) * f / d);
    opacityStart = TimedValue(opacity, opacityStart, framesLeft, d);
    for (size_t i = 0; i < 3; ++i) colorStart[i] = TimedValue(color[i], colorStart[i], framesLeft, d);
  } else {
    zoomXStart = zoomX;
    zoomYStart = zoomY;
    angleStart = angle;
    opacityStart = opacity;
    colorStart = color;
  }
  anchorStart = anchor;
}

// The corner half of Rebase, with the same formula. It is separate so that ShowPicture can bring
// the corners up to date without rebasing zoom, angle, opacity and colour twice in one show.
void Game_PictureObject::RebaseCorners() {
  if (framesLeft <= 0) {
    cornerXStart = cornerX;
    cornerYStart = cornerY;
    return;
  }
  const double f = framesLeft;
  const int32_t d = std::max(duration, 1);
  for (size_t i = 0; i < 4; ++i) {
    cornerXStart[i] = std::trunc(cornerX[i] + (cornerXStart[i] - cornerX[i]) * f / d);
    cornerYStart[i] = std::trunc(cornerY[i] + (cornerYStart[i] - cornerY[i]) * f / d);
  }
}

// Runs Rebase for the position kind the caller is about to use, whatever mode the picture is in.
// The real mode is put back because the caller may still stop at PatternCheck, and the four-point
// methods set fourPoint only after that check.
void Game_PictureObject::RebaseAs(uint8_t mode) {
  const uint8_t kept = fourPoint;
  fourPoint = mode;
  Rebase();
  fourPoint = kept;
}

// Averages the start corners, not the targets, so it gives the centre of the quadrangle as it
// stands now only after a rebase.
std::pair<double, double> Game_PictureObject::CornerStartCentre() const {
  double sx = 0, sy = 0;
  for (size_t i = 0; i < 4; ++i) {
    sx += cornerXStart[i];
    sy += cornerYStart[i];
  }
  return {sx / 4, sy / 4};
}

// Writes the targets that shows and moves have in common and leaves the start values untouched, so
// a rebase has to come first. Each argument has its own way to say "keep": kKeepValue for pattern
// and opacity, 15 for the blend (all four blend bits set) and the kKeepColour bit for the colour.
void Game_PictureObject::SetCommonTargets(int32_t patternArg, int32_t opacityArg, int32_t blendArg,
                                          int32_t colourArg) {
  if (patternArg != kKeepValue) pattern = patternArg;
  if (opacityArg != kKeepValue) opacity = opacityArg;
  if (blendArg != 15) blendMode = blendArg;
  if (!(colourArg & kKeepColour)) color = ColourShifts(colourArg);
}

void Game_PictureObject::TakeFileName(const std::string& name) {
  // Uses the old marked name, so it must run before markedFileName is replaced below. Showing the
  // same file again skips this call but still makes the one for the new name.
  if (fileName != name) MarkPictureFileUse(0, number, markedFileName);
  fileName = name;
  markedFileName = fileName;
  MarkPictureFileUse(-1, number, fileName);
}

// Sets the start values for a show with no earlier image to change from: the picture fades in from
// opacity 0 while zoom, angle and colour already begin at their given values. Call it after the
// targets are set, because zoom and colour are copied from them. A kept angle starts at 0.
void Game_PictureObject::StartFromNothing(int32_t angleArg, int32_t colourArg) {
  opacityStart = 0;
  angleStart = angleArg == kKeepValue ? 0 : angleArg;
  zoomXStart = zoomX;
  zoomYStart = zoomY;
  if (!(colourArg & kKeepColour)) colorStart = color;
}

// Refuses a pattern above the cell count; a pattern equal to the count passes, and a count of 0 is
// not checked. Callers run it after writing the targets but before the new duration, so on failure
// framesLeft and duration keep their earlier values.
bool Game_PictureObject::PatternCheck() {
  const int32_t cells = CellCount();
  if (cells != 0 && cells < pattern) {
    ErrorBox(true, LocalizeFormat("ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)", number, pattern, cells),
             LocalizeUtf8("※ディレイが設定されていた場合は、↓の位置とは異なります"), GetErrorLocationText());
    return false;
  }
  return true;
}

void Game_PictureObject::HoldCutInCell() {
  // The rectangle is held inside the whole cell; only then is the shown size cut to it.
  cutX = std::min(cutX, partWidth - 1);
  cutY = std::min(cutY, partHeight - 1);
  cutWidth = std::min(cutWidth, std::max(partWidth - cutX, 1));
  cutHeight = std::min(cutHeight, std::max(partHeight - cutY, 1));
  partWidth = std::min(partWidth, cutWidth);
  partHeight = std::min(partHeight, cutHeight);
}

// Names of file shows and four-point shows that begin with "<": cut rectangles and captures.
// Loads the image; false (and erased) when the show must stop.
bool Game_PictureObject::LoadNamedImage(std::string& name, int32_t columns, int32_t rows) {
  if (TextStartsWith(name, "<") ) {
    if (TextStartsWith(name, "<CUT/X") && name.size() >= 14) {
      // Each search starts where the one before it ended, so the dash of the Y pair is not
      // mistaken for that of the X pair. A missing part makes the later ones count as missing too.
      const size_t dash1 = name.find('-', 6);
      const size_t slashY = dash1 == std::string::npos ? std::string::npos : name.find("/Y", dash1);
      const size_t dash2 = slashY == std::string::npos ? std::string::npos : name.find('-', slashY);
      const size_t close = dash2 == std::string::npos ? std::string::npos : name.find('>', dash2);
      // A name without every part shows the whole cell from its top-left corner.
      cutX = ReadIntAt(name, 6);
      // The second number of a pair is an end coordinate, not a size. "<CUT/X10-50/Y20-80>a.png"
      // gives cutX 10, cutWidth 40, cutY 20 and cutHeight 60.
      cutWidth = dash1 == std::string::npos ? 0 : ReadIntAt(name, dash1 + 1) - cutX;
      cutY = slashY == std::string::npos ? 0 : ReadIntAt(name, slashY + 2);
      cutHeight = dash2 == std::string::npos ? 0 : ReadIntAt(name, dash2 + 1) - cutY;
      cutEnabled = 1;
      // The name is the caller's variable, so the caller goes on with the name behind the
      // rectangle and stores that as fileName.
      if (close != std::string::npos) name = name.substr(close + 1);
      // What follows the rectangle may itself be a "<" name such as a capture. That is left to the
      // branches below, while a plain file is loaded here and matches none of them.
      if (!TextStartsWith(name, "<")) {
        if (!LoadPictureGraphic(name, columns, rows)) {
          erased = 1;
          return false;
        }
      }
    }
    if (TextStartsWith(name, "<SCREENSHOT>")) {
      captureSource = 2;
      g_ScreenState.screenShotRequested = 1;
      // On a successful capture the pictures already showing it are reloaded first, and then this
      // picture loads the same image.
      if (g_ScreenState.CaptureScreenImage(2) == 1) RefreshCapturePictures(name);
      LoadPictureGraphic(name, columns, rows);
    } else if (TextStartsWith(name, "<")) {
      if (name == "<MAP_SCREENSHOT>") captureSource = 1;
      if (!LoadPictureGraphic(name, columns, rows)) {
        erased = 1;
        return false;
      }
    }
    // Done after the load, because the rectangle is measured against the cell size of the image
    // now shown.
    if (cutEnabled) HoldCutInCell();
    return true;
  }
  if (!LoadPictureGraphic(name, columns, rows)) {
    erased = 1;
    return false;
  }
  return true;
}

void Game_PictureObject::ShowPicture(int32_t columns, int32_t rows, int32_t X, int32_t Y, int32_t patternArg,
                                     int32_t opacityArg, int32_t flags, int32_t durationArg, int32_t zoomXArg,
                                     int32_t zoomYArg, int32_t angleArg, int32_t anchorArg, int32_t colourArg,
                                     int32_t delay, bool relative, int32_t kind, std::string name) {
  // The arguments are queued before anything on the picture changes, so X and Y don't have the
  // map's scroll in them yet.
  if (delay >= 1) {
    QueueCommand(*this, {delay, kind, columns, rows, X, Y, patternArg, opacityArg, flags, durationArg, zoomXArg, zoomYArg,
                         angleArg, anchorArg, colourArg, relative ? 1 : 0},
                 name, 0);
    return;
  }
  // For kind 4, columns and rows are not a cell grid, so GridCheck and its limits are skipped, and
  // so is PatternCheck at the end.
  const bool sized = kind == 4;
  ResetForShow();
  isString = 0;
  isSized = sized ? 1 : 0;
  shapeFilled = 1;
  if (!sized && !GridCheck(columns, rows)) return;
  FollowMap(flags, relative, &X, &Y, 1);
  // The flags pack several settings: the low four bits are the blend, 0x100 follows the map (read
  // in FollowMap) and 0x200 is the frame mode.
  frameMode = (flags >> 9) & 1;
  const int32_t blendArg = flags & 0x0F;
  // Must be read before the load replaces graph. A value of 0 later tells that there was no image
  // to move or fade from.
  previousGraph = graph;
  if (sized) {
    fourPoint = 0;
    if (TextStartsWith(name, "<")) {
      const bool frame = name.find("FRAME") != std::string::npos;
      if (TextStartsWith(name, "<SQUARE>")) {
        shapeKind = 0;
      } else if (TextStartsWith(name, "<LINE>")) {
        shapeKind = 1;
      } else if (TextStartsWith(name, "<CIRCLE>")) {
        shapeKind = 2;
      } else if (TextStartsWith(name, "<TRI-")) {
        shapeKind = 3;
        // Cuts off "<TRI-", leaving the direction with its closing bracket. Only the beginning is
        // compared, so text after the bracket, such as FRAME, is allowed.
        const std::string rest = name.substr(5);
        if (TextStartsWith(rest, "DOWN>")) {
          shapeParam = 1;
        } else if (TextStartsWith(rest, "LEFT>")) {
          shapeParam = 2;
        } else if (TextStartsWith(rest, "RIGHT>")) {
          shapeParam = 3;
        } else if (TextStartsWith(rest, "UP>")) {
          shapeParam = 4;
        } else {
          ErrorBox(true, LocalizeUtf8("[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"), name,
                   GetErrorLocationText());
        }
      } else if ((TextStartsWith(name, "<GRADX-") || TextStartsWith(name, "<GRADY-")) && name.size() == 15) {
        shapeKind = name[5] == 'X' ? 4 : 5;
        // Joins the two three-digit groups into one number: "<GRADY-911-119>" stores 911119. The
        // length test above guarantees that both groups are there.
        shapeParam = ReadIntAt(name.substr(7, 3) + name.substr(11, 3), 0);
      } else {
        // The box names the shape that was asked for rather than a fixed word, so that the
        // author can tell which show holds the wrong name.
        ErrorBox(true, LocalizeUtf8("[ピクチャ表示]対応する図形モードがありません　＞　") + name,
                 LocalizeUtf8("選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]"),
                 GetErrorLocationText());
        erased = 1;
        return;
      }
      // shapeFilled was set to 1 at the top, so FRAME in the name of a line or a gradient has no
      // effect.
      if (frame && (shapeKind == 0 || shapeKind == 2 || shapeKind == 3)) shapeFilled = 0;
    } else {
      // A sized image is always cut into 3 x 3 cells; the requested columns and rows are stored as
      // divisionsX and divisionsY only after the load.
      if (!LoadPictureGraphic(name, 3, 3)) {
        erased = 1;
        return;
      }
    }
    divisionsX = columns;
    divisionsY = rows;
  } else {
    if (!LoadNamedImage(name, columns, rows)) return;
  }
  // Every show of a movie, sized ones too, starts it from the beginning.
  if (PlayGraphMovieIfAny(graph)) {
    // The test above has already set the movie playing from wherever it stood, so it is rewound
    // and started again.
    ZeRad::SeekGraphMovie(graph, 0);
    ZeRad::PlayGraphMovie(graph, 1, 0);
  }
  if (fileName != name && fourPoint) {
    // Another image ends the four-point mode: the picture stands at its corners' centre. Only
    // the corners are brought to where they are now; everything else is rebased once below.
    RebaseCorners();
    fourPoint = 0;
    const auto [cx, cy] = CornerStartCentre();
    // Start and target are made equal, so the Rebase below finds no distance left to travel and
    // the picture stays at the centre.
    x = xStart = cx;
    y = yStart = cy;
  }
  // Replaces fileName, so it has to follow the comparison with the old name above.
  TakeFileName(name);
  StepPictureTimer();
  Rebase();
  if (fourPoint) {
    // The same image shown again keeps its corners: the quadrangle moves by (X, Y), or so that
    // its centre comes to (X, Y).
    const auto [cx, cy] = CornerStartCentre();
    // The corners move by whole pixels: with the centre at 100.5 and X at 300, dx is 300 - 100 =
    // 200 and the centre ends at 300.5.
    const double dx = relative ? X : X - std::trunc(cx);
    const double dy = relative ? Y : Y - std::trunc(cy);
    for (size_t i = 0; i < 4; ++i) {
      cornerX[i] = cornerXStart[i] + dx;
      cornerY[i] = cornerYStart[i] + dy;
    }
  } else {
    // A relative show counts from where the picture is now, not from the target it was moving to:
    // stopped at 60 on its way to 100, an X of 10 gives 70.
    x = X + (relative ? xStart : 0.0);
    y = Y + (relative ? yStart : 0.0);
    if (previousGraph != 0) {
      const auto oldOffset = AnchorOffset(anchorStart, partWidth, partHeight);
      const auto newOffset = AnchorOffset(anchorArg, partWidth, partHeight);
      // Moves the start point by the distance between the old and new anchors, so the picture
      // doesn't jump when the anchor changes. From anchor 0 to 1 with a cell 100 wide at zoom 200,
      // the offsets are 0 and 50, and xStart grows by 100.
      xStart -= std::trunc(static_cast<float>(oldOffset.first - newOffset.first) * zoomXStart / 100);
      yStart -= std::trunc(static_cast<float>(oldOffset.second - newOffset.second) * zoomYStart / 100);
    }
  }
  SetCommonTargets(patternArg, opacityArg, blendArg, colourArg);
  if (zoomXArg != kKeepValue) zoomX = zoomXArg;
  if (zoomYArg != kKeepValue) zoomY = zoomYArg;
  if (angleArg != kKeepValue) angle = angleArg;
  anchor = static_cast<uint16_t>(anchorArg);
  // Without an earlier image the picture appears at (X, Y) instead of sliding in from an old
  // position. This comes after the targets because StartFromNothing copies some of them.
  if (previousGraph == 0) {
    xStart = X;
    yStart = Y;
    StartFromNothing(angleArg, colourArg);
  }
  anchorStart = anchor;
  partWidthStart = partWidth;
  partHeightStart = partHeight;
  if (!isSized && !PatternCheck()) return;
  drawShiftX = drawShiftY = 0;
  framesLeft = duration = durationArg;
}

void Game_PictureObject::ShowPictureFourPoint(int32_t columns, int32_t rows, const std::array<int32_t, 8>& cornersArg,
                                              int32_t patternArg, int32_t opacityArg, int32_t flags,
                                              int32_t durationArg, int32_t zoomXArg, int32_t zoomYArg,
                                              int32_t angleArg, int32_t anchorArg, int32_t colourArg, int32_t delay,
                                              bool relative, std::string name) {
  if (delay >= 1) {
    QueueCommand(*this,
                 WithCorners({delay, 5, columns, rows}, cornersArg,
                             {patternArg, opacityArg, flags, durationArg, zoomXArg, zoomYArg, angleArg, anchorArg,
                              colourArg, relative ? 1 : 0}),
                 name, 0);
    return;
  }
  ResetForShow();
  isString = isSized = 0;
  shapeKind = -1;
  if (!fourPoint) {
    // A picture not yet in four-point mode starts from the box it was last drawn in. The corner
    // order is top left, top right, bottom left, bottom right.
    cornerX = cornerXStart = {drawnLeft, drawnRight, drawnLeft, drawnRight};
    cornerY = cornerYStart = {drawnTop, drawnTop, drawnBottom, drawnBottom};
  }
  if (!GridCheck(columns, rows)) return;
  int32_t xs[4], ys[4];
  for (int i = 0; i < 4; ++i) {
    // The corner numbers come as x, y pairs, while FollowMap wants all x and all y apart.
    xs[i] = cornersArg[static_cast<size_t>(2 * i)];
    ys[i] = cornersArg[static_cast<size_t>(2 * i + 1)];
  }
  FollowMap(flags, relative, xs, ys, 4);
  const int32_t blendArg = flags & 0x0F;
  previousGraph = graph;
  if (!LoadNamedImage(name, columns, rows)) return;
  TakeFileName(name);
  StepPictureTimer();
  // The rebase works on the corners from here on, whatever mode the picture was in.
  RebaseAs(1);
  for (size_t i = 0; i < 4; ++i) {
    cornerX[i] = xs[i] + (relative ? cornerXStart[i] : 0.0);
    cornerY[i] = ys[i] + (relative ? cornerYStart[i] : 0.0);
  }
  SetCommonTargets(patternArg, opacityArg, blendArg, colourArg);
  anchor = static_cast<uint16_t>(anchorArg);
  // Data below version 312 applies the given zoom and angle to four-point shows; from 312 on the
  // corners alone decide the shape, so both are reset to neutral.
  if (CurrentDataVersion() < 312) {
    if (angleArg != kKeepValue) angle = angleArg;
    if (zoomXArg != kKeepValue) zoomX = zoomXArg;
    if (zoomYArg != kKeepValue) zoomY = zoomYArg;
  } else {
    angle = 0;
    zoomX = zoomY = 100;
  }
  if (previousGraph == 0) {
    for (size_t i = 0; i < 4; ++i) {
      // With no earlier image there is nothing to be relative to, so the corner arguments count as
      // positions even in a relative show.
      cornerX[i] = cornerXStart[i] = xs[i];
      cornerY[i] = cornerYStart[i] = ys[i];
    }
    StartFromNothing(angleArg, colourArg);
  }
  anchorStart = anchor;
  partWidthStart = partWidth;
  partHeightStart = partHeight;
  if (!PatternCheck()) return;
  // Set only once no check can stop the show any more.
  fourPoint = 1;
  drawShiftX = drawShiftY = 0;
  framesLeft = duration = durationArg;
}

void Game_PictureObject::ShowStringPicture(int32_t X, int32_t Y, int32_t patternArg, int32_t opacityArg, int32_t flags,
                                           int32_t durationArg, int32_t zoomXArg, int32_t zoomYArg, int32_t angleArg,
                                           int32_t anchorArg, int32_t colourArg, int32_t delay, bool relative,
                                           std::string text) {
  if (delay >= 1) {
    QueueCommand(*this, {delay, 1, X, Y, patternArg, opacityArg, flags, durationArg, zoomXArg, zoomYArg, angleArg,
                         anchorArg, colourArg, relative ? 1 : 0},
                 text, 0);
    return;
  }
  ResetForShow();
  isString = 1;
  isSized = 0;
  shapeKind = -1;
  shapeFilled = 1;
  FollowMap(flags, relative, &X, &Y, 1);
  const int32_t blendArg = flags & 0x0F;
  textRenderer.instant = false;
  textRenderer.sourceText = text;
  textRenderer.laidOutText.clear();
  textRenderer.nearestFilter = samplingMode;
  if (!markedFileName.empty()) MarkPictureFileUse(1, -1, markedFileName);
  markedFileName.clear();
  fileName.clear();
  // A text has no image. With graph at 0, a file show that follows takes the path for a picture
  // without an earlier image.
  previousGraph = graph = 0;
  StepPictureTimer();
  RebaseAs(0);
  // Reads the xStart that RebaseAs has just computed, so it must stay between that call and the
  // new start values below.
  x = X + (relative ? xStart : 0.0);
  y = Y + (relative ? yStart : 0.0);
  SetCommonTargets(patternArg, opacityArg, blendArg, colourArg);
  if (zoomXArg != kKeepValue) zoomX = zoomXArg;
  if (zoomYArg != kKeepValue) zoomY = zoomYArg;
  if (angleArg != kKeepValue) angle = angleArg;
  anchor = anchorStart = static_cast<uint16_t>(anchorArg);
  xStart = X;
  yStart = Y;
  opacityStart = 0;
  // Starts at the target angle, so a kept angle stays as it was, unlike in StartFromNothing, where
  // it starts at 0.
  angleStart = angle;
  zoomXStart = zoomX;
  zoomYStart = zoomY;
  if (!(colourArg & kKeepColour)) colorStart = color;
  framesLeft = duration = durationArg;
  textRenderer.originX = static_cast<float>(xStart);
  textRenderer.originY = static_cast<float>(yStart);
  textRenderer.speed = g_ScreenState.stringPictureProgress;
  // Measured after the text, origin and speed are set; the result becomes the picture's part size.
  textRenderer.MeasureRendererText(&partWidth, &partHeight);
  partWidthStart = partWidth;
  partHeightStart = partHeight;
  drawShiftX = drawShiftY = 0;
}

// Gives the picture new targets without loading an image, changing its anchor or touching its map
// following. X and Y are taken as they are, with no scroll added.
void Game_PictureObject::MovePicture(int32_t X, int32_t Y, int32_t patternArg, int32_t opacityArg, int32_t blend,
                                     int32_t durationArg, int32_t zoomXArg, int32_t zoomYArg, int32_t angleArg,
                                     int32_t colourArg, int32_t delay, bool relative) {
  if (delay >= 1) {
    QueueCommand(*this, {delay, 2, X, Y, patternArg, opacityArg, blend, durationArg, zoomXArg, zoomYArg, angleArg,
                         colourArg, relative ? 1 : 0},
                 "", 1);
    return;
  }
  StepPictureTimer();
  Rebase();
  if (fourPoint) {
    const auto [cx, cy] = CornerStartCentre();
    const double dx = relative ? X : X - std::trunc(cx), dy = relative ? Y : Y - std::trunc(cy);
    for (size_t i = 0; i < 4; ++i) {
      cornerX[i] = cornerXStart[i] + dx;
      cornerY[i] = cornerYStart[i] + dy;
    }
  } else {
    x = X + (relative ? xStart : 0.0);
    y = Y + (relative ? yStart : 0.0);
  }
  SetCommonTargets(patternArg, opacityArg, blend, colourArg);
  if (angleArg != kKeepValue) angle = angleArg;
  // Here the zoom changes only when both axes are given, while ShowPicture takes each axis by
  // itself.
  if (zoomXArg != kKeepValue && zoomYArg != kKeepValue) {
    zoomX = zoomXArg;
    zoomY = zoomYArg;
  }
  // The part size of a text comes from measuring it, not from an image cell, so it is measured
  // again for the move.
  if (isString) textRenderer.MeasureRendererText(&partWidth, &partHeight);
  if (!isString && !isSized && !PatternCheck()) return;
  framesLeft = duration = durationArg;
}

void Game_PictureObject::MovePictureFourPoint(const std::array<int32_t, 8>& cornersArg, int32_t patternArg,
                                              int32_t opacityArg, int32_t blend, int32_t durationArg, int32_t zoomXArg,
                                              int32_t zoomYArg, int32_t angleArg, int32_t colourArg, int32_t delay,
                                              bool relative) {
  if (delay >= 1) {
    QueueCommand(*this,
                 WithCorners({delay, 6}, cornersArg,
                             {patternArg, opacityArg, blend, durationArg, zoomXArg, zoomYArg, angleArg, colourArg,
                              relative ? 1 : 0}),
                 "", 1);
    return;
  }
  if (isString || isSized) {
    // Texts and sized pictures can't be bent to four corners, so they make a plain move to the
    // first corner pair and the other three are ignored. The delay is below 1 here, so the move is
    // not queued.
    MovePicture(cornersArg[0], cornersArg[1], patternArg, opacityArg, blend, durationArg, zoomXArg, zoomYArg, angleArg,
                colourArg, delay, relative);
    return;
  }
  if (!fourPoint) {
    // Builds the corners from the plain picture's target position, anchor and zoom. With x 100,
    // anchor 1, a width of 40 and zoom 200, the anchor lies 40 pixels in, so the box runs from 60
    // to 140. Start and target are equal, so the rebase below keeps this box apart from dropping
    // fractions.
    const auto [fx, fy] = AnchorOffset(anchor, partWidth, partHeight);
    const double w = partWidth * zoomX / 100, h = partHeight * zoomY / 100;
    const double left = x - fx * zoomX / 100, top = y - fy * zoomY / 100;
    cornerX = cornerXStart = {left, left + w, left, left + w};
    cornerY = cornerYStart = {top, top, top + h, top + h};
  }
  StepPictureTimer();
  RebaseAs(1);
  for (size_t i = 0; i < 4; ++i) {
    // Each corner has its own offset in a relative move, so the shape can change as well as the
    // position.
    cornerX[i] = cornersArg[2 * i] + (relative ? cornerXStart[i] : 0.0);
    cornerY[i] = cornersArg[2 * i + 1] + (relative ? cornerYStart[i] : 0.0);
  }
  SetCommonTargets(patternArg, opacityArg, blend, colourArg);
  if (angleArg != kKeepValue) angle = angleArg;
  if (zoomXArg != kKeepValue && zoomYArg != kKeepValue) {
    zoomX = zoomXArg;
    zoomY = zoomYArg;
  }
  if (!PatternCheck()) return;
  framesLeft = duration = durationArg;
  fourPoint = 1;
}
