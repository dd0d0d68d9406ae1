// The per-frame step of a picture (delayed commands, text progress, effect timers, movie
// upkeep, the move and erase timer), the erase, the property read-out and the watch line.
#include <algorithm>
#include <cmath>

#include "engine/catalog/localize_text.h"
#include "engine/core/error_box.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/player_input.h"
#include "engine/core/text_encoding.h"
#include "engine/core/message_format.h"
#include "engine/picture/game_picture_object.h"
#include "engine/core/game_screen_state.h"
#include "engine/picture/picture_cache.h"
#include "engine/picture/picture_internal.h"
#include "library/graphics/graph_movie.h"
#include "engine/core/debug_window.h"

namespace {

// Reads c[at] to c[at + 7] unchecked, so the caller must have proved the length first: kind 5
// takes ints 4 to 11 after has(22), kind 6 takes ints 2 to 9 after has(19).
std::array<int32_t, 8> CornersFrom(const std::vector<int32_t>& c, size_t at) {
  std::array<int32_t, 8> corners{};
  for (size_t i = 0; i < 8; ++i) corners[i] = c[at + i];
  return corners;
}

// Runs one delayed command by its kind; commands whose list is too short for their kind (a
// damaged queue cannot happen, but a short list must not be read past) are dropped.
void RunPendingCommand(Game_PictureObject& p, const std::vector<int32_t>& c, const std::string& text) {
  auto has = [&](size_t n) { return c.size() >= n; };
  // Int 0 is the countdown and int 1 the kind, so arguments start at c[2]. Reading c[1] here
  // relies on UpdatePicture having dropped entries of fewer than two ints.
  switch (c[1]) {
    // Both kinds share one layout; c[1] is handed on as well, so ShowPicture can still tell them
    // apart.
    case 0:
    case 4:
      if (has(16)) {
        p.ShowPicture(c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14], 0, c[15] != 0,
                      c[1], text);
      }
      break;
    case 1:
      if (has(14)) {
        p.ShowStringPicture(c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], 0, c[13] != 0, text);
      }
      break;
    case 2:
      if (has(13)) p.MovePicture(c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], 0, c[12] != 0);
      break;
    case 3:
      // Mirrors what ErasePicture queues: {delay, 3, frames, colourWord}. The delay goes in as 0,
      // otherwise the erase would be queued again instead of starting.
      if (has(4)) p.ErasePicture(c[2], 0, c[3]);
      break;
    case 5:
      if (has(22)) {
        p.ShowPictureFourPoint(c[2], c[3], CornersFrom(c, 4), c[12], c[13], c[14], c[15], c[16], c[17], c[18], c[19],
                               c[20], 0, c[21] != 0, text);
      }
      break;
    case 6:
      if (has(19)) {
        p.MovePictureFourPoint(CornersFrom(c, 2), c[10], c[11], c[12], c[13], c[14], c[15], c[16], c[17], 0, c[18] != 0);
      }
      break;
    default: break;
  }
}

}  // namespace

// Loudness falls with the cube of the distance from 100, on a scale of 0 to 10000: 100 gives
// 10000, 50 gives 10000 - 125000 / 100 = 8750, and 0 gives 0. Input outside 0 to 100 is clamped
// first.
int32_t MovieVolumeCurve(int32_t percent) {
  const int64_t d = 100 - static_cast<int64_t>(std::clamp(percent, 0, 100));
  return static_cast<int32_t>(10000 - d * d * d / 100);
}

// Due commands run before the text, effect, movie and timer steps, so a command that comes due
// already takes part in this frame's steps. An erase in progress replaces the ordinary timer step.
void Game_PictureObject::UpdatePicture() {
  // Only a waiting entry advances i, because removing one moves the next into its place. The size
  // is read anew each round, so commands queued during the walk are visited in the same walk.
  // pendingCommands and pendingTexts are parallel lists and must be erased from together.
  for (size_t i = 0; i < pendingCommands.size();) {
    std::vector<int32_t>& command = pendingCommands[i];
    if (command.size() < 2) {
      pendingCommands.erase(pendingCommands.begin() + static_cast<std::ptrdiff_t>(i));
      pendingTexts.erase(pendingTexts.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // A countdown above zero only loses FrameStep on this visit. With a count of 3 and a step of
    // 1, three visits lower it to 0 and the fourth runs the command.
    if (command[0] > 0) {
      command[0] -= FrameStep;
      ++i;
      continue;
    }
    // The command may queue further commands, so it runs from copies.
    const std::vector<int32_t> ints = command;
    const std::vector<std::string> texts = pendingTexts[i];
    // The entry leaves both lists before it runs, so whatever the command queues is appended
    // behind the remaining entries. The reference `command` must not be used after this erase.
    pendingCommands.erase(pendingCommands.begin() + static_cast<std::ptrdiff_t>(i));
    pendingTexts.erase(pendingTexts.begin() + static_cast<std::ptrdiff_t>(i));
    const size_t before = pendingCommands.size();
    RunPendingCommand(*this, ints, texts.empty() ? std::string() : texts[0]);
    // Text 0 belongs to the command and text 1, if present, is the watch line made when it was
    // queued. The log is kept in the data's code page, which RefreshDebugWindow turns back into
    // UTF-8, hence the conversion.
    if (TestPlayFlag == 1 && IsDebugWindowOpen() && texts.size() > 1 && !texts[1].empty()) {
      DebugLogText += ConvertUtf8ToCodePage(CurrentDataLocaleName(), texts[1]) + "\r\n";
      DebugLogChanged = true;
    }
    // A command that queued a new one leaves it at the end; the walk looks at position i again.
    (void)before;
  }
  if (isString) textRenderer.AdvanceTextProgress();
  StepPictureEffects();
  // One-shot transfer of the stored movie state to the graph. It has to precede the block below,
  // which overwrites movieTime and moviePlayState with the library's readings and would lose the
  // values to be restored.
  if (movieReapply == 1) {
    movieReapply = 0;
    ZeRad::SeekGraphMovie(graph, movieTime);
    ZeRad::SetGraphMoviePlaySpeed(graph, movieSpeed * 0.01);
    // The picture's volume is scaled by the BGM setting before the curve: 80 at a setting of 50
    // gives 40, and the curve makes that 10000 - 216000 / 100 = 7840.
    ZeRad::SetGraphMovieVolume(MovieVolumeCurve(movieVolume * g_ScreenState.bgmVolume / 100), graph);
    if (moviePlayState == 1) {
      ZeRad::PlayGraphMovie(graph, 1, 0);
    } else {
      ZeRad::PauseGraphMovie(graph);
    }
  }
  if (isMovie) {
    const int32_t was = moviePlayState;
    movieTime = ZeRad::GetGraphMovieTime(graph);
    moviePlayState = ZeRad::GetGraphMovieState(graph);
    // Only the change from playing to stopped between two updates restarts a looping movie; one
    // already stopped at the last update stays stopped.
    if (movieLoop == 1 && was == 1 && moviePlayState == 0) {
      ZeRad::SeekGraphMovie(graph, 0);
      // The stored time and state are set by hand because the readings above were taken before the
      // restart.
      movieTime = 0;
      ZeRad::PlayGraphMovie(graph, 1, 0);
      moviePlayState = 1;
    }
  }
  if (erasing) {
    // The subtraction is done in 64 bits and held at INT32_MIN, so a count that keeps falling
    // below zero cannot wrap round to a positive one.
    framesLeft = static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(framesLeft) - FrameStep, INT32_MIN));
    if (framesLeft <= 0) FinishPictureErase();
  } else {
    StepPictureTimer();
  }
}

// With a delay of 1 or more the erase is only queued and returns later through RunPendingCommand
// with delay 0. Otherwise the fade starts here, and UpdatePicture counts it down to
// FinishPictureErase.
void Game_PictureObject::ErasePicture(int32_t frames, int32_t delay, int32_t colourWord) {
  if (delay >= 1) {
    std::vector<std::string> texts{std::string()};
    // The watch line is formatted now, since the running event and line it names may be different
    // ones when the delay is over.
    if (PictureWatchActive()) texts.push_back(FormatPictureWatchLine(2));
    pendingCommands.push_back({delay, 3, frames, colourWord});
    pendingTexts.push_back(std::move(texts));
    return;
  }
  // A second erase during a fade must not restart the countdown. Delayed erases are still queued,
  // as they return before this check.
  if (erasing) return;
  // framesLeft equal to duration puts the fade at its start, with the present colour as the value
  // to start from.
  framesLeft = duration = frames;
  colorStart = color;
  if (!(colourWord & kKeepColour)) color = ColourShifts(colourWord);
  erasing = 1;
  if (frames <= 0) EraseAtOnce();
}

// Used when there are no frames to fade over, so the picture counts as erased without waiting for
// the next update. The handles are zeroed here, not released, and number and fileName stay as they
// were.
void Game_PictureObject::EraseAtOnce() {
  DropFilterCopy();
  erased = 1;
  notLoaded = 1;
  graph = previousGraph = 0;
  MarkPictureFileUse(0, number, fileName);
}

void Game_PictureObject::FinishPictureErase() {
  MarkPictureFileUse(0, number, fileName);
  DropFilterCopy();
  erased = 1;
  notLoaded = 1;
  graph = previousGraph = 0;
}

// Not const, because the mouse test runs a drawing pass. An unknown index gives -1, as do string,
// corner and similar queries that don't apply to this kind of picture.
int32_t Game_PictureObject::GetPictureInfoValue(int index) {
  // A negative count reads as 0, which yields the target, and a duration of 0 becomes 1 to avoid
  // dividing by zero. Moving from 0 to 100 with 5 of 20 frames left gives 100 + (0 - 100) * 5 / 20
  // = 75.
  const int32_t L = std::max(0, framesLeft), D = std::max(1, duration);
  // A moving value: the product before the division, as the drawing takes it.
  auto at = [&](double target, double start) { return target + (start - target) * L / D; };
  const int32_t sx = followsMap ? MapScrollPixelsX() : 0, sy = followsMap ? MapScrollPixelsY() : 0;
  auto cornerXAt = [&](size_t i) { return at(cornerX[i], cornerXStart[i]); };
  auto cornerYAt = [&](size_t i) { return at(cornerY[i], cornerYStart[i]); };
  const double zx = at(zoomX, zoomXStart), zy = at(zoomY, zoomYStart);
  switch (index) {
    case 0:
    case 1: {
      const bool isX = index == 0;
      // A four-point picture reports the mean of its corners, each truncated before summing: x
      // values 10, 110, 10 and 110 give 240 / 4 = 60.
      if (fourPoint) {
        int64_t sum = 0;
        for (size_t i = 0; i < 4; ++i) sum += TruncToInt(isX ? cornerXAt(i) : cornerYAt(i));
        return static_cast<int32_t>(sum / 4 + (isX ? drawShiftX - sx : drawShiftY - sy));
      }
      const double v = isX ? at(x, xStart) : at(y, yStart);
      return TruncToInt(v - (isX ? sx : sy) + (isX ? drawShiftX : drawShiftY));
    }
    // A sized picture reports the size at its target zoom even in mid-move: 200 at zoom 50 gives
    // 100. For others zoom is left out.
    case 2: return isSized ? TruncToInt(divisionsX * zoomX / 100) : partWidth;
    case 3: return isSized ? TruncToInt(divisionsY * zoomY / 100) : partHeight;
    case 4: return pattern;
    case 5: return TimedValue(opacity, opacityStart, L, D);
    case 6: return TimedValue(angle, angleStart, L, D);
    // One number stands for both zooms: the vertical one when the horizontal target is exactly
    // 100, else the horizontal one. Targets of 100 and 150 at rest give 150.
    case 7: return TruncToInt(zoomX == 100 ? zy : zx);
    case 8: {
      if (erased) return 0;
      // Must come before the drawn edges and corners are read below.
      DrawPicture(false);
      const double mx = g_InputState.mouseX, my = g_InputState.mouseY;
      // The angle offset as it is drawn now, not the one it is heading for.
      const auto& offset = effects.angleOffset;
      const int64_t turned = effectActive[2] ? TimedValue(offset[kOneTarget], offset[kOneStart], offset[kOneLeft],
                                                          offset[kOneDuration])
                                             : 0;
      // Angles are in tenths of a degree, so 900 becomes pi / 2.
      const double a = static_cast<double>(TimedValue(angle, angleStart, L, D) + turned) * M_PI / 1800;
      // This is 2 pi less 0.05. Seen from a point inside a shape, the angles between successive
      // corners add up to a full turn, from outside to less; the margin absorbs rounding.
      const double limit = 6.233185307;
      // Lengths are truncated, so the quotient can pass 1: (1,1) against itself gives 2 / 1, which
      // the clamp brings back into the range of acos. A corner less than a pixel from the mouse
      // has length 0 and counts as angle 0.
      auto angleBetween = [](double ax, double ay, double bx, double by) {
        const double la = std::trunc(std::hypot(ax, ay)), lb = std::trunc(std::hypot(bx, by));
        if (la * lb == 0) return 0.0;
        return std::acos(std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0));
      };
      if (CurrentDataVersion() >= 230 && !isSized && (fourPoint || a != 0)) {
        double px[4], py[4];
        if (fourPoint) {
          // Swaps the last two corners so that the points run round the outline.
          const size_t order[4] = {0, 1, 3, 2};
          for (size_t i = 0; i < 4; ++i) {
            px[i] = drawnCornerX[order[i]] - mx;
            py[i] = drawnCornerY[order[i]] - my;
          }
          // Each triangle leaves out a different corner, together covering both ways of splitting
          // the shape. A hit in one is enough, so the hollow of a dented outline counts as inside
          // too.
          const int tri[4][3] = {{0, 2, 3}, {0, 1, 2}, {1, 2, 3}, {3, 0, 1}};
          for (const auto& t : tri) {
            double sum = 0;
            for (int e = 0; e < 3; ++e) {
              const int i = t[e], j = t[(e + 1) % 3];
              sum += angleBetween(px[i], py[i], px[j], py[j]);
            }
            if (sum > limit) return 1;
          }
          return 0;
        }
        // The box is turned about its centre, cut to whole pixels, and then shifted so that the
        // mouse is the origin, as angleBetween expects.
        const double cx = std::trunc((drawnLeft + drawnRight) / 2), cy = std::trunc((drawnTop + drawnBottom) / 2);
        const double rx[4] = {drawnLeft, drawnRight, drawnRight, drawnLeft};
        const double ry[4] = {drawnTop, drawnTop, drawnBottom, drawnBottom};
        for (size_t i = 0; i < 4; ++i) {
          const double dx = rx[i] - cx, dy = ry[i] - cy;
          px[i] = cx + std::cos(a) * dx - std::sin(a) * dy - mx;
          py[i] = cy + std::sin(a) * dx + std::cos(a) * dy - my;
        }
        double sum = 0;
        for (size_t i = 0; i < 4; ++i) sum += angleBetween(px[i], py[i], px[(i + 1) % 4], py[(i + 1) % 4]);
        return sum > limit ? 1 : 0;
      }
      // Plain box test for older data, sized pictures and unturned ones; a four-point picture is
      // reduced to the box around its truncated corners. Edges count as inside.
      double x1 = drawnLeft, x2 = drawnRight, y1 = drawnTop, y2 = drawnBottom;
      if (fourPoint) {
        x1 = x2 = std::trunc(drawnCornerX[0]);
        y1 = y2 = std::trunc(drawnCornerY[0]);
        for (size_t i = 1; i < 4; ++i) {
          x1 = std::min(x1, std::trunc(drawnCornerX[i]));
          x2 = std::max(x2, std::trunc(drawnCornerX[i]));
          y1 = std::min(y1, std::trunc(drawnCornerY[i]));
          y2 = std::max(y2, std::trunc(drawnCornerY[i]));
        }
      }
      return std::min(x1, x2) <= mx && mx <= std::max(x1, x2) && std::min(y1, y2) <= my && my <= std::max(y1, y2) ? 1 : 0;
    }
    case 9: return !erased && (!erasing || framesLeft > 0) ? 1 : 0;
    case 10: return isString ? (textRenderer.IsTextFinishedBeforeStep() ? 1 : 0) : -1;
    case 11: return TruncToInt(zx);
    case 12: return TruncToInt(zy);
    case 13: case 15: case 17: case 19:
      // Odd indexes 13 to 19 map to corners 0 to 3, as in (17 - 13) / 2 = 2. Unlike index 0, the
      // draw shift is not added.
      return fourPoint ? TruncToInt(cornerXAt(static_cast<size_t>((index - 13) / 2)) - sx) : -1;
    case 14: case 16: case 18: case 20:
      return fourPoint ? TruncToInt(cornerYAt(static_cast<size_t>((index - 14) / 2)) - sy) : -1;
    case 21: {
      const int32_t time = ZeRad::GetGraphMovieTime(graph);
      const int64_t length = static_cast<int64_t>(ZeRad::GetGraphMovieTotalFrames(graph)) *
                             std::max<int64_t>(1, ZeRad::GetGraphMovieFrameTime(graph)) / 1000;
      // A movie that stopped within 24 of its end reports the full length, so a comparison with
      // index 22 can match: length 9999, stopped at 9980, gives 9999. While it plays, the raw time
      // is returned.
      if (ZeRad::GetGraphMovieState(graph) == 0 && length > 0 && length - time <= 24) {
        return static_cast<int32_t>(length);
      }
      return time;
    }
    case 22:
      return static_cast<int32_t>(static_cast<int64_t>(ZeRad::GetGraphMovieTotalFrames(graph)) *
                                  std::max<int64_t>(1, ZeRad::GetGraphMovieFrameTime(graph)) / 1000);
    default: return -1;
  }
}

// Empty unless the debug window is open and this number is watched; UpdatePicture skips empty
// lines when logging.
std::string Game_PictureObject::FormatPictureWatchLine(int kind) const {
  if (!IsDebugWindowOpen() || g_PictureWatchList.find(number) == g_PictureWatchList.end()) return std::string();
  std::string what;
  if (kind == 0) what = LocalizeUtf8("New");
  if (kind == 1) what = LocalizeUtf8("Move");
  if (kind == 2) what = LocalizeUtf8("Delete");
  what += "/" + LocalizeUtf8("D");
  std::string line = LocalizeFormat("# PictureWatch=> %d <%s>", number, what.c_str());
  line += "\r\n    ";
  line += " -->[";
  if (g_RunningEventId >= 0) line += FormatMessageText("MapEv%d/", g_RunningEventId);
  if (g_RunningCommonEventId >= 0) line += LocalizeFormat("ｺﾓﾝ%d/", g_RunningCommonEventId);
  line += LocalizeFormat("%d行]", g_RunningLine);
  return line;
}
