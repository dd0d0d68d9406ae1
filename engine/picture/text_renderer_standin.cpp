// Stand-in until the text renderer lands, see text_renderer_standin.h.
#include "engine/picture/text_renderer_standin.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/globals.h"
#include "library/font/font.h"
#include "library/image/color_pack.h"

namespace {

// Measuring and drawing must use the same font, or the box would not fit the text.
constexpr int kDefaultFont = -2;

// There is at least one line, even for empty text, and a trailing newline adds an empty one:
// "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else if (c != '\r') {
      lines.back().push_back(c);
    }
  }
  return lines;
}

int LineHeight() { return std::max(1, ZeRad::GetFontHandleSize(kDefaultFont)); }

}  // namespace

// Also copies sourceText to laidOutText, which drawing and the finished check read, so a changed
// source has no effect on them until it is measured again.
void MeasureRendererTextStandIn(TextRendererStandIn& renderer, int32_t& width, int32_t& height) {
  renderer.laidOutText = renderer.sourceText;
  const std::vector<std::string> lines = SplitLines(renderer.laidOutText);
  int32_t widest = 0;
  for (const std::string& line : lines) {
    widest = std::max(widest, ZeRad::GetStringWidthWithFont(line.c_str(), static_cast<int>(line.size()), kDefaultFont, 0));
  }
  // Font sizes are in screen pixels and the result in game pixels: at a window scale of 2, three
  // lines of 16 give 48 / 2 = 24.
  const int factor = std::max(1, WindowScale);
  width = widest / factor;
  height = static_cast<int32_t>(lines.size()) * LineHeight() / factor;
}

void DrawRendererTextStandIn(TextRendererStandIn& renderer, double scaleX, double scaleY, int draw, double angle) {
  if (!draw) return;
  const std::vector<std::string> lines = SplitLines(renderer.laidOutText);
  const int lineHeight = LineHeight();
  const unsigned white = ZeRad::PackScreenColor(255, 255, 255);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Line spacing grows with the vertical scale: from origin 100, with height 16 and scale 1.5,
    // the third line starts at 148.
    const double y = renderer.originY + static_cast<double>(i) * lineHeight * scaleY;
    if (angle == 0.0) {
      ZeRad::DrawScaledStringWithFont(renderer.originX, static_cast<float>(y), scaleX, scaleY, lines[i].c_str(), white,
                                      kDefaultFont, 0, 0);
    } else {
      ZeRad::DrawRotatedStringWithFont(static_cast<int>(renderer.originX), static_cast<int>(y), scaleX, scaleY, 0, 0, angle,
                                       white, kDefaultFont, 0, 0, lines[i].c_str());
    }
  }
}

// Advances by at least 1 per call, so a speed of zero or less still finishes. The sum is made in
// 64 bits and capped at INT32_MAX.
void AdvanceTextProgressStandIn(TextRendererStandIn& renderer) {
  const int64_t next = static_cast<int64_t>(renderer.progress) + std::max(renderer.textSpeed, 1);
  renderer.progress = static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX));
}

// Progress is compared with the length in bytes, not characters, and empty text is finished at
// once.
bool IsRendererTextFinishedStandIn(const TextRendererStandIn& renderer) {
  return renderer.progress >= static_cast<int64_t>(renderer.laidOutText.size());
}
