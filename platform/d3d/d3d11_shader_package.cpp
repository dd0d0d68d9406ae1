// Packing and reading our GLSL shader packages.
#include "platform/d3d/d3d11_shader_package.h"

#include <cstring>

namespace ZeRad {

namespace {
constexpr char kMagic[8] = {'P', 'L', 'A', 'V', 'O', 'G', 'L', 'S'};
}

std::vector<uint8_t> GlslPackage_Make(uint32_t stage, std::string_view source) {
  GLSL_SHADER_HEADER header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.version = 1;
  header.stage = stage;
  header.sourceLength = static_cast<uint32_t>(source.size());
  // The header comes first and the source follows with no terminating zero, so 100 bytes of source
  // behind the 20-byte header make a 120-byte package.
  std::vector<uint8_t> bytes(sizeof header + source.size());
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, source.data(), source.size());
  return bytes;
}

bool GlslPackage_Read(std::span<const uint8_t> bytes, uint32_t* stage, std::string* source,
                      std::string* why) {
  GLSL_SHADER_HEADER header{};
  if (bytes.size() < sizeof header) {
    *why = "shorter than a package header";
    return false;
  }
  // Copied out instead of cast, because the span may start at an address that is not aligned for
  // uint32_t.
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) {
    *why = "not one of our GLSL packages (compiled shader byte code cannot run here)";
    return false;
  }
  if (header.version != 1 || header.stage > kGlslStageGeometry) {
    *why = "a GLSL package of an unknown version or stage";
    return false;
  }
  // The subtraction cannot wrap, since shorter input has already returned. With 120 bytes in all,
  // lengths up to 100 pass and surplus bytes are ignored. The outputs are written after this last
  // check, so a refusal leaves stage and source untouched.
  if (header.sourceLength > bytes.size() - sizeof header) {
    *why = "a GLSL package cut short";
    return false;
  }
  *stage = header.stage;
  source->assign(reinterpret_cast<const char*>(bytes.data() + sizeof header), header.sourceLength);
  return true;
}

}  // namespace ZeRad
