// The test-game writer, see test_game_writer.h. Every layout here is written out from the file
// formats directly, so that a mistake in a reader shows up as a difference instead of being
// mirrored.
#include "tools/test_game_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/core/text_encoding.h"

namespace plavo::tools {

namespace {

constexpr int32_t kDemoEmptyTile = 100000;

// The header of one file kind: where the product letters, the plain marker, the UTF-8 flag,
// the seeds and the sum byte stand.
struct HeaderLayout {
  size_t length;
  int letters[4];
  int markerPos;
  char marker;
  int utf8Pos;
  int seedPos[3];
  int sumPos;  // -1: none
  bool extraBlockForm;
};

constexpr HeaderLayout kGameDatHeader{10, {1, 4, 5, 7}, 8, 'M', 9, {0, 8, 6}, -1, true};
constexpr HeaderLayout kCommonEventHeader{10, {1, 4, 5, 7}, 8, 'C', 6, {0, 3, 9}, 2, true};
constexpr HeaderLayout kDataHeader{10, {1, 4, 5, 7}, 8, 'M', 6, {0, 3, 9}, 2, true};
constexpr HeaderLayout kMapHeader{20, {10, 11, 12, 13}, 14, 'M', 16, {0, 3, 9}, 2, false};

uint32_t NextScramble(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return (state >> 16) & 0x7FFF;
}

void Scramble(std::vector<uint8_t>& bytes, size_t start, const std::array<uint8_t, 3>& seeds) {
  static constexpr size_t kSteps[3] = {1, 2, 5};
  for (size_t pass = 0; pass < 3; ++pass) {
    uint32_t state = seeds[pass];
    for (size_t i = start; i < bytes.size(); i += kSteps[pass]) {
      bytes[i] ^= static_cast<uint8_t>(NextScramble(state) >> 12);
    }
  }
}

// The extra block of the extra-block form: 5 bytes, a 32-bit length, the block; its first byte
// is the database's project seed.
std::vector<uint8_t> ExtraBlock(uint8_t projectSeed) {
  ByteWriter w;
  for (int i = 0; i < 5; ++i) w.Byte(0x11 * i);
  w.Int(4);
  w.Byte(projectSeed);
  w.Byte(0xA1);
  w.Byte(0xB2);
  w.Byte(0xC3);
  return w.bytes;
}

// The header bytes, the body (with the extra block first in that form), the sum and the
// scrambling.
std::vector<uint8_t> WrapDataFile(const HeaderLayout& header, const std::vector<uint8_t>& body,
                                  const TestFileOptions& options) {
  TestFileForm form = options.form;
  if (form == TestFileForm::ExtraBlock && !header.extraBlockForm) form = TestFileForm::Scrambled;
  std::vector<uint8_t> file(header.length, 0);
  for (size_t k = 0; k < 3; ++k) file[static_cast<size_t>(header.seedPos[k])] = options.seeds[k];
  if (form == TestFileForm::Plain) {
    static constexpr char kLetters[4] = {'Z', 'E', 'L', 'K'};
    for (size_t k = 0; k < 4; ++k) file[static_cast<size_t>(header.letters[k])] = kLetters[k];
    file[static_cast<size_t>(header.markerPos)] = static_cast<uint8_t>(header.marker);
  } else if (form == TestFileForm::ExtraBlock) {
    file[1] = 'P';
    file[5] = 'T';
    file[7] = 'K';
  } else {
    file[1] = 'x';  // neither plain nor the extra-block form
  }
  file[static_cast<size_t>(header.utf8Pos)] = options.utf8 ? 'U' : 0;
  if (form == TestFileForm::ExtraBlock) {
    const std::vector<uint8_t> extra = ExtraBlock(options.projectSeed);
    file.insert(file.end(), extra.begin(), extra.end());
  }
  file.insert(file.end(), body.begin(), body.end());
  if (header.sumPos >= 0) {
    uint32_t sum = 0;
    for (size_t i = header.length; i < file.size(); ++i) sum += file[i];
    file[static_cast<size_t>(header.sumPos)] = static_cast<uint8_t>(sum);
  }
  if (form != TestFileForm::Plain) Scramble(file, header.length, options.seeds);
  return file;
}

// The text as stored: UTF-8, or the Japanese code page.
std::string Stored(const std::string& text, bool utf8) {
  return utf8 ? text : ConvertUtf8ToCodePage("jpn_jpn.932", text);
}

void WriteMoveRoute(ByteWriter& w, const TestMoveRoute& route) {
  w.Byte(route.animationSpeed);
  w.Byte(route.moveSpeed);
  w.Byte(route.moveFrequency);
  w.Byte(route.moveType);
  w.Byte(route.options);
  w.Byte(route.routeFlags);
  w.Int(static_cast<int32_t>(route.commands.size()));
  for (const TestMoveCommand& c : route.commands) {
    w.Byte(c.code);
    w.Byte(static_cast<int>(c.arguments.size()));
    for (const int32_t a : c.arguments) w.Int(a);
    w.Byte(static_cast<int>(c.text.size() + 1));
    for (const char ch : c.text) w.Byte(static_cast<uint8_t>(ch));
    w.Byte(0);
  }
}

void WriteCommand(ByteWriter& w, const TestCommand& c, bool utf8) {
  w.Byte(static_cast<int>(c.arguments.size()));
  for (const int32_t a : c.arguments) w.Int(a);
  w.Byte(c.indent);
  w.Byte(static_cast<int>(c.strings.size()));
  for (const std::string& s : c.strings) w.String(Stored(s, utf8));
  w.Byte(c.route ? 1 : 0);
  if (c.route) WriteMoveRoute(w, *c.route);
}

void WritePage(ByteWriter& w, const TestPage& page, bool utf8) {
  w.Byte(0x79);
  w.Int(page.tile);
  w.String(Stored(page.graphic, utf8));
  w.Byte(page.direction);
  w.Byte(page.pattern);
  w.Byte(page.opacity);
  w.Byte(page.blend);
  w.Byte(page.trigger);
  for (const uint8_t f : page.conditionFlags) w.Byte(f);
  for (const int32_t l : page.left) w.Int(l);
  for (const int32_t r : page.right) w.Int(r);
  WriteMoveRoute(w, page.route);
  w.Int(static_cast<int32_t>(page.commands.size()));
  for (const TestCommand& c : page.commands) WriteCommand(w, c, utf8);
  w.Int(static_cast<int32_t>(page.options.size()));
  for (const uint8_t o : page.options) w.Byte(o);
  w.Byte(0x7A);
}

void WriteCommonEventRecord(ByteWriter& w, int32_t id, const TestCommonEvent& e, bool utf8) {
  w.Byte(0x8E);
  w.Int(id);
  w.Byte(e.condition);
  w.Int(e.conditionVariable);
  w.Int(e.conditionValue);
  w.Byte(e.optionBytes[0]);
  w.Byte(e.optionBytes[1]);
  w.String(Stored(e.name, utf8));
  w.Int(static_cast<int32_t>(e.commands.size()));
  for (const TestCommand& c : e.commands) WriteCommand(w, c, utf8);
  w.Int(static_cast<int32_t>(e.byteList.size()));
  for (const uint8_t b : e.byteList) w.Byte(b);
  if (!e.byteList.empty()) w.String(Stored(e.memo, utf8));
  if (e.lastMarker == 0x8E) { w.Byte(0x8E); return; }
  w.Byte(0x8F);
  w.Int(static_cast<int32_t>(e.nameList.size()));
  for (const std::string& s : e.nameList) w.String(Stored(s, utf8));
  w.Int(static_cast<int32_t>(e.kindBytes.size()));
  for (const uint8_t b : e.kindBytes) w.Byte(b);
  w.Int(static_cast<int32_t>(e.textLists.size()));
  for (const auto& list : e.textLists) {
    w.Int(static_cast<int32_t>(list.size()));
    for (const std::string& s : list) w.String(Stored(s, utf8));
  }
  w.Int(static_cast<int32_t>(e.valueLists.size()));
  for (const auto& list : e.valueLists) {
    w.Int(static_cast<int32_t>(list.size()));
    for (const int32_t v : list) w.Int(v);
  }
  w.Int(static_cast<int32_t>(e.values.size()));
  for (const int32_t v : e.values) w.Int(v);
  if (e.lastMarker == 0x8F) { w.Byte(0x8F); return; }
  w.Byte(0x90);
  w.Int(e.section3Value);
  for (size_t i = 0; i < 100; ++i) w.String(Stored(i < e.texts.size() ? e.texts[i] : "", utf8));
  if (e.lastMarker == 0x90) { w.Byte(0x90); return; }
  w.Byte(0x91);
  w.String(Stored(e.section4Text, utf8));
  if (e.lastMarker == 0x91) { w.Byte(0x91); return; }
  w.Byte(0x92);
  w.String(Stored(e.section5Text, utf8));
  w.Int(e.returnSlot);
  w.Byte(0x92);
}

void CountCodes(const TestDbType& type, size_t& ints, size_t& strings) {
  ints = strings = 0;
  for (const TestDbItem& item : type.items) {
    if (item.code >= 1000 && item.code <= 1999) ++ints;
    if (item.code >= 2000 && item.code <= 2999) ++strings;
  }
}

}  // namespace

void ByteWriter::Short(int value) {
  Byte(value & 0xFF);
  Byte((value >> 8) & 0xFF);
}

void ByteWriter::Int(int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  for (int k = 0; k < 4; ++k) Byte(static_cast<int>((u >> (8 * k)) & 0xFF));
}

void ByteWriter::PutIntAt(size_t at, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  for (size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(u >> (8 * k));
}

void ByteWriter::String(const std::string& text) {
  Int(static_cast<int32_t>(text.size() + 1));
  for (const char c : text) Byte(static_cast<uint8_t>(c));
  Byte(0);
}

std::vector<int8_t> DefaultSettingBytes() {
  return {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
          0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
}

std::vector<int16_t> DefaultSettingValues() {
  return {0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 10000, 640, 480, 317, 0, 0, 0};
}

std::vector<uint8_t> EncodeGameDat(const TestGameSettings& s, const TestFileOptions& options) {
  const std::vector<int8_t> bytes = s.bytes.empty() ? DefaultSettingBytes() : s.bytes;
  const std::vector<int16_t> values = s.values.empty() ? DefaultSettingValues() : s.values;
  const size_t prefix = 10 + (options.form == TestFileForm::ExtraBlock ? ExtraBlock(0).size() : 0);
  ByteWriter w;
  w.Int(static_cast<int32_t>(bytes.size()));
  for (const int8_t b : bytes) w.Byte(b);
  w.Int(static_cast<int32_t>(s.strings.size()));
  for (const std::string& text : s.strings) w.String(Stored(text, options.utf8));
  const size_t endOffsetAt = w.Size();
  w.Int(0);
  const int32_t m = static_cast<int32_t>(s.gatheredText.size());
  w.Int(m);
  w.Int(static_cast<int32_t>(values.size()));
  for (const int16_t v : values) w.Short(v);
  const size_t aAt = w.Size();
  w.Int(0);
  w.Int(0);
  // A[j] + B[j] is the file position of the gathered text's byte j.
  const size_t arrays = w.Size();
  const size_t textPos = prefix + arrays + 4 * static_cast<size_t>(m);
  w.PutIntAt(aAt, static_cast<int32_t>(prefix + arrays));
  w.PutIntAt(aAt + 4, static_cast<int32_t>(prefix + arrays + 2 * static_cast<size_t>(m)));
  for (int32_t j = 0; j < m; ++j) w.Short(j * 3);
  for (int32_t j = 0; j < m; ++j) w.Short(static_cast<int>(textPos) + j - j * 3);
  for (const char c : s.gatheredText) w.Byte(static_cast<uint8_t>(c));
  w.PutIntAt(endOffsetAt, static_cast<int32_t>(prefix + w.Size()));
  w.Byte(s.endMarker);
  return WrapDataFile(kGameDatHeader, w.bytes, options);
}

std::vector<uint8_t> EncodeDatabaseDat(const TestDatabase& db, const TestFileOptions& options) {
  ByteWriter w;
  w.Byte(db.version);
  w.Int(static_cast<int32_t>(db.types.size()));
  for (const TestDbType& type : db.types) {
    if (type.blockStart == -2) {
      w.Int(-2);
      w.Int(type.nameMode);
    } else if (type.blockStart == -1) {
      w.Int(-1);
    }
    w.Int(static_cast<int32_t>(type.items.size()));
    for (const TestDbItem& item : type.items) w.Int(item.code);
    size_t ints = 0, strings = 0;
    CountCodes(type, ints, strings);
    const size_t entries = type.entryNames.size();
    w.Int(static_cast<int32_t>(entries));
    for (size_t e = 0; e < entries; ++e) {
      for (size_t i = 0; i < ints; ++i) {
        const bool has = e < type.ints.size() && i < type.ints[e].size();
        w.Int(has ? type.ints[e][i] : 0);
      }
      for (size_t i = 0; i < strings; ++i) {
        const bool has = e < type.strings.size() && i < type.strings[e].size();
        w.String(Stored(has ? type.strings[e][i] : "", options.utf8));
      }
    }
  }
  w.Byte(db.closingMarker);
  return WrapDataFile(kDataHeader, w.bytes, options);
}

std::vector<uint8_t> EncodeDatabaseProject(const TestDatabase& db, const TestFileOptions& options) {
  ByteWriter w;
  w.Int(static_cast<int32_t>(db.types.size()));
  for (const TestDbType& type : db.types) {
    w.String(Stored(type.name, options.utf8));
    w.Int(static_cast<int32_t>(type.items.size()));
    for (const TestDbItem& item : type.items) w.String(Stored(item.name, options.utf8));
    w.Int(static_cast<int32_t>(type.entryNames.size()));
    for (const std::string& name : type.entryNames) w.String(Stored(name, options.utf8));
    w.String(Stored(type.note, options.utf8));
    if (db.version == 0xC0) continue;
    const int32_t n = static_cast<int32_t>(type.items.size());
    w.Int(100);
    for (int i = 0; i < 100; ++i) w.Byte(i % 7);
    w.Int(n);
    for (int32_t i = 0; i < n; ++i) w.String("");
    w.Int(n);
    for (int32_t i = 0; i < n; ++i) w.Int(0);
    w.Int(n);
    for (int32_t i = 0; i < n; ++i) w.Int(0);
    w.Int(n);
    for (const TestDbItem& item : type.items) w.Int(item.defaultValue);
  }
  if (options.form == TestFileForm::ExtraBlock) {
    // The project seed is a signed byte widened to 32 bits.
    uint32_t state = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(options.projectSeed)));
    for (uint8_t& b : w.bytes) b ^= static_cast<uint8_t>(NextScramble(state) & 0xFF);
  }
  return w.bytes;
}

std::vector<uint8_t> EncodeCommonEventDat(uint8_t version, const std::vector<TestCommonEvent>& events,
                                          const TestFileOptions& options) {
  ByteWriter w;
  w.Byte(version);
  w.Int(static_cast<int32_t>(events.size()));
  for (size_t i = 0; i < events.size(); ++i) {
    WriteCommonEventRecord(w, static_cast<int32_t>(i), events[i], options.utf8);
  }
  w.Byte(0x8F);
  return WrapDataFile(kCommonEventHeader, w.bytes, options);
}

std::vector<uint8_t> EncodeCommonFile(const std::vector<TestCommonEvent>& events, bool utf8) {
  ByteWriter w;
  w.Int(utf8 ? 0x030C386D : 0x030C386C);
  w.Int(static_cast<int32_t>(events.size()));
  for (size_t i = 0; i < events.size(); ++i) {
    WriteCommonEventRecord(w, static_cast<int32_t>(i), events[i], utf8);
  }
  return w.bytes;
}

std::vector<uint8_t> EncodeTilesetDat(uint8_t version, const std::vector<TestTileset>& tilesets,
                                      const TestFileOptions& options) {
  const int format = version - 206;
  ByteWriter w;
  w.Byte(version);
  w.Int(static_cast<int32_t>(tilesets.size()));
  for (const TestTileset& t : tilesets) {
    w.String(Stored(t.name, options.utf8));
    const size_t images = format == 4 ? 32 : format == 3 ? 16 : 8;
    for (size_t i = 0; i < images; ++i) {
      w.String(Stored(i < t.imageFiles.size() ? t.imageFiles[i] : "", options.utf8));
    }
    w.Byte(0xFF);
    w.Int(static_cast<int32_t>(t.tags.size()));
    for (const uint8_t tag : t.tags) w.Byte(tag);
    w.Byte(0);
    w.Int(static_cast<int32_t>(t.flags.size()));
    for (const int32_t f : t.flags) {
      if (format == 1) w.Byte(f & 0xFF); else w.Int(f);
    }
  }
  w.Byte(207);
  return WrapDataFile(kDataHeader, w.bytes, options);
}

std::vector<uint8_t> EncodeMapFile(const TestMap& map, const TestFileOptions& options) {
  ByteWriter w;
  w.Int(0x4D415000);
  w.Byte(static_cast<uint8_t>(map.versionLetter));
  w.String(Stored(map.headerText, options.utf8));
  w.Int(map.tileset);
  w.Int(map.width);
  w.Int(map.height);
  w.Int(static_cast<int32_t>(map.events.size()));
  if (map.emptyLayers) {
    w.Int(-1);
  } else {
    const size_t cells = 3 * static_cast<size_t>(map.width) * static_cast<size_t>(map.height);
    for (size_t i = 0; i < cells; ++i) {
      w.Int(i < map.tiles.size() ? map.tiles[i] : static_cast<int32_t>(i % 37));
    }
  }
  for (const TestMapEvent& e : map.events) {
    w.Byte(0x6F);
    w.Int(e.id);
    w.String(Stored(e.name, options.utf8));
    w.Int(e.x);
    w.Int(e.y);
    w.Int(static_cast<int32_t>(e.pages.size()));
    w.Int(static_cast<int32_t>(e.options.size()));
    for (const uint8_t o : e.options) w.Byte(o);
    for (const TestPage& p : e.pages) WritePage(w, p, options.utf8);
    w.Byte(0x70);
  }
  w.Byte(0x66);
  return WrapDataFile(kMapHeader, w.bytes, options);
}

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteTestGame(const TestGame& game, const std::string& outDir, bool scrambled,
                   std::string* error) {
  TestFileOptions options;
  options.utf8 = game.utf8;
  options.form = scrambled ? TestFileForm::ExtraBlock : TestFileForm::Plain;
  const std::string basic = outDir + "/Data/BasicData/";
  struct Output { std::string path; std::vector<uint8_t> bytes; };
  std::vector<Output> outputs = {
      {basic + "Game.dat", EncodeGameDat(game.settings, options)},
      {basic + "CommonEvent.dat", EncodeCommonEventDat(game.commonEventVersion, game.commonEvents, options)},
      {basic + "TileSetData.dat", EncodeTilesetDat(game.tilesetVersion, game.tilesets, options)},
  };
  const std::pair<const TestDatabase*, const char*> databases[] = {
      {&game.user, "DataBase"}, {&game.changeable, "CDataBase"}, {&game.system, "SysDataBase"}};
  for (const auto& [db, base] : databases) {
    outputs.push_back({basic + base + ".dat", EncodeDatabaseDat(*db, options)});
    outputs.push_back({basic + base + ".project", EncodeDatabaseProject(*db, options)});
  }
  for (const TestMap& map : game.maps) {
    outputs.push_back({outDir + "/Data/" + map.fileName, EncodeMapFile(map, options)});
  }
  for (const Output& out : outputs) {
    if (!WriteBytesToFile(out.path, out.bytes)) {
      if (error) *error = "cannot write " + out.path;
      return false;
    }
  }
  return true;
}

TestGame MakeSmallTestGame() {
  TestGame game;
  game.settings.strings[0] = "テストゲーム";
  game.settings.strings[3] = "MS Gothic";
  game.settings.strings[7] = "Characters/player.png";
  game.settings.gatheredText = "gathered";
  game.settings.values = DefaultSettingValues();
  game.settings.values[15] = 300;

  TestDbType mapSettings{"マップ設定", "", -2, 0, {{"ファイル名", 2000, 0}, {"BGM", 1000, 0}},
                         {"Town", "Field"}, {{1}, {2}}, {{"MapData/Map000.map"}, {"MapData/Map001.map"}}};
  game.system.types.push_back(mapSettings);
  for (const char* name : {"BGM", "BGS", "SE"}) {
    game.system.types.push_back(TestDbType{name, "", -2, 1, {{"ファイル名", 2000, 0}, {"音量", 1000, 100}},
                                           {"a", "b"}, {{100}, {80}}, {{"Sound/a.ogg"}, {"Sound/b.ogg"}}});
  }

  TestDbType heroes{"主人公", "note", -2, 0,
                    {{"名前", 2000, 0}, {"HP", 1000, 10}, {"肩書き", 2001, 0}, {"MP", 1001, 5}},
                    {"アレックス", "Bob", "Carol"},
                    {{120, 30}, {90, 45}, {75, 60}},
                    {{"Alex", "剣士"}, {"Bob", "魔法使い"}, {"Carol", "弓"}}};
  game.user.types.push_back(heroes);
  game.user.types.push_back(TestDbType{"Items", "", -1, 0, {{"Price", 1000, 1}, {"Name", 2000, 0}},
                                       {"Potion", "Ether"}, {{50}, {200}}, {{"Potion"}, {"Ether"}}});
  game.user.types.push_back(TestDbType{"Shops", "", 0, 0, {{"Stock", 1000, 0}}, {"Inn"}, {{3}}, {}});

  game.changeable.types.push_back(TestDbType{"Party", "", -2, 1, {{"Name", 2000, 0}, {"Level", 1000, 1}},
                                             {"", ""}, {{1}, {3}}, {{"Alex"}, {"Bob"}}});

  TestCommand message;
  message.arguments = {101};
  message.strings = {"こんにちは"};
  TestCommand route;
  route.arguments = {201, -1, 0};
  route.route = TestMoveRoute{};
  route.route->moveType = 1;
  route.route->commands = {{1, {}, ""}, {45, {2, 3}, "wait"}};
  TestCommand variable;
  variable.arguments = {121, 1000000, 5, 0, 0};
  variable.indent = 1;
  TestCommonEvent first;
  first.name = "Start";
  first.condition = 0x21;
  first.commands = {message, route, variable, TestCommand{}};
  first.memo = "memo";
  first.nameList[0] = "Hero";
  first.texts[3] = "third";
  first.section4Text = "four";
  first.returnSlot = 3;
  first.section5Text = "five";
  TestCommonEvent second;
  second.name = "Old";
  second.lastMarker = 0x8E;
  second.byteList = {};
  game.commonEvents = {first, second};

  TestTileset field;
  field.name = "Field";
  field.imageFiles[0] = "Tiles/base.png";
  field.imageFiles[1] = "Autotiles/water.png";
  for (int i = 0; i < 40; ++i) {
    field.tags.push_back(static_cast<uint8_t>(i % 5));
    field.flags.push_back(i % 3 == 0 ? 0x0F : 0);
  }
  TestTileset town = field;
  town.name = "Town";
  game.tilesets = {field, town};

  TestMap townMap;
  townMap.fileName = "MapData/Map000.map";
  townMap.headerText = "なし";
  townMap.width = 10;
  townMap.height = 8;
  TestMapEvent sign{5, "Sign", 3, 4, {1, 2}, {TestPage{}}};
  sign.pages[0].graphic = "Characters/sign.png";
  sign.pages[0].commands = {message, TestCommand{}};
  TestPage second_page;
  second_page.trigger = 1;
  second_page.conditionFlags = {0x21, 0x20, 0x20, 0x20};
  second_page.left = {1000005, 0, 0, 0};
  second_page.right = {1, 0, 0, 0};
  second_page.route.moveType = 2;
  second_page.route.commands = {{12, {4}, ""}};
  second_page.direction = 8;
  second_page.pattern = 0;
  second_page.opacity = 128;
  second_page.blend = 2;
  second_page.options = {1, 0, 4};
  sign.pages.push_back(second_page);
  TestMapEvent guard{2, "Guard", 1, 1, {}, {TestPage{}}};
  TestMapEvent chest{9, "Chest", 7, 6, {}, {TestPage{}}};
  chest.pages[0].tile = 100;
  townMap.events = {sign, guard, chest};
  TestMap field_map;
  field_map.fileName = "MapData/Map001.map";
  field_map.headerText = "Meadow";
  field_map.tileset = 1;
  field_map.width = 4;
  field_map.height = 3;
  field_map.emptyLayers = true;
  game.maps = {townMap, field_map};
  return game;
}

namespace {

// Commands of the demo's events: the code and its numbers, the indent, the texts.
TestCommand DemoCommand(std::vector<int32_t> arguments, int indent = 0, std::vector<std::string> strings = {}) {
  TestCommand c;
  c.arguments = std::move(arguments);
  c.indent = static_cast<uint8_t>(indent);
  c.strings = std::move(strings);
  return c;
}

// The demo's variables (System database type 14): the call ID of variable i.
constexpr int32_t DemoVariable(int i) { return 2000000 + i; }
enum DemoVariables : int {
  kStarted = 0,   // 0 while the title shows, 1 once a game runs
  kMenuCalled,    // set by the cancel key, opens the menu
  kGold,
  kKey,           // the cancel key's state
  kSavedStarted,  // kStarted of the saved game (1: there is a save to continue)
  kPrice,
  kShopChoice,
  kSavedMap,      // where the player was when the game was saved
  kSavedX,
  kSavedY,
  kSaveCount,     // saves made: a save that was written always changes the file
  kDemoVariableCount,
};
// The save file as the menu's save finds it before and after saving, as Base64 text: before
// in system string 51 and after in string variable 0, both emptied once compared, so that
// neither is carried into the next save.
constexpr int32_t kFileBefore = 9900051, kFileAfter = 3000000;
constexpr const char* kSaveFile = "Save/SaveData01.sav";
constexpr int32_t kSaveSlot = 1;

// A variable set to a number (operation "=" on literal operands).
TestCommand DemoSet(int variable, int32_t value, int indent) {
  return DemoCommand({121, DemoVariable(variable), value, 0, 0x4 | 0x8}, indent);
}
// A branch on one variable compared with a number (0 >, 1 >=, 2 =, 3 <=, 4 <, 5 !=): the
// commands of case 1 follow at indent + 1.
TestCommand DemoIf(int variable, int op, int32_t value, int indent) {
  return DemoCommand({111, 1, DemoVariable(variable), value, 0x10 | op}, indent);
}
// A picture from a file at the top-left corner x, y (number, fade-in frames).
TestCommand DemoShowPicture(int32_t number, const std::string& file, int32_t x, int32_t y, int32_t frames, int indent) {
  return DemoCommand({150, 0, number, frames, 1, 1, 1, 255, x, y, 100, 0}, indent, {file});
}
TestCommand DemoErasePicture(int32_t number, int32_t frames, int indent) {
  return DemoCommand({150, 2, number, frames}, indent);
}
// A message with the townsperson's face beside it (picture 2).
std::vector<TestCommand> DemoFaceMessage(const std::string& text, int indent) {
  return {DemoShowPicture(2, "Pictures/face.png", 24, 350, 0, indent), DemoCommand({101}, indent, {text}),
          DemoErasePicture(2, 0, indent)};
}
void AppendCommands(std::vector<TestCommand>& list, const std::vector<TestCommand>& more) {
  list.insert(list.end(), more.begin(), more.end());
}
// After the save did not load: says that there is no saved journey, unless there is one that
// did not load, whose box has said why: the save file is there, or its folder is there and may
// not be looked into. String variables 1 to 3 hold the answers.
std::vector<TestCommand> DemoNoSaveMessage(int indent) {
  constexpr int32_t kQuery = 0x500;
  constexpr int32_t kSaveSeen = 3000001, kFolderSeen = 3000002, kFolderListed = 3000003;
  const char* const kNoSave = "There is no saved journey yet.";
  return {
      DemoCommand({122, kSaveSeen, kQuery}, indent, {std::string("<<GET_FILE_EXIST>>") + kSaveFile}),
      DemoCommand({112, 1, kSaveSeen}, indent, {"0"}),
      DemoCommand({401, 1}, indent),
      DemoCommand({122, kFolderSeen, kQuery}, indent + 1, {"<<GET_FILE_EXIST>>Save"}),
      DemoCommand({122, kFolderListed, kQuery}, indent + 1, {"<<GET_FILE_EXIST>>Save/*"}),
      // No folder, or one whose files can be listed.
      DemoCommand({112, 2, kFolderSeen, kFolderListed}, indent + 1, {"0", "1"}),
      DemoCommand({401, 1}, indent + 1),
      DemoCommand({101}, indent + 2, {kNoSave}),
      DemoCommand({401, 2}, indent + 1),
      DemoCommand({101}, indent + 2, {kNoSave}),
      DemoCommand({499}, indent + 1),
      DemoCommand({499}, indent),
  };
}

// An exit: stepping on (x, y) tints the screen (red, green and blue in percent, 100 none) and
// takes the player to (toX, toY) of map toMap through a fade.
TestMapEvent DemoExit(int32_t id, int32_t x, int32_t y, int32_t toMap, int32_t toX, int32_t toY,
                      const std::array<int32_t, 3>& tone) {
  TestMapEvent exit;
  exit.id = id;
  exit.name = "Exit";
  exit.x = x;
  exit.y = y;
  TestPage page;
  page.trigger = 3;  // the player steps on it
  page.commands = {DemoCommand({151, tone[0] | tone[1] << 8 | tone[2] << 16, 0}),
                   DemoCommand({130, -1, toX, toY, toMap, 0x10}),  // tile units, with a transition
                   DemoCommand({0})};
  exit.pages = {page};
  return exit;
}

// The demo town's layout: 26 x 18 tiles under a strip of open sky where the panorama shows,
// closed by a town wall; two houses whose roofs the player walks behind, trees, flowers, a
// pond, a paved square and the roads between them.
constexpr int kDemoWidth = 26, kDemoHeight = 18;
constexpr int32_t kDemoWater = 200000, kDemoWall = 300000, kDemoFloor = 400000;
enum DemoChip : int32_t { kGrass = 0, kPath = 1, kRoof = 2, kRidge = 3, kFlowers = 4, kTreeTop = 5, kTrunk = 6, kDoor = 7 };

struct DemoLayers {
  std::vector<int32_t> tiles = std::vector<int32_t>(3 * kDemoWidth * kDemoHeight, kDemoEmptyTile);
  int32_t& At(int layer, int x, int y) { return tiles[static_cast<size_t>((layer * kDemoWidth + x) * kDemoHeight + y)]; }
  int32_t Base(int layer, int x, int y) {
    if (x < 0 || y < 0 || x >= kDemoWidth || y >= kDemoHeight) return -1;
    const int32_t v = At(layer, x, y);
    return v >= 200000 ? v / 100000 * 100000 : v;
  }
};

// The four shape digits of an autotile cell: per quarter, an open side above or below (1),
// left or right (2), both (3), or only the diagonal open (4); the map's edge counts as closed.
int32_t AutotileShapes(DemoLayers& m, int layer, int x, int y) {
  const int32_t base = m.Base(layer, x, y);
  const auto same = [&](int px, int py) {
    const int32_t v = m.Base(layer, px, py);
    return v == -1 || v == base;
  };
  int32_t code = 0;
  for (int q = 0; q < 4; ++q) {
    const int dx = q % 2 == 1 ? 1 : -1, dy = q >= 2 ? 1 : -1;
    const bool vertical = !same(x, y + dy), horizontal = !same(x + dx, y);
    const int digit = vertical && horizontal ? 3 : vertical ? 1 : horizontal ? 2 : !same(x + dx, y + dy) ? 4 : 0;
    code = code * 10 + digit;
  }
  return code;
}

TestMap DemoTownMap() {
  DemoLayers m;
  for (int x = 0; x < kDemoWidth; ++x) {
    for (int y = 0; y < kDemoHeight; ++y) m.At(0, x, y) = y < 3 ? kDemoEmptyTile : kGrass;
    m.At(1, x, 3) = kDemoWall;
    m.At(0, x, 9) = kPath;
  }
  for (int y = 4; y < kDemoHeight; ++y) m.At(0, 12, y) = kPath;
  for (int x = 10; x <= 15; ++x) {
    for (int y = 7; y <= 11; ++y) m.At(0, x, y) = kDemoFloor;
  }
  for (int x = 2; x <= 7; ++x) {
    for (int y = 12; y <= 16; ++y) {
      const bool corner = (x == 2 || x == 7) && (y == 12 || y == 16);
      if (!corner) m.At(0, x, y) = kDemoWater;
    }
  }
  for (int left : {3, 17}) {
    for (int x = left; x < left + 5; ++x) {
      for (int y = 5; y <= 7; ++y) m.At(1, x, y) = kDemoWall;
      m.At(2, x, 4) = kRidge;
      m.At(2, x, 5) = kRoof;
      m.At(2, x, 6) = kRoof;
    }
    m.At(2, left + 2, 7) = kDoor;
  }
  for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 6}, {24, 6}, {9, 14}, {20, 14}, {23, 12}, {16, 16}, {1, 11}}) {
    m.At(1, x, y) = kTrunk;
    m.At(2, x, y - 1) = kTreeTop;
  }
  for (auto [x, y] : std::vector<std::pair<int, int>>{{8, 5}, {9, 5}, {15, 5}, {16, 5}, {18, 12}, {19, 12}, {10, 16}}) {
    m.At(1, x, y) = kFlowers;
  }
  DemoLayers shaped = m;
  for (int layer = 0; layer < 3; ++layer) {
    for (int x = 0; x < kDemoWidth; ++x) {
      for (int y = 0; y < kDemoHeight; ++y) {
        if (m.At(layer, x, y) >= 200000) shaped.At(layer, x, y) = m.At(layer, x, y) + AutotileShapes(m, layer, x, y);
      }
    }
  }
  TestMap map;
  map.width = kDemoWidth;
  map.height = kDemoHeight;
  map.tiles = shaped.tiles;
  // A townsperson paces to and fro in the square (between (13, 10) and (14, 10)), resting at
  // each end; the decision key in front of them talks.
  TestMapEvent person;
  person.id = 0;
  person.name = "Townsperson";
  person.x = 14;
  person.y = 10;
  TestPage page;
  page.graphic = "Characters/npc.png";
  page.trigger = 0;
  page.route.moveType = 1;
  page.route.moveSpeed = 2;
  page.route.moveFrequency = 0;
  page.route.routeFlags = 3;  // repeat, skip a blocked step
  const TestMoveCommand right{2, {}, ""}, left{1, {}, ""}, wait{47, {90}, ""};
  page.route.commands = {left, wait, right, wait};
  const auto command = [](std::vector<int32_t> arguments, uint8_t indent, std::vector<std::string> strings) {
    TestCommand c;
    c.arguments = std::move(arguments);
    c.indent = indent;
    c.strings = std::move(strings);
    return c;
  };
  page.commands = {DemoShowPicture(2, "Pictures/face.png", 24, 350, 0, 0),
                   command({101}, 0, {"         Hello, traveller! Welcome to our little town."}),
                   command({102, 2 | (1 << 4)}, 0, {"Tell me about the town", "Goodbye"}),
                   command({401, 2}, 0, {}),
                   command({101}, 1, {"         The pond is full of fish, and the square\n"
                                      "         is where we meet on market days."}),
                   command({401, 3}, 0, {}),
                   command({101}, 1, {"         Safe travels!"}),
                   command({499}, 0, {}),
                   DemoErasePicture(2, 0, 0),
                   command({0}, 0, {})};
  person.pages = {page};
  // The road leaves the town at its south end for the meadow, in the evening light.
  map.events = {person, DemoExit(1, 12, 17, 1, 10, 1, {110, 85, 80})};
  return map;
}

// The meadow south of the town: flowers around a pond, a path from the town, a wanderer who
// walks a round among the flowers.
TestMap DemoMeadowMap() {
  constexpr int kWidth = 20, kHeight = 15;
  std::vector<int32_t> tiles(3 * kWidth * kHeight, kDemoEmptyTile);
  const auto at = [&](int layer, int x, int y) -> int32_t& {
    return tiles[static_cast<size_t>((layer * kWidth + x) * kHeight + y)];
  };
  for (int x = 0; x < kWidth; ++x) {
    for (int y = 0; y < kHeight; ++y) at(0, x, y) = kGrass;
  }
  for (int y = 0; y <= 9; ++y) at(0, 10, y) = kPath;
  for (int x = 4; x <= 16; ++x) at(0, x, 9) = kPath;
  for (int x = 12; x <= 16; ++x) {
    for (int y = 11; y <= 13; ++y) at(0, x, y) = kDemoWater + 0;
  }
  for (int x = 1; x <= 8; ++x) {
    for (int y = 2; y <= 7; ++y) {
      if ((x + y) % 2 == 0) at(1, x, y) = kFlowers;
    }
  }
  for (int x = 13; x <= 18; x += 2) at(1, x, 3) = kFlowers;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{2, 11}, {6, 12}, {18, 7}, {17, 1}, {3, 9}}) {
    at(1, x, y) = kTrunk;
    at(2, x, y - 1) = kTreeTop;
  }
  // The pond's autotile shapes from its neighbours, as in the town.
  DemoLayers shapes;
  for (int x = 0; x < kWidth; ++x) {
    for (int y = 0; y < kHeight; ++y) shapes.At(0, x, y) = at(0, x, y);
  }
  for (int x = 12; x <= 16; ++x) {
    for (int y = 11; y <= 13; ++y) at(0, x, y) = kDemoWater + AutotileShapes(shapes, 0, x, y);
  }
  TestMap map;
  map.fileName = "MapData/Map001.map";
  map.width = kWidth;
  map.height = kHeight;
  map.tiles = tiles;
  TestMapEvent wanderer;
  wanderer.id = 0;
  wanderer.name = "Wanderer";
  wanderer.x = 14;
  wanderer.y = 5;
  TestPage page;
  page.graphic = "Characters/npc.png";
  page.route.moveType = 1;
  page.route.moveSpeed = 2;
  page.route.moveFrequency = 0;
  page.route.routeFlags = 3;  // repeat, skip a blocked step
  const TestMoveCommand down{0, {}, ""}, left{1, {}, ""}, right{2, {}, ""}, up{3, {}, ""}, wait{47, {30}, ""};
  page.route.commands = {right, right, down, down, wait, left, left, up, up, wait};
  page.commands = {DemoCommand({101}, 0, {"The flowers here open only in the evening.\nThe townspeople call it the lantern meadow."}),
                   DemoCommand({0})};
  wanderer.pages = {page};
  map.events = {wanderer, DemoExit(1, 10, 0, 0, 12, 16, {100, 100, 100})};
  return map;
}

// A parallel common event sets the choice sounds and lets a faint mist in, then waits for good.
TestCommonEvent DemoStartEvent() {
  TestCommonEvent start;
  start.name = "Start";
  start.condition = 0x03;  // parallel, always
  constexpr int32_t kLiteralOperands = 0x4 | 0x8;
  start.commands = {
      // The choice sounds: system values 17 (decide), 18 (cursor) and 19 (cancel) name entries
      // of the sound-effect type; 65 is the fog's opacity and 61 its number.
      DemoCommand({121, 9000017, 1, 0, kLiteralOperands}),
      DemoCommand({121, 9000018, 0, 0, kLiteralOperands}),
      DemoCommand({121, 9000019, 0, 0, kLiteralOperands}),
      DemoCommand({121, 9000065, 60, 0, kLiteralOperands}),
      DemoCommand({121, 9000061, 1, 0, kLiteralOperands}),
      DemoCommand({170}),
      DemoCommand({180, 600}, 1),
      DemoCommand({498}),
      DemoCommand({0}),
  };
  return start;
}

// The title: starts by itself while no game runs (variable kStarted is 0). A picture covers the
// town; the choices start a new game, continue the saved one (when there is one) or quit.
TestCommonEvent DemoTitleEvent() {
  TestCommonEvent title;
  title.name = "Title";
  title.condition = 0x21;  // automatic start while the variable equals the value
  title.conditionVariable = DemoVariable(kStarted);
  title.conditionValue = 0;
  title.commands = {
      DemoShowPicture(1, "Pictures/title.png", 0, 0, 0, 0),
      DemoCommand({170}),
      DemoCommand({102, 3 | (1 << 4)}, 1, {"New game", "Continue", "Quit"}),
      DemoCommand({401, 2}, 1),
      DemoErasePicture(1, 20, 2),
      DemoSet(kGold, 100, 2),
      DemoSet(kStarted, 1, 2),
      DemoCommand({171}, 2),
      DemoCommand({401, 3}, 1),
      // Slot 1's kStarted is 1 only when slot 1 holds a saved game.
      DemoCommand({221, DemoVariable(kSavedStarted), kSaveSlot, DemoVariable(kStarted)}, 2),
      DemoIf(kSavedStarted, 2, 1, 2),
      DemoCommand({401, 1}, 2),
      DemoErasePicture(1, 0, 3),
      DemoCommand({220, 1, kSaveSlot}, 3),
      DemoCommand({402, 0}, 2),
  };
  AppendCommands(title.commands, DemoNoSaveMessage(3));
  AppendCommands(title.commands, {
      DemoCommand({499}, 2),
      DemoCommand({401, 4}, 1),
      DemoCommand({175}, 2),
      DemoCommand({499}, 1),
      DemoCommand({498}),
      DemoCommand({180, 20}),
  });
  AppendCommands(title.commands, DemoFaceMessage("         Welcome to \\c[2]Plavo\\c[0]! Walk with the \\c[3]arrow keys\\c[0];\n"
                                         "         talk to people with the \\c[3]decision key\\c[0].",
                                         0));
  title.commands.push_back(DemoCommand({0}));
  return title;
}

// The cancel key calls the menu while a game runs: a parallel common event waits for the key
// and raises kMenuCalled, which starts the menu (loading is not allowed from a parallel event).
// It runs only while the menu is closed: every runner waiting for the key reads the same
// press, so the press that cancels the menu's choice would call the menu again at once.
TestCommonEvent DemoMenuKeyEvent() {
  TestCommonEvent key;
  key.name = "Menu key";
  key.condition = 0x22;  // parallel while kMenuCalled is 0
  key.conditionVariable = DemoVariable(kMenuCalled);
  key.conditionValue = 0;
  key.commands = {
      DemoCommand({123, DemoVariable(kKey), 0x20 | 0x80}),  // wait for a new press of cancel
      DemoIf(kStarted, 2, 1, 0),
      DemoCommand({401, 1}),
      DemoSet(kMenuCalled, 1, 1),
      DemoCommand({499}),
      DemoCommand({0}),
  };
  return key;
}

// The menu: the shop, save, load and close. The shop's wares, names and prices come from the
// user database (type 0); what was bought is counted in the changeable database (type 1).
TestCommonEvent DemoMenuEvent() {
  TestCommonEvent menu;
  menu.name = "Menu";
  menu.condition = 0x21;  // automatic start while kMenuCalled is 1
  menu.conditionVariable = DemoVariable(kMenuCalled);
  menu.conditionValue = 1;
  constexpr int32_t kRead = 0x1000, kUserDatabase = 0x200, kAdd = 1 << 4, kSubtract = 0x0200;
  constexpr int32_t kLiteralAdd = 0x4 | 0x8 | 0x100;
  // The string operation that reads a file as Base64 text, and the string branch's word: the
  // right side a call ID, the comparison "not equal".
  constexpr int32_t kReadBase64 = 0xE00, kRightIsId = 1 << 24, kNotEqual = 1 << 28;
  constexpr int32_t kDecideSound = (2 << 4) | (1 << 8);  // play sound effect 1
  menu.commands = {
      DemoCommand({102, 4 | (5 << 4)}, 0, {"Shop", "Save", "Load", "Close"}),  // cancel closes
      // The shop.
      DemoCommand({401, 2}),
      DemoCommand({101}, 1, {"Gold: \\v[2]"}),
      DemoCommand({102, 4 | (5 << 4)}, 1,
                  {"\\udb[0:0]  \\udb[0:0:0] G", "\\udb[0:1]  \\udb[0:1:0] G", "\\udb[0:2]  \\udb[0:2:0] G", "Leave"}),
      DemoCommand({401, 2}, 1), DemoSet(kShopChoice, 0, 2),
      DemoCommand({401, 3}, 1), DemoSet(kShopChoice, 1, 2),
      DemoCommand({401, 4}, 1), DemoSet(kShopChoice, 2, 2),
      DemoCommand({401, 5}, 1), DemoSet(kShopChoice, -1, 2),
      DemoCommand({499}, 1),
      DemoIf(kShopChoice, 1, 0, 1),
      DemoCommand({401, 1}, 1),
      DemoCommand({250, 0, DemoVariable(kShopChoice), 0, kRead | kUserDatabase, DemoVariable(kPrice)}, 2),
      DemoCommand({111, 1, DemoVariable(kGold), DemoVariable(kPrice), 1}, 2),  // gold >= price
      DemoCommand({401, 1}, 2),
      DemoCommand({121, DemoVariable(kGold), DemoVariable(kPrice), 0, kSubtract}, 3),  // gold -= price
      DemoCommand({250, 1, DemoVariable(kShopChoice), 0, kAdd, 1}, 3),
      DemoCommand({140, kDecideSound, 0}, 3),
      DemoCommand({101}, 3, {"Thank you! You have \\v[2] gold left."}),
      DemoCommand({402, 0}, 2),
      DemoCommand({101}, 3, {"You need more gold for that."}),
      DemoCommand({499}, 2),
      DemoCommand({499}, 1),
      // Save: where the player stands goes into the save with the rest of the game.
      DemoCommand({401, 3}),
      DemoSet(kMenuCalled, 0, 1),
      DemoCommand({124, DemoVariable(kSavedMap), 3 << 12, 0}, 1),
      DemoCommand({124, DemoVariable(kSavedX), 1 << 12, -2, 0}, 1),
      DemoCommand({124, DemoVariable(kSavedY), 1 << 12, -2, 1}, 1),
      DemoCommand({121, DemoVariable(kSaveCount), 1, 0, kLiteralAdd}, 1),
      DemoCommand({122, kFileBefore, kReadBase64}, 1, {kSaveFile}),
      DemoCommand({220, 0, kSaveSlot}, 1),
      DemoCommand({122, kFileAfter, kReadBase64}, 1, {kSaveFile}),
      // Saved when the file changed: a save that could not be written left it as it was (and
      // said why in its error box).
      DemoCommand({112, 1, kFileBefore | kRightIsId | kNotEqual, kFileAfter}, 1),
      DemoCommand({401, 1}, 1),
      DemoCommand({101}, 2, {"Your journey has been saved."}),
      DemoCommand({402, 0}, 1),
      DemoCommand({101}, 2, {"Your journey could not be saved."}),
      DemoCommand({499}, 1),
      DemoCommand({122, kFileBefore, 0}, 1, {""}),
      DemoCommand({122, kFileAfter, 0}, 1, {""}),
      // Load, when there is a saved game.
      DemoCommand({401, 4}),
      DemoSet(kMenuCalled, 0, 1),
      DemoCommand({221, DemoVariable(kSavedStarted), kSaveSlot, DemoVariable(kStarted)}, 1),
      DemoIf(kSavedStarted, 2, 1, 1),
      DemoCommand({401, 1}, 1),
      DemoCommand({220, 1, kSaveSlot}, 2),
      DemoCommand({402, 0}, 1),
  };
  AppendCommands(menu.commands, DemoNoSaveMessage(2));
  AppendCommands(menu.commands, {
      DemoCommand({499}, 1),
      DemoCommand({499}),
      DemoSet(kMenuCalled, 0, 0),
      DemoCommand({0}),
  });
  return menu;
}

}  // namespace

TestGame MakeDemoGame() {
  TestGame game;
  game.settings.strings[0] = "Plavo Demo";
  game.settings.strings[7] = "Characters/player.png";
  game.settings.values = DefaultSettingValues();
  game.settings.values[15] = 300;
  // The map settings: the map file, its music (BGM index: the town's MIDI tune, the meadow's
  // field music), its background sound (none), no loop, the panorama (System database type 13:
  // the town's sky, none over the meadow).
  game.system.types.push_back(TestDbType{"マップ設定", "", -2, 0,
                                         {{"ファイル名", 2000, 0}, {"BGM", 1000, -1}, {"BGS", 1001, -1},
                                          {"ループ", 1002, 0}, {"遠景", 1003, -1}},
                                         {"Town", "Meadow"}, {{0, -1, 0, 0}, {1, -1, 0, -1}},
                                         {{"MapData/Map000.map"}, {"MapData/Map001.map"}}});
  // Sounds: file name, volume, tempo, loop start (for MIDI the key shift). The build writes
  // the files into Data/Music and Data/Sounds.
  const std::vector<TestDbItem> soundItems = {
      {"ファイル名", 2000, 0}, {"音量", 1000, 100}, {"テンポ", 1001, 100}, {"ループ", 1002, 0}};
  game.system.types.push_back(TestDbType{"BGM", "", -2, 1, soundItems, {"Theme", "Field"},
                                         {{100, 100, 0}, {90, 100, 0}},
                                         {{"Music/theme.mid"}, {"Music/field.wav"}}});
  game.system.types.push_back(TestDbType{"BGS", "", -2, 1, soundItems, {""}, {{0, 0, 0}}, {{""}}});
  game.system.types.push_back(TestDbType{"SE", "", -2, 1, soundItems, {"Cursor", "Decide"},
                                         {{80, 100, 0}, {100, 100, 0}},
                                         {{"Sounds/cursor.wav"}, {"Sounds/decide.wav"}}});
  // Types 4 to 6 are unused by the demo; type 7 holds the start position (map, x, y).
  for (const char* name : {"Type4", "Type5", "Type6"}) {
    game.system.types.push_back(TestDbType{name, "", -2, 0, {{"Value", 1000, 0}}, {""}, {{0}}, {}});
  }
  game.system.types.push_back(TestDbType{"Start", "", -2, 0, {{"Map", 1000, 0}, {"X", 1001, 0}, {"Y", 1002, 0}},
                                         {"Player"}, {{0, 12, 12}}, {}});
  // Types 8, 9 and 11 are unused; type 10 names the window images (the key-wait cursor with
  // its frames, the choice box, the choice cursor with its frames), type 12 the text colours.
  for (const char* name : {"Type8", "Type9"}) {
    game.system.types.push_back(TestDbType{name, "", -2, 0, {{"Value", 1000, 0}}, {""}, {{0}}, {}});
  }
  game.system.types.push_back(TestDbType{"ウィンドウ画像", "", -2, 0, {{"画像", 2000, 0}, {"分割数", 1000, 1}},
                                         {"Wait", "Box", "Cursor"}, {{2}, {1}, {1}},
                                         {{"System/wait.png"}, {"System/box.png"}, {"System/cursor.png"}}});
  game.system.types.push_back(TestDbType{"Type11", "", -2, 0, {{"Value", 1000, 0}}, {""}, {{0}}, {}});
  TestDbType colours{"文字色", "", -2, 0, {{"R", 1000, 0}, {"G", 1001, 0}, {"B", 1002, 0}}, {}, {}, {}};
  for (const auto& c : std::vector<std::array<int32_t, 3>>{{255, 255, 255}, {255, 96, 96}, {255, 220, 80}, {120, 200, 255}}) {
    colours.entryNames.push_back("");
    colours.ints.push_back({c[0], c[1], c[2]});
    colours.strings.push_back({});
  }
  game.system.types.push_back(colours);
  // Type 13: the panorama and fog images (file, x speed and y speed in eighths of a pixel per
  // tick, parallax divisor): a sky that drifts and follows the camera at half speed, a mist.
  game.system.types.push_back(TestDbType{"遠景・フォグ", "", -2, 0,
                                         {{"画像", 2000, 0}, {"X速度", 1000, 0}, {"Y速度", 1001, 0}, {"視差", 1002, 0}},
                                         {"Sky", "Mist"}, {{4, 0, 2}, {10, 4, 1}},
                                         {{"Pictures/sky.png"}, {"Pictures/fog.png"}}});
  // Type 14: the variables; type 15: the first spare variables.
  TestDbType variables{"変数", "", -2, 0, {{"Value", 1000, 0}}, {}, {}, {}};
  for (const char* name : {"Started", "Menu", "Gold", "Key", "Saved started", "Price", "Shop choice", "Saved map",
                           "Saved X", "Saved Y", "Save count"}) {
    variables.entryNames.push_back(name);
    variables.ints.push_back({0});
    variables.strings.push_back({});
  }
  game.system.types.push_back(variables);
  game.system.types.push_back(TestDbType{"予備変数1", "", -2, 0, {{"Value", 1000, 0}}, {""}, {{0}}, {}});
  // The loading screen: a background and an additive gauge that the demo build draws.
  game.settings.bytes = DefaultSettingBytes();
  game.settings.bytes[1] = 4;   // characters drawn in four directions
  game.settings.bytes[3] = 1;   // MIDI music: the start map plays a MIDI tune
  game.settings.bytes[2] = 4;   // the player walks in four directions
  game.settings.bytes[5] = 0;   // no shadows
  game.settings.bytes[8] = 1;   // whole-tile steps
  game.settings.bytes[33] = 3;  // fade the loading screen in and out
  game.settings.bytes[17] = 5;  // English data (code page 1252): the interface speaks English
  game.settings.bytes[20] = 1;
  game.settings.strings[9] = "System/boot.png";
  game.settings.strings[10] = "<LIGHT>System/gauge.png";
  game.settings.values[19] = 120;
  game.settings.values[20] = 400;
  // The shop's wares and their prices; the changeable database counts what the player has.
  game.user.types.push_back(TestDbType{"Items", "", -2, 0, {{"Price", 1000, 0}}, {"Herb", "Lantern", "Map"},
                                       {{10}, {30}, {150}}, {}});
  game.changeable.types.push_back(TestDbType{"Party", "", -2, 0, {{"Level", 1000, 1}}, {"Hero"}, {{1}}, {}});
  game.changeable.types.push_back(TestDbType{"Bag", "", -2, 0, {{"Count", 1000, 0}}, {"Herb", "Lantern", "Map"},
                                             {{0}, {0}, {0}}, {}});
  game.commonEvents = {DemoStartEvent(), DemoTitleEvent(), DemoMenuKeyEvent(), DemoMenuEvent()};
  TestTileset tileset;
  tileset.name = "Demo";
  tileset.imageFiles[0] = "Tiles/demo.png";
  tileset.imageFiles[1] = "Autotiles/water.png";
  tileset.imageFiles[2] = "Autotiles/wall.png";
  tileset.imageFiles[3] = "Autotiles/floor.png";
  // Flags by tile index: autotiles 0..31 (0 the empty tile, here the sky), chips from 32.
  tileset.flags.assign(48, 0);
  tileset.tags.assign(48, 0);
  tileset.flags[0] = 0xF;
  tileset.flags[1] = 0xF;  // water
  tileset.flags[2] = 0xF;  // walls
  for (int32_t chip : {kRoof, kRidge, kTreeTop}) tileset.flags[static_cast<size_t>(32 + chip)] = 0x10;
  for (int32_t chip : {kTrunk, kDoor}) tileset.flags[static_cast<size_t>(32 + chip)] = 0xF;
  game.tilesets = {tileset};
  game.maps = {DemoTownMap(), DemoMeadowMap()};
  return game;
}

namespace {

// A file name as the editor may write it: "\\" between the folders, and each folder's and the
// file's first letter in lower case, the rest in upper case, so that every part differs in case
// from the file on disk and a "\\" stands before a lower-case letter, as text codes like "\\n"
// and "\\c" begin. A leading tag ("<LIGHT>") stays as it is.
void ToEditorPath(std::string& text) {
  if (text.find('/') == std::string::npos) return;
  const size_t tagEnd = text.starts_with("<") ? text.find('>') : std::string::npos;
  bool first = true;
  for (size_t i = tagEnd == std::string::npos ? 0 : tagEnd + 1; i < text.size(); ++i) {
    char& c = text[i];
    if (c == '/') {
      c = '\\';
      first = true;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      c = static_cast<char>(first ? std::tolower(static_cast<unsigned char>(c)) : std::toupper(static_cast<unsigned char>(c)));
      first = false;
    }
  }
}

void ToEditorPaths(TestDatabase& db) {
  for (TestDbType& type : db.types) {
    for (std::vector<std::string>& entry : type.strings) {
      for (std::string& text : entry) ToEditorPath(text);
    }
  }
}

void ToEditorPaths(TestPage& page) {
  ToEditorPath(page.graphic);
  for (TestMoveCommand& move : page.route.commands) ToEditorPath(move.text);
  for (TestCommand& command : page.commands) {
    for (std::string& text : command.strings) ToEditorPath(text);
    if (command.route) {
      for (TestMoveCommand& move : command.route->commands) ToEditorPath(move.text);
    }
  }
}

}  // namespace

TestGame WithEditorPaths(TestGame game) {
  for (std::string& text : game.settings.strings) ToEditorPath(text);
  ToEditorPaths(game.user);
  ToEditorPaths(game.changeable);
  ToEditorPaths(game.system);
  for (TestCommonEvent& event : game.commonEvents) {
    TestPage commands;
    commands.commands = std::move(event.commands);
    ToEditorPaths(commands);
    event.commands = std::move(commands.commands);
  }
  for (TestTileset& tileset : game.tilesets) {
    for (std::string& file : tileset.imageFiles) ToEditorPath(file);
  }
  for (TestMap& map : game.maps) {
    for (TestMapEvent& event : map.events) {
      for (TestPage& page : event.pages) ToEditorPaths(page);
    }
  }
  return game;
}

TestGame MakeLargeTestGame() {
  TestGame game = MakeSmallTestGame();
  TestDbType big{"Big", "", -2, 0, {{"Name", 2000, 0}, {"A", 1000, 0}, {"B", 1001, 0}, {"Text", 2001, 0}}, {}, {}, {}};
  for (int e = 0; e < 5000; ++e) {
    big.entryNames.push_back("entry" + std::to_string(e));
    big.ints.push_back({e, e * 2});
    big.strings.push_back({"name" + std::to_string(e), "text of entry " + std::to_string(e)});
  }
  game.user.types.push_back(big);
  TestCommonEvent event;
  event.commands.clear();
  for (int c = 0; c < 200; ++c) {
    TestCommand command;
    command.arguments = {c % 2 ? 101 : 121, c, 1, 2, 3};
    command.indent = static_cast<uint8_t>(c % 3);
    if (c % 2) command.strings = {"message text " + std::to_string(c)};
    event.commands.push_back(command);
  }
  game.commonEvents.assign(2000, event);
  game.maps.clear();
  auto& sysMaps = game.system.types[0];
  sysMaps.entryNames.clear();
  sysMaps.ints.clear();
  sysMaps.strings.clear();
  for (int m = 0; m < 200; ++m) {
    TestMap map;
    char name[64];
    std::snprintf(name, sizeof name, "MapData/Map%03d.map", m);
    map.fileName = name;
    map.width = 100;
    map.height = 100;
    for (int e = 0; e < 20; ++e) {
      TestMapEvent event_on_map{e, "event", e, e, {}, {TestPage{}}};
      event_on_map.pages[0].commands.assign(10, TestCommand{});
      map.events.push_back(event_on_map);
    }
    game.maps.push_back(map);
    sysMaps.entryNames.push_back(name);
    sysMaps.ints.push_back({0});
    sysMaps.strings.push_back({name});
  }
  return game;
}

}  // namespace plavo::tools
