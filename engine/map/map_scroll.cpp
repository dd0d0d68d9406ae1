// The map's camera and the three view effects of the event commands: the scroll command, the
// shake and the zoom, each with its per-frame step.
#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/globals.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_units.h"

namespace {

// Moves the camera for event commands and runs the scroll, shake and zoom as state set by one
// start method and advanced by an update method on each call. A scroll is kept as a direction, a
// remaining distance and a step per axis, which UpdateMapScroll feeds to the four camera moves.
// Shake and zoom live in indexed arrays, so a new command picks up the offset or zoom level that
// the running one has reached. Sums are made in 64 bits and brought back into range here.
int32_t ClampToInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void Game_MapState::ScrollMapRight(int32_t d) {
  if (loopX != 0) {
    cameraX = ClampToInt(static_cast<int64_t>(cameraX) + d);
    return;
  }
  // The limit counts four camera units to a pixel: 20 tiles of 32 in a view of 320 give (640 -
  // 320) * 4 = 1280. A map smaller than the view has a negative limit, and the outer max then
  // holds the camera at 0.
  const int64_t limit = (static_cast<int64_t>(map.width) * TileSize - ViewWidth()) * 4;
  cameraX = ClampToInt(std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(cameraX) + d, limit)));
}

void Game_MapState::ScrollMapLeft(int32_t d) {
  const int64_t span = static_cast<int64_t>(map.width) * TileSize * 4;
  if (loopX != 0 && span > 0) {
    const int64_t v = (static_cast<int64_t>(cameraX) + span - d) % span;
    // The remainder takes the sign of the dividend, so a d larger than camera plus span needs one
    // more span. With a span of 2560, camera 100 and d 300 give 2360.
    cameraX = static_cast<int32_t>(v < 0 ? v + span : v);
    return;
  }
  cameraX = ClampToInt(std::max<int64_t>(0, static_cast<int64_t>(cameraX) - d));
}

void Game_MapState::ScrollMapDown(int32_t d) {
  if (loopY != 0) {
    cameraY = ClampToInt(static_cast<int64_t>(cameraY) + d);
    return;
  }
  const int64_t limit = (static_cast<int64_t>(map.height) * TileSize - ViewHeight()) * 4;
  cameraY = ClampToInt(std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(cameraY) + d, limit)));
}

void Game_MapState::ScrollMapUp(int32_t d) {
  const int64_t span = static_cast<int64_t>(map.height) * TileSize * 4;
  if (loopY != 0 && span > 0) {
    const int64_t v = (static_cast<int64_t>(cameraY) + span - d) % span;
    cameraY = static_cast<int32_t>(v < 0 ? v + span : v);
    return;
  }
  cameraY = ClampToInt(std::max<int64_t>(0, static_cast<int64_t>(cameraY) - d));
}

void Game_MapState::StartMapScroll(int32_t dx, int32_t dy, int32_t speed) {
  scrollDirectionX = dx > 0 ? 6 : 4;
  scrollDirectionY = dy > 0 ? 2 : 8;
  // Taken in 64 bits because the absolute value of INT32_MIN does not fit in 32.
  const int64_t ax = std::llabs(static_cast<int64_t>(dx)), ay = std::llabs(static_cast<int64_t>(dy));
  scrollDistanceX = ClampToInt(ax);
  scrollDistanceY = ClampToInt(ay);
  const double length = std::sqrt(static_cast<double>(ax) * ax + static_cast<double>(ay) * ay);
  // A scroll of no distance only ends the one running: nothing to divide by.
  if (length == 0.0) {
    scrollStepX = scrollStepY = 1;
    return;
  }
  // Splits the speed over the axes by their share of the straight line, so both end at about the
  // same time. Distances 300 and 400 at speed 3 have length 500 and s = 16, giving steps 9 and 12,
  // each done in 34 updates.
  const auto stepFor = [&](int64_t distance) {
    double s = 0;
    if (speed == 8) {
      const int64_t t = std::max(1, TileSize);
      s = static_cast<double>(t) * 2 * static_cast<double>(std::min<int64_t>(2000000000 / (2 * t), distance));
    } else {
      // Speed 7 shifts by 8 and speed 9 by 9, so the doubling runs on across the special case of
      // 8.
      const int shift = std::clamp(speed > 8 ? speed : speed + 1, 0, 30);
      s = static_cast<double>(int64_t{1} << shift);
    }
    const double step = std::trunc(static_cast<double>(distance) / length * s);
    // At least 1, so that a remaining distance always shrinks.
    return static_cast<int32_t>(std::clamp(step, 1.0, static_cast<double>(INT32_MAX)));
  };
  scrollStepX = stepFor(ax);
  scrollStepY = stepFor(ay);
}

void Game_MapState::UpdateMapScroll() {
  if (scrollDistanceX > 0) {
    // The last step is cut to what is left: 300 in steps of 9 ends with a step of 3.
    const int32_t d = std::min(scrollStepX, scrollDistanceX);
    if (scrollDirectionX == 6) {
      ScrollMapRight(d);
    } else {
      ScrollMapLeft(d);
    }
    scrollDistanceX = std::max(0, scrollDistanceX - scrollStepX);
  }
  if (scrollDistanceY > 0) {
    const int32_t d = std::min(scrollStepY, scrollDistanceY);
    if (scrollDirectionY == 2) {
      ScrollMapDown(d);
    } else {
      ScrollMapUp(d);
    }
    scrollDistanceY = std::max(0, scrollDistanceY - scrollStepY);
  }
}

void Game_MapState::StartMapShake(int32_t power, int32_t speed, int32_t axis, int32_t frames) {
  if (axis != 0 && axis != 1) return;
  const bool x = axis == 1;
  shake[x ? kShakePowerX : kShakePowerY] = ClampToInt(static_cast<int64_t>(power) * power);
  shake[x ? kShakeSpeedX : kShakeSpeedY] = ClampToInt(static_cast<int64_t>(speed) * speed);
  // One more than asked, because UpdateMapShake uses the count of 1 for settling: 10 frames store
  // 11, and counts 11 to 2 swing freely.
  shake[x ? kShakeFramesX : kShakeFramesY] = ClampToInt(static_cast<int64_t>(frames) + 1);
  shake[x ? kShakeDirectionX : kShakeDirectionY] = 1;
}

// The offset stays, and UpdateMapShake lets it swing back to 0.
void Game_MapState::StopMapShake() { shake[kShakeFramesX] = shake[kShakeFramesY] = 0; }

void Game_MapState::UpdateMapShake() {
  const auto axis = [&](int power, int speed, int frames, int offset, int direction) {
    int32_t& f = shake[static_cast<size_t>(frames)];
    int32_t& o = shake[static_cast<size_t>(offset)];
    int32_t& dir = shake[static_cast<size_t>(direction)];
    if (f <= 0 && o == 0) return;
    const int64_t p = shake[static_cast<size_t>(power)];
    const int64_t delta = static_cast<int64_t>(shake[static_cast<size_t>(speed)]) * p * dir * 64 / std::max(1, FrameStep) / 10;
    // Once the time is up, the swing goes on while it stays on the same side of 0; the step that
    // would reach or cross 0 ends it there.
    if (f > 1 || static_cast<int64_t>(o) * (o + delta) > 0) {
      o = ClampToInt(o + delta);
    } else {
      o = 0;
    }
    if (o > p * 128) dir = -1;
    if (o < -(p * 128)) dir = 1;
    // Counts above 99999 do not run down, so a shake started with 99999 frames lasts until it is
    // stopped or replaced.
    if (f >= 1 && f <= 99999) --f;
  };
  axis(kShakePowerX, kShakeSpeedX, kShakeFramesX, kShakeOffsetX, kShakeDirectionX);
  axis(kShakePowerY, kShakeSpeedY, kShakeFramesY, kShakeOffsetY, kShakeDirectionY);
  const int64_t scale = SettingByteOr(kSettingTileSize, 32);
  shakePixelX = static_cast<int32_t>(scale * shake[kShakeOffsetX] / 2048);
  shakePixelY = static_cast<int32_t>(scale * shake[kShakeOffsetY] / 2048);
}

void Game_MapState::SetMapZoom(int32_t cx, int32_t cy, int32_t percentage, int32_t frames) {
  const int64_t d = zoom[kZoomDuration] <= 0 ? 1 : zoom[kZoomDuration];
  const int64_t n = zoom[kZoomFramesLeft];
  const auto reached = [&](int target, int start) {
    // The value the running zoom has reached: from 100 to 200 over 40 frames with 10 left, 200 -
    // 10 * 100 / 40 = 175. It must be read before the targets are overwritten below.
    return ClampToInt(zoom[static_cast<size_t>(target)] -
                      n * (static_cast<int64_t>(zoom[static_cast<size_t>(target)]) - zoom[static_cast<size_t>(start)]) / d);
  };
  zoom[kZoomStartPct] = reached(kZoomTargetPct, kZoomStartPct);
  // At 100 percent the centre moves nothing on screen, so the zoom starts at the new centre
  // instead of gliding to it.
  if (zoom[kZoomStartPct] == 100) {
    zoom[kZoomStartX] = cx;
    zoom[kZoomStartY] = cy;
  } else {
    zoom[kZoomStartX] = reached(kZoomTargetX, kZoomStartX);
    zoom[kZoomStartY] = reached(kZoomTargetY, kZoomStartY);
  }
  zoom[kZoomTargetX] = cx;
  zoom[kZoomTargetY] = cy;
  zoom[kZoomTargetPct] = percentage;
  zoom[kZoomFramesLeft] = zoom[kZoomDuration] = frames;
}

void Game_MapState::UpdateMapZoom() {
  if (zoom[kZoomFramesLeft] <= 0) {
    zoom[kZoomCurrentX] = zoom[kZoomTargetX];
    zoom[kZoomCurrentY] = zoom[kZoomTargetY];
    zoom[kZoomCurrentPct] = zoom[kZoomTargetPct];
    return;
  }
  if (--zoom[kZoomFramesLeft] == 0) zoom[kZoomStartPct] = zoom[kZoomTargetPct];
  // Read after the countdown, so the first update already moves: 100 to 200 in 4 frames gives 125,
  // 150, 175, 200.
  const int64_t left = zoom[kZoomFramesLeft];
  const int64_t duration = std::max(1, zoom[kZoomDuration]);
  const auto current = [&](int target, int start) {
    return ClampToInt(zoom[static_cast<size_t>(target)] -
                      left * (static_cast<int64_t>(zoom[static_cast<size_t>(target)]) - zoom[static_cast<size_t>(start)]) / duration);
  };
  zoom[kZoomCurrentX] = current(kZoomTargetX, kZoomStartX);
  zoom[kZoomCurrentY] = current(kZoomTargetY, kZoomStartY);
  zoom[kZoomCurrentPct] = current(kZoomTargetPct, kZoomStartPct);
}
