// The byte code of a shader object on this system: our own GLSL packages. A package starts with
// a marker header and carries GLSL 3.30 source without its #version line; vertex inputs are
// named by semantic and index ("POSITION0", "COLOR0", "TEXCOORD0"), constant buffers are
// uniform blocks "cb_vs<slot>" / "cb_ps<slot>" (std140, float4 registers), textures are
// samplers "tex<slot>" (sampled with the sampler state of the same slot), and a vertex shader
// ends with gl_Position = PlavoClipToGl(position), which turns Direct3D's clip space (y up,
// depth 0 to 1, top row first in memory) into OpenGL's. Byte code of any other kind (a game's
// compiled shaders) cannot run here and is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ZeRad {

enum : uint32_t {
  kGlslStageVertex = 0,
  kGlslStagePixel = 1,
  kGlslStageGeometry = 2,
};

struct GLSL_SHADER_HEADER {
  char magic[8];  // "PLAVOGLS"
  uint32_t version;  // 1
  uint32_t stage;
  uint32_t sourceLength;
};

// Packs GLSL source as the byte code of one stage.
std::vector<uint8_t> GlslPackage_Make(uint32_t stage, std::string_view source);
// Reads a package; false (with the reason) when the bytes are not one of ours or are cut short.
bool GlslPackage_Read(std::span<const uint8_t> bytes, uint32_t* stage, std::string* source,
                      std::string* why);

}  // namespace ZeRad
