// The Direct3D 9 back end's shader package for `plavo-tool shader-code`: named entries (the
// back end asks for its shaders by file name), each a GLSL package.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plavo::tools {

// The entries in package order.
std::vector<std::pair<std::string, std::vector<uint8_t>>> D3D9ShaderEntries();
// u16 count, then per entry u8 name length, the name, u32 size and the code.
std::vector<uint8_t> D3D9ShaderPackage(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries);

}  // namespace plavo::tools
