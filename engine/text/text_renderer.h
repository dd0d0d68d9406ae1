// TextRenderer: lays out and draws text that carries internal code blocks, and reveals it by a
// progress value that grows each frame. Every message window, choice window and string picture
// owns one. The owner sets sourceText; the next layout or draw pass sees that it differs from
// laidOutText and starts the text anew.
//
// Units: sizes and line heights are font points; pen positions are layout pixels (unit / 2
// per point, unit = 2 x the screen scale, or the scale alone when glyphs are drawn at double
// size); the widths and tops recorded per line are points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TextRenderer {
 public:
  // Also sets the library's default font type (antialiased 8 x 8) and thickness 5.
  TextRenderer();

  void InvalidateRendererColors() { colorsDirty = true; }
  // Black for an index outside the table.
  uint32_t GetRendererColor(int index) const;
  void ResetRendererText();
  bool IsTextFinished() const;
  bool IsTextFinishedBeforeStep() const;
  void AdvanceTextProgress();
  void RecordLineMetrics(int lineHeight);
  void MeasureRendererText(int* width, int* height);
  // draw false: a layout pass that records the line metrics and draws nothing.
  void DrawRendererText(double scaleX, double scaleY, bool draw, double angle);

  std::string text;
  std::string sourceText;
  std::string laidOutText;
  float originX = 0, originY = 0;
  int32_t penX = 0, penY = 0;
  int32_t lineIndex = 0;
  int32_t bytePos = 0;
  int32_t colorIndex = 0;
  int32_t fontSize = 24;
  int32_t edgeWidth = 0;
  double speed = 240.0;
  double progress = 0.0;
  double previousProgress = 0.0;
  bool instant = false;
  std::vector<int32_t> lineWidths;
  std::vector<int32_t> lineTops;
  std::vector<int32_t> lineHeights;
  std::vector<int32_t> lineRawWidths;
  int32_t fontSlot = 0;
  bool choiceMode = false;
  bool paused = false;
  bool autoClose = false;
  int32_t delayPos = 0;
  int32_t delayFrames = 0;
  int32_t pausePos = 0;
  int32_t maxLineWidth = 0;
  int32_t maxRawLineWidth = 0;
  int32_t skippedBytes = 0;
  int32_t unit = 1;
  bool colorsDirty = true;
  int32_t edgeColorIndex = -1;
  int32_t shadowColorIndex = -1;
  std::vector<uint32_t> colors;
  int32_t nearestFilter = 0;

 private:
  struct Pass;
  void RebuildColors();
  void LineBreak(Pass& pass);
  void PlaceGlyph(Pass& pass, const char* glyph, int bytes);
  // False when the glyph's font cannot draw it (reported); the glyph is then left out.
  bool DrawGlyph(Pass& pass, const char* glyph, int handle, float layoutX, float layoutY, uint32_t colour,
                 bool checked);
  void DrawStringAt(Pass& pass, const char* glyph, int handle, double a, double b, uint32_t colour);
  void ApplyCode(Pass& pass, size_t blockStart, size_t blockSize);
  void PlaceRuby(Pass& pass);
  void PlaceIcon(Pass& pass, size_t blockStart, bool sharp);
  void PlaceImage(Pass& pass, bool sharp);
  void PlaceObject(Pass& pass, int graph, int w, int h, bool sharp);
  int AlignmentOffset(const Pass& pass) const;
};

// The font thickness every renderer asks for (system value 125).
int GetMessageFontThickness();
// The font size that may be used at the current screen scale and data version.
int ClampFontSize(int size);
