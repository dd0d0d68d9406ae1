// Loading the transition rule image of the system database, the plain fade for other rules and
// the reload that keeps the stored frames and flag.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "engine/core/data_container.h"
#include "engine/core/database.h"
#include "engine/core/error_box.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "engine/core/text_encoding.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "library/system/library_init.h"

namespace {

class TransitionRule : public ::testing::Test {
 protected:
  void SetUp() override {
    ZeRad::RegisterGraphicsAreaHooks();
    ZeRad::SetUseHardwareRendering(0);
    ASSERT_EQ(ZeRad::SetScreenMode(64, 48, 32, 60), 0);
    ASSERT_EQ(ZeRad::Graphics_Start(), 0);
    savedDataFolder_ = DataFolderPath;
    savedDatabase_ = g_SystemDatabase;
    DataFolderPath = folder_.path() + "/";
    // System database type 11: entry 1 names a rule image that exists, entry 2 one that does not.
    g_SystemDatabase.kind = kSystemDatabase;
    g_SystemDatabase.typeValues.resize(12);
    g_SystemDatabase.typeDefinitions.resize(12);
    g_SystemDatabase.typeValues[11].entries.resize(3);
    g_SystemDatabase.typeValues[11].entries[1].stringValues[0] = "rule.png";
    g_SystemDatabase.typeValues[11].entries[2].stringValues[0] = "missing.png";
    ZeRad::BASEIMAGE image{};
    ASSERT_EQ(ZeRad::CreateARGB8BaseImage(16, 8, &image), 0);
    const std::u16string path = ConvertUtf8ToWide(DataFolderPath + "rule.png");
    ASSERT_EQ(ZeRad::SaveBaseImageToPng(path.c_str(), &image, 1), 0);
    ZeRad::FreeBaseImage(&image);
  }
  void TearDown() override {
    ZeRad::Graphics_End();
    DataFolderPath = savedDataFolder_;
    g_SystemDatabase = savedDatabase_;
  }
  TempFolder folder_;
  std::string savedDataFolder_;
  Database savedDatabase_;
};

}  // namespace

TEST_F(TransitionRule, LoadsReloadsAndFallsBackToAPlainFade) {
  Game_Runtime r;
  // A reload before any rule was loaded does nothing.
  LoadTransitionRule(r, -2, 7, 1);
  EXPECT_EQ(r.loadedRuleGraph, 0);
  EXPECT_EQ(r.transitionFrames, 20);

  LoadTransitionRule(r, 1, 30, 1);
  const int first = r.loadedRuleGraph;
  ASSERT_GT(first, 0);
  const ZeRad::GRAPHINFO* info = ZeRad::Graphics_Image_GetGraphInfo(first);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->width, 16);
  ASSERT_NE(info->source, nullptr);
  EXPECT_EQ(info->source->format.blendImage, 1);
  EXPECT_EQ(r.transitionRulePath, DataFolderPath + "rule.png");
  EXPECT_EQ(r.transitionFrames, 30);
  EXPECT_EQ(r.windowFlags[3], 1);
  EXPECT_EQ(r.windowFlags[4], 0);

  // The reload replaces the graph (the old one is freed) and keeps frames and flag.
  LoadTransitionRule(r, -2, 5, 0);
  EXPECT_GT(r.loadedRuleGraph, 0);
  EXPECT_EQ(ZeRad::Graphics_Image_GetGraphInfo(first), nullptr);
  EXPECT_EQ(r.transitionFrames, 30);
  EXPECT_EQ(r.windowFlags[3], 1);

  // The graph a running transition uses is not freed under it.
  r.ruleGraphInUse = r.loadedRuleGraph;
  const int inUse = r.ruleGraphInUse;
  LoadTransitionRule(r, -1, 12, 0);
  EXPECT_NE(ZeRad::Graphics_Image_GetGraphInfo(inUse), nullptr);
  EXPECT_EQ(r.loadedRuleGraph, 0);
  EXPECT_TRUE(r.transitionRulePath.empty());
  EXPECT_EQ(r.windowFlags[4], 1);
  EXPECT_EQ(r.transitionFrames, 12);
  EXPECT_EQ(r.windowFlags[3], 0);

  // A missing image fails the load only: the frames are stored and no fade is forced.
  LoadTransitionRule(r, 2, 9, 0);
  EXPECT_EQ(r.loadedRuleGraph, -1);
  EXPECT_EQ(r.windowFlags[4], 0);
  EXPECT_EQ(r.transitionFrames, 9);
}

// A rule image that is there but no image fails the load as a missing one does, and is named
// as damaged (a missing one is not named at all), once, by the name the database gives it.
TEST_F(TransitionRule, ARuleFileThatIsNoImageIsNamedAsDamaged) {
  WriteWholeFile(DataFolderPath + "text rule.png", "no image at all");
  g_SystemDatabase.typeValues[11].entries.resize(4);
  g_SystemDatabase.typeValues[11].entries[3].stringValues[0] = "text rule.png";
  Game_Runtime r;
  const int scene = std::exchange(g_GameRuntime.sceneNumber, 1);
  const long boxes = g_ErrorBoxCount;
  LoadTransitionRule(r, 2, 9, 0);
  EXPECT_EQ(g_ErrorBoxCount, boxes);
  LoadTransitionRule(r, 3, 9, 0);
  LoadTransitionRule(r, -2, 9, 0);
  const std::string said = g_GameRuntime.lastErrorText;
  g_GameRuntime.sceneNumber = scene;
  EXPECT_EQ(r.loadedRuleGraph, -1);
  EXPECT_EQ(r.windowFlags[4], 0);
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  EXPECT_TRUE(IsReportedDamagedImage("text rule.png"));
  EXPECT_NE(said.find("\ntext rule.png\n"), std::string::npos) << said;
}
