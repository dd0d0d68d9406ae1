// plavo-tool model-shader-code OUT.cpp: writes the model renderer's shader package and the
// Live2D shader packages into a C++ source (library/model/model_shader_code.cpp is its
// committed output). Every model shader is the lit template (tools/lit_shader_template.cpp)
// with the entry's choices as #define lines in front. The Direct3D 11 per-pixel-lighting tables
// stay empty, so per-vertex lighting serves every lit Direct3D 11 draw; the Direct3D 9 package
// has its per-pixel pair. The Live2D packages are empty archives: nothing draws Live2D here.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "library/d3d11/d3d11_shader.h"
#include "library/graphics/light_tables.h"
#include "library/model/model_d3d11_shader_tables.h"
#include "library/model/model_d3d9_shader_tables.h"
#include "tools/archive_writer.h"
#include "tools/lit_shader_template.h"
#include "tools/shader_code.h"
#include "tools/tool_registry.h"

namespace {

using Choice = plavo::tools::LitShaderChoice;
using plavo::tools::LitVertexEntry;
using plavo::tools::LitPixelEntry;

std::vector<std::vector<uint8_t>> ModelEntries() {
  ZeRad::Graphics_BuildLightTables();
  std::vector<std::vector<uint8_t>> entries;
  auto table = [&](int id, auto make) {
    for (int i = 0; i < ZeRad::kMV1ShaderTableSize[id]; ++i) entries.push_back(make(i));
  };
  auto none = [](int) { return std::vector<uint8_t>{}; };
  table(ZeRad::kMV1VSPerPixel, none);
  table(ZeRad::kMV1VSPerVertex, [](int i) {
    Choice c;
    std::copy_n(ZeRad::Graphics_LightTables.threeTypes[i % 20], 3, c.light);
    const int i1 = i / 20;
    c.fog = i1 % 4;
    c.tangent = (i1 / 4) % 2;
    c.kind = (i1 / 8) % 3;
    c.receive = i1 / 24;
    c.lit = 1;
    return LitVertexEntry(c);
  });
  auto unlitVertex = [](int outline) {
    return [outline](int i) {
      Choice c;
      c.fog = i % 4;
      c.tangent = (i / 4) % 2;
      c.kind = i / 8;
      c.outline = outline;
      return LitVertexEntry(c);
    };
  };
  auto shadowVertex = [](int outline) {
    return [outline](int i) {
      Choice c;
      c.tangent = i % 2;
      c.kind = i / 2;
      c.outline = outline;
      c.shadow = 1;
      return LitVertexEntry(c);
    };
  };
  table(ZeRad::kMV1VSUnlit, unlitVertex(0));
  table(ZeRad::kMV1VSShadow, shadowVertex(0));
  table(ZeRad::kMV1VSOutline, unlitVertex(1));
  table(ZeRad::kMV1VSOutlineShadow, shadowVertex(1));
  table(ZeRad::kMV1PSPerPixelStandard, none);
  table(ZeRad::kMV1PSPerPixelToon1, none);
  table(ZeRad::kMV1PSPerPixelToon2, none);
  table(ZeRad::kMV1PSPerVertexStandard, [](int i) {
    Choice c;
    c.lit = 1;
    c.alphaTest = i % 2;
    c.mtex = (i / 40) % 5;
    c.receive = i / 200;
    return LitPixelEntry(c);
  });
  table(ZeRad::kMV1PSPerVertexToon1, [](int i) {
    Choice c;
    c.lit = 1;
    c.family = 1;
    c.alphaTest = i % 2;
    c.sg = (i / 40) % 2;
    c.dg = (i / 80) % 2;
    c.receive = i / 160;
    return LitPixelEntry(c);
  });
  table(ZeRad::kMV1PSPerVertexToon2, [](int i) {
    Choice c;
    c.lit = 1;
    c.family = 2;
    c.alphaTest = i % 2;
    c.sp = (i / 20) % 3;
    c.receive = i / 60;
    return LitPixelEntry(c);
  });
  table(ZeRad::kMV1PSUnlitStandard, [](int i) {
    Choice c;
    c.alphaTest = i % 2;
    c.mtex = i / 2;
    return LitPixelEntry(c);
  });
  table(ZeRad::kMV1PSUnlitToon1, [](int i) {
    Choice c;
    c.family = 1;
    c.alphaTest = i % 2;
    c.dg = i / 2;
    return LitPixelEntry(c);
  });
  table(ZeRad::kMV1PSUnlitToon2, [](int i) {
    Choice c;
    c.family = 2;
    c.alphaTest = i % 2;
    return LitPixelEntry(c);
  });
  auto shadowPixel = [](int i) {
    Choice c;
    c.shadow = 1;
    c.alphaTest = i % 2;
    return LitPixelEntry(c);
  };
  table(ZeRad::kMV1PSShadowStandard, shadowPixel);
  table(ZeRad::kMV1PSShadowToon1, shadowPixel);
  table(ZeRad::kMV1PSShadowToon2, shadowPixel);
  table(ZeRad::kMV1PSSpecial, [](int i) {
    Choice c;
    c.lit = 1;
    c.family = 3;
    c.alphaTest = i % 2;
    c.special = 3 + i / 2;
    return LitPixelEntry(c);
  });
  return entries;
}

// The Direct3D 9 model package: every vertex slot, then every pixel slot, from the same
// template in the Direct3D 9 device's form.
std::vector<std::vector<uint8_t>> D3D9ModelEntries() {
  ZeRad::Graphics_BuildLightTables();
  std::vector<std::vector<uint8_t>> entries;
  for (int slot = 0; slot < ZeRad::kMV1D3D9VertexSlots; ++slot) {
    Choice c;
    c.device9 = 1;
    const int lights = slot % 20, rest = slot / 20;
    c.fog = rest % 4;
    c.tangent = rest / 4 % 2;
    c.kind = rest / 8 % 3;
    c.outline = rest / 24 % 2;
    if (c.outline && lights != 0) {
      entries.emplace_back();  // an outline has no lights
      continue;
    }
    std::copy_n(ZeRad::Graphics_LightTables.threeTypes[lights], 3, c.light);
    c.lit = lights != 0 ? 1 : 0;
    c.receive = c.lit ? slot / 960 : 0;
    entries.push_back(LitVertexEntry(c));
  }
  for (int slot = 0; slot < ZeRad::kMV1D3D9PixelSlots; ++slot) {
    Choice c;
    c.device9 = 1;
    c.specular = slot % 2;
    c.lit = slot / 2 % 2;
    const int variant = slot / 4 % ZeRad::kMV1D3D9PixelVariants;
    c.receive = c.lit && variant < 12 ? slot / (4 * ZeRad::kMV1D3D9PixelVariants) : 0;
    if (variant < 5) {
      c.mtex = variant;
    } else if (variant < 9) {
      c.family = 1;
      c.sg = (variant - 5) % 2;
      c.dg = (variant - 5) / 2;
    } else if (variant < 12) {
      c.family = 2;
      c.sp = variant - 9;
    } else {
      c.family = 3;
      c.special = 3 + variant - 12;
    }
    entries.push_back(LitPixelEntry(c));
  }
  for (int slot = 0; slot < ZeRad::kMV1D3D9PerPixelVertexSlots; ++slot) {
    Choice c;
    c.device9 = 1;
    c.lit = 1;
    c.perPixel = 1;
    c.fog = slot % 4;
    c.tangent = slot / 4 % 2;
    c.kind = slot / 8;
    entries.push_back(LitVertexEntry(c));
  }
  for (int slot = 0; slot < ZeRad::kMV1D3D9PerPixelPixelSlots; ++slot) {
    Choice c;
    c.device9 = 1;
    c.lit = 1;
    c.perPixel = 1;
    c.specular = slot % 2;
    std::copy_n(ZeRad::Graphics_LightTables.sixTypes[1 + slot / 2 % ZeRad::kMV1D3D9PerPixelLights], 6, c.light);
    const int variant = slot / 2 / ZeRad::kMV1D3D9PerPixelLights;
    if (variant < 5) {
      c.mtex = variant;
    } else if (variant < 9) {
      c.family = 1;
      c.sg = (variant - 5) % 2;
      c.dg = (variant - 5) / 2;
    } else {
      c.family = 2;
      c.sp = variant - 9;
    }
    entries.push_back(LitPixelEntry(c));
  }
  return entries;
}

// An archive with nothing in it, as the Live2D packages stand.
std::vector<uint8_t> EmptyArchive() {
  plavo::tools::ArchiveSourceEntry root;
  return plavo::tools::BuildArchive(root, plavo::tools::ArchivePackOptions{});
}

int RunModelShaderCode(const std::vector<std::string_view>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: plavo-tool model-shader-code OUT.cpp\n");
    return 2;
  }
  std::ofstream out{std::string(args[0]), std::ios::binary};
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", std::string(args[0]).c_str());
    return 1;
  }
  out << "// Generated by `plavo-tool model-shader-code` (tools/model_shader_code.cpp): the model\n"
         "// renderer's shaders and the Live2D shader packages, packed. Do not edit; run the tool again.\n"
         "#include \"library/model/live2d_core.h\"\n"
         "#include \"library/model/model_d3d11.h\"\n"
         "#include \"library/model/model_d3d9.h\"\n\n"
         "namespace ZeRad {\n\n";
  plavo::tools::WriteBlob(out, "MV1_D3D11_ModelPackageText",
                          plavo::tools::SizeTable(ModelEntries(), ZeRad::kMV1ModelPackageEntries));
  plavo::tools::WriteBlob(out, "MV1_D3D9_ModelPackageText",
                          plavo::tools::SizeTable(D3D9ModelEntries(), ZeRad::kMV1D3D9ModelPackageEntries));
  plavo::tools::WriteBlob(out, "Live2D_D3D9PackageText", EmptyArchive());
  plavo::tools::WriteBlob(out, "Live2D_D3D11PackageText", EmptyArchive());
  out << "}  // namespace ZeRad\n";
  return out ? 0 : 1;
}

}  // namespace

PLAVO_TOOL_COMMAND("model-shader-code", "", "OUT.cpp", RunModelShaderCode);
