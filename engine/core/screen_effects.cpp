// The colour tone, the flash, the two sets of full-screen filter effects and the two screen
// captures of the screen state: their per-frame timers and their passes in the frame's drawing.
#include <algorithm>
#include <cstdint>

#include "engine/core/globals.h"
#include "engine/core/game_screen_state.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/soft_image_handle.h"
#include "library/image/color_pack.h"

namespace {

constexpr int kBlendNone = 0, kBlendAlpha = 1, kBlendAdd = 2;
constexpr int kBackScreen = -2;

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// frames + 1 stored in 16 bits; a change too long for the field runs for the longest it holds,
// and a very negative one stays negative, so the field never wraps.
int16_t TimerLength(int frames) { return Clamp16(static_cast<int64_t>(frames) + 1); }

void FreezeHsb(std::array<int32_t, 3>& start, const std::array<int32_t, 3>& target, int32_t left, int32_t duration) {
  for (size_t i = 0; i < 3; ++i) start[i] = TimedValue(target[i], start[i], left, duration);
}

struct EffectSet {
  int32_t& mode;
  std::array<int32_t, 3>& hsbTarget;
  std::array<int32_t, 3>& hsbStart;
  int32_t& blurTarget;
  int32_t& blurStart;
  int32_t& hsbLeft;
  int32_t& hsbDuration;
  int32_t& blurLeft;
  int32_t& blurDuration;
};

EffectSet SetOf(Game_ScreenState& s, int set) {
  if (set == 1) {
    return {s.hsbMode[0], s.hsbTarget1, s.hsbStart1, s.blurTarget1, s.blurStart1,
            s.hsbFramesLeft1, s.hsbDuration1, s.blurFramesLeft1, s.blurDuration1};
  }
  return {s.hsbMode[1], s.hsbTarget2, s.hsbStart2, s.blurTarget2, s.blurStart2,
          s.hsbFramesLeft2, s.hsbDuration2, s.blurFramesLeft2, s.blurDuration2};
}

int CaptureInto(OwnedSoftImage& image, int32_t& graph, int32_t& requested, int32_t& taken) {
  if (!(graph == -1 || (requested == 1 && taken == 0))) return 0;
  if (image == -1) image = ZeRad::CreateSoftImageXRGB8(ScreenWidth, ScreenHeight);
  ZeRad::CaptureDrawTargetToSoftImage(0, 0, ScreenWidth, ScreenHeight, image);
  if (graph != -1) ZeRad::ReleaseHandle(graph);
  graph = ZeRad::CreateGraphFromSoftImage(image);
  requested = 0;
  taken = 1;
  return 1;
}

// A capture graph made again from its soft image. The old graph is still a live handle after a
// screen reset (its pixels may be lost): it is replaced, so it is released.
void RemakeCaptureGraph(int32_t image, int32_t& graph) {
  if (image == -1) return;
  if (graph != -1) ZeRad::ReleaseHandle(graph);
  graph = ZeRad::CreateGraphFromSoftImage(image);
}

}  // namespace

ScreenFilterStep PlanScreenFilterSet(const Game_ScreenState& state, int set) {
  const EffectSet e = SetOf(const_cast<Game_ScreenState&>(state), set);
  ScreenFilterStep step;
  std::array<int32_t, 3> value = e.hsbTarget;
  if (e.hsbLeft == e.hsbDuration) {
    step.hsb = e.mode == 1 || (e.hsbLeft <= 0 && (value[0] != 0 || value[1] != 0 || value[2] != 0));
  } else {
    step.hsb = true;
    for (size_t i = 0; i < 3; ++i) value[i] = TimedValue(e.hsbTarget[i], e.hsbStart[i], e.hsbLeft, e.hsbDuration);
  }
  step.mode = e.mode;
  step.hue = WrapFilterHue(e.mode, value[0]);
  step.saturation = value[1];
  step.brightness = value[2];
  int64_t strength = 0;
  if (e.blurLeft != e.blurDuration) {
    const int64_t d = std::max(e.blurDuration, 1);
    strength = static_cast<int64_t>(e.blurTarget) * 100 +
               (static_cast<int64_t>(e.blurStart) - e.blurTarget) * e.blurLeft * 100 / d;
    strength = std::min<int64_t>(strength, 1600);
    step.blurWidth = strength > 800 ? 16 : 8;
    step.blur = true;
  } else if (!(e.blurLeft > 0 || e.blurTarget == 0)) {
    strength = static_cast<int64_t>(e.blurTarget) * 100;
    step.blurWidth = e.blurTarget > 8 ? 16 : 8;
    step.blur = true;
  }
  step.blurStrength = static_cast<int32_t>(std::clamp<int64_t>(strength, INT32_MIN, INT32_MAX));
  return step;
}

int32_t WrapFilterHue(int mode, int32_t hue) {
  if (mode == 0) {
    int64_t h = hue;
    if (h < -180) h += (( -180 - h + 359) / 360) * 360;
    if (h > 180) h -= ((h - 180 + 359) / 360) * 360;
    return static_cast<int32_t>(h);
  }
  if (mode == 1) {
    int64_t h = hue;
    if (h < 0) h += ((-h + 359) / 360) * 360;
    if (h > 360) h -= ((h - 360 + 359) / 360) * 360;
    return static_cast<int32_t>(h);
  }
  return hue;
}

void SetScreenTone(int r, int g, int b, int frames) {
  Game_ScreenState& s = g_ScreenState;
  // Frames -1 would store a length of 0 that the next step divides by: it counts as frames 0.
  // Below -1 the time left is negative, so the timeline never runs and the tone stays.
  s.toneFramesLeft = s.toneDuration = TimerLength(frames == -1 ? 0 : frames);
  s.toneStart = s.tone;
  s.toneTarget = {Clamp16(r), Clamp16(g), Clamp16(b)};
}

void StartScreenFlash(int r, int g, int b, int frames) {
  Game_ScreenState& s = g_ScreenState;
  // Frames -1 or less leave no time left: nothing is drawn.
  s.flashFramesLeft = s.flashDuration = TimerLength(frames);
  s.flashColor = {Clamp16(static_cast<int64_t>(r) + 255), Clamp16(static_cast<int64_t>(g) + 255),
                  Clamp16(static_cast<int64_t>(b) + 255)};
}

void Game_ScreenState::UpdateScreenStateTimers() {
  if (toneFramesLeft >= 0) {
    // A save may carry time left with a length of 0: count such a change as one frame long.
    const int32_t d = std::max<int32_t>(toneDuration, 1);
    for (size_t i = 0; i < 3; ++i) tone[i] = static_cast<int16_t>(TimedValue(toneTarget[i], toneStart[i], toneFramesLeft, d));
    toneFramesLeft = toneFramesLeft == 0 ? int16_t{-1} : static_cast<int16_t>(std::max(toneFramesLeft - FrameStep, 0));
  }
  if (flashFramesLeft > 0) flashFramesLeft = Clamp16(static_cast<int64_t>(flashFramesLeft) - FrameStep);
  if (effectsActive == 1) {
    for (int32_t* left : {&hsbFramesLeft1, &blurFramesLeft1, &hsbFramesLeft2, &blurFramesLeft2}) {
      *left = std::max(*left - 1, 0);
    }
  }
  screenShotTaken = 0;
  mapShotTaken = 0;
}

void Game_ScreenState::ApplyScreenTone(bool additive, bool reset, std::array<int32_t, 3>* outBrightness) {
  if (reset) {
    ZeRad::SetDrawBrightness(255, 255, 255);
    return;
  }
  if (additive) {
    ZeRad::SetBlendMode(kBlendAdd, 255);
    ZeRad::SetDrawBrightness(255, 255, 255);
    if (tone[0] <= 0 && tone[1] <= 0 && tone[2] <= 0) return;
    const uint32_t colour = ZeRad::PackScreenColor(std::clamp<int>(tone[0], 0, 255), std::clamp<int>(tone[1], 0, 255),
                                                   std::clamp<int>(tone[2], 0, 255));
    ZeRad::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, colour, 1);
    return;
  }
  if (tone[0] > 0 && tone[1] > 0 && tone[2] > 0) return;
  std::array<int32_t, 3> b{};
  for (size_t i = 0; i < 3; ++i) b[i] = tone[i] <= 0 ? std::max(255 + tone[i], 0) : 255;
  ZeRad::SetDrawBrightness(b[0], b[1], b[2]);
  if (outBrightness) *outBrightness = b;
}

void Game_ScreenState::DrawScreenFlash() {
  if (flashFramesLeft <= 0) return;
  const int32_t d = std::max<int32_t>(flashDuration, 1);
  ZeRad::SetBlendMode(kBlendAlpha, std::clamp(flashFramesLeft * 255 / d, 0, 255));
  ZeRad::SetDrawBrightness(255, 255, 255);
  const uint32_t colour = ZeRad::PackScreenColor(std::clamp<int>(flashColor[0], 0, 255), std::clamp<int>(flashColor[1], 0, 255),
                                                 std::clamp<int>(flashColor[2], 0, 255));
  ZeRad::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, colour, 1);
}

void Game_ScreenState::EnsureEffectScreen() {
  if (effectScreen == -1) effectScreen = ZeRad::CreateDrawableGraph(ScreenWidth, ScreenHeight, 0);
}

void Game_ScreenState::SetScreenFilterEffect(int type, int32_t a, int32_t b, int32_t c, int32_t frames) {
  if (type == -1) {
    effectsActive = 0;
    for (int set : {1, 2}) {
      EffectSet e = SetOf(*this, set);
      e.hsbTarget = {};
      e.hsbStart = {};
      e.blurTarget = e.blurStart = e.hsbLeft = e.hsbDuration = e.blurLeft = e.blurDuration = 0;
    }
    return;
  }
  if (type >= 1 && type <= 8 && type != 4 && type != 5) {
    EffectSet e = SetOf(*this, type <= 3 ? 1 : 2);
    const int kind = type <= 3 ? type : type - 5;
    if (kind == 1 || kind == 2) {
      FreezeHsb(e.hsbStart, e.hsbTarget, e.hsbLeft, e.hsbDuration);
      e.mode = kind == 1 ? 0 : 1;
      e.hsbTarget = {a, b, c};
      e.hsbDuration = e.hsbLeft = frames;
    } else {
      e.blurStart = TimedValue(e.blurTarget, e.blurStart, e.blurLeft, e.blurDuration);
      e.blurTarget = a;
      e.blurDuration = e.blurLeft = frames;
    }
  }
  EnsureEffectScreen();
  effectsActive = 1;
}

void Game_ScreenState::ApplyScreenFilterEffects(int stage) {
  if (stage == 0) {
    // A record read from a save into a snapshot comes without its work image.
    if (effectsActive != 0) EnsureEffectScreen();
    ZeRad::SetDrawTarget(effectsActive != 0 ? effectScreen : kBackScreen);
    return;
  }
  if (effectsActive != 1) return;
  auto apply = [&](int set) {
    const ScreenFilterStep step = PlanScreenFilterSet(*this, set);
    if (step.hsb) {
      ZeRad::ApplyGraphFilter(effectScreen, ZeRad::kFilterHSB, step.mode, step.hue, step.saturation, step.brightness);
    }
    if (step.blur) ZeRad::ApplyGraphFilter(effectScreen, ZeRad::kFilterGauss, step.blurWidth, step.blurStrength);
  };
  if (stage == 1) {
    apply(1);
  } else if (stage == 2) {
    apply(2);
    ZeRad::SetDrawTarget(kBackScreen);
    // The flash leaves the alpha mode set: copied in it, the work image would be blended with
    // the last frame's back screen. The copy replaces the back screen whole.
    ZeRad::SetBlendMode(kBlendNone, 255);
    ZeRad::DrawGraphAt(0, 0, effectScreen, 0);
  }
}

int Game_ScreenState::CaptureScreenImage(int kind) {
  switch (kind) {
    case 1: return CaptureInto(mapShotImage, mapShotGraph, mapShotRequested, mapShotTaken);
    case 2: return CaptureInto(screenShotImage, screenShotGraph, screenShotRequested, screenShotTaken);
    case 99:
      RemakeCaptureGraph(mapShotImage, mapShotGraph);
      RemakeCaptureGraph(screenShotImage, screenShotGraph);
      return 0;
    default: return 0;
  }
}
