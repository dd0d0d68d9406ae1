// The dump of the library's draw state: every field of every record it lists is there (a field
// added to a record and left out of the dump fails here), each line names one field once, and a
// changed value shows as that field's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fixtures/declared_fields.h"
#include "library/core/state_lines.h"
#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/light.h"
#include "library/graphics/mask.h"
#include "library/graphics/shader.h"
#include "library/graphics/shadow_map.h"
#include "library/soft/memimg.h"
#include "library/system/draw_state_dump.h"

namespace {

using namespace ZeRad;

// Compares the field names the dump reports for its records with those the compiler finds in the
// types themselves. Where the compiler cannot list fields, the test is skipped rather than passed.
TEST(DrawStateDump, ListsEveryFieldOfEveryRecord) {
  if (!plavo_test::CompilerListsFields()) GTEST_SKIP() << plavo_test::kFieldsNotChecked;
  using plavo_test::FieldsOf;
  // Direct3D 9's shader constants are left to the count below: clang 14 writes its struct dump of
  // a record holding a two-dimensional list of records as a load of the whole list, and fails on
  // one this large.
  plavo_test::RecordFields dumped = DrawStateDumpedRecords();
  const auto constants = std::find_if(dumped.begin(), dumped.end(),
                                      [](const auto& record) { return record.first == "D3D9SHADERCONSTS"; });
  // Has to stay ahead of the uses of constants below: dereferencing or erasing the end iterator is
  // undefined.
  ASSERT_NE(constants, dumped.end());
  // This list is written by hand, and the vector comparison checks order as well as names. The
  // structured binding below ties it to the record's real field count.
  EXPECT_EQ(constants->second, (std::vector<std::string>{"LayerActive", "ActiveMask", "Layers", "UsedFlags", "Current",
                                                         "TopLayer"}));
  // Six names take the record apart only while it has six fields: one added fails to compile.
  [[maybe_unused]] auto& [layerActive, activeMask, layers, usedFlags, current, topLayer] =
      Graphics_D3D9_ShaderConstants;
  // Takes the record out of the local copy, as it has no row in the table below. This must follow
  // the last use of constants, because erasing invalidates the iterator.
  dumped.erase(constants);
  // The string and the template argument of a row must name the same type, or one record's fields
  // would be held against another's. Record types used inside others, such as RECT or D3DVECTOR,
  // have rows of their own.
  plavo_test::ExpectEveryFieldDumped(
      dumped, {
          {"DRAWSETTINGS", FieldsOf<DRAWSETTINGS>()},
          {"BACKGROUND_COLOR", FieldsOf<BACKGROUND_COLOR>()},
          {"RECT", FieldsOf<RECT>()},
          {"MATRIX4", FieldsOf<MATRIX4>()},
          {"MATRIX4_D", FieldsOf<MATRIX4_D>()},
          {"VECTOR3_D", FieldsOf<VECTOR3_D>()},
          {"PLANE_D", FieldsOf<PLANE_D>()},
          {"CAMERA_STATE", FieldsOf<CAMERA_STATE>()},
          {"COLORVALUE_F", FieldsOf<COLORVALUE_F>()},
          {"LIGHT_BLOCK", FieldsOf<LIGHT_BLOCK>()},
          {"LIGHT_RECORD", FieldsOf<LIGHT_RECORD>()},
          {"MATERIAL_BLOCK", FieldsOf<MATERIAL_BLOCK>()},
          {"MATERIAL_STATE", FieldsOf<MATERIAL_STATE>()},
          {"LIGHT_SYSTEM", FieldsOf<LIGHT_SYSTEM>()},
          {"MEMIMG", FieldsOf<MEMIMG>()},
          {"MASK_STATE", FieldsOf<MASK_STATE>()},
          {"USER_SHADER_STATE", FieldsOf<USER_SHADER_STATE>()},
          {"SHADOWMAP_SLOTS", FieldsOf<SHADOWMAP_SLOTS>()},
          {"GRAPHCREATE_SETTINGS", FieldsOf<GRAPHCREATE_SETTINGS>()},
          {"D3D11_SAMPLER_DESC", FieldsOf<D3D11_SAMPLER_DESC>()},
          {"D3D11_VIEWPORT", FieldsOf<D3D11_VIEWPORT>()},
          {"D3D11_RASTERIZER_DESC", FieldsOf<D3D11_RASTERIZER_DESC>()},
          {"D3D11_DEPTH_STENCILOP_DESC", FieldsOf<D3D11_DEPTH_STENCILOP_DESC>()},
          {"D3D11_DEPTH_STENCIL_DESC", FieldsOf<D3D11_DEPTH_STENCIL_DESC>()},
          {"D3D11_RENDER_TARGET_BLEND_DESC", FieldsOf<D3D11_RENDER_TARGET_BLEND_DESC>()},
          {"D3D11_BLEND_DESC", FieldsOf<D3D11_BLEND_DESC>()},
          {"DXGI_SAMPLE_DESC", FieldsOf<DXGI_SAMPLE_DESC>()},
          {"D3D11_TEXTURE2D_DESC", FieldsOf<D3D11_TEXTURE2D_DESC>()},
          {"D3D11STATECACHE", FieldsOf<D3D11STATECACHE>()},
          {"D3D11VERTEXBATCH", FieldsOf<D3D11VERTEXBATCH>()},
                  {"D3D11CONSTBUFFER", FieldsOf<D3D11CONSTBUFFER>()},
          {"D3D11STANDARDCONSTBUFFERS", FieldsOf<D3D11STANDARDCONSTBUFFERS>()},
          {"D3D9APPLIEDBLEND", FieldsOf<D3D9APPLIEDBLEND>()},
          {"D3D9STAGESTATE", FieldsOf<D3D9STAGESTATE>()},
          {"D3DCOLORVALUE", FieldsOf<D3DCOLORVALUE>()},
          {"D3DVECTOR", FieldsOf<D3DVECTOR>()},
          {"D3DLIGHT9", FieldsOf<D3DLIGHT9>()},
          {"D3DMATERIAL9", FieldsOf<D3DMATERIAL9>()},
          {"D3DMATRIX", FieldsOf<D3DMATRIX>()},
          {"D3DVIEWPORT9", FieldsOf<D3DVIEWPORT9>()},
          {"D3D9STATECACHE", FieldsOf<D3D9STATECACHE>()},
          {"D3D9CONSTLAYER", FieldsOf<D3D9CONSTLAYER>()},
              });
}

// Takes one dump to check its keys, then changes two fields and compares a second dump with the
// first.
TEST(DrawStateDump, EachLineNamesOneFieldOnceAndShowsItsChange) {
  const std::vector<std::string> before = DumpDrawState();
  std::set<std::string> keys;
  for (const std::string& line : before) {
    // The key is the text before the first equals sign, so "draw.AlphaTestMode=7" has the key
    // "draw.AlphaTestMode".
    const size_t equals = line.find('=');
    ASSERT_NE(equals, std::string::npos) << line;
    // The insert reports false in its second member when the key is already in the set, which is
    // how a repeated line is caught.
    EXPECT_TRUE(keys.insert(line.substr(0, equals)).second) << "twice: " << line;
  }
  // Samples from the draw, d3d11, d3d9 and soft groups. Elements of an array of records have keys
  // of their own, such as samplerDesc[3], whereas a plain array such as d3d9.AddressU is one key
  // whose value lists all its elements.
  for (const char* key : {"draw.AlphaTestMode", "draw.AddressU", "d3d11.samplerDesc[3]", "d3d11.constants.pixelBase",
                          "d3d9.AddressU", "d3d9.constants.Layers[3][0].Values[255]", "soft.target"})
    EXPECT_EQ(keys.count(key), 1u) << key;

  // DrawSettings is global and outlives this test, so a copy is kept to put back.
  const DRAWSETTINGS saved = DrawSettings;
  DrawSettings.AlphaTestMode = 7;
  // The restore below writes 0 rather than a saved value, so this relies on entry 2 being 0
  // beforehand, as the other entries are in the expected line.
  Graphics_D3D9_StateCache.AddressU[2] = 1;
  const std::vector<std::string> after = DumpDrawState();
  // Both values are put back before the assertions, because a failing ASSERT leaves the test at
  // once and would otherwise leave the global state changed.
  DrawSettings = saved;
  Graphics_D3D9_StateCache.AddressU[2] = 0;
  const std::vector<std::string> diff = DiffStateLines(before, after);
  // A changed field gives two entries, its old line and its new one, so two changes make four. The
  // new lines, marked with a plus, stand at indexes 1 and 3, draw ahead of d3d9.
  ASSERT_EQ(diff.size(), 4u) << ::testing::PrintToString(diff);
  EXPECT_EQ(diff[1], "+draw.AlphaTestMode=7");
  EXPECT_EQ(diff[3], "+d3d9.AddressU=[0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0]");
}

}  // namespace
