// Reading "Game.ini" (spaces removed, keys found anywhere, fixed widths, defaults) and writing
// it byte-exact with CR LF.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/core/game_ini.h"
#include "engine/core/globals.h"
#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"

TEST(GameIni, AbsentKeysTakeTheirDefaults) {
  const GameIniValues v = ParseGameIniText("");
  EXPECT_EQ(v.startFlag, 0);
  EXPECT_EQ(v.softModeFlag, 0);
  EXPECT_EQ(v.windowModeFlag, 1);
  EXPECT_EQ(v.seAndBgm, 3);
  EXPECT_EQ(v.frameSkip, 0);
  EXPECT_EQ(g_GameIni.screenShotFlag, 1);
  EXPECT_EQ(g_GameIni.f12Reset, 1);
  EXPECT_EQ(g_GameIni.clipboardUse, 1);
  EXPECT_EQ(g_GameIni.mainTextToClipboard, 0);
  EXPECT_EQ(Display_Number, 0);
  EXPECT_EQ(g_GameIni.proxyHost, "");
}

TEST(GameIni, ReadsValuesAsStored) {
  const GameIniValues v = ParseGameIniText(
      "#Start = 1\r\nSoftModeFlag=12\r\nWindowModeFlag=-1\r\nSEandBGM=2  # comment\r\n"
      "FrameSkip=x\r\nProxy=proxy.example\r\nProxyPort=8080\r\nDisplay_Number=3\r\n"
      "F12_Reset=0\r\nOld_DirectX_Use=1\r\nClipBoard_Use=0\r\n");
  EXPECT_EQ(v.startFlag, 1);       // spaces are removed, keys count anywhere on a line
  EXPECT_EQ(v.softModeFlag, 1);    // one character only
  EXPECT_EQ(v.windowModeFlag, -1);
  EXPECT_EQ(v.seAndBgm, 2);
  EXPECT_EQ(v.frameSkip, 0);
  EXPECT_EQ(g_GameIni.proxyHost, "proxy.example");  // the CR is dropped
  EXPECT_EQ(g_GameIni.proxyPort, "8080");
  EXPECT_EQ(Display_Number, 3);
  EXPECT_EQ(g_GameIni.f12Reset, 0);
  EXPECT_EQ(Old_DirectX_Use, 1);
  EXPECT_EQ(g_GameIni.clipboardUse, 0);
  // A last line without a line break loses its last character.
  ParseGameIniText("Start=0\nProxy=host");
  EXPECT_EQ(g_GameIni.proxyHost, "hos");
  ParseGameIniText("");
  Display_Number = 0;
  Old_DirectX_Use = 0;
}

TEST(GameIni, StartRunsToTheFirstLineBreakOfTheFile) {
  EXPECT_EQ(ParseGameIniText("Start=12\nX=1").startFlag, 12);
  EXPECT_EQ(ParseGameIniText("A=1\nStart=1").startFlag, 1);  // break before the key
}

TEST(GameIni, WritesFourteenCrLfLinesAndReadsThemBack) {
  TempFolder folder;
  const std::string path = folder.path() + "/Game.ini";
  SoftModeFlag = 0;
  WindowModeFlag = 0;
  SEandBGM = 1;
  g_GameIni.proxyHost = "h";
  InterfaceLanguage = 1;  // the English comment; a game loaded by an earlier test may have chosen another
  ASSERT_EQ(WriteGameIniFile(path, 1, 2), 1);
  const std::string english =
      "Start=1\r\nSoftModeFlag=0\r\nWindowModeFlag=0\r\n"
      "SEandBGM=1  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\r\nFrameSkip=2\r\nProxy=h\r\n"
      "ProxyPort=\r\nScreenShotFlag=1\r\nF12_Reset=1\r\nDisplay_Number=0\r\n"
      "Old_DirectX_Use=0\r\nClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\n"
      "SelectedText_to_ClipBoard_F2=0\r\n";
  EXPECT_EQ(ReadWholeFile(path), english);
  const GameIniValues v = ReadGameIniFile(path);
  EXPECT_EQ(v.startFlag, 1);
  EXPECT_EQ(v.windowModeFlag, 0);
  EXPECT_EQ(v.seAndBgm, 1);
  EXPECT_EQ(v.frameSkip, 2);
  EXPECT_EQ(g_GameIni.proxyHost, "h");
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  WindowModeFlag = 1;
  SEandBGM = 3;
  g_GameIni.proxyHost.clear();
}

TEST(GameIni, UnwritableFileKeepsTheOldOneAndFails) {
  TempFolder folder;
  EXPECT_EQ(WriteGameIniFile(folder.path() + "/missing/Game.ini", 0, 0), 0);
  EXPECT_EQ(ReadGameIniFile(folder.path() + "/missing/Game.ini").windowModeFlag, 1);
}
