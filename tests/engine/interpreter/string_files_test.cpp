// The string operation's file, folder and query operators on generated games: the query
// keywords as a table, text files written and read back with their encodings and line ends,
// folder lists, Base64 reads, and the paths that must not leave the game folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/error_box.h"
#include "engine/core/globals.h"
#include "library/core/base_functions.h"
#include "library/files/archive_filesystem.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/system/library_init.h"
#include "runner_game.h"
#include "tools/archive_writer.h"

using namespace interpreter_test;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kQuery = 0x500, kWrite = 0x600, kList = 0x700, kBase64 = 0xE00;

// A string operation whose source is the command's own text.
TestCommand StringOp(int32_t target, int32_t op, const std::string& source, int32_t encoding = 0) {
  return Cmd({122, target, op, 0, encoding}, 0, {source});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class StringFiles : public RunnerGame {
 protected:
  // Runs the commands once, each target starting as "old".
  void RunCommands(std::vector<TestCommand> commands, int targets) {
    TestGame game = MakeInterpreterGame();
    game.commonEvents = {Common("files", std::move(commands))};
    Boot(game);
    g_MapState.tileset.imageFiles[0] = "Tiles/base.png";
    for (int i = 0; i < targets; ++i) g_VariableStore.SetStringByCallId(S(i), nullptr, "old");
    RunCommon(0);
  }
  std::string Text(int i) { return g_VariableStore.GetStringByCallId(S(i)); }
  std::string Game(const std::string& name) { return folder_.path() + "/" + name; }
};

TEST_F(StringFiles, QueryKeywords) {
  struct Query {
    std::string source, expected;
  };
  const std::vector<Query> queries = {
      {"<<GET_FILE_EXIST>>Data/BasicData/Game.dat", "1"},
      {"<<GET_FILE_EXIST>>Data/BasicData/none.dat", "0"},
      {"<<GET_FILE_EXIST>>/etc/passwd", "0"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>Guard", "2"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>Nobody", "-1"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>9", "Chest"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>7", "<<NotFound>>"},
      {"<<GET_COMMONEVENT_ID_FROM_NAME>>files", "0"},
      {"<<GET_COMMONEVENT_ID_FROM_NAME>>none", "-1"},
      {"<<GET_FILENAME_FROM_PICTURE>>3", "<<NotFound>>"},
      {"<<GET_TILE_FILENAME>>0", "Tiles/base.png"},
      {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
      {"<<GET_MAPEV_FILENAME>>5", "Characters/sign.png"},
      {"<<GET_MAPEV_FILENAME>>4", "<<NotFound>>"},
      {"<<GET_STRING_WIDTH_COUNT>>aあ", "3"},
      {"<<GET_STRING_WIDTH_COUNT>>a\\b", "3"},
      {"<<GET_SOUNDTIME>>nothing.ogg", "-1"},
      // Not a keyword: read as a file name.
      {"<<GET_NOTHING>>", "<NoFile>"},
  };
  std::vector<TestCommand> commands;
  for (size_t i = 0; i < queries.size(); ++i) commands.push_back(StringOp(S(static_cast<int>(i)), kQuery, queries[i].source));
  RunCommands(commands, static_cast<int>(queries.size()));
  for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(Text(static_cast<int>(i)), queries[i].expected) << queries[i].source;
  EXPECT_EQ(ErrorLog(), "");
}

// The name of an event is looked up among the map's events, so an event that shares its name
// with another, or has none, still answers with its own name.
TEST_F(StringFiles, MapEventNamesOfSharedAndEmptyNames) {
  TestGame game = MakeInterpreterGame();
  plavo::tools::TestMap& town = game.maps[0];
  town.events.push_back(plavo::tools::TestMapEvent{11, "Guard", 2, 1, {}, {plavo::tools::TestPage{}}});
  town.events.push_back(plavo::tools::TestMapEvent{12, "", 3, 1, {}, {plavo::tools::TestPage{}}});
  town.events.push_back(plavo::tools::TestMapEvent{13, "", 4, 1, {}, {plavo::tools::TestPage{}}});
  struct Query {
    std::string id, expected;
  };
  const std::vector<Query> queries = {
      {"2", "Guard"}, {"11", "Guard"}, {"12", ""}, {"13", ""}, {"9", "Chest"}, {"7", "<<NotFound>>"},
  };
  std::vector<TestCommand> commands;
  for (size_t i = 0; i < queries.size(); ++i) {
    commands.push_back(StringOp(S(static_cast<int>(i)), kQuery, "<<GET_MAPEVENT_NAME_FROM_ID>>" + queries[i].id));
  }
  game.commonEvents = {Common("files", std::move(commands))};
  Boot(game);
  for (size_t i = 0; i < queries.size(); ++i) g_VariableStore.SetStringByCallId(S(static_cast<int>(i)), nullptr, "old");
  RunCommon(0);
  for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(Text(static_cast<int>(i)), queries[i].expected) << queries[i].id;
}

TEST_F(StringFiles, WriteThenReadBackWithEncodingsAndLineEnds) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("files", {
      Cmd({122, S(0), kWrite, 0, 1}, 0, {"save/utf8.txt"}),  // with a byte-order mark, folder made
      Cmd({122, S(0), kWrite, 0, 2}, 0, {"cp.txt"}),         // in the game's code page
      StringOp(S(1), kQuery, "save/utf8.txt"),
      StringOp(S(2), kQuery, "cp.txt"),                      // automatic: not UTF-8, so converted
      StringOp(S(3), kQuery, "missing.txt"),
  })};
  Boot(game);
  g_GameSettings.utf8Flag = 0;  // a game whose data is in its code page
  g_VariableStore.SetStringByCallId(S(0), nullptr, "one\ntwo\r\nあ");
  RunCommon(0);
  EXPECT_EQ(ReadWholeFile(Game("save/utf8.txt")), "\xEF\xBB\xBFone\r\ntwo\r\n\x82\xA0");
  EXPECT_EQ(ReadWholeFile(Game("cp.txt")), "one\r\ntwo\r\n\x82\xA0");
  EXPECT_EQ(Text(0), "one\ntwo\r\nあ");  // the written target is left alone
  // The store expands the text's codes, which drops the carriage returns.
  EXPECT_EQ(Text(1), "one\ntwo\nあ");
  EXPECT_EQ(Text(2), "one\ntwo\nあ");
  EXPECT_EQ(Text(3), "<NoFile>");
  EXPECT_FALSE(fs::exists(Game("save/utf8.txt.writing")));
  EXPECT_EQ(ErrorLog(), "");
}

// A text file packed in an archive whose entry is damaged (its packed bytes do not unpack) reads
// as a file that is not there, and the error log names the entry as damaged; its neighbour in
// the archive reads whole and is named nowhere.
TEST_F(StringFiles, ADamagedArchiveEntryReadsAsNoFileAndIsNamed) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("files", {StringOp(S(0), kQuery, "Texts/good.txt"), StringOp(S(1), kQuery, "Texts/runs.txt")})};
  Boot(game);
  plavo::tools::ArchiveSourceEntry root;
  root.directory = true;
  std::vector<uint8_t> runs(20000);
  for (size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<uint8_t>('a' + i / 1000);
  const std::string good = "a text that reads whole";
  for (const auto& [name, bytes] : {std::pair<std::string, std::vector<uint8_t>>{"good.txt", {good.begin(), good.end()}},
                                    {"runs.txt", runs}}) {
    plavo::tools::ArchiveSourceEntry file;
    file.name = name;
    file.data = bytes;
    root.children.push_back(file);
  }
  plavo::tools::ArchivePackOptions options;
  options.key = "damagetest";
  options.coding = plavo::tools::ArchiveCoding::Lz;
  std::vector<uint8_t> archive = plavo::tools::BuildArchive(root, options);
  // The last stored entry's packed runs lie just before the index (byte 16 holds its offset).
  uint64_t indexOffset = 0;
  std::memcpy(&indexOffset, archive.data() + 16, 8);
  ASSERT_GT(indexOffset, 200u);
  for (uint64_t i = indexOffset - 40; i < indexOffset - 8; ++i) archive[i] ^= 0x5A;
  WriteBytes(Game("Texts.zelk"), std::string(archive.begin(), archive.end()));
  ZeRad::SetArchiveExtension("zelk");
  ZeRad::SetArchiveKeyString("damagetest");
  RunCommon(0);
  ZeRad::SetArchiveKeyString(nullptr);
  EXPECT_EQ(Text(0), good);
  EXPECT_EQ(Text(1), "<NoFile>");
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("Texts/runs.txt"), std::string::npos) << log;
  EXPECT_EQ(log.find("good.txt"), std::string::npos) << log;
}

// Game paths are written with "\\" and in any letter case: a write goes into the folder that is
// there, whatever case the game spells it in, and every other spelling reads it back.
TEST_F(StringFiles, BackslashesAndLetterCaseNameTheFilesThatAreThere) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("files", {StringOp(S(0), kWrite, "notes\\Deep\\Day.txt"),
                                        StringOp(S(1), kQuery, "NOTES/deep\\day.TXT"),
                                        StringOp(S(2), kBase64, "Notes\\DEEP/DAY.txt"),
                                        StringOp(S(3), kList, "notes\\deep")})};
  Boot(game);
  fs::create_directory(Game("Notes"));
  for (int i = 0; i < 4; ++i) g_VariableStore.SetStringByCallId(S(i), nullptr, "old");
  RunCommon(0);
  EXPECT_EQ(ReadWholeFile(Game("Notes/Deep/Day.txt")), "old");
  EXPECT_EQ(Text(1), "old");
  EXPECT_EQ(Text(2), "b2xk");
  EXPECT_EQ(Text(3), "Day.txt");
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find('\\') != std::string::npos; }), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "notes") + std::count(names.begin(), names.end(), "Notes"), 1);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(StringFiles, TheGamesOwnEncodingDecidesFileTexts) {
  constexpr const char* kMark = "\xEF\xBB\xBF";
  constexpr const char* kUtf8A = "\xE3\x81\x82";  // "あ" in UTF-8
  constexpr const char* kCodePageA = "\x82\xA0";   // and in the game's code page
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("files", {
      Cmd({122, S(0), kWrite, 0, 0}, 0, {"w0.txt"}),
      Cmd({122, S(0), kWrite, 0, 1}, 0, {"w1.txt"}),
      Cmd({122, S(0), kWrite, 0, 2}, 0, {"w2.txt"}),
      StringOp(S(1), kQuery, "u.txt", 0),
      StringOp(S(2), kQuery, "um.txt", 0),
      StringOp(S(3), kQuery, "c.txt", 0),
      StringOp(S(4), kQuery, "um.txt", 2),
      StringOp(S(5), kQuery, "c.txt", 1),
      StringOp(S(6), kQuery, "cm.txt", 1),
      StringOp(S(7), kQuery, "cm.txt", 0),
  })};
  Boot(game);
  WriteBytes(Game("u.txt"), kUtf8A);
  WriteBytes(Game("um.txt"), std::string(kMark) + kUtf8A);
  WriteBytes(Game("c.txt"), kCodePageA);
  WriteBytes(Game("cm.txt"), std::string(kMark) + kCodePageA);
  struct Case {
    int utf8Game;
    std::string written[3];  // by encodings 0, 1 and 2
    std::string read[7];     // targets 1 .. 7 (empty: not checked, a text read the wrong way)
  };
  const Case cases[] = {
      // A UTF-8 game writes UTF-8 whatever the encoding; it converts a file without the mark
      // that is not UTF-8, or that the command names as code page.
      {1, {kUtf8A, std::string(kMark) + kUtf8A, kUtf8A}, {"あ", "あ", "あ", "あ", "", "", ""}},
      // A code-page game writes and reads its code page, the mark included.
      {0,
       {kCodePageA, std::string(kMark) + kCodePageA, kCodePageA},
       {"", "", "あ", "", "あ", "あ", "あ"}},
  };
  for (const Case& c : cases) {
    g_GameSettings.utf8Flag = c.utf8Game;
    g_VariableStore.SetStringByCallId(S(0), nullptr, "あ");
    RunCommon(0);
    for (int e = 0; e < 3; ++e) {
      EXPECT_EQ(ReadWholeFile(Game("w" + std::to_string(e) + ".txt")), c.written[e]) << c.utf8Game << " " << e;
    }
    for (int i = 0; i < 7; ++i) {
      if (!c.read[i].empty()) {
        EXPECT_EQ(Text(i + 1), c.read[i]) << c.utf8Game << " " << i + 1;
      }
    }
  }
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(StringFiles, RefusedPathsChangeNothing) {
  TempFolder outside;
  WriteBytes(outside.path() + "/secret.txt", "secret");
  struct Refusal {
    int32_t op;
    std::string source;
    bool reported;  // outside test play
  };
  const std::vector<Refusal> refusals = {
      {kWrite, "BasicData/x.dat", true},   {kWrite, "Data/basicdata/y.project", true},
      {kWrite, "../escape.txt", false},    {kWrite, "c:/escape.txt", false},
      {kWrite, "/tmp/escape.txt", true},   {kWrite, "link/escape.txt", true},
      {kWrite, "LINK\\escape.txt", true},  {kQuery, "Link\\secret.txt", false},
      {kQuery, "../secret.txt", false},    {kQuery, "link/secret.txt", false},
      {kBase64, "link/secret.txt", false}, {kList, "door", false},
      {kList, "/usr", false},                 {kList, "no_such_folder", true},
  };
  TestGame game = MakeInterpreterGame();
  std::vector<TestCommand> commands;
  for (size_t i = 0; i < refusals.size(); ++i) commands.push_back(StringOp(S(static_cast<int>(i)), refusals[i].op, refusals[i].source));
  game.commonEvents = {Common("files", commands)};
  Boot(game);
  fs::create_directory_symlink(outside.path(), Game("link"));
  fs::create_directory_symlink(outside.path(), Game("door"));
  for (size_t i = 0; i < refusals.size(); ++i) g_VariableStore.SetStringByCallId(S(static_cast<int>(i)), nullptr, "old");
  TestPlayFlag = 0;
  RunCommon(0);
  for (size_t i = 0; i < refusals.size(); ++i) EXPECT_EQ(Text(static_cast<int>(i)), "old") << refusals[i].source;
  EXPECT_FALSE(fs::exists(Game("BasicData/x.dat")));
  EXPECT_FALSE(fs::exists(outside.path() + "/escape.txt"));
  EXPECT_FALSE(fs::exists("/tmp/escape.txt"));
  const std::string log = ErrorLog();
  for (const Refusal& r : refusals) {
    EXPECT_EQ(log.find(r.source) != std::string::npos, r.reported) << r.source;
  }
}

// The editor writes paths with "\", which the command's text expansion keeps as a code of its
// own: a refused path still reaches the error log and the box's band as the game wrote it.
TEST_F(StringFiles, ARefusedPathIsReportedAsWritten) {
  ZeRad::SetStringCharCode(65001);  // as the program's start-up does: the box's texts are UTF-8
  ASSERT_EQ(ZeRad::SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
  const int savedWidth = ScreenWidth;
  ScreenWidth = 640;
  TempFolder outside;
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("files", {StringOp(S(0), kWrite, "LINK\\escape.txt")})};
  Boot(game);
  fs::create_directory_symlink(outside.path(), Game("link"));
  // The rows of the band that hold line 2, where the box names the path.
  auto pathRows = [] {
    std::vector<int> pixels;
    for (int y = 230; y < 258; ++y) {
      for (int x = 0; x < 640; ++x) pixels.push_back(ZeRad::ReadDrawTargetPixel(x, y));
    }
    return pixels;
  };
  ZeRad::SetDrawTarget(-2);
  ZeRad::ClearDrawTarget();
  testing::internal::CaptureStderr();
  RunCommon(0);
  const std::string log = ErrorLog();
  const std::vector<int> drawn = pathRows();
  ZeRad::ClearDrawTarget();
  ErrorBox(false, "", "LINK\\escape.txt", "");
  testing::internal::GetCapturedStderr();
  const std::vector<int> plain = pathRows();
  EXPECT_NE(log.find("\r\nLINK\\escape.txt\r\n"), std::string::npos) << log;
  EXPECT_GT(std::count_if(plain.begin(), plain.end(), [](int p) { return (p & 0xFF) > 200; }), 0) << "no text drawn";
  EXPECT_TRUE(drawn == plain) << "the band does not show the path as written";
  ScreenWidth = savedWidth;
  ZeRad::TerminateLibrary();
}

// Reads refuse a colon and any "..", and whatever else leaves the game folder; a name that the
// write check refuses only for its "%" or its "./" is read like any other, also outside test
// play. The query keywords read their names as they are, inside the game folder.
TEST_F(StringFiles, ReadsReachEveryNameInsideTheGameFolder) {
  TempFolder outside;
  WriteBytes(outside.path() + "/secret.txt", "secret");
  struct Read {
    int32_t op;
    std::string source, expected;
  };
  const std::vector<Read> reads = {
      {kQuery, "50%.txt", "half"},
      {kQuery, "./notes.txt", "notes"},
      {kQuery, "box/../notes.txt", "old"},
      {kQuery, "notes..txt", "old"},
      {kBase64, "box/../notes.txt", "old"},
      {kQuery, ".\\notes.txt", "notes"},
      {kBase64, "./notes.txt", "bm90ZXM="},
      {kBase64, "50%.txt", "aGFsZg=="},
      {kQuery, "<<GET_FILE_EXIST>>./notes.txt", "1"},
      {kQuery, "<<GET_FILE_EXIST>>50%.txt", "1"},
      {kQuery, "<<GET_FILE_EXIST>>box/../notes.txt", "1"},
      // What leaves the folder still reads nothing: the target keeps its text, or the query
      // answers 0.
      {kQuery, "box/../../secret.txt", "old"},
      {kBase64, "box/../../secret.txt", "old"},
      {kQuery, "/etc/hostname", "old"},
      {kQuery, "c:notes.txt", "old"},
      {kQuery, "notes.txt:stream", "old"},
      {kQuery, "<<GET_FILE_EXIST>>box/../../secret.txt", "0"},
      {kQuery, "<<GET_FILE_EXIST>>link/secret.txt", "0"},
      {kQuery, "<<GET_FILE_EXIST>>" + outside.path() + "/secret.txt", "0"},
  };
  TestGame game = MakeInterpreterGame();
  std::vector<TestCommand> commands;
  for (size_t i = 0; i < reads.size(); ++i) commands.push_back(StringOp(S(static_cast<int>(i)), reads[i].op, reads[i].source));
  game.commonEvents = {Common("files", commands)};
  Boot(game);
  WriteBytes(Game("50%.txt"), "half");
  WriteBytes(Game("notes.txt"), "notes");
  WriteBytes(Game("notes..txt"), "dots");
  fs::create_directory(Game("box"));
  fs::create_directory_symlink(outside.path(), Game("link"));
  for (size_t i = 0; i < reads.size(); ++i) g_VariableStore.SetStringByCallId(S(static_cast<int>(i)), nullptr, "old");
  TestPlayFlag = 0;
  RunCommon(0);
  for (size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(Text(static_cast<int>(i)), reads[i].expected) << reads[i].source;
  EXPECT_EQ(ErrorLog(), "");
}

// A write with an empty name goes on to the open, which fails, outside test play; the folders
// of a write are made before a name in a protected data folder is refused.
TEST_F(StringFiles, EmptyWriteNamesAndProtectedFolders) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("files", {
      StringOp(S(0), kWrite, ""),
      StringOp(S(0), kWrite, "Data/BasicData/made/x.dat"),
  })};
  Boot(game);
  g_VariableStore.SetStringByCallId(S(0), nullptr, "text");
  TestPlayFlag = 0;
  RunCommon(0);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("【テキスト出力】 ファイルを出力できませんでした。"), std::string::npos) << log;
  EXPECT_NE(log.find("Basicdataと名の付くフォルダ内に"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_directory(Game("Data/BasicData/made")));
  EXPECT_FALSE(fs::exists(Game("Data/BasicData/made/x.dat")));
  EXPECT_EQ(Text(0), "text");
}

TEST_F(StringFiles, FolderListsAndBase64) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("files", {
      StringOp(S(0), kList, "box"),
      StringOp(S(1), kList, "empty"),
      StringOp(S(2), kList, "box/a.txt"),  // a file, not a folder
      StringOp(S(3), kBase64, "box/a.txt"),
      StringOp(S(4), kBase64, "box/none.bin"),
  })};
  Boot(game);
  WriteBytes(Game("box/a.txt"), std::string("hi\0\xFF", 4));
  WriteBytes(Game("box/sub/b.txt"), "b");
  fs::create_directory(Game("empty"));
  RunCommon(0);
  std::vector<std::string> names;
  std::stringstream list(Text(0));
  for (std::string name; std::getline(list, name);) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_EQ(Text(1), "");
  EXPECT_EQ(Text(2), "<<ERROR>>");
  EXPECT_EQ(Text(3), "aGkA/w==");
  EXPECT_EQ(Text(4), "<NoFile>");
}

}  // namespace
