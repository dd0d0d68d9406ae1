// ScreenMask: the engine's one object over the library's mask layer, the screen-sized 8-bit
// image that decides pixel by pixel where drawing passes while mask use is on. It creates the
// layer on first use, stamps mask images onto it, fills it, switches mask use around the
// drawing of pictures, characters and tiles, and keeps a replay list of everything done to
// the layer since the last fill, so the mask can be rebuilt after a screen reset.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ScreenMask {
 public:
  ScreenMask();
  void DestroyScreenMask();

  void CreateScreenMaskLayer();
  void FillScreenMask(int32_t value);
  void DrawScreenMaskImage(int32_t x, int32_t y, int32_t mode, int32_t centred, const std::string& fileName);
  void ClearScreenMask();
  void SetScreenMaskEnabled(int32_t flag);
  void ReplayScreenMask();
  void RecordScreenMaskOperation(int kind, int32_t a, int32_t b, int32_t c, const std::string& fileName);

  int32_t layerCreated = 0;
  std::map<std::string, int32_t> loadedMasks;
  std::vector<std::array<int32_t, 3>> replayList;
  std::vector<std::string> replayNames;
  int32_t recording = 0;

 private:
  int32_t LoadedMask(const std::string& fileName);
  void Stamp(int32_t x, int32_t y, int32_t mode, const std::string& fileName);
};

extern ScreenMask g_ScreenMask;

// The fill entry's mark in the first int of a replay entry.
constexpr int32_t kMaskFillMark = -9999;
