// Picture effects: small timed states inside a picture (flash, tint, offset, shake, point zoom,
// pulsing tint, breathing zoom, cell animation, rotation offset, extra zoom, angle and opacity
// offsets, movie controls) and the image filters applied to a private copy of its image.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/core/globals.h"
#include "engine/picture/game_picture_object.h"
#include "engine/picture/picture_cache.h"
#include "engine/core/game_screen_state.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_movie.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"

namespace {

// A command parameter as a channel percentage: p / 2 + 100, held in 0..200.
int32_t ChannelPercent(int32_t p) { return std::clamp(p / 2 + 100, 0, 200); }

int32_t PackPercent(int32_t r, int32_t g, int32_t b) {
  return ChannelPercent(r) * 65536 + ChannelPercent(g) * 256 + ChannelPercent(b);
}

std::array<int32_t, 3> Unpack(int32_t c) { return {c / 65536, (c % 65536) / 256, c % 256}; }

double Shift(int32_t pct) { return (pct - 100) * 2.55; }

// Freezes a timed value at what it shows now and starts a new change to `target`.
void Retarget(int32_t& target, int32_t& start, int32_t left, int32_t duration, int32_t newTarget) {
  start = TimedValue(target, start, left, duration);
  target = newTarget;
}

void CountDown(int32_t& left) {
  if (left > 0) --left;
}

// The software form of the filter copy: chosen by the player's option, and also whenever the
// library draws in software, which has no drawable graphs with alpha.
bool SoftwareFilterCopy() { return SoftModeFlag != 0 || ZeRad::IsHardwareRendering() == 0; }

}  // namespace

void Game_PictureObject::StartPictureEffect(int type, int32_t p1, int32_t p2, int32_t p3, int32_t frames) {
  if (frames >= 2) frames /= std::max(FrameStep, 1);
  PictureEffects& e = effects;
  switch (type) {
    case 0: e.flash = {PackPercent(p1, p2, p3), frames, frames}; break;
    case 17: e.pulse = {PackPercent(p1, p2, p3), frames, frames}; break;
    case 1: {
      const auto t = Unpack(e.tint[kTintTarget]), s = Unpack(e.tint[kTintStart]);
      std::array<int32_t, 3> now{};
      for (size_t i = 0; i < 3; ++i) now[i] = std::clamp(TimedValue(t[i], s[i], e.tint[kTintLeft], e.tint[kTintDuration]), 0, 200);
      e.tint = {PackPercent(p1, p2, p3), now[0] * 65536 + now[1] * 256 + now[2], frames, frames};
      break;
    }
    case 2:
    case 11:
    case 12: {
      auto& g = type == 2 ? e.offset : type == 11 ? e.rotation : e.extraZoom;
      Retarget(g[kPairTargetX], g[kPairStartX], g[kPairLeft], g[kPairDuration], p1);
      Retarget(g[kPairTargetY], g[kPairStartY], g[kPairLeft], g[kPairDuration], p2);
      g[kPairDuration] = g[kPairLeft] = frames;
      break;
    }
    case 3: {
      const int32_t half = std::max(1, frames);
      e.shake = {p1, p2, 0, 0, p3, half, 2 * half};
      break;
    }
    case 4: {
      auto& z = e.pointZoom;
      const int32_t left = z[kPointLeft], dur = z[kPointDuration];
      const int32_t nowPct = TimedValue(z[kPointPctTarget], z[kPointPctStart], left, dur);
      z[kPointPctStart] = nowPct;
      if (nowPct == 100) {
        z[kPointStartX] = p1;
        z[kPointStartY] = p2;
      } else {
        z[kPointStartX] = TimedValue(z[kPointTargetX], z[kPointStartX], left, dur);
        z[kPointStartY] = TimedValue(z[kPointTargetY], z[kPointStartY], left, dur);
      }
      z[kPointTargetX] = p1;
      z[kPointTargetY] = p2;
      z[kPointPctTarget] = p3;
      z[kPointDuration] = z[kPointLeft] = frames;
      break;
    }
    case 5:
    case 6: e.pulsing = {PackPercent(p1, p2, p3), frames, 0, type - 5}; break;
    case 7: e.breath = {p1, p2, frames, static_cast<int32_t>(std::min<int64_t>(2LL * frames, INT32_MAX)), p3}; break;
    case 8:
    case 9:
    case 10: e.cellAnim = {p1, p2, frames, frames, type - 8, p1}; break;
    case 13:
    case 14: {
      auto& g = type == 13 ? e.angleOffset : e.opacityOffset;
      Retarget(g[kOneTarget], g[kOneStart], g[kOneLeft], g[kOneDuration], p1);
      g[kOneDuration] = g[kOneLeft] = frames;
      break;
    }
    case 18:
      if (p1 > 0) {
        ZeRad::SetGraphMoviePlaySpeed(graph, p1 * 0.01);
        ZeRad::PlayGraphMovie(graph, 1, 0);
        movieSpeed = p1;
        moviePlayState = 1;
      } else {
        ZeRad::PauseGraphMovie(graph);
        movieSpeed = 0;
        moviePlayState = 0;
      }
      break;
    case 19:
      ZeRad::SeekGraphMovie(graph, p1);
      movieTime = p1;
      break;
    case 20:
      ZeRad::SetGraphMovieVolume(MovieVolumeCurve(static_cast<int32_t>(static_cast<int64_t>(p1) * g_ScreenState.bgmVolume / 100)), graph);
      movieVolume = p1;
      break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
      if (isString || IsShape() || isMovie) break;
      filterList.push_back({type - 21, p1, p2, p3, frames});
      ApplyPictureFilter(filterList.back());
      break;
    case 25:
      effects = PictureEffects();
      effectActive = {};
      break;
    case 27:
      if (filterCopyGraph == -1) break;
      DropFilterCopy();
      if (divisionGraphs.empty()) RebuildDivisionsFromGrid();
      break;
    default: break;
  }
}

void Game_PictureObject::StepPictureEffects() {
  PictureEffects& e = effects;
  CountDown(e.flash[kFlashLeft]);
  CountDown(e.pulse[kFlashLeft]);
  CountDown(e.tint[kTintLeft]);
  CountDown(e.offset[kPairLeft]);
  if (e.shake[kShakeSwings] > 0) {
    if (--e.shake[kShakeCounter] <= 0) {
      if (e.shake[kShakeSwings] >= 100000 && e.shake[kShakeSwings] % 2 == 0) e.shake[kShakeSwings] += 2;
      --e.shake[kShakeSwings];
      e.shake[kShakeCounter] = static_cast<int32_t>(std::min<int64_t>(2LL * e.shake[kShakeHalf], INT32_MAX));
    }
  }
  if (e.pointZoom[kPointLeft] > 0 && --e.pointZoom[kPointLeft] == 0) e.pointZoom[kPointPctStart] = e.pointZoom[kPointPctTarget];
  if (e.pulsing[kPulsingPeriod] > 0) {
    const int64_t period = e.pulsing[kPulsingPeriod];
    const int64_t modulus = e.pulsing[kPulsingMode] == 0 ? 2 * period : period;
    e.pulsing[kPulsingPhase] = static_cast<int32_t>((static_cast<int64_t>(e.pulsing[kPulsingPhase]) + 1) % modulus);
  }
  if (e.breath[kBreathHalf] > 0) {
    if (--e.breath[kBreathCounter] <= -static_cast<int64_t>(e.breath[kBreathPause])) {
      e.breath[kBreathCounter] = static_cast<int32_t>(std::min<int64_t>(2LL * e.breath[kBreathHalf], INT32_MAX));
    }
  }
  auto& c = e.cellAnim;
  if (c[kCellPeriod] > 0 && --c[kCellCounter] <= 0) {
    c[kCellCounter] = c[kCellPeriod];
    const int64_t span = static_cast<int64_t>(c[kCellLast]) - c[kCellFirst];
    const int32_t s = static_cast<int32_t>(span / std::max<int64_t>(1, std::llabs(span)));
    switch (c[kCellMode]) {
      case 0:
        if (c[kCellCurrent] == c[kCellLast]) {
          c[kCellPeriod] = 0;
        } else {
          c[kCellCurrent] += s;
          pattern = c[kCellCurrent];
        }
        break;
      case 1: c[kCellCurrent] = c[kCellCurrent] == c[kCellLast] ? c[kCellFirst] : c[kCellCurrent] + s; break;
      case 2:
        if (c[kCellCurrent] == c[kCellLast]) {
          c[kCellMode] = -2;
          c[kCellCurrent] -= s;
        } else {
          c[kCellCurrent] += s;
        }
        break;
      case -2:
        if (c[kCellCurrent] == c[kCellFirst]) {
          c[kCellMode] = 2;
          c[kCellCurrent] += s;
        } else {
          c[kCellCurrent] -= s;
        }
        break;
      default: break;
    }
  }
  for (auto* g : {&e.rotation, &e.extraZoom}) {
    if ((*g)[kPairLeft] > 0 && --(*g)[kPairLeft] == 0) {
      (*g)[kPairStartX] = (*g)[kPairTargetX];
      (*g)[kPairStartY] = (*g)[kPairTargetY];
    }
  }
  for (auto* g : {&e.angleOffset, &e.opacityOffset}) {
    if ((*g)[kOneLeft] > 0 && --(*g)[kOneLeft] == 0) (*g)[kOneStart] = (*g)[kOneTarget];
  }
  effectActive[0] = !(e.rotation[kPairLeft] <= 0 && e.rotation[kPairTargetX] == 0 && e.rotation[kPairTargetY] == 0);
  effectActive[1] = !(e.extraZoom[kPairLeft] <= 0 && e.extraZoom[kPairTargetX] == 100 && e.extraZoom[kPairTargetY] == 100);
  effectActive[2] = !(e.angleOffset[kOneLeft] <= 0 && e.opacityOffset[kOneLeft] <= 0 && e.angleOffset[kOneTarget] == 0 &&
                      e.opacityOffset[kOneTarget] == 0);
}

std::array<int32_t, 3> Game_PictureObject::EffectColourOffset() const {
  const PictureEffects& e = effects;
  std::array<int32_t, 3> T{};
  const auto flash = Unpack(e.flash[kFlashColour]), pulse = Unpack(e.pulse[kFlashColour]);
  const auto tintT = Unpack(e.tint[kTintTarget]), tintS = Unpack(e.tint[kTintStart]);
  const auto pulsing = Unpack(e.pulsing[kPulsingColour]);
  for (size_t i = 0; i < 3; ++i) {
    double F = 0;
    if (e.flash[kFlashLeft] > 0) {
      F = std::trunc(2 * Shift(flash[i]) * e.flash[kFlashLeft] / std::max(e.flash[kFlashDuration], 1));
    }
    if (e.pulse[kFlashLeft] > 0) {
      const int32_t h = e.pulse[kFlashDuration] / 2;
      // The shift is multiplied by the weight's numerator before the division by the half period:
      // a weight divided first (a fifth as 0.2) rounds the double, and its product truncated a
      // level above (a full pulse of 10 frames was a level stronger in 6 of them). A one-frame
      // pulse has no half period: it shows at full strength for its frame.
      const double scaled = h > 0 ? Shift(pulse[i]) * (h - std::abs(e.pulse[kFlashLeft] - h)) / h : Shift(pulse[i]);
      F = std::trunc(scaled + F);
    }
    const int32_t tintPct = e.tint[kTintLeft] <= 0
                                ? tintT[i]
                                : TimedValue(tintT[i], tintS[i], e.tint[kTintLeft], e.tint[kTintDuration]);
    double t = std::trunc(2 * Shift(tintPct) + F);
    const int32_t period = e.pulsing[kPulsingPeriod];
    if (period > 0) {
      const int32_t phase = e.pulsing[kPulsingPhase];
      const double weight = e.pulsing[kPulsingMode] == 0 ? std::abs(phase - period) / static_cast<double>(period)
                                                         : (period - phase) / static_cast<double>(period);
      t = std::trunc(2 * Shift(pulsing[i]) * weight + t);
    }
    T[i] = static_cast<int32_t>(std::clamp(t, -100000.0, 100000.0));
  }
  return T;
}

void Game_PictureObject::RebuildDivisionsFromGrid() {
  // The cells dropped here may be the picture's own, cut by an earlier rebuild.
  std::vector<int32_t> dropped;
  dropped.swap(divisionGraphs);
  const int32_t columns = isSized ? 3 : std::max(divisionsX, 1), rows = isSized ? 3 : std::max(divisionsY, 1);
  int w = 0, h = 0;
  ZeRad::GetGraphDimensions(graph, &w, &h);
  const int32_t cw = w / columns, ch = h / rows;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) divisionGraphs.push_back(ZeRad::CreateSubGraph(c * cw, r * ch, cw, ch, graph));
  }
  // Cells of a filter copy go with it; others are looked after until no picture holds them.
  if (graph != filterCopyGraph) g_PictureGraphicCache.pictureCutCells.insert(divisionGraphs.begin(), divisionGraphs.end());
  ReleaseUnheldPictureGraphs(std::move(dropped), this);
}

void Game_PictureObject::RebuildCaptureDivisions() {
  graph = captureSource == 1 ? g_ScreenState.mapShotGraph : g_ScreenState.screenShotGraph;
  RebuildDivisionsFromGrid();
}

void Game_PictureObject::EnsureFilterCopy() {
  if (filterCopyGraph != -1) return;
  const bool capture = captureSource >= 1;
  if (SoftwareFilterCopy() && !capture && !IsShape()) {
    unfilteredGraph = graph;
    unfilteredDivisionGraphs = divisionGraphs;
    // A private load must not be confused with the cache's graphs: it is released on drop.
    const int32_t columns = isSized ? 3 : divisionsX, rows = isSized ? 3 : divisionsY;
    const int32_t keepX = divisionsX, keepY = divisionsY, keepW = partWidth, keepH = partHeight;
    if (!LoadPictureGraphicPrivate(fileName, columns, rows)) {
      unfilteredGraph = -1;
      unfilteredDivisionGraphs.clear();
      return;
    }
    if (isSized) {
      divisionsX = keepX;
      divisionsY = keepY;
      partWidth = keepW;
      partHeight = keepH;
    }
    filterCopyGraph = graph;
    return;
  }
  int w = 0, h = 0;
  ZeRad::GetGraphDimensions(graph, &w, &h);
  const int32_t copy = ZeRad::CreateDrawableGraph(std::max(w, 1), std::max(h, 1), SoftwareFilterCopy() ? 0 : 1);
  if (copy == -1) return;
  const int previousTarget = ZeRad::GetDrawTarget();
  ZeRad::SetDrawTarget(copy);
  ZeRad::SetBlendMode(0, 255);
  ZeRad::SetDrawBrightness(255, 255, 255);
  // The copy is the picture's own image, which the screen mask (laid over screen positions) has
  // no say in, whether mask use is on or not when the filter runs: drawn through a cleared mask,
  // the copy was left blank for good.
  const int maskWasOn = ZeRad::GetMaskEnabled();
  if (maskWasOn != 0) ZeRad::SetMaskEnabled(0);
  ZeRad::DrawGraphAt(0, 0, graph, 1);
  if (maskWasOn != 0) ZeRad::SetMaskEnabled(1);
  ZeRad::SetDrawTarget(previousTarget);
  unfilteredGraph = graph;
  unfilteredDivisionGraphs = SoftwareFilterCopy() ? std::vector<int32_t>() : divisionGraphs;
  graph = filterCopyGraph = copy;
  if (cutEnabled) {
    std::vector<int32_t> dropped = std::exchange(divisionGraphs, {ZeRad::CreateSubGraph(0, 0, w, h, copy)});
    ReleaseUnheldPictureGraphs(std::move(dropped), this);
  } else {
    RebuildDivisionsFromGrid();
  }
}

void Game_PictureObject::DropFilterCopy() {
  if (filterCopyGraph != -1) {
    for (const int32_t cell : divisionGraphs) ZeRad::ReleaseHandle(cell);
    ZeRad::ReleaseHandle(filterCopyGraph);
    graph = unfilteredGraph;
    divisionGraphs = unfilteredDivisionGraphs;
    filterCopyGraph = unfilteredGraph = -1;
    unfilteredDivisionGraphs.clear();
  }
  filterList.clear();
}

void Game_PictureObject::ApplyPictureFilter(const std::vector<int32_t>& entry) {
  if (IsShape() || isString) return;
  EnsureFilterCopy();
  if (filterCopyGraph == -1 || entry.empty()) return;
  auto at = [&](size_t i) { return i < entry.size() ? entry[i] : 0; };
  const int32_t a = at(1), b = at(2), c = at(3), d = at(4);
  switch (entry[0]) {
    case 0: ZeRad::ApplyGraphFilter(graph, ZeRad::kFilterHSB, 0, ((a % 360) + 180) % 360 - 180, b, c); break;
    case 1: ZeRad::ApplyGraphFilter(graph, ZeRad::kFilterHSB, 1, a, b, c); break;
    case 2: {
      const int width = a <= 7 ? 8 : a <= 11 ? 16 : 32;
      // Only the first factor is held to 0..16: values past 16 still blur more. The product is
      // taken in 64 bits and held to the filter's range, so a huge value cannot wrap negative.
      const int64_t s = std::clamp(a, 0, 16);
      const int64_t strength = std::min<int64_t>(s * (static_cast<int64_t>(a) + 1) * 10, INT32_MAX);
      ZeRad::ApplyGraphFilter(graph, ZeRad::kFilterGauss, width, static_cast<int>(strength));
      break;
    }
    case 3: ZeRad::ApplyGraphFilter(graph, ZeRad::kFilterInvert); break;
    case 4:
      ZeRad::ApplyGraphFilter(graph, ZeRad::kFilterLevel, std::clamp(a, 0, 255), std::clamp(b, 0, 255), 100,
                              std::clamp(c, 0, 255), std::clamp(d, 0, 255));
      break;
    default: break;
  }
}
