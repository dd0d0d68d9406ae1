// The test-game writer: builds the bytes of every game-data file from a description in code,
// following the files' byte layouts on its own (it never calls the engine's readers), and
// writes a complete small game folder in the plain or the scrambled form. Tests build their
// fixtures with it; `plavo-tool data make-test-game` writes one to disk.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plavo::tools {

// How a data file's header and body are written.
enum class TestFileForm { Plain, Scrambled, ExtraBlock };

struct TestFileOptions {
  TestFileForm form = TestFileForm::Plain;
  std::array<uint8_t, 3> seeds = {0x3B, 0x71, 0xC5};
  bool utf8 = true;
  uint8_t projectSeed = 0x5A;  // databases in the extra-block form
};

// The options of a file written in `form`, the others at their defaults.
inline TestFileOptions FileForm(TestFileForm form) {
  TestFileOptions options;
  options.form = form;
  return options;
}

// Little-endian byte building.
class ByteWriter {
 public:
  std::vector<uint8_t> bytes;
  void Byte(int value) { bytes.push_back(static_cast<uint8_t>(value)); }
  void Short(int value);
  void Int(int32_t value);
  void PutIntAt(size_t at, int32_t value);
  // A 32-bit length counting the terminating zero, the bytes and the zero.
  void String(const std::string& text);
  void Append(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
  size_t Size() const { return bytes.size(); }
};

struct TestMoveCommand {
  uint8_t code = 0;
  std::vector<int32_t> arguments;
  std::string text;
};

struct TestMoveRoute {
  uint8_t animationSpeed = 3, moveSpeed = 3, moveFrequency = 3, moveType = 0, options = 3,
          routeFlags = 2;
  std::vector<TestMoveCommand> commands;
};

struct TestCommand {
  std::vector<int32_t> arguments = {0};
  uint8_t indent = 0;
  std::vector<std::string> strings;
  std::optional<TestMoveRoute> route;
};

struct TestPage {
  int32_t tile = -1;
  std::string graphic;
  uint8_t direction = 2, pattern = 1, opacity = 255, blend = 0;
  uint8_t trigger = 0;
  std::array<uint8_t, 4> conditionFlags = {0x20, 0x20, 0x20, 0x20};
  std::array<int32_t, 4> left{}, right{};
  TestMoveRoute route;
  std::vector<TestCommand> commands = {TestCommand{}};
  std::vector<uint8_t> options = {0, 0, 0};
};

struct TestMapEvent {
  int32_t id = 0;
  std::string name;
  int32_t x = 0, y = 0;
  std::vector<uint8_t> options;
  std::vector<TestPage> pages = {TestPage{}};
};

struct TestMap {
  std::string fileName = "MapData/Map000.map";  // below the data folder
  std::string headerText;
  int32_t tileset = 0, width = 20, height = 15;
  bool emptyLayers = false;  // the tile data is the single value -1
  std::vector<int32_t> tiles;  // 3 * width * height, [layer][x][y]; empty gives a pattern
  std::vector<TestMapEvent> events;
  char versionLetter = 'f';
};

struct TestCommonEvent {
  uint8_t condition = 0x20;
  int32_t conditionVariable = 2000000, conditionValue = 0;
  std::array<uint8_t, 2> optionBytes{};
  std::string name;
  std::vector<TestCommand> commands = {TestCommand{}};
  std::vector<uint8_t> byteList = {0};
  std::string memo;
  uint8_t lastMarker = 0x92;  // the generation's closing marker, 0x8E..0x92
  std::vector<std::string> nameList = std::vector<std::string>(11);
  std::vector<uint8_t> kindBytes = std::vector<uint8_t>(10);
  std::vector<std::vector<std::string>> textLists = std::vector<std::vector<std::string>>(10);
  std::vector<std::vector<int32_t>> valueLists = std::vector<std::vector<int32_t>>(10);
  std::vector<int32_t> values = std::vector<int32_t>(5);
  int32_t section3Value = 0;
  std::vector<std::string> texts = std::vector<std::string>(100);
  std::string section4Text;
  int32_t returnSlot = -1;
  std::string section5Text;
};

struct TestTileset {
  std::string name;
  std::vector<std::string> imageFiles = std::vector<std::string>(32);
  std::vector<uint8_t> tags;
  std::vector<int32_t> flags;
};

struct TestDbItem {
  std::string name;
  int32_t code = 1000;       // 1000 + n an int slot, 2000 + n a string slot
  int32_t defaultValue = 0;
};

struct TestDbType {
  std::string name;
  std::string note;
  int32_t blockStart = -2;  // -2 (marker and name mode), -1 (marker only) or 0 (no marker)
  int32_t nameMode = 0;
  std::vector<TestDbItem> items;
  std::vector<std::string> entryNames;
  // Per entry: int values (by int slot) and string values (by string slot).
  std::vector<std::vector<int32_t>> ints;
  std::vector<std::vector<std::string>> strings;
};

struct TestDatabase {
  uint8_t version = 0xC1;
  uint8_t closingMarker = 0xC1;
  std::vector<TestDbType> types;
};

struct TestGameSettings {
  std::vector<int8_t> bytes;     // empty: the defaults (35 bytes)
  std::vector<int16_t> values;   // empty: the defaults (22 values)
  std::vector<std::string> strings = std::vector<std::string>(13);
  std::string gatheredText;
  uint8_t endMarker = 0xC3;
};

struct TestGame {
  TestGameSettings settings;
  TestDatabase user, changeable, system;
  uint8_t commonEventVersion = 0x90;
  std::vector<TestCommonEvent> commonEvents;
  uint8_t tilesetVersion = 210;  // 207..210: tile formats 1..4
  std::vector<TestTileset> tilesets;
  std::vector<TestMap> maps;
  bool utf8 = true;
};

// The default setting bytes and 16-bit values of Game.dat.
std::vector<int8_t> DefaultSettingBytes();
std::vector<int16_t> DefaultSettingValues();

// A small complete game: settings, three databases (the system database's type 0 names the
// map files), two common events, two tilesets and two maps with events.
TestGame MakeSmallTestGame();

// The demo game's data: a title, one map with a tileset and a player image.
TestGame MakeDemoGame();

// The game as the editor writes it: every file name its data holds (settings, databases,
// tilesets, event graphics, command texts) with "\\" between its folders and in another letter
// case than its file, as made on a case-insensitive file system; the files themselves keep their
// names on disk. A name is a text holding a "/".
TestGame WithEditorPaths(TestGame game);

// A large game for the loading benchmark: a 5,000-entry user database, 2,000 common events of
// 200 commands and 200 maps of 100 x 100 tiles.
TestGame MakeLargeTestGame();

// The bytes of each file.
std::vector<uint8_t> EncodeGameDat(const TestGameSettings& settings, const TestFileOptions& options);
std::vector<uint8_t> EncodeDatabaseDat(const TestDatabase& db, const TestFileOptions& options);
std::vector<uint8_t> EncodeDatabaseProject(const TestDatabase& db, const TestFileOptions& options);
std::vector<uint8_t> EncodeCommonEventDat(uint8_t version, const std::vector<TestCommonEvent>& events,
                                          const TestFileOptions& options);
std::vector<uint8_t> EncodeTilesetDat(uint8_t version, const std::vector<TestTileset>& tilesets,
                                      const TestFileOptions& options);
std::vector<uint8_t> EncodeMapFile(const TestMap& map, const TestFileOptions& options);
// A ".common" file (no header, no scrambling).
std::vector<uint8_t> EncodeCommonFile(const std::vector<TestCommonEvent>& events, bool utf8);

// Writes the game below outDir: Data/BasicData/... and Data/<map file names>. The scrambled
// form uses the extra-block form where a file kind has it and the scrambled form for maps.
bool WriteTestGame(const TestGame& game, const std::string& outDir, bool scrambled,
                   std::string* error);

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace plavo::tools
