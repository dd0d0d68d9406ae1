// The GLSL template of the Direct3D 11 back end's lit shaders, shared by the model shader
// package (plavo-tool model-shader-code) and the standard 3D package (plavo-tool shader-code):
// one template per stage, with an entry's choices as #define lines in front.
#pragma once

#include <cstdint>
#include <vector>

namespace plavo::tools {

struct LitShaderChoice {
  int kind = 0;      // skinning: 0 none, 1 up to 4 bones, 2 up to 8 bones
  int tangent = 0;
  int fog = 0;       // fog mode 0..3
  int lit = 0;
  int light[6] = {0, 0, 0, 0, 0, 0};  // light types, 0 off; per-vertex lighting reads three
  int perPixel = 0;  // lighting in the pixel stage
  int outline = 0;
  int shadow = 0;    // drawing into a shadow map
  int receive = 0;   // shadow maps in use: the first three lights are held back where a map hides them
  int family = 0, alphaTest = 0, mtex = 0, dg = 0, sg = 0, sp = 0, special = 0;
  // The standard draws' blend kind 0..6 (-1: a model's pixel, with the factor colour and the
  // premultiplying switch).
  int blendKind = -1;
  int specular = 1;  // the pixel stage adds the specular colour
  // The Direct3D 9 device's form: constants from the float registers, the device's alpha test.
  int device9 = 0;
};

std::vector<uint8_t> LitVertexEntry(const LitShaderChoice& choice);
std::vector<uint8_t> LitPixelEntry(const LitShaderChoice& choice);

}  // namespace plavo::tools
