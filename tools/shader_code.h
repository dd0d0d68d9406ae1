// The package form of the Direct3D 11 shader sources, shared by the shader-code commands (a
// table of u16 entry sizes with the entries behind it, written as LZ-packed base64 text), and
// the GLSL pieces their pixel shaders share.
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace plavo::tools {

// The pixel-base buffer as every pixel shader reads it, and the alpha test on 8-bit values.
extern const char* const kGlslPixelBaseBlock;
extern const char* const kGlslAlphaTest;

std::vector<uint8_t> SizeTable(const std::vector<std::vector<uint8_t>>& entries, size_t count);
std::string Base64WithLength(std::span<const uint8_t> bytes);
// Writes `char name[] = "...";` holding the package LZ-packed as base64 text.
void WriteBlob(std::ofstream& out, const char* name, const std::vector<uint8_t>& package);

}  // namespace plavo::tools
