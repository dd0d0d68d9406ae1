// Loading, scrolling and drawing of the panorama and the fog. Offsets are kept in eighths of a
// pixel and taken with a floored modulo, so a camera or a speed that runs negative never puts
// the source rectangle outside the image.
#include "engine/map/panorama_fog.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/core/data_container.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/message_format.h"
#include "engine/map/game_map_state.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "engine/text/graph_list.h"
#include "engine/core/text_codes.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"

namespace {

constexpr int kLayerImageType = 13;  // System database type of panorama and fog images

// The % operator takes the sign of a, so one more m brings a negative remainder into range: -5
// with m 16 gives 11. An m of 0 or less gives 0 instead of a division by zero.
int64_t FloorMod64(int64_t a, int64_t m) {
  if (m <= 0) return 0;
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Turns an index of the graph list into the graph to draw, the first of its entry; -1 stands for
// an index outside the list or an empty entry, and both callers test for it.
int32_t LayerGraph(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= GraphList.graphs.size()) return -1;
  const std::vector<int32_t>& entry = GraphList.graphs[static_cast<size_t>(index)];
  return entry.empty() ? -1 : entry[0];
}

}  // namespace

FogLayer::FogLayer() : MapScrollLayer(true) { g_ScreenState.fogState = 0; }

// Picks the fog's or the panorama's settings from the shared state, so the loading and scrolling
// code serves both layers.
MapScrollLayer::Settings MapScrollLayer::Current() const {
  Game_ScreenState& s = g_ScreenState;
  if (fog_) {
    return {s.fogSetting61, s.fogSetting62, s.fogSetting63, s.fogState, s.fogFileName, g_GameRuntime.fogTextChanged};
  }
  return {s.panoramaSetting66, s.panoramaSetting67, s.panoramaSetting68, s.panoramaState, s.panoramaFileName,
          g_GameRuntime.panoramaTextChanged};
}

// Sets image, width and height only when everything succeeded. On failure they keep their old
// values, so callers put image to -1 beforehand. What is kept is the list index, not the graph
// itself.
bool MapScrollLayer::LoadImage(const std::string& name) {
  if (!LoadGraphic(name, 1, 1, 0)) return false;
  const int32_t index = GraphicIndex(name);
  const int32_t graph = LayerGraph(index);
  if (graph < 0) return false;
  image = index;
  int w = 0, h = 0;
  ZeRad::GetGraphDimensions(graph, &w, &h);
  width = w;
  height = h;
  return true;
}

// Loads what the index asks for: -1 is no layer, -2 an image named by the text, 0 and up a row of
// the system database, which also brings the speeds. Everything is reset first, so an empty name
// or a failed load leaves image at -1 and nothing is drawn.
void MapScrollLayer::ChangeLayer() {
  Settings s = Current();
  offsetX = offsetY = scrollX = scrollY = 0;
  image = -1;
  width = height = 2;
  const int32_t index = s.index;
  if (index == -1) {
    s.text.clear();
    shownIndex = index;
    return;
  }
  std::string name;
  if (index == -2) {
    name = ConvertCodesToEscapes(s.text);
  } else if (index >= 0) {
    name = GetDatabaseString(g_SystemDatabase, kLayerImageType, index, 0);
    s.xSpeed = GetDatabaseInt(g_SystemDatabase, kLayerImageType, index, 1);
    s.ySpeed = GetDatabaseInt(g_SystemDatabase, kLayerImageType, index, 2);
    // A database whose type has no fourth item keeps the parallax already set.
    if (GetDatabaseItemCount(g_SystemDatabase, kLayerImageType) > 3) {
      s.parallax = GetDatabaseInt(g_SystemDatabase, kLayerImageType, index, 3);
    }
  }
  if (!name.empty()) {
    if (!LoadImage(name)) {
      // An image that is there but damaged was named so by its load; a second box would call
      // it missing.
      if (!IsReportedDamagedImage(name)) {
        ErrorBox(true,
                 fog_ ? LocalizeFormat("フォグ画像%d番に変更されましたが、画像がありません！", index)
                      : LocalizeFormat("遠景画像%d番に変更されましたが、画像がありません！", index),
                 "", name);
      }
      s.text.clear();
      // The index counts as shown even though the load failed; otherwise DrawLayer would try again
      // and raise the error box on every draw.
      shownIndex = index;
      return;
    }
    s.text = name;
  }
  shownIndex = index;
  UpdateLayerScroll();
}

void MapScrollLayer::ChangeLayerFromText() {
  Settings s = Current();
  s.textChanged = 0;
  std::string name;
  if (s.text.find('\n') == std::string::npos) {
    name = ConvertCodesToEscapes(s.text);
  } else {
    std::string text = s.text;
    // Without this, a carriage return from a CR LF line end would stay on the image name.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
      const size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    name = ConvertCodesToEscapes(lines[0]);
    s.text = name;
    if (lines.size() > 1) s.xSpeed = std::atoi(lines[1].c_str());
    if (lines.size() > 2) s.ySpeed = std::atoi(lines[2].c_str());
    if (lines.size() > 3) s.parallax = std::clamp(std::atoi(lines[3].c_str()), -999, 999);
  }
  if (name.empty()) {
    s.index = -1;
    return;
  }
  image = -1;
  if (!LoadImage(name)) {
    if (!IsReportedDamagedImage(name)) {
      ErrorBox(true,
               LocalizeUtf8(fog_ ? "フォグ画像が変更されましたが、以下の画像はありません！"
                                 : "遠景画像が変更されましたが、以下の画像はありません！"),
               "", name);
    }
    image = -1;
  } else if (width < ViewWidth() || height < ViewHeight()) {
    const char* first = fog_ ? "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"
                             : "変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)";
    ErrorBox(true, LocalizeFormat(first, width, height, ViewWidth(), ViewHeight()),
             LocalizeUtf8("このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"), name);
  }
  offsetX = offsetY = scrollX = scrollY = 0;
  s.index = -2;
  // Index and shown index both become -2, so DrawLayer does not take this for a change of index
  // and load the image a second time.
  shownIndex = -2;
}

// Advances the scroll by one step and derives the drawing offset from scroll, parallax and shake.
// Speeds count in eighths of a pixel.
void MapScrollLayer::UpdateLayerScroll() {
  const Settings s = Current();
  if (s.index == -1 || image < 0) return;
  const int64_t step = std::max(1, FrameStep);
  const int64_t w8 = 8 * static_cast<int64_t>(width), h8 = 8 * static_cast<int64_t>(height);
  const int64_t dx = fog_ ? s.xSpeed / step : static_cast<int64_t>(s.xSpeed) * step;
  const int64_t dy = fog_ ? s.ySpeed / step : static_cast<int64_t>(s.ySpeed) * step;
  scrollX += dx + w8;
  scrollY += dy + h8;
  // A larger parallax means less movement: cameraX 400 with parallax 100 gives -8, one pixel to
  // the left. Zero leaves the camera out and avoids the division.
  const int64_t px = s.parallax != 0 ? -2 * static_cast<int64_t>(g_MapState.cameraX) / s.parallax : 0;
  const int64_t py = s.parallax != 0 ? -2 * static_cast<int64_t>(g_MapState.cameraY) / s.parallax : 0;
  const int64_t tx = scrollX + px + g_MapState.shakePixelX + w8;
  const int64_t ty = scrollY + py + g_MapState.shakePixelY + h8;
  // The scrolls stay bounded: what lies beyond one image width is dropped.
  if (tx > w8) scrollX = scrollX - tx + FloorMod64(tx, w8);
  // Rewrites the scroll so that its sum with the other terms is the wrapped offset. With h8 800,
  // scrollY 1000 and no parallax or shake, ty is 1800 and scrollY becomes -600; -600 + 800 gives
  // the offset 200.
  if (ty > h8) scrollY = scrollY - ty + FloorMod64(ty, h8);
  offsetX = FloorMod64(tx, w8);
  offsetY = FloorMod64(ty, h8);
}

void MapScrollLayer::ApplyBlend() const {
  if (!fog_) {
    if (SoftModeFlag == 1) {
      ZeRad::SetBlendMode(1, 254);
    } else {
      ZeRad::SetBlendMode(0, 255);
    }
    return;
  }
  // The opacity is held to 0 .. 255 - SoftModeFlag, so a flag of 1 caps it at 254.
  const int32_t o = std::max(0, std::min(255 - SoftModeFlag, g_ScreenState.fogSetting65));
  const int32_t mode = g_ScreenState.fogSetting64;
  ZeRad::SetBlendMode(mode <= 0 ? 1 : mode == 1 ? 2 : mode == 2 ? 3 : 4, o);
}

// Pending changes are loaded here, just before drawing: first a changed index, then a changed
// text, so the text has the last word when both changed.
void MapScrollLayer::DrawLayer() {
  Settings s = Current();
  if (shownIndex != s.index) ChangeLayer();
  if (s.textChanged != 0) ChangeLayerFromText();
  if (s.index == -1 || image < 0) return;
  const int32_t graph = LayerGraph(image);
  if (graph < 0) return;
  ApplyBlend();
  const int trans = fog_ ? 1 : 0;
  const int32_t w = width, h = height;
  const int32_t z = g_MapState.zoom[kZoomCurrentPct];
  const int32_t k = std::max(1, WindowScale);
  if (z == 100 && k == 1) {
    const int32_t ox = static_cast<int32_t>(offsetX / 8), oy = static_cast<int32_t>(offsetY / 8);
    // The image wrapped at (ox, oy): its four quarters cover the screen from the top-left.
    const auto part = [&](int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t pw, int32_t ph) {
      // An offset of 0 leaves some quarters without width or height; they are skipped.
      if (pw > 0 && ph > 0) ZeRad::DrawGraphPart(x, y, sx, sy, pw, ph, graph, trans);
    };
    // With w 640 and ox 100, source columns 0 to 539 go to x 100 and the last 100 columns to x 0.
    // The quarters span exactly one image, which is why a smaller one cannot fill the view.
    part(ox, oy, 0, 0, w - ox, h - oy);
    part(0, 0, w - ox, h - oy, ox, oy);
    part(0, oy, w - ox, 0, ox, h - oy);
    part(ox, 0, 0, h - oy, w - ox, oy);
    return;
  }
  if (z <= 0) return;
  // Under zoom an offset of half a pixel up to a whole one would leave the wrapped part no
  // source pixel and its place on screen empty: it is raised to one pixel. Larger offsets keep
  // their eighths.
  if (offsetX >= 4 && offsetX < 8) offsetX = 8;
  if (offsetY >= 4 && offsetY < 8) offsetY = 8;
  const int64_t ox = offsetX / 8, oy = offsetY / 8;
  const int64_t zx = g_MapState.zoom[kZoomCurrentX], zy = g_MapState.zoom[kZoomCurrentY];
  // A point p lands at p * k + (p - zx) * (z - 100) * k / 100, which scales it about the zoom
  // centre. For p 0, zx 160, z 200 and k 2 the left edge is -320.
  const int64_t x0 = -zx * (z - 100) * k / 100, y0 = -zy * (z - 100) * k / 100;
  // The last term uses offsetX rather than whole pixels, so the eighths survive scaling: offset 12
  // with k 2 adds 3, where the whole pixel alone would add 2.
  const int64_t xo = (ox - zx) * (z - 100) * k / 100 + offsetX * k / 8;
  const int64_t yo = (oy - zy) * (z - 100) * k / 100 + offsetY * k / 8;
  const int64_t xw = static_cast<int64_t>(w) * k + (w - zx) * (z - 100) * k / 100;
  const int64_t yh = static_cast<int64_t>(h) * k + (h - zy) * (z - 100) * k / 100;
  const auto part = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t sx, int64_t sy, int64_t pw,
                        int64_t ph) {
    if (pw <= 0 || ph <= 0) return;
    ZeRad::DrawGraphPartStretched(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                                  static_cast<int>(y2), static_cast<int>(sx), static_cast<int>(sy),
                                  static_cast<int>(pw), static_cast<int>(ph), graph, trans);
  };
  // The four parts share the edges xo and yo, so rounding cannot open a gap between them.
  part(xo, yo, xw, yh, 0, 0, w - ox, h - oy);
  part(x0, y0, xo, yo, w - ox, h - oy, ox, oy);
  part(x0, yo, xo, yh, w - ox, 0, ox, h - oy);
  part(xo, y0, xw, yo, 0, h - oy, w - ox, oy);
}
