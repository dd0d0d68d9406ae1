// The layered shader-constant cache: which layer's value the device sees, what reaches the
// device when a layer is written, dropped or switched on, and the used-range bookkeeping; the
// start-up on a device that refuses the shaders, which leaves the fixed-function path on; and
// the package holding every base shader the draws bind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/d3d9/d3d9_shader.h"
#include "library/graphics/graphics_system.h"
#include "tests/library/d3d9/recording_device.h"

namespace ZeRad {
namespace {

using namespace testing_d3d9;

class D3D9ShaderConstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRecordingDevice(&rec_);
    GraphSystem.ProgrammableShaders = 1;
    c_ = std::make_unique<D3D9SHADERCONSTS>();
    Graphics_D3D9_ShaderConstant_Clear(c_.get());
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetActiveLayers(c_.get(), 1), 0);
  }
  void TearDown() override {
    GraphSystem.ProgrammableShaders = 0;
    StopRecordingDevice();
  }
  void SetVF(int layer, int reg, float x) {
    const float v[4] = {x, x, x, x};
    Graphics_D3D9_ShaderConstant_SetRange(c_.get(), kD3D9ConstVertexFloat, layer, reg, v, 1, 1);
  }
  // The last value the device got for a vertex float register, or -1 when none was sent.
  float DeviceVF(int reg) {
    for (auto it = rec_.vertexF.rbegin(); it != rec_.vertexF.rend(); ++it) {
      const int first = int((*it)[0]), count = int((*it)[1]);
      if (reg >= first && reg < first + count) return (*it)[2 + 4 * (reg - first)];
    }
    return -1;
  }
  Recorder rec_;
  std::unique_ptr<D3D9SHADERCONSTS> c_;
};

TEST_F(D3D9ShaderConstTest, TheHighestActiveLayerThatUsesARegisterIsWhatTheDeviceSees) {
  SetVF(0, 10, 1.0f);
  EXPECT_EQ(DeviceVF(10), 1.0f);
  rec_.vertexF.clear();
  SetVF(1, 10, 2.0f);  // layer 1 is not active: nothing reaches the device
  EXPECT_TRUE(rec_.vertexF.empty());
  ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetActiveLayers(c_.get(), 3), 0);
  EXPECT_EQ(DeviceVF(10), 2.0f);
  EXPECT_EQ(c_->TopLayer[kD3D9ConstVertexFloat][10], 1);
  // A write below a higher layer is kept but hidden.
  rec_.vertexF.clear();
  SetVF(0, 10, 3.0f);
  EXPECT_EQ(DeviceVF(10), 2.0f);
  // Dropping layer 1's claim hands the register back to layer 0.
  Graphics_D3D9_ShaderConstant_ResetRange(c_.get(), kD3D9ConstVertexFloat, 1, 10, 1);
  EXPECT_EQ(DeviceVF(10), 3.0f);
  // With no layer left the device keeps its last value and nothing is sent.
  rec_.vertexF.clear();
  Graphics_D3D9_ShaderConstant_ResetRange(c_.get(), kD3D9ConstVertexFloat, 0, 10, 1);
  EXPECT_TRUE(rec_.vertexF.empty());
  EXPECT_EQ(c_->TopLayer[kD3D9ConstVertexFloat][10], kD3D9NoLayer);
  // The same mask again does nothing.
  EXPECT_EQ(Graphics_D3D9_ShaderConstant_SetActiveLayers(c_.get(), 3), 0);
  EXPECT_TRUE(rec_.vertexF.empty());
}

TEST_F(D3D9ShaderConstTest, ALayerSwitchSendsRunsOfChangedRegistersUpToTheLastOne) {
  const std::vector<float> values(4 * 6, 5.0f);
  Graphics_D3D9_ShaderConstant_SetRange(c_.get(), kD3D9ConstVertexFloat, 2, 250, values.data(), 6, 1);
  Graphics_D3D9_ShaderConstant_SetRange(c_.get(), kD3D9ConstVertexFloat, 2, 20, values.data(), 2, 1);
  rec_.vertexF.clear();
  ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetActiveLayers(c_.get(), 5), 0);
  ASSERT_EQ(rec_.vertexF.size(), 2u);
  EXPECT_EQ(rec_.vertexF[0][0], 20);
  EXPECT_EQ(rec_.vertexF[0][1], 2);
  EXPECT_EQ(rec_.vertexF[1][0], 250);
  EXPECT_EQ(rec_.vertexF[1][1], 6);
}

TEST_F(D3D9ShaderConstTest, WithoutProgrammableShadersValuesAreKeptButNotSent) {
  GraphSystem.ProgrammableShaders = 0;
  SetVF(0, 4, 7.0f);
  EXPECT_TRUE(rec_.vertexF.empty());
  float kept[4];
  std::memcpy(kept, c_->Current[kD3D9ConstVertexFloat].Values[4], sizeof(kept));
  EXPECT_EQ(kept[0], 7.0f);
}

TEST(D3D9ShaderConstRanges, RangesMergeWhenTheyTouchAndSplitWhenCut) {
  auto layer = std::make_unique<D3D9CONSTLAYER>();
  *layer = D3D9CONSTLAYER{};
  auto ranges = [&] {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < layer->RangeCount; ++i) out.emplace_back(layer->UsedRanges[i][0], layer->UsedRanges[i][1]);
    return out;
  };
  Graphics_D3D9_ShaderConstant_UpdateUsedRanges(layer.get(), 1, 10, 5);   // [10,15)
  Graphics_D3D9_ShaderConstant_UpdateUsedRanges(layer.get(), 1, 30, 2);   // [30,32)
  Graphics_D3D9_ShaderConstant_UpdateUsedRanges(layer.get(), 1, 15, 3);   // touches: [10,18)
  Graphics_D3D9_ShaderConstant_UpdateUsedRanges(layer.get(), 1, 0, 0);    // nothing
  EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{10, 18}, {30, 32}}));
  Graphics_D3D9_ShaderConstant_UpdateUsedRanges(layer.get(), 1, 17, 14);  // bridges both: [10,32)
  EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{10, 32}}));
  Graphics_D3D9_ShaderConstant_UpdateUsedRanges(layer.get(), 0, 20, 2);   // cut out of the middle
  EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{10, 20}, {22, 32}}));
  Graphics_D3D9_ShaderConstant_UpdateUsedRanges(layer.get(), 0, 0, 256);
  EXPECT_TRUE(ranges().empty());
}

TEST(D3D9ShaderStartUp, ShadersTheDeviceRefusesLeaveTheFixedFunctionPath) {
  Recorder rec;
  StartRecordingDevice(&rec);
  Graphics_D3D9_ShaderConstant_Clear(&Graphics_D3D9_ShaderConstants);
  Graphics_D3D9_ShaderConstant_SetActiveLayers(&Graphics_D3D9_ShaderConstants, 1);
  EXPECT_EQ(Graphics_D3D9_Shader_StartUp(), 1);
  EXPECT_EQ(GraphSystem.ProgrammableShaders, 0);
  EXPECT_EQ(Graphics_D3D9_Shaders.base2DVertex, nullptr);
  // Layer 0's fixed registers are kept for when shaders come back.
  float pf0[4];
  std::memcpy(pf0, Graphics_D3D9_ShaderConstants.Current[kD3D9ConstPixelFloat].Values[0], sizeof(pf0));
  EXPECT_EQ(pf0[3], 2.0f);
  Graphics_D3D9_Shader_Release();
  Graphics_D3D9_ShaderPackage_Free();
  StopRecordingDevice();
  EXPECT_EQ(rec.live, 0);
}

// Every shader the 2D draws and the mask composite bind is in the package (a missing one would
// leave its slot empty and the draw on the fixed-function stages without a word).
TEST(D3D9ShaderPackage, HoldsEveryBaseShaderTheDrawsBind) {
  ASSERT_EQ(Graphics_D3D9_ShaderPackage_Load(), 1);
  std::vector<std::string> names = {"Base2DVertexShader.vso", "ps_mask_blend.pso"};
  for (int kind = 0; kind < 7; ++kind) {
    const std::string type = std::to_string(kind);
    names.push_back("ps_nonetex_type" + type + "_ach0.pso");
    for (const char* ignore : {"_igcolor0_igtalpha0", "_igcolor0_igtalpha1", "_igcolor1_igtalpha0", "_igcolor1_igtalpha1"})
      names.push_back("ps_blend0_type" + type + ignore + "_ach0.pso");
  }
  for (const char* channel : {"a", "r", "g", "b"})
    for (const char* reverse : {"", "_reverse"})
      names.push_back(std::string("ps_mask_blend_use_grhandle_ch") + channel + reverse + ".pso");
  for (const std::string& name : names) {
    const D3D9SHADERCODE code = Graphics_D3D9_ShaderPackage_Find(name.c_str());
    EXPECT_NE(code.code, nullptr) << name;
    EXPECT_GT(code.size, 8u) << name;
  }
  EXPECT_EQ(Graphics_D3D9_ShaderPackage_Find("ps_blend1_type0_igcolor0_igtalpha0_ach0.pso").code, nullptr);
  Graphics_D3D9_ShaderPackage_Free();
}

// The committed package is what the tool writes now.
TEST(D3D9ShaderPackage, TheCommittedPackageIsTheToolsOutput) {
  const char* tool = std::getenv("PLAVO_TOOL");
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  if (tool == nullptr || source == nullptr) GTEST_SKIP() << "PLAVO_TOOL / PLAVO_SOURCE_DIR not set";
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("plavo-d3d9-shader-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(std::system((std::string(tool) + " shader-code " + (dir / "d3d11.cpp").string() + " " + (dir / "d3d9.cpp").string())
                            .c_str()),
            0);
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(read(dir / "d3d9.cpp"), read(fs::path(source) / "library/d3d9/d3d9_shader_code.cpp"))
      << "run `plavo-tool shader-code library/d3d11/d3d11_shader_code.cpp library/d3d9/d3d9_shader_code.cpp`";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ZeRad
