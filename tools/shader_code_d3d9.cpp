// The Direct3D 9 back end's shader package (see shader_code_d3d9.h). It holds no shaders yet:
// the back end then draws through the device's fixed-function stages, which the stand-in turns
// into GLSL of its own, and switches programmable shaders off.
#include "tools/shader_code_d3d9.h"

namespace plavo::tools {

std::vector<std::pair<std::string, std::vector<uint8_t>>> D3D9ShaderEntries() { return {}; }

std::vector<uint8_t> D3D9ShaderPackage(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
  std::vector<uint8_t> out;
  const size_t count = entries.size();
  out.push_back(static_cast<uint8_t>(count));
  out.push_back(static_cast<uint8_t>(count >> 8));
  for (const auto& [name, code] : entries) {
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    const uint32_t size = static_cast<uint32_t>(code.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), code.begin(), code.end());
  }
  return out;
}

}  // namespace plavo::tools
