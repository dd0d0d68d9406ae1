// The screen mask: fills, stamps and the replay list that rebuilds the layer after a reset.
#include "engine/picture/screen_mask.h"

#include <algorithm>

#include "engine/core/data_container.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/text_encoding.h"
#include "engine/picture/picture_cache.h"
#include "engine/core/error_box.h"
#include "library/core/handle_manager.h"
#include "library/graphics/mask.h"

ScreenMask g_ScreenMask;

ScreenMask::ScreenMask() {
  ZeRad::DeleteMaskLayer();
  ZeRad::DeleteAllMasks();
  recording = 1;
}

void ScreenMask::DestroyScreenMask() {
  loadedMasks.clear();
  replayList.clear();
  replayNames.clear();
}

void ScreenMask::RecordScreenMaskOperation(int kind, int32_t a, int32_t b, int32_t c, const std::string& fileName) {
  if (recording <= 0) return;
  if (kind == -1) {
    replayList.clear();
    replayNames.clear();
    replayList.push_back({kMaskFillMark, -1, c});
    replayNames.emplace_back();
  } else if (kind == 1) {
    replayList.push_back({a, b, c});
    replayNames.push_back(fileName);
  }
}

void ScreenMask::CreateScreenMaskLayer() {
  ZeRad::CreateMaskLayer();
  layerCreated = 1;
  // Making the layer switches mask use on. Without a layer nothing was masked, and every draw
  // that wants the mask switches it on itself: left on, the frame after a game's first fill or
  // stamp masked what it drew before any switch (the clear, a distant view).
  ZeRad::SetMaskEnabled(0);
  RecordScreenMaskOperation(-1, 0, 0, 0, "");
}

void ScreenMask::FillScreenMask(int32_t value) {
  if (layerCreated == 0) CreateScreenMaskLayer();
  ZeRad::FillMaskLayer(value != 0 ? 1 : 0);
  RecordScreenMaskOperation(-1, 0, 0, value, "");
}

int32_t ScreenMask::LoadedMask(const std::string& fileName) {
  const auto found = loadedMasks.find(fileName);
  if (found != loadedMasks.end()) return found->second;
  const int32_t handle = ZeRad::LoadMaskFile(PictureFilePath(fileName).c_str());
  // A file that failed keeps -1, so its box is shown once.
  loadedMasks[fileName] = handle;
  if (handle == -1 && DataFileOpens(PictureFilePath(fileName))) {
    ReportDamagedImage(fileName, GetErrorLocationText());
  } else if (handle == -1) {
    ErrorBox(true, LocalizeUtf8("■LoadGraphic error:以下のファイルが見つかりません"), fileName,
             LocalizeUtf8("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
  }
  return handle;
}

void ScreenMask::DrawScreenMaskImage(int32_t x, int32_t y, int32_t mode, int32_t centred, const std::string& fileName) {
  if (layerCreated == 0) CreateScreenMaskLayer();
  const int32_t handle = LoadedMask(fileName);
  const int64_t factor = std::max(1, WindowScale);
  int64_t px = static_cast<int64_t>(x) * factor, py = static_cast<int64_t>(y) * factor;
  if (centred == 1) {
    int w = 0, h = 0;
    ZeRad::GetMaskSize(&w, &h, handle);
    px -= w / 2;
    py -= h / 2;
  }
  px = std::max<int64_t>(px, -9998);
  const int32_t fx = static_cast<int32_t>(std::min<int64_t>(px, INT32_MAX));
  const int32_t fy = static_cast<int32_t>(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX));
  if (mode != 0 && mode != 1) return;
  ZeRad::StampMask(fx, fy, handle, mode);
  RecordScreenMaskOperation(1, fx, fy, mode, fileName);
}

void ScreenMask::ClearScreenMask() {
  for (const auto& [name, handle] : loadedMasks) {
    if (handle != -1) ZeRad::Handle_Release(handle);
  }
  loadedMasks.clear();
  if (layerCreated == 1) {
    ZeRad::FillMaskLayer(0);
    RecordScreenMaskOperation(-1, 0, 0, 0, "");
  }
}

void ScreenMask::SetScreenMaskEnabled(int32_t flag) {
  if (layerCreated != 1) return;
  if (flag == 1) {
    ZeRad::SetMaskEnabled(1);
  } else if (flag == 0 || flag == -1) {
    ZeRad::SetMaskEnabled(0);
  }
}

void ScreenMask::ReplayScreenMask() {
  recording = 0;
  const auto list = replayList;
  const auto names = replayNames;
  // Mask use goes back to what it was before the layer was made again.
  const int32_t wasOn = layerCreated == 1 ? ZeRad::GetMaskEnabled() : 0;
  loadedMasks.clear();
  ZeRad::DeleteMaskLayer();
  ZeRad::DeleteAllMasks();
  layerCreated = 0;
  CreateScreenMaskLayer();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i][0] == kMaskFillMark) {
      FillScreenMask(list[i][2]);
    } else {
      const int32_t handle = LoadedMask(i < names.size() ? names[i] : std::string());
      ZeRad::StampMask(list[i][0], list[i][1], handle, list[i][2]);
    }
  }
  SetScreenMaskEnabled(wasOn != 0 ? 1 : 0);
  recording = 1;
}
