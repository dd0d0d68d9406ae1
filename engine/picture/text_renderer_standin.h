// Stand-in until the text renderer lands (engine/text): the part of it that string pictures
// use. It lays the text out line by line in the library's default font, with no text codes,
// and draws it scaled and turned about the box's centre. Every call a string picture makes to
// the renderer goes through this one file, so the real renderer replaces it here.
#pragma once

#include <cstdint>
#include <string>

struct TextRendererStandIn {
  std::string sourceText;
  std::string laidOutText;
  int32_t instant = 0;
  int32_t imageSampling = 0;
  float originX = 0, originY = 0;
  int32_t textSpeed = 1000000;
  int32_t progress = 0;
};

// The laid-out text's width and height in game pixels.
void MeasureRendererTextStandIn(TextRendererStandIn& renderer, int32_t& width, int32_t& height);
// Draws the text with its top-left at the origin (screen pixels), scaled, turned by `angle`
// radians about the middle of the box.
void DrawRendererTextStandIn(TextRendererStandIn& renderer, double scaleX, double scaleY, int draw, double angle);
void AdvanceTextProgressStandIn(TextRendererStandIn& renderer);
bool IsRendererTextFinishedStandIn(const TextRendererStandIn& renderer);
