// The screen state: its start values, the tone, flash and filter timelines frame by frame, the
// flash and tone passes on the screen, the hue wrap, and its save section: a byte-exact round
// trip, the version gates, the reads that run out of data and the live-only side effects.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "engine/catalog/interface_language.h"
#include "engine/core/database.h"
#include "engine/core/picture_save_fields.h"
#include "library/core/window_state.h"
#include "library/graphics/draw_shape.h"
#include "library/window/window.h"
#include "library/image/color_pack.h"
#include "picture_test_support.h"

namespace {

using picture_test::PictureTest;

std::vector<uint8_t> SaveSection(const Game_ScreenState& s) {
  SaveDataStream save;
  save.BeginCountPass();
  s.WriteScreenStateSection(save);
  save.BeginWritePass();
  s.WriteScreenStateSection(save);
  return std::vector<uint8_t>(save.buffer.begin(), save.buffer.begin() + save.position);
}

SaveDataStream Reader(std::vector<uint8_t> bytes, int version) {
  SaveDataStream save;
  save.BeginRead(std::move(bytes));
  save.formatVersion = static_cast<int16_t>(version);
  save.textsAreUtf8 = 1;
  return save;
}

class ScreenStateTest : public PictureTest {};

TEST_F(ScreenStateTest, StartValues) {
  const Game_ScreenState s;
  EXPECT_EQ(s.extraValues, std::vector<int32_t>(5, -1));
  EXPECT_EQ(s.toneFramesLeft, -1);
  EXPECT_EQ(s.userFontNames.size(), 5u);
  EXPECT_EQ(s.baseFontSize, 12);  // a 320-pixel-wide game
  EXPECT_EQ(s.rendererSetting23, 5);
  EXPECT_EQ(s.choiceOffset26, 14);  // data version 230 and later
}

TEST_F(ScreenStateTest, BuildingAnyRecordReappliesTheFrameSkipOptionToTheLiveOne) {
  FrameSkip = 2;
  g_ScreenState.drawFrameRatio = 1.0f;
  const Game_ScreenState snapshot;
  EXPECT_FLOAT_EQ(g_ScreenState.drawFrameRatio, 0.25f);
  EXPECT_EQ(g_ScreenState.frameSkipMode, 2);
  FrameSkip = 0;
  const Game_ScreenState again;
  EXPECT_FLOAT_EQ(g_ScreenState.drawFrameRatio, 1.0f);
}

TEST_F(ScreenStateTest, ToneTimelines) {
  struct Case {
    int r, g, b, frames;
    std::vector<std::array<int, 3>> shown;  // tone after each step
  };
  const Case cases[] = {
      // The next step shows the start tone, the following one the target.
      {-255, 0, 0, 0, {{0, 0, 0}, {-255, 0, 0}, {-255, 0, 0}}},
      {100, -50, 0, 4, {{0, 0, 0}, {20, -10, 0}, {40, -20, 0}, {60, -30, 0}, {80, -40, 0}, {100, -50, 0}, {100, -50, 0}}},
      // Frames -1 counts as 0 instead of dividing by zero.
      {30, 30, 30, -1, {{0, 0, 0}, {30, 30, 30}}},
  };
  for (const Case& c : cases) {
    g_ScreenState = Game_ScreenState();
    SetScreenTone(c.r, c.g, c.b, c.frames);
    for (size_t i = 0; i < c.shown.size(); ++i) {
      g_ScreenState.UpdateScreenStateTimers();
      const auto& t = g_ScreenState.tone;
      EXPECT_EQ((std::array<int, 3>{t[0], t[1], t[2]}), c.shown[i]) << c.frames << " step " << i;
    }
    EXPECT_EQ(g_ScreenState.toneFramesLeft, -1);
  }
  // A length that does not fit the 16-bit field runs for the longest it holds.
  SetScreenTone(1, 1, 1, 40000);
  EXPECT_EQ(g_ScreenState.toneDuration, 32767);
  // A save with time left and a length of 0 steps without dividing by zero.
  g_ScreenState.toneFramesLeft = 3;
  g_ScreenState.toneDuration = 0;
  g_ScreenState.UpdateScreenStateTimers();
  EXPECT_EQ(g_ScreenState.toneFramesLeft, 2);
}

TEST_F(ScreenStateTest, FlashAndTonePassesOnTheScreen) {
  StartScreenFlash(0, 0, 0, 9);  // white: each channel + 255
  EXPECT_EQ(g_ScreenState.flashDuration, 10);
  g_ScreenState.UpdateScreenStateTimers();
  ZeRad::SetBlendMode(0, 255);
  ZeRad::ClearDrawTarget();
  g_ScreenState.DrawScreenFlash();
  // Alpha 9 x 255 / 10 = 229 of white over black.
  EXPECT_NEAR(static_cast<int>(picture_test::Pixel(5, 5) & 0xFF), 229, 1);
  for (int i = 0; i < 9; ++i) g_ScreenState.UpdateScreenStateTimers();
  EXPECT_LE(g_ScreenState.flashFramesLeft, 0);

  // A tone (100, -50, 0): the additive box in (100, 0, 0), the map's brightness (255, 205, 255).
  g_ScreenState.tone = {100, -50, 0};
  std::array<int32_t, 3> brightness{};
  g_ScreenState.ApplyScreenTone(false, false, &brightness);
  EXPECT_EQ(brightness, (std::array<int32_t, 3>{255, 205, 255}));
  ZeRad::SetBlendMode(0, 255);
  ZeRad::ClearDrawTarget();
  g_ScreenState.ApplyScreenTone(true, false);
  EXPECT_EQ(picture_test::Pixel(7, 7), 0x640000u);
  g_ScreenState.ApplyScreenTone(false, true);
  ZeRad::SetBlendMode(0, 255);
  // All channels positive: the subtractive pass leaves the brightness alone.
  g_ScreenState.tone = {1, 1, 1};
  brightness = {};
  g_ScreenState.ApplyScreenTone(false, false, &brightness);
  EXPECT_EQ(brightness, (std::array<int32_t, 3>{0, 0, 0}));
}

TEST_F(ScreenStateTest, HueWrap) {
  const struct { int mode, hue, wrapped; } cases[] = {
      {0, -540, -180}, {0, 540, 180}, {0, 181, -179}, {0, -181, 179}, {0, 0, 0},
      {1, -1, 359}, {1, 361, 1}, {1, 720, 360}, {1, 0, 0}, {2, 999, 999},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapFilterHue(c.mode, c.hue), c.wrapped) << c.mode << " " << c.hue;
}

TEST_F(ScreenStateTest, FilterTimelines) {
  Game_ScreenState& s = g_ScreenState;
  // HSB at once: frames 0 gives left = duration = 0 and every frame applies it.
  s.SetScreenFilterEffect(1, 30, 0, 0, 0);
  EXPECT_EQ(s.effectsActive, 1);
  EXPECT_NE(s.effectScreen, -1);
  for (int i = 0; i < 3; ++i) {
    const ScreenFilterStep step = PlanScreenFilterSet(s, 1);
    EXPECT_TRUE(step.hsb);
    EXPECT_EQ(step.mode, 0);
    EXPECT_EQ(step.hue, 30);
    s.UpdateScreenStateTimers();
  }
  // Blur at once: strength 2000 and width 16, no cap.
  s.SetScreenFilterEffect(3, 20, 0, 0, 0);
  ScreenFilterStep step = PlanScreenFilterSet(s, 1);
  EXPECT_TRUE(step.blur);
  EXPECT_EQ(step.blurStrength, 2000);
  EXPECT_EQ(step.blurWidth, 16);
  // The same target over 10 frames: the capped formula stays in use after the change ended.
  s.SetScreenFilterEffect(-1, 0, 0, 0, 0);
  s.SetScreenFilterEffect(8, 20, 0, 0, 10);
  for (int k = 1; k <= 12; ++k) {
    s.UpdateScreenStateTimers();
    step = PlanScreenFilterSet(s, 2);
    EXPECT_EQ(step.blurStrength, std::min(200 * k, 1600)) << k;
    EXPECT_EQ(step.blurWidth, 200 * k > 800 ? 16 : 8) << k;
  }
  // Clearing keeps the hue modes.
  s.SetScreenFilterEffect(2, 10, 0, 0, 0);
  EXPECT_EQ(s.hsbMode[0], 1);
  s.SetScreenFilterEffect(-1, 5, 5, 5, 5);
  EXPECT_EQ(s.effectsActive, 0);
  EXPECT_EQ(s.hsbMode[0], 1);
  EXPECT_EQ(s.hsbTarget1, (std::array<int32_t, 3>{0, 0, 0}));
  // A change while another runs starts from the value shown now.
  s.SetScreenFilterEffect(1, 100, 0, 0, 10);
  for (int i = 0; i < 5; ++i) s.UpdateScreenStateTimers();
  s.SetScreenFilterEffect(1, 0, 0, 0, 10);
  EXPECT_EQ(s.hsbStart1[0], 50);
}

// While effects are active the frame draws into the work image and stage 2 copies it to the back
// screen whole, whatever blend mode the flash or a box before it left set.
TEST_F(ScreenStateTest, StageTwoCopiesTheWorkImageWhole) {
  Game_ScreenState& s = g_ScreenState;
  ZeRad::SetDrawTarget(-2);
  ZeRad::SetBlendMode(0, 255);
  ZeRad::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, ZeRad::PackScreenColor(0, 0, 255), 1);
  s.SetScreenFilterEffect(1, 0, 0, 0, 0);  // active, but no filter changes a pixel
  s.ApplyScreenFilterEffects(0);
  ZeRad::ClearDrawTarget();
  ZeRad::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, ZeRad::PackScreenColor(200, 0, 0), 1);
  s.ApplyScreenFilterEffects(1);
  StartScreenFlash(-255, -255, -255, 3);  // a black flash leaves the alpha mode set
  s.UpdateScreenStateTimers();            // alpha 3 x 255 / 4 = 191
  s.DrawScreenFlash();
  s.ApplyScreenFilterEffects(2);
  const uint32_t flashed = picture_test::Pixel(4, 4);
  EXPECT_EQ(flashed & 0xFF, 0u) << "no blue of the last frame shows through";
  EXPECT_NEAR(static_cast<int>((flashed >> 16) & 0xFF), 200 * (255 - 191) / 255, 2) << "red under the black flash";
}

TEST_F(ScreenStateTest, TheMapCaptureIsTakenFirstAndThenOnlyOnRequest) {
  Game_ScreenState& s = g_ScreenState;
  EXPECT_EQ(s.CaptureScreenImage(1), 1);
  EXPECT_NE(s.mapShotGraph, -1);
  EXPECT_EQ(s.CaptureScreenImage(1), 0);
  s.mapShotRequested = 1;
  EXPECT_EQ(s.CaptureScreenImage(1), 0);  // already taken this frame
  s.UpdateScreenStateTimers();
  EXPECT_EQ(s.CaptureScreenImage(1), 1);
  EXPECT_EQ(s.CaptureScreenImage(7), 0);
  // After a reset that lost the graphs, kind 99 makes them again from the soft images.
  s.mapShotGraph = -1;
  EXPECT_EQ(s.CaptureScreenImage(99), 0);
  EXPECT_NE(s.mapShotGraph, -1);
}

Game_ScreenState FilledState() {
  Game_ScreenState s;
  s.playSeconds = 1234;
  s.currentBgm = -1;
  s.tone = {-30, 40, 5};
  s.toneTarget = {1, 2, 3};
  s.toneFramesLeft = 7;
  s.toneDuration = 9;
  s.flashColor = {300, 255, 10};
  s.eventStrings = {"one", "", "三"};
  s.extraValues = {1, 2, 3, 4, 5, 6};
  s.keyCode = {1, 2, 3};
  s.systemString25 = "text ｶﾅ";
  s.bgmFileName = "Music/a.ogg";
  s.panoramaFileName = "p.png";
  s.reservedString3 = "r3";
  s.mouseCursorVisible = 1;
  s.cameraSetting132 = -77;
  s.inputFlag135 = 0;
  s.effectsActive = 0;
  s.hsbMode = {1, 0};
  s.hsbTarget2 = {9, 8, 7};
  s.blurDuration1 = 33;
  s.tileMaskUse = 1;
  s.languageOverride = -1;
  s.windowTitle = "Title";
  s.userFontNames = {"a", "b", "c", "d", "e"};
  return s;
}

TEST_F(ScreenStateTest, SaveSectionRoundTripsByteExactly) {
  const Game_ScreenState s = FilledState();
  const std::vector<uint8_t> bytes = SaveSection(s);
  for (int skip : {0, 1, 2}) {
    FrameSkip = skip;
    Game_ScreenState loaded;
    SaveDataStream save = Reader(bytes, 140);
    ASSERT_TRUE(loaded.ReadScreenStateSection(save, false));
    EXPECT_EQ(save.position, static_cast<int32_t>(bytes.size()));
    // The draw-frame ratio and frame-skip mode are not read back; with the same option the
    // section written again is the same bytes.
    if (skip == 0) {
      EXPECT_EQ(SaveSection(loaded), bytes);
    }
    EXPECT_EQ(loaded.frameSkipMode, skip);
    EXPECT_EQ(loaded.systemString25, "text ｶﾅ");
    EXPECT_EQ(loaded.extraValues.size(), 6u);
  }
  FrameSkip = 0;
}

TEST_F(ScreenStateTest, SaveSectionFieldsAndGates) {
  // The last ten entries of a type are the spare music entries, saved as -3.
  Database savedDatabase = g_SystemDatabase;
  g_SystemDatabase.typeValues.resize(3);
  g_SystemDatabase.typeDefinitions.resize(3);
  g_SystemDatabase.typeValues[1].entries.resize(20);
  Game_ScreenState s;
  for (const auto& [index, saved] : {std::pair{3, 3}, std::pair{10, -3}, std::pair{19, -3}, std::pair{-1, -1}}) {
    s.currentBgm = index;
    const std::vector<uint8_t> bytes = SaveSection(s);
    EXPECT_EQ(static_cast<int32_t>(bytes[10] | bytes[11] << 8 | bytes[12] << 16 | bytes[13] << 24), saved) << index;
  }
  g_SystemDatabase = savedDatabase;

  // Version 96 has 4 more bytes after the choice fade; version 97 stops before rendererSetting21.
  Game_ScreenState source = FilledState();
  source.pixelMoveFlag = 5;
  std::vector<uint8_t> head = SaveSection(source);
  head.resize(162 + 4);  // through pixelMoveFlag
  {
    Game_ScreenState loaded;
    SaveDataStream save = Reader(head, 97);
    ASSERT_TRUE(loaded.ReadScreenStateSection(save, false));
    EXPECT_EQ(loaded.pixelMoveFlag, 5);
    EXPECT_EQ(save.position, 166);
  }
  {
    std::vector<uint8_t> old = head;
    old.insert(old.begin() + 162, {9, 9, 9, 9});
    Game_ScreenState loaded;
    SaveDataStream save = Reader(old, 96);
    ASSERT_TRUE(loaded.ReadScreenStateSection(save, false));
    EXPECT_EQ(loaded.pixelMoveFlag, 5);
  }
}

TEST_F(ScreenStateTest, ListsGrowToTheSavedCountAndNeverShrink) {
  Game_ScreenState source;
  source.extraValues = {7, 8};
  const std::vector<uint8_t> bytes = SaveSection(source);
  Game_ScreenState loaded;
  SaveDataStream save = Reader(bytes, 140);
  ASSERT_TRUE(loaded.ReadScreenStateSection(save, false));
  EXPECT_EQ(loaded.extraValues, (std::vector<int32_t>{7, 8, -1, -1, -1}));
}

TEST_F(ScreenStateTest, ShortDataFailsWithTheOverflowFlagAtEveryCut) {
  const std::vector<uint8_t> bytes = SaveSection(FilledState());
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Game_ScreenState loaded;
    SaveDataStream save = Reader(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), 140);
    EXPECT_FALSE(loaded.ReadScreenStateSection(save, false)) << cut;
    EXPECT_TRUE(save.overflow) << cut;
  }
  // A list count larger than the data could hold fails before anything is allocated.
  std::vector<uint8_t> huge = SaveSection(Game_ScreenState());
  const size_t countAt = 183;  // the event strings' count, after the fixed head
  huge[countAt] = 0xFF;
  huge[countAt + 1] = 0xFF;
  huge[countAt + 2] = 0xFF;
  huge[countAt + 3] = 0x7F;
  Game_ScreenState loaded;
  SaveDataStream save = Reader(huge, 140);
  EXPECT_FALSE(loaded.ReadScreenStateSection(save, false));
  EXPECT_TRUE(save.overflow);
}

// A load into the game takes the save's interface language, and where the save chose none the
// one the game's settings start it in; a snapshot's read leaves the language alone.
TEST_F(ScreenStateTest, LanguageCursorAndWorkImageFollowOnlyALiveLoad) {
  const int languageBefore = InterfaceLanguage.load();
  const int settingsLanguage = GameStartLanguage(g_GameSettings);
  for (const auto& [override, language] : {std::pair{5, 1}, std::pair{-2, 0}, std::pair{-1, settingsLanguage}}) {
    Game_ScreenState source;
    source.languageOverride = override;
    source.effectsActive = 1;
    const std::vector<uint8_t> bytes = SaveSection(source);
    InterfaceLanguage = 7;
    Game_ScreenState snapshot;
    SaveDataStream save = Reader(bytes, 140);
    ASSERT_TRUE(snapshot.ReadScreenStateSection(save, false));
    EXPECT_EQ(InterfaceLanguage.load(), 7);
    EXPECT_EQ(snapshot.effectScreen, -1);
    Game_ScreenState live;
    SaveDataStream again = Reader(bytes, 140);
    ASSERT_TRUE(live.ReadScreenStateSection(again, true));
    EXPECT_EQ(InterfaceLanguage.load(), language) << override;
    EXPECT_NE(live.effectScreen, -1);
  }
  // The tests after this one read the interface language as the process started with it.
  InterfaceLanguage = languageBefore;
}

TEST_F(ScreenStateTest, OldSavesUpgradeTheLayerTextsAndTheCursorFollowsALiveLoad) {
  // A block of the older internal form (start byte, code 5) in the panorama and fog names.
  Game_ScreenState source = FilledState();
  source.panoramaFileName = std::string("p\x01\x05q");
  source.fogFileName = std::string("\x01\x05");
  source.mouseCursorVisible = 0;
  const std::vector<uint8_t> bytes = SaveSection(source);
  for (const auto& [version, panorama, fog] :
       {std::tuple{124, std::string("p\x01\x02\x05q"), std::string("\x01\x02\x05")},
        std::tuple{125, std::string("p\x01\x05q"), std::string("\x01\x05")}}) {
    Game_ScreenState loaded;
    SaveDataStream save = Reader(bytes, version);
    ASSERT_TRUE(loaded.ReadScreenStateSection(save, false));
    EXPECT_EQ(loaded.panoramaFileName, panorama) << version;
    EXPECT_EQ(loaded.fogFileName, fog) << version;
  }
  // A snapshot read leaves the cursor alone; a load into the game hides it at once.
  ZeRad::SetMouseCursorVisible(1);
  Game_ScreenState snapshot;
  SaveDataStream save = Reader(bytes, 140);
  ASSERT_TRUE(snapshot.ReadScreenStateSection(save, false));
  EXPECT_EQ(ZeRad::GetWindowState().cursorRequest, 1);
  SaveDataStream again = Reader(bytes, 140);
  ASSERT_TRUE(g_ScreenState.ReadScreenStateSection(again, true));
  EXPECT_EQ(ZeRad::GetWindowState().cursorRequest, 0);
  ZeRad::SetMouseCursorVisible(1);
}

TEST(ShortTexts, CutOnACharacterBoundary) {
  // 32765 ASCII bytes and a three-byte character: the character does not fit and is dropped whole.
  std::string text(32765, 'a');
  text += "語";
  SaveDataStream save;
  save.BeginCountPass();
  WriteShortLengthText(save, text);
  save.BeginWritePass();
  WriteShortLengthText(save, text);
  EXPECT_EQ(save.buffer[0] | save.buffer[1] << 8, 32766);
  SaveDataStream reader;
  reader.BeginRead(std::vector<uint8_t>(save.buffer.begin(), save.buffer.begin() + save.position));
  reader.textsAreUtf8 = 1;
  std::string back;
  ASSERT_TRUE(ReadShortLengthText(reader, back));
  EXPECT_EQ(back, std::string(32765, 'a'));
  EXPECT_EQ(CutTextAtCharacter("ab語", 4), "ab");
  EXPECT_EQ(CutTextAtCharacter("ab語", 5), "ab語");
}

}  // namespace
