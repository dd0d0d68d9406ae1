// The GLSL pixel shaders of the Direct3D 11 back end's hardware filters: one per file name of the
// filter shader files (read by the filters by name) and the 512 precompiled channel mixes (read
// by number). Every shader reads its source from texture 0 (a second texture from 1, a third
// from 2) at vTex0 (vTex1 for the second) and its constants from the filter constant buffer,
// slot 3, as consecutive floats c0, c1, ...; resampling shaders read the eight coordinate pairs
// vTex0..vTex7 of the eight-coordinate transfer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace plavo::tools {

// (file name, GLSL source without its #version line) of every named filter shader.
std::vector<std::pair<std::string, std::string>> FilterShaderSources();

// The HSB change split into two passes (for a back end drawing it through a work image):
// "Hsb_RGB_TO_HSB[_PMA].pso" and "Hsb_HSB_TO_RGB[_PMA].pso".
std::vector<std::pair<std::string, std::string>> HsbTwoPassShaderSources();

// Precompiled channel mix number n (0..511): PMA + 2 x (A + 4 x (B + 4 x (G + 4 x R))), each
// output channel the source channel its selector names.
std::string ChannelMixShaderSource(int n);

}  // namespace plavo::tools
