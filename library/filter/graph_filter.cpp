// The graph filter front end: the three public operations, the core (handle checks, clipping,
// parameter normalisation, the pass loop), the software prologue and epilogue, the reading of a
// graph rectangle into an A8R8G8B8 image, and the type functions without a software form.
#include "library/filter/graph_filter.h"

#include <algorithm>
#include <cstring>

#include "library/movie/movie.h"
#include "library/filter/filter_platform.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shadow_map.h"
#include "library/image/image_ops.h"
#include "library/image/pixel_convert.h"

namespace ZeRad {

namespace {

int32_t g_shaderTable[kFilterShaderTableSize];
// Static storage would start as zeros, so this initialiser puts -1 in each slot at program start.
const bool g_shaderTableReady = [] {
  std::fill(std::begin(g_shaderTable), std::end(g_shaderTable), -1);
  return true;
}();

// A live Graph or ShadowMap handle (waiting for its pending load) with its size; the graph's
// record when it is a Graph. Brings a movie graph's current frame in when asked.
bool LookUpTarget(int handle, int* width, int* height, GRAPHINFO** record, bool updateMovie) {
  if (GRAPHINFO* g = Graphics_Image_GetGraphInfo(handle); g != nullptr) {
    // Only graphs backed by a movie need this; a graph without a source record is skipped before
    // its movie field is read.
    if (updateMovie && g->source != nullptr && g->source->movie != -1)
      UpdateMovieFrame(g->source->movie, 0);
    *width = g->width;
    *height = g->height;
    if (record != nullptr) *record = g;
    return true;
  }
  if (SHADOWMAPHANDLEDATA* s = Graphics_ShadowMap_GetInfo(handle); s != nullptr) {
    *width = s->width;
    *height = s->height;
    // A shadow map succeeds with a null record, so a null record does not mean a dead handle; the
    // return value tells that.
    if (record != nullptr) *record = nullptr;
    return true;
  }
  return false;
}

// Used between passes, where only the handle matters, so no movie frame is advanced.
bool IsLiveTarget(int handle) {
  int w, h;
  return LookUpTarget(handle, &w, &h, nullptr, false);
}

int32_t ToInt32(int64_t v) {
  // Saturates instead of wrapping, for positions that the 64-bit clipping arithmetic may have
  // pushed beyond int range.
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Maps 255 to 100 and 128 to about 50.2. Values outside 0..255 are scaled too, not clamped.
float PercentOf255(int p) { return static_cast<float>(p) * 100.0f / 255.0f; }

// A colour value as PackScreenColor makes it, with an alpha, as four floats in 0..1.
FLOAT4COLOR ScreenColorToFloat(int color, int alpha) {
  int r = 0, g = 0, b = 0;
  UnpackScreenColor(static_cast<uint32_t>(color), &r, &g, &b);
  FLOAT4COLOR out{};
  MakeFloatColor(&out, r / 255.0f, g / 255.0f, b / 255.0f, alpha / 255.0f);
  return out;
}

uint32_t PackBgra(int b, int g, int r, int a) {
  // Each component is masked to one byte before it is shifted, so a negative or oversized value
  // cannot spill into its neighbour: -1 becomes 0xFF. Blue 1, green 2, red 3, alpha 4 give
  // 0x04030201.
  return (static_cast<uint32_t>(b) & 0xFF) | (static_cast<uint32_t>(g) & 0xFF) << 8 |
         (static_cast<uint32_t>(r) & 0xFF) << 16 | (static_cast<uint32_t>(a) & 0xFF) << 24;
}

// The base type of a premultiplied variant (21..28 are 3..10), and whether it is one.
int BaseFilterType(int type) { return type >= kFilterPmaFirst ? type - 18 : type; }

// Reads the parameters of a filter type from the argument list into the block.
void ReadFilterParams(int type, va_list args, GRAPHFILTER_PARAM* p) {
  // The order and type of the va_arg reads are the calling convention of each filter type. A
  // caller must pass exactly these values, and a changed read here shifts all later ones.
  switch (BaseFilterType(type)) {
    case kFilterMono:
      p->monoCb = PercentOf255(va_arg(args, int));
      p->monoCr = PercentOf255(va_arg(args, int));
      break;
    case kFilterGauss:
      p->gaussWidth = va_arg(args, int);
      // The caller passes hundredths: 1400 becomes 14.0.
      p->gaussVariance = static_cast<float>(va_arg(args, int)) / 100.0f;
      break;
    case kFilterDownScale: va_arg(args, int); break;  // read as the divisor during clipping
    case kFilterBrightClip:
      p->clipComparison = va_arg(args, int);
      p->clipThreshold = static_cast<float>(va_arg(args, int));
      p->clipFillFlag = va_arg(args, int);
      // The fill colour and alpha are read only when the flag is nonzero, so a caller passing 0
      // may leave them out.
      if (p->clipFillFlag != 0) {
        // Each argument goes into its own variable first, because the evaluation order of two
        // va_arg calls inside one function call is unspecified.
        const int color = va_arg(args, int);
        const int alpha = va_arg(args, int);
        p->clipFillColor = ScreenColorToFloat(color, alpha);
      }
      break;
    case kFilterBrightnessScale:
      p->scaleLow = va_arg(args, int);
      p->scaleHigh = va_arg(args, int);
      break;
    case kFilterHSB:
      p->hsbKind = va_arg(args, int);
      p->hsbHue = static_cast<float>(va_arg(args, int));
      p->hsbSaturation = PercentOf255(va_arg(args, int));
      p->hsbBrightness = PercentOf255(va_arg(args, int));
      break;
    case kFilterInvert: break;
    case kFilterLevel:
      p->levelInLow = static_cast<float>(va_arg(args, int));
      p->levelInHigh = static_cast<float>(va_arg(args, int));
      // Gamma also arrives in hundredths, so 100 means 1.0, while the four level bounds keep the
      // caller's scale.
      p->levelGamma = static_cast<float>(va_arg(args, int)) / 100.0f;
      p->levelOutLow = static_cast<float>(va_arg(args, int));
      p->levelOutHigh = static_cast<float>(va_arg(args, int));
      break;
    case kFilterTwoColor: {
      p->twoColorThreshold = static_cast<float>(va_arg(args, int));
      const int lowColor = va_arg(args, int);
      const int lowAlpha = va_arg(args, int);
      const int highColor = va_arg(args, int);
      const int highAlpha = va_arg(args, int);
      p->twoColorLow = ScreenColorToFloat(lowColor, lowAlpha);
      p->twoColorHigh = ScreenColorToFloat(highColor, highAlpha);
      break;
    }
    case kFilterGradientMap:
      p->gradientGraph = va_arg(args, int);
      p->gradientReverse = va_arg(args, int);
      break;
    case kFilterReplacement: {
      int v[8];
      // The caller gives red, green, blue, alpha for the target and then for the replacement, so
      // v[0] and v[4] are the reds; PackBgra takes them in the reverse colour order.
      for (int& x : v) x = va_arg(args, int);
      p->replaceTarget = PackBgra(v[2], v[1], v[0], v[3]);
      p->replaceColor = PackBgra(v[6], v[5], v[4], v[7]);
      break;
    }
    case kFilterPremultipliedAlpha:
    case kFilterInterpolatedAlpha: break;
    case kFilterYUVToRGB:
    // These two types take no UV argument, so nothing is read from the list and -1 stands for no
    // graph.
    case kFilterYUVToRGBRRA: p->uvGraph = -1; break;
    case kFilterYUVToRGBWithUV:
    case kFilterYUVToRGBRRAWithUV: p->uvGraph = va_arg(args, int); break;
    case kFilterBicubic:
    case kFilterLanczos3:
      p->resampleWidth = va_arg(args, int);
      p->resampleHeight = va_arg(args, int);
      break;
    case kFilterSSAO:
      p->ssaoGraph = va_arg(args, int);
      // Floats passed through an ellipsis are promoted to double, so they must be read as double
      // and narrowed.
      for (float& r : p->ssaoReals) r = static_cast<float>(va_arg(args, double));
      p->ssaoColor = va_arg(args, int);
      p->ssaoIntensity = static_cast<float>(va_arg(args, double));
      p->ssaoGraph2 = p->ssaoGraph;
      break;
    case kFilterFloatColorScale:
      for (float& r : p->floatColorScale) r = static_cast<float>(va_arg(args, double));
      break;
    default: break;
  }
}

// Rounds the factor up to 2, 4 or 8: 3 gives 4, and 5 or more gives 8. Zero and negative factors
// give 2, so the divisor is never 0.
int DownScaleDivisor(int factor) { return factor <= 2 ? 2 : (factor <= 4 ? 4 : 8); }

// The UV graph of the Y/UV types must be the source's size, half or a quarter of it per axis.
bool UvGraphFits(int source, int uvGraph) {
  int sw, sh, uw, uh;
  if (GetGraphDimensions(source, &sw, &sh) != 0 || GetGraphDimensions(uvGraph, &uw, &uh) != 0)
    return false;
  // Integer division decides odd sizes: a source width of 101 accepts 101, 50 or 25. Each axis is
  // tested alone, so some pairs pass here that PickLayout refuses later, such as a quarter on both
  // axes.
  auto fits = [](int s, int u) { return u == s || u == s / 2 || u == s / 4; };
  return fits(sw, uw) && fits(sh, uh);
}

int RunFilterType(GRAPHFILTER_REQUEST* r, const GRAPHFILTER_PARAM& p) {
  // The switch below works on the base type, so this flag is the only thing that tells a filter
  // whether its pixels are premultiplied.
  const int pma = r->type >= kFilterPmaFirst ? 1 : 0;
  switch (BaseFilterType(r->type)) {
    case kFilterMono: return GraphFilter_Mono(r, p.monoCb, p.monoCr);
    case kFilterGauss: return GraphFilter_Gauss(r, p.gaussWidth, p.gaussVariance);
    case kFilterDownScale: return GraphFilter_DownScale(r, r->divisor);
    case kFilterBrightClip:
      // The fill colour pointer is null when the flag is 0, so the callee has to check the flag
      // before using it.
      return GraphFilter_BrightClip(r, p.clipComparison, p.clipThreshold, p.clipFillFlag,
                                    p.clipFillFlag != 0 ? &p.clipFillColor : nullptr, pma);
    case kFilterBrightnessScale: return GraphFilter_BrightnessScale(r, p.scaleLow, p.scaleHigh, pma);
    case kFilterHSB:
      return GraphFilter_HSB(r, p.hsbKind, p.hsbHue, p.hsbSaturation, p.hsbBrightness, pma);
    case kFilterInvert: return GraphFilter_Invert(r, pma);
    case kFilterLevel:
      return GraphFilter_Level(r, p.levelInLow, p.levelInHigh, p.levelGamma, p.levelOutLow,
                               p.levelOutHigh, pma);
    case kFilterTwoColor:
      return GraphFilter_TwoColor(r, p.twoColorThreshold, &p.twoColorLow, &p.twoColorHigh, pma);
    case kFilterGradientMap:
      return GraphFilter_GradientMap(r, p.gradientGraph, p.gradientReverse, pma);
    case kFilterReplacement: return GraphFilter_Replacement(r, p.replaceTarget, p.replaceColor, pma);
    case kFilterPremultipliedAlpha: return GraphFilter_PremultipliedAlpha(r);
    case kFilterInterpolatedAlpha: return GraphFilter_InterpolatedAlpha(r);
    case kFilterYUVToRGB:
    case kFilterYUVToRGBWithUV:
    case kFilterYUVToRGBRRA:
    // The four Y/UV types share one function, which reads r->type itself to see whether alpha
    // comes from the right half.
    case kFilterYUVToRGBRRAWithUV: return GraphFilter_YUVToRGB(r, p.uvGraph);
    case kFilterBicubic: return GraphFilter_Bicubic(r, p.resampleWidth, p.resampleHeight);
    case kFilterLanczos3: return GraphFilter_Lanczos3(r, p.resampleWidth, p.resampleHeight);
    case kFilterSSAO:
      return GraphFilter_SSAO(r, p.ssaoGraph, p.ssaoReals[0], p.ssaoReals[1], p.ssaoReals[2],
                              p.ssaoReals[3], p.ssaoColor, p.ssaoIntensity, p.ssaoGraph2);
    case kFilterFloatColorScale: return GraphFilter_FloatColorScale(r, p.floatColorScale);
    default: return -1;
  }
}

int RunBlendType(GRAPHFILTER_REQUEST* r, const GRAPHFILTER_PARAM& p) {
  // The channel mix needs its four selectors instead of a ratio, so both of its variants are split
  // off before the general blend.
  if (r->type == kBlendRGBAMix || r->type == kBlendRGBAMixPma) {
    return GraphBlend_RGBAMix(r, p.blendSelect[0], p.blendSelect[1], p.blendSelect[2],
                              p.blendSelect[3], r->type == kBlendRGBAMixPma ? 1 : 0);
  }
  return GraphBlend_Basic(r, r->type >= kBlendPmaFirst ? 1 : 0);
}

// Writes a w x h rectangle of transparent black into a graph at (x, y).
int ClearGraphRect(int graph, int x, int y, int w, int h) {
  BASEIMAGE zero{};
  if (CreateARGB8BaseImage(w, h, &zero) != 0) return -1;
  FillBaseImage(&zero, 0, 0, 0, 0);
  const RECT whole{0, 0, w, h};
  const int result =
      Graphics_Image_TransferBaseImageToGraph(&whole, x, y, graph, &zero, nullptr, 0, 0, 0);
  // The temporary image is released before the result is examined, so a failed transfer does not
  // leak it.
  FreeBaseImage(&zero);
  return result < 0 ? -1 : 0;
}

}  // namespace

int32_t* GraphFilter_ShaderTable() {
  (void)g_shaderTableReady;
  return g_shaderTable;
}

int ResetFilterShaderTable() {
  // Only forgets the entries; nothing they refer to is released here.
  std::fill(std::begin(g_shaderTable), std::end(g_shaderTable), -1);
  return 0;
}

int Filter_Terminate() { return ResetFilterShaderTable(); }

int ApplyGraphFilter(int graph, int type, ...) {
  int w = 0, h = 0;
  // The graph's size is needed for the full rectangle, so a handle without one fails before the
  // argument list is opened.
  if (GetGraphDimensions(graph, &w, &h) != 0) return -1;
  va_list args;
  va_start(args, type);
  // Source and destination are the same graph. The software form copes with this because
  // GraphFilter_BeginImages copies the input before GraphFilter_EndImages writes.
  const int result =
      GraphFilter_DispatchV(0, graph, -1, graph, 0, type, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0, args);
  va_end(args);
  return result;
}

int ApplyGraphFilterToGraph(int source, int destination, int type, ...) {
  int w = 0, h = 0;
  // The rectangle is the source's full size, placed at 0, 0; a smaller destination is handled by
  // the clipping in GraphFilter_DispatchV.
  if (GetGraphDimensions(source, &w, &h) != 0) return -1;
  va_list args;
  va_start(args, type);
  const int result = GraphFilter_DispatchV(0, source, -1, destination, 0, type, 0, 0, w, h, 0, 0,
                                           0, 0, 0, 0, 0, 0, args);
  va_end(args);
  return result;
}

int ApplyGraphFilterRect(int source, int destination, int x1, int y1, int x2, int y2, int destX,
                         int destY, int type, ...) {
  va_list args;
  va_start(args, type);
  const int result = GraphFilter_DispatchV(0, source, -1, destination, 0, type, x1, y1, x2, y2, 0,
                                           0, 0, 0, 0, 0, destX, destY, args);
  va_end(args);
  return result;
}

int GraphFilter_Dispatch(int blendFlag, int source, int secondGraph, int destination,
                         int blendRatio, int type, int x1, int y1, int x2, int y2, int secondX,
                         int secondY, int secondPosFlag, int secondEndX, int secondEndY,
                         int secondEndFlag, int destX, int destY, ...) {
  va_list args;
  // va_start has to name the last fixed parameter, so a parameter added after destY must replace
  // it here.
  va_start(args, destY);
  const int result = GraphFilter_DispatchV(blendFlag, source, secondGraph, destination,
                                           blendRatio, type, x1, y1, x2, y2, secondX, secondY,
                                           secondPosFlag, secondEndX, secondEndY, secondEndFlag,
                                           destX, destY, args);
  va_end(args);
  return result;
}

int GraphFilter_DispatchV(int blendFlag, int source, int secondGraph, int destination,
                          int blendRatio, int type, int x1In, int y1In, int x2In, int y2In,
                          int secondXIn, int secondYIn, int secondPosFlag, int secondEndX,
                          int secondEndY, int secondEndFlag, int destXIn, int destYIn,
                          va_list args) {
  // Returns -1 for bad handles, types or an empty input rectangle and for failed passes, but 0
  // when clipping leaves nothing to draw. The work runs in order: look up, read parameters, clip,
  // fill the request, run the passes, finish.
  int sourceW = 0, sourceH = 0, destW = 0, destH = 0;
  GRAPHINFO* sourceRecord = nullptr;
  GRAPHINFO* destRecord = nullptr;
  GRAPHINFO* secondRecord = nullptr;
  GRAPHINFO* drawTargetRecord = nullptr;
  if (!LookUpTarget(source, &sourceW, &sourceH, &sourceRecord, true)) return -1;
  // The back screen is not a handle, so its size comes from the screen mode and destRecord stays
  // null.
  if (destination == kBackScreen) {
    GetScreenModeSize(&destW, &destH);
  } else if (!LookUpTarget(destination, &destW, &destH, &destRecord, false)) {
    return -1;
  }
  // The record is filled only when the first draw target is a multisampled graph; otherwise it
  // stays null.
  const int drawTarget = DrawSettings.DrawTarget[0];
  if (drawTarget >= 0 && IsGraphMultiSampled(drawTarget))
    drawTargetRecord = Graphics_Image_GetGraphInfo(drawTarget);
  if (x2In <= x1In || y2In <= y1In) return -1;

  int secondW = 0, secondH = 0;
  if (blendFlag) {
    secondRecord = Graphics_Image_GetGraphInfo(secondGraph);
    if (secondRecord == nullptr) return -1;
    // The unsigned comparison rejects negative types and types past the end in one test.
    if (static_cast<unsigned>(type) >= static_cast<unsigned>(kBlendTypeCount)) return -1;
    if (secondRecord->source != nullptr && secondRecord->source->movie != -1)
      UpdateMovieFrame(secondRecord->source->movie, 0);
    secondW = secondRecord->width;
    secondH = secondRecord->height;
  } else if (static_cast<unsigned>(type) >= static_cast<unsigned>(kFilterTypeCount)) {
    return -1;
  }
  // Out-of-range ratios are clamped rather than refused, so the blends can rely on 0..1.
  const float ratio = static_cast<float>(std::clamp(blendRatio, 0, 255)) / 255.0f;

  // The type's parameters, read once: the down-scale factor is the first of them.
  GRAPHFILTER_PARAM param{};
  int downScaleFactor = 0;
  if (blendFlag) {
    if (type == kBlendRGBAMix || type == kBlendRGBAMixPma)
      for (int32_t& s : param.blendSelect) s = va_arg(args, int);
  } else if (type == kFilterDownScale) {
    // The factor is taken here because clipping needs the divisor; ReadFilterParams must not run
    // as well, or it would read a second argument.
    downScaleFactor = va_arg(args, int);
  } else {
    ReadFilterParams(type, args, &param);
  }

  // Clipping, in 64 bits so that extreme positions cannot overflow.
  int64_t x1 = x1In, y1 = y1In, x2 = x2In, y2 = y2In;
  int64_t destX = destXIn, destY = destYIn, secondX = secondXIn, secondY = secondYIn;
  // Cutting the left edge shifts the other positions by the same amount to keep the images
  // aligned: x1 = -10 with destX = 5 becomes x1 = 0 with destX = 15.
  if (x1 < 0) { destX -= x1; secondX -= x1; x1 = 0; }
  if (y1 < 0) { destY -= y1; secondY -= y1; y1 = 0; }
  // Runs after the source fix, since that may already have made destX positive. A remaining destX
  // of -20 moves x1 and secondX right by 20 and leaves destX at 0.
  if (destX < 0) { secondX -= destX; x1 -= destX; destX = 0; }
  if (destY < 0) { y1 -= destY; secondY -= destY; destY = 0; }
  // The edges moved above may have passed x2 or y2, which means nothing is visible; that is
  // success, not an error.
  if (x2 <= x1 || y2 <= y1) return 0;
  x2 = std::min<int64_t>(x2, sourceW);
  y2 = std::min<int64_t>(y2, sourceH);
  if (blendFlag) {
    // The blend reads the same rectangle of the second graph: keep it inside that graph too.
    x2 = std::min<int64_t>(x2, secondW);
    y2 = std::min<int64_t>(y2, secondH);
  }
  if (x1 >= sourceW || y1 >= sourceH || x2 <= 0 || y2 <= 0 || destX >= destW || destY >= destH)
    return 0;
  int64_t w = x2 - x1, h = y2 - y1;
  if (w <= 0 || h <= 0) return 0;
  int divisor = 1;
  if (!blendFlag && type == kFilterDownScale) {
    divisor = DownScaleDivisor(downScaleFactor);
    // The output is w / divisor wide, so the limit is converted back to source pixels. With
    // divisor 4, w = 100, destX = 90 and destW = 100, 25 + 90 is too wide, so w becomes 10 * 4 =
    // 40.
    if (w / divisor + destX > destW) { w = (destW - destX) * divisor; x2 = x1 + w; }
    if (h / divisor + destY > destH) { h = (destH - destY) * divisor; y2 = y1 + h; }
  } else {
    if (w + destX > destW) { w = destW - destX; x2 = x1 + w; }
    if (h + destY > destH) { h = destH - destY; y2 = y1 + h; }
  }
  if (w <= 0 || h <= 0) return 0;

  GRAPHFILTER_REQUEST request{};
  request.samplingFlag = 1;
  request.outputBlendMode = 0;
  request.blendFlag = blendFlag ? 1 : 0;
  request.type = type;
  request.source = source;
  request.secondGraph = blendFlag ? secondGraph : -1;
  request.destination = destination;
  request.downScaleFlag = !blendFlag && type == kFilterDownScale ? 1 : 0;
  request.blendRatio = ratio;
  request.passIndex = 0;
  request.x1 = static_cast<int32_t>(x1);
  request.y1 = static_cast<int32_t>(y1);
  request.x2 = static_cast<int32_t>(x2);
  request.y2 = static_cast<int32_t>(y2);
  request.divisor = divisor;
  // Unlike the source and destination positions, these two are not bounded by a graph size, so
  // they are saturated instead of plainly cast.
  request.secondX = ToInt32(secondX);
  request.secondY = ToInt32(secondY);
  request.secondPosFlag = secondPosFlag;
  request.secondEndX = secondEndX;
  request.secondEndY = secondEndY;
  request.secondEndFlag = secondEndFlag;
  request.destX = static_cast<int32_t>(destX);
  request.destY = static_cast<int32_t>(destY);
  request.sourceRecord = sourceRecord;
  request.destRecord = destRecord;
  request.secondRecord = secondRecord;
  request.drawTargetRecord = drawTargetRecord;
  // When a graph is reduced onto itself, the result covers only part of the rectangle, and the old
  // picture would remain around it unless it is cleared.
  request.clearSourceInPlace = request.downScaleFlag && source == destination ? 1 : 0;

  if (!blendFlag && (type == kFilterYUVToRGBWithUV || type == kFilterYUVToRGBRRAWithUV) &&
      !UvGraphFits(source, param.uvGraph))
    return -1;

  // A plan that fails leaves the pass count negative, so the call reports the failure.
  request.passCount = -1;
  GraphFilter_Platform_Begin(&request, &param);

  // Chains the passes: the first reads the source, and each later one reads what the previous pass
  // wrote, unless GraphFilter_Platform_BeginPass changes it through the pointer.
  int input = source;
  int lastOutput = -1;
  int lastResult = -1;
  int passesRun = 0;
  for (int pass = 0; pass < request.passCount; ++pass) {
    request.passIndex = pass;
    // The previous pass replaced both handles with its own input and output, so the call's real
    // ones are restored before the platform plans the next pass.
    request.source = source;
    request.destination = destination;
    int output = -1;
    // A break here leaves passesRun below passCount, which makes the call fail, yet the end and
    // finish steps after the loop still run.
    if (GraphFilter_Platform_BeginPass(&request, &input, &output) < 0) break;
    if (output != kBackScreen && !IsLiveTarget(output)) break;
    request.source = input;
    request.destination = output;
    lastResult = blendFlag ? RunBlendType(&request, param) : RunFilterType(&request, param);
    lastOutput = output;
    ++passesRun;
    // On the hardware path the reduced image waits in a work texture until the finish, so the
    // source rectangle can be cleared now; the software down-scale clears it itself, between
    // reading its input and writing its result.
    if (pass == 0 && request.clearSourceInPlace && GraphFilter_Platform_UseShaders())
      ClearGraphRect(source, request.x1, request.y1, static_cast<int>(w), static_cast<int>(h));
    input = output;
  }
  GraphFilter_Platform_End();
  // The finish step gets the call's own graphs again, with the last pass's output passed
  // separately.
  request.source = source;
  request.destination = destination;
  GraphFilter_Platform_Finish(&request, lastOutput, lastResult);
  // A type function that could not complete (refused parameters, no memory, an unreadable
  // graph) must not be reported as a filtered image.
  if (passesRun != request.passCount) return -1;
  // A plan of zero passes also fails, since lastResult still holds its initial -1.
  return lastResult < 0 ? -1 : 0;
}

int GraphFilter_ShadowMapGauss(int shadowMap, int width, int strength) {
  SHADOWMAPHANDLEDATA* map = Graphics_ShadowMap_GetInfo(shadowMap);
  if (map == nullptr) return -1;
  // The map is both source and destination, which works because LookUpTarget accepts shadow map
  // handles. The trailing width and strength are read as the Gauss parameters, strength in
  // hundredths.
  return GraphFilter_Dispatch(0, shadowMap, -1, shadowMap, 0, kFilterGauss, 0, 0, map->width,
                              map->height, 0, 0, 0, 0, 0, 0, 0, 0, width, strength);
}

int GraphFilter_ConvertYuvPlanes(int yGraph, int uvGraph, int graph, int rightHalfAlpha, int width, int height) {
  // Here width is that of the whole frame, colour on the left and alpha on the right: a 1280 wide
  // frame filters columns 0 to 639. The software form refuses any other rectangle for this type.
  if (rightHalfAlpha)
    return ApplyGraphFilterRect(yGraph, graph, 0, 0, width / 2, height, 0, 0, kFilterYUVToRGBRRAWithUV, uvGraph);
  return ApplyGraphFilterToGraph(yGraph, graph, kFilterYUVToRGBWithUV, uvGraph);
}

// On success the caller owns the pixels in *out and must free them. The early failures return
// before *out is touched, so pass an empty image if you test its Pixels afterwards.
int GraphFilter_ReadGraphRect(int graph, BASEIMAGE* out, const RECT* rect) {
  GRAPHINFO* g = nullptr;
  if (graph != kBackScreen) {
    g = Graphics_Image_GetGraphInfo(graph);
    if (g == nullptr) return -1;
  }
  RECT want{};
  if (rect != nullptr) {
    want = *rect;
  } else if (g != nullptr) {
    want = RECT{0, 0, g->width, g->height};
  } else {
    int sw = 0, sh = 0;
    GetScreenModeSize(&sw, &sh);
    want = RECT{0, 0, sw, sh};
  }
  const int w = want.right - want.left, h = want.bottom - want.top;
  if (w <= 0 || h <= 0) return -1;
  *out = BASEIMAGE{};
  if (CreateARGB8BaseImage(w, h, out) != 0) {
    FreeBaseImage(out);
    *out = BASEIMAGE{};
    return -1;
  }
  // From here on, every failure has to free the new image and blank *out, so the caller never sees
  // a half-read picture.
  auto fail = [&] {
    FreeBaseImage(out);
    *out = BASEIMAGE{};
    return -1;
  };
  if (g != nullptr && g->source != nullptr && g->source->format.hardwareTexture) {
    // A hardware graph is read texture piece by texture piece, locking only the overlap.
    const GRAPHSOURCE* src = g->source;
    for (int i = 0; i < src->pieceCount; ++i) {
      const GRAPHTEXPIECE& piece = src->pieces[i];
      // Converts the piece from source coordinates to this graph's own, whose origin lies at useX,
      // useY. A piece at 256 that is 256 wide, with useX = 200, covers 56 to 312.
      const RECT inGraph{piece.x - g->useX, piece.y - g->useY,
                         piece.x - g->useX + piece.usedWidth, piece.y - g->useY + piece.usedHeight};
      const RECT overlap{std::max(inGraph.left, want.left), std::max(inGraph.top, want.top),
                         std::min(inGraph.right, want.right),
                         std::min(inGraph.bottom, want.bottom)};
      if (overlap.left >= overlap.right || overlap.top >= overlap.bottom) continue;
      BASEIMAGE view{};
      // The locked view starts at the overlap's corner, so the copy reads from 0, 0 and only the
      // target position is offset by want. Each lock is released before the next piece is locked.
      if (Graphics_Screen_LockToBaseImage(&overlap, &view, graph, 0, 0, 1, i) != 0) return fail();
      BlitBaseImageRect(0, 0, overlap.right - overlap.left, overlap.bottom - overlap.top,
                        overlap.left - want.left, overlap.top - want.top, &view, out);
      Graphics_Screen_UnlockBaseImage();
    }
    return 0;
  }
  // The back screen and graphs without a hardware texture are a single surface here, so one lock
  // covers the whole rectangle.
  BASEIMAGE view{};
  if (Graphics_Screen_LockToBaseImage(&want, &view, graph, 0, 0, 1, 0) != 0) return fail();
  BlitBaseImageRect(0, 0, w, h, 0, 0, &view, out);
  Graphics_Screen_UnlockBaseImage();
  return 0;
}

void GraphFilter_FreeImages(GRAPHFILTER_REQUEST* r) {
  // Each image is blanked after its release, so calling this twice, or on a partly filled request,
  // frees nothing twice.
  for (BASEIMAGE* image : {&r->sourceImage, &r->secondImage, &r->destImage}) {
    if (image->Pixels != nullptr) FreeBaseImage(image);
    *image = BASEIMAGE{};
  }
}

int GraphFilter_BeginImages(GRAPHFILTER_REQUEST* r, int createDest, int width, int height,
                            const RECT* rect) {
  int ow = rect != nullptr ? rect->right - rect->left : r->x2 - r->x1;
  int oh = rect != nullptr ? rect->bottom - rect->top : r->y2 - r->y1;
  // An explicit size changes only the output, not the region read. The Y/UV filter uses this to
  // read a whole frame while writing an image half as wide.
  if (width >= 0 && height >= 0) {
    ow = width;
    oh = height;
  }
  r->outputWidth = ow;
  r->outputHeight = oh;
  // Blanked before the first read, so that the failure path frees only what this call created.
  r->sourceImage = BASEIMAGE{};
  r->secondImage = BASEIMAGE{};
  r->destImage = BASEIMAGE{};
  const RECT read = rect != nullptr ? *rect : RECT{r->x1, r->y1, r->x2, r->y2};
  auto fail = [&] {
    GraphFilter_FreeImages(r);
    return -1;
  };
  if (GraphFilter_ReadGraphRect(r->source, &r->sourceImage, &read) != 0) return fail();
  // The second graph is read with the source's rectangle, which gives both images equal size and
  // lets the blend loops walk them together.
  if (r->blendFlag && GraphFilter_ReadGraphRect(r->secondGraph, &r->secondImage, &read) != 0)
    return fail();
  if (createDest) {
    if (ow <= 0 || oh <= 0 || CreateARGB8BaseImage(ow, oh, &r->destImage) != 0) {
      // Cleared so that GraphFilter_FreeImages does not try to release an image that was never
      // created.
      r->destImage.Pixels = nullptr;
      return fail();
    }
    // Pixels a filter leaves unwritten are transparent black.
    std::memset(r->destImage.Pixels, 0, static_cast<size_t>(r->destImage.Pitch) * oh);
  } else {
    // Without a new image, the filter starts from the pixels already at the destination, so those
    // it does not touch survive the write back.
    const RECT at{r->destX, r->destY, r->destX + ow, r->destY + oh};
    if (GraphFilter_ReadGraphRect(r->destination, &r->destImage, &at) != 0) return fail();
  }
  return 0;
}

int GraphFilter_EndImages(GRAPHFILTER_REQUEST* r) {
  // The inputs are finished with at this point and are freed before the output is written,
  // whatever the outcome.
  for (BASEIMAGE* image : {&r->sourceImage, &r->secondImage}) {
    if (image->Pixels != nullptr) FreeBaseImage(image);
    *image = BASEIMAGE{};
  }
  if (r->destImage.Pixels == nullptr) return 0;
  int result = 0;
  const int ow = r->outputWidth, oh = r->outputHeight;
  if (r->destination == kBackScreen) {
    // A plain copy drawn like any other draw, so the draw target, the clip area and the mask
    // layer hold for it. The software renderer has no blend mode 14 (it draws nothing there):
    // its plain copy is mode 0 without the transparency test, which gives the same pixels.
    int mode = 0, param = 0;
    // The caller's blend mode is saved because both branches below change it; the restore after
    // them runs on failure as well.
    GetBlendMode(&mode, &param);
    if (GraphSystem.HardwareActive) {
      SetBlendMode(14, 255);
      DrawBaseImageAt(r->destX, r->destY, &r->destImage);
    } else {
      SetBlendMode(0, 255);
      // This branch draws by handle, so the image is wrapped in a temporary graph, which is
      // released right after the draw, successful or not.
      const int graph = Graphics_Image_CreateGraphFromBaseImageDirect(&r->destImage, nullptr, 1, 0);
      if (graph == -1) {
        result = -1;
      } else {
        if (DrawGraphAt(r->destX, r->destY, graph, 0) != 0) result = -1;
        Handle_Release(graph);
      }
    }
    SetBlendMode(mode, param);
  } else {
    const RECT whole{0, 0, ow, oh};
    // A graph destination receives the image by transfer instead of a draw, so the blend mode is
    // left alone on this path.
    if (Graphics_Image_TransferBaseImageToGraph(&whole, r->destX, r->destY, r->destination,
                                                &r->destImage, nullptr, 0, 0, 0) < 0)
      result = -1;
  }
  FreeBaseImage(&r->destImage);
  r->destImage = BASEIMAGE{};
  return result;
}

// ---- types without a software form here ----

int GraphFilter_Bicubic(GRAPHFILTER_REQUEST* r, int width, int height) {
  // The size goes through as the caller gave it; neither ReadFilterParams nor RunFilterType checks
  // its range.
  if (GraphFilter_Platform_UseShaders()) return GraphFilter_Platform_Bicubic(r, width, height);
  return 0;
}

int GraphFilter_Lanczos3(GRAPHFILTER_REQUEST* r, int width, int height) {
  if (GraphFilter_Platform_UseShaders()) return GraphFilter_Platform_Lanczos3(r, width, height);
  return 0;
}

int GraphFilter_SSAO(GRAPHFILTER_REQUEST* r, int depthGraph, float p0, float p1, float p2, float p3,
                     int color, float intensity, int graph2) {
  // Direct3D 9 has no form of this filter: the caller hears that nothing was drawn.
  if (Graphics_BackendSelector == kGraphicsBackendD3D9) return -1;
  // Reached only after the Direct3D 9 test, so that backend is refused whether or not shaders are
  // in use. From RunFilterType, graph2 is the same handle as depthGraph.
  if (GraphFilter_Platform_UseShaders())
    return GraphFilter_Platform_SSAO(r, depthGraph, p0, p1, p2, p3, color, intensity, graph2);
  return 0;
}

int GraphFilter_FloatColorScale(GRAPHFILTER_REQUEST* r, const float scale[8]) {
  // No Direct3D 9 form either: the caller hears that nothing was drawn.
  if (Graphics_BackendSelector == kGraphicsBackendD3D9) return -1;
  // The eight factors stay in the order ReadFilterParams took them from the argument list. They
  // live in the dispatcher's parameter block, so the pointer holds only for the duration of the
  // call.
  if (GraphFilter_Platform_UseShaders()) return GraphFilter_Platform_FloatColorScale(r, scale);
  return 0;
}

}  // namespace ZeRad
