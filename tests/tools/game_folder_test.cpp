// A whole game written in the game's code page loads the same as its UTF-8 twin.
#include <gtest/gtest.h>

#include "engine/core/temp_folder.h"
#include "tools/data_dump.h"
#include "tools/test_game_writer.h"

using namespace plavo::tools;

TEST(GameFolder, CodePageGameReadsLikeItsUtf8Twin) {
  TempFolder temp;
  TestGame game = MakeSmallTestGame();
  std::string error;
  ASSERT_TRUE(WriteTestGame(game, temp.path() + "/utf8", true, &error)) << error;
  game.utf8 = false;
  ASSERT_TRUE(WriteTestGame(game, temp.path() + "/cp932", true, &error)) << error;
  ASSERT_TRUE(LoadGameFolder(temp.path() + "/utf8", &error)) << error;
  std::string utf8 = DumpLoadedGameJson();
  ASSERT_TRUE(LoadGameFolder(temp.path() + "/cp932", &error)) << error;
  std::string cp932 = DumpLoadedGameJson();
  // Only the UTF-8 flag of Game.dat differs.
  const std::string flag = "\"utf8\":1";
  ASSERT_NE(utf8.find(flag), std::string::npos);
  utf8.replace(utf8.find(flag), flag.size(), "\"utf8\":0");
  EXPECT_EQ(utf8, cp932);
  EXPECT_NE(cp932.find("アレックス"), std::string::npos);
}
