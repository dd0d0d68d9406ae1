// PanoramaLayer and FogLayer: the wrapped background image behind the map and the image drawn
// over it. Each scrolls by its own speed, follows the camera by a parallax divisor and takes
// part in the screen shake; each loads the image its settings in Game_ScreenState name, lazily
// at the first draw after they changed. The two are twins: the fog scrolls by speed / FrameStep
// where the panorama scrolls by speed x FrameStep, and the fog is drawn with its transparent
// colour, its blend mode and opacity where the panorama is drawn opaque.
#pragma once

#include <cstdint>
#include <string>

class MapScrollLayer {
 public:
  // Loads the image of the current index (-1 none, -2 the text, 0 and above System database
  // type 13).
  void ChangeLayer();
  // Reads the text: a file name, or up to four lines (file, x speed, y speed, parallax).
  void ChangeLayerFromText();
  void UpdateLayerScroll();
  void DrawLayer();

  int32_t shownIndex = -1;
  int32_t image = -1;  // GraphList index
  int32_t width = 0, height = 0;
  // Eighths of a pixel.
  int64_t offsetX = 0, offsetY = 0;
  int64_t scrollX = 0, scrollY = 0;

  // The state dump lists every field, private ones too.
  friend struct EngineStateFields;

 protected:
  explicit MapScrollLayer(bool fog) : fog_(fog) {}

 private:
  struct Settings {
    int32_t& index;
    int32_t& xSpeed;
    int32_t& ySpeed;
    int32_t& parallax;
    std::string& text;
    uint8_t& textChanged;
  };
  Settings Current() const;
  bool LoadImage(const std::string& name);
  void ApplyBlend() const;
  bool fog_;
};

class PanoramaLayer : public MapScrollLayer {
 public:
  PanoramaLayer() : MapScrollLayer(false) {}
  void ChangePanorama() { ChangeLayer(); }
  void ChangePanoramaFromText() { ChangeLayerFromText(); }
  void UpdatePanoramaScroll() { UpdateLayerScroll(); }
  void DrawPanorama() { DrawLayer(); }
};

class FogLayer : public MapScrollLayer {
 public:
  // A new fog starts without parallax.
  FogLayer();
  void ChangeFog() { ChangeLayer(); }
  void ChangeFogFromText() { ChangeLayerFromText(); }
  void UpdateFogScroll() { UpdateLayerScroll(); }
  void DrawFog() { DrawLayer(); }
};
