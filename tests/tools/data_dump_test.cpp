// The test-game writer's games, plain and scrambled, read back through `plavo-tool data dump`.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/temp_folder.h"

namespace fs = std::filesystem;

struct ToolRun {
  int status;
  std::string out;
};

static ToolRun RunTool(const std::string& arguments, const std::string& scratch) {
  const char* tool = std::getenv("PLAVO_TOOL");
  EXPECT_NE(tool, nullptr);
  const std::string outFile = scratch + "/tool_out.txt";
  const std::string command = std::string(tool) + " " + arguments + " >" + outFile + " 2>/dev/null";
  const int status = std::system(command.c_str());
  std::ifstream in(outFile);
  std::stringstream s;
  s << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, s.str()};
}

namespace {

// The program's one run of the writer for each game, plain and scrambled: a sanitized tool start
// costs seconds, and every test made both games anew only to read or change its own copies.
// Empty when the writer failed.
const std::string& BuiltDumpGames() {
  static TempFolder folder;
  static const std::string built = [] {
    const std::string out = folder.path();
    const bool made = ::RunTool("data make-test-game " + out + "/plain", out).status == 0 &&
                      ::RunTool("data make-test-game " + out + "/scrambled --scrambled", out).status == 0;
    return made ? out : std::string();
  }();
  return built;
}

class DataDump : public testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    const std::string& built = BuiltDumpGames();
    ASSERT_FALSE(built.empty()) << "data make-test-game failed";
    for (const char* game : {"plain", "scrambled"}) {
      fs::copy(built + "/" + game, root_ + "/" + game, fs::copy_options::recursive);
    }
  }
  ToolRun RunTool(const std::string& arguments) { return ::RunTool(arguments, root_); }
  TempFolder temp_;
  std::string root_;
};

TEST_F(DataDump, PlainAndScrambledGamesReadTheSame) {
  const ToolRun plain = RunTool("data dump " + root_ + "/plain");
  const ToolRun scrambled = RunTool("data dump " + root_ + "/scrambled");
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(scrambled.status, 0);
  EXPECT_EQ(plain.out, scrambled.out);
  // The scrambled files really differ from the plain ones.
  std::ifstream a(root_ + "/plain/Data/BasicData/DataBase.project", std::ios::binary);
  std::ifstream b(root_ + "/scrambled/Data/BasicData/DataBase.project", std::ios::binary);
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  EXPECT_NE(sa.str(), sb.str());
  const std::string& json = plain.out;
  for (const char* expected : {"\"version\":300", "\"code_page\":1", "アレックス", "\"values\":[\"Alex\",120,\"剣士\",30]",
                               "\"file\":\"MapData/Map000.map\"", "\"width\":10", "\"name\":\"Guard\"",
                               "\"text\":\"wait\"", "\"return_slot\":3", "Autotiles/water.png",
                               "\"memo\":\"memo\"", "\"name_list\":[\"Hero\"", "\"third\"",
                               "\"section4_text\":\"four\"", "\"section5_text\":\"five\"", "\"note\":\"note\"",
                               "\"item_number_lists\":[",
                               "\"name\":\"BGM\"", "\"code\":-1", "\"interface_language\":0",
                               // tilesets and maps
                               "\"tile_format\":4", "\"header_text\":\"Meadow\"", "\"event_count\":3",
                               "\"page_count\":2,\"options\":[1,2]",
                               "\"direction\":8,\"pattern\":0,\"opacity\":128,\"blend_mode\":2",
                               "\"command_count\":2", "\"options\":[1,0,4]}"}) {
    EXPECT_NE(json.find(expected), std::string::npos) << expected;
  }
  // Events come sorted by id.
  EXPECT_LT(json.find("\"name\":\"Guard\""), json.find("\"name\":\"Sign\""));
  EXPECT_LT(json.find("\"name\":\"Sign\""), json.find("\"name\":\"Chest\""));
}

// Packed with the packer's own choice of key, and with the library's default key string under
// the first built-in kind's header, as the packer made archives when no key was set.
TEST_F(DataDump, ArchivedGameReadsLikeItsFolder) {
  const ToolRun folder = RunTool("data dump " + root_ + "/scrambled");
  for (const std::string options : {"", "--key QWPNTVKS "}) {
    fs::remove_all(root_ + "/packed");
    fs::create_directories(root_ + "/packed");
    const std::string archive = root_ + "/packed/Data.zelk";
    ASSERT_EQ(RunTool("archive pack " + options + root_ + "/scrambled/Data " + archive).status, 0);
    if (!options.empty()) {
      std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(46);
      f.put(0);
      f.put(0);
    }
    const ToolRun packed = RunTool("data dump " + root_ + "/packed");
    ASSERT_EQ(packed.status, 0) << options;
    EXPECT_EQ(folder.out, packed.out) << options;
  }
}

TEST_F(DataDump, ErrorsGoToStandardErrorWithAFailure) {
  EXPECT_NE(RunTool("data dump " + root_ + "/missing").status, 0);
  EXPECT_EQ(RunTool("data dump").status, 2);
  // A damaged Game.dat end marker.
  const std::string game = root_ + "/plain/Data/BasicData/Game.dat";
  {
    std::fstream f(game, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-1, std::ios::end);
    f.put(static_cast<char>(0xC4));
  }
  EXPECT_EQ(RunTool("data dump " + root_ + "/plain").status, 1);
}

TEST_F(DataDump, AlteredFileIsRenamedBroken) {
  const std::string file = root_ + "/scrambled/Data/BasicData/CommonEvent.dat";
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(40);
    const char c = static_cast<char>(f.get());
    f.seekp(40);
    f.put(static_cast<char>(c ^ 0x01));  // one low bit: the structure survives, the sum fails
  }
  EXPECT_EQ(RunTool("data dump " + root_ + "/scrambled").status, 1);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(file + ".broken"));
}

}  // namespace
