// The player's and the map's save blocks: byte-exact round trips, broken blocks that change
// nothing, the follower count, saved events beyond the map's, reloaded layers and the zoom.
#include "tests/engine/map/map_game.h"
#include "engine/core/byte_stream.h"

#include <cstring>
#include <utility>

namespace map_test {
namespace {

using SaveBlock = MapGame;

constexpr int16_t kSaveVersion = 140;

template <typename Write>
std::vector<uint8_t> Bytes(Write write) {
  SaveDataStream s;
  s.BeginCountPass();
  write(s);
  s.BeginWritePass();
  write(s);
  return std::vector<uint8_t>(s.buffer.begin(), s.buffer.begin() + s.position);
}

SaveDataStream Reader(const std::vector<uint8_t>& bytes) {
  SaveDataStream s;
  s.formatVersion = kSaveVersion;
  s.BeginRead(bytes);
  return s;
}

std::vector<uint8_t> PlayerBytes(const Game_Player& p) {
  return Bytes([&](SaveDataStream& s) { p.WritePlayerSaveBlock(s); });
}
std::vector<uint8_t> MapBytes(const Game_MapState& m) {
  return Bytes([&](SaveDataStream& s) { m.WriteMapSaveBlock(s, g_ScreenState.mapSaveSetting127); });
}

void Decorate(Game_Character& c, int seed) {
  c.SetCharacterGraphic("Characters/hero" + std::to_string(seed) + ".png");
  c.cellX = 3 + seed;
  c.cellY = 7;
  c.height = seed;
  c.direction = 4;
  c.route.commands = {{0, {}, ""}, {47, {5}, "x"}};
  c.route.routeFlags = 1;
  c.routeIndex = 1;
  c.savedValues = {seed, -seed};
  c.flashColour = 0x123456;
  c.flashPeriod = 9;
  c.opacityTarget = 80;
  c.opacityDuration = 10;
  c.opacityFramesLeft = 3;
  c.SetCharacterOverlayChip("over.png", 2);
  c.pixelOffsetX = 5;
  c.alwaysAnimate = 1;
  c.standingPattern = 2;
  c.initialDirection = 8;
}

TEST_F(SaveBlock, PlayerRoundTripsByteExactly) {
  Start(MakeMapGame(), 4, 4);
  Decorate(g_Player, 0);
  for (int i = 0; i < 5; ++i) Decorate(g_Player.followers[static_cast<size_t>(i)], i + 1);
  g_Player.hold = 1;
  g_Player.stepTrail = {2, 4, 6};
  g_Player.pixelHistoryX = {1, 2};
  g_Player.pixelHistoryY = {-1, -2};
  const std::vector<uint8_t> bytes = PlayerBytes(g_Player);
  SaveDataStream in = Reader(bytes);
  Game_Player copy;
  ASSERT_TRUE(ReadPlayerSaveBlockInto(copy, in));
  EXPECT_EQ(in.position, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(PlayerBytes(copy), bytes);
  EXPECT_EQ(copy.followers[2].graphicName, "Characters/hero3.png");
  EXPECT_EQ(copy.fineX, copy.cellX * 64 + 20);  // the pixel offset moves the fine position
  EXPECT_EQ(copy.initialDirection, 8);
}

TEST_F(SaveBlock, BrokenPlayerBlocksChangeNothing) {
  Start(MakeMapGame(), 4, 4);
  Decorate(g_Player, 0);
  const std::vector<uint8_t> bytes = PlayerBytes(g_Player);
  Game_Player target;
  Decorate(target, 9);
  const std::vector<uint8_t> before = PlayerBytes(target);
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    SaveDataStream in = Reader(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(ReadPlayerSaveBlockInto(target, in)) << cut;
    EXPECT_TRUE(in.overflow) << cut;
  }
  EXPECT_EQ(PlayerBytes(target), before);
  // A follower count that the bytes left cannot hold is refused.
  const size_t countAt = Bytes([&](SaveDataStream& s) { g_Player.WriteCharacterSaveBlock(s); }).size();
  for (const int32_t count : {-1, 0x7FFFFFFF}) {
    std::vector<uint8_t> broken = bytes;
    std::memcpy(&broken[countAt], &count, 4);
    SaveDataStream in = Reader(broken);
    EXPECT_FALSE(ReadPlayerSaveBlockInto(target, in)) << count;
    EXPECT_TRUE(in.overflow) << count;
    EXPECT_EQ(PlayerBytes(target), before) << count;
  }
}

// The followers take the stored count, as many as the block holds: a block written with other
// than five reads back whole.
TEST_F(SaveBlock, PlayerBlocksKeepTheirFollowerCount) {
  Start(MakeMapGame(), 4, 4);
  for (const size_t count : {size_t{0}, size_t{3}, size_t{6}}) {
    Game_Player source;
    source.followers.resize(count);
    for (size_t i = 0; i < count; ++i) Decorate(source.followers[i], static_cast<int>(i) + 1);
    const std::vector<uint8_t> bytes = PlayerBytes(source);
    SaveDataStream in = Reader(bytes);
    Game_Player copy;
    ASSERT_TRUE(ReadPlayerSaveBlockInto(copy, in)) << count;
    EXPECT_EQ(copy.followers.size(), count);
    EXPECT_EQ(PlayerBytes(copy), bytes) << count;
  }
}

// A pixel offset moves the fine position by four units a pixel; one that would carry it beyond
// 32 bits is damaged data and refused, the largest that fits is kept.
TEST_F(SaveBlock, PixelOffsetsBeyondTheFineRangeAreRefused) {
  Start(MakeMapGame(), 4, 4);
  struct Case {
    int32_t offsetX, offsetY;
    bool read;
  };
  const int32_t fine = 3 * 64;  // cell 3 of Decorate(.., 0)
  const Case cases[] = {
      {-100, 7, true},
      {(INT32_MAX - fine) / 4, 0, true},
      {0, INT32_MIN / 4, true},
      {(INT32_MAX - fine) / 4 + 1, 0, false},
      {INT32_MAX, 0, false},
      {INT32_MIN, 0, false},
      {0, INT32_MAX / 4 + 1, false},
      {0, INT32_MIN / 4 - 1, false},
  };
  for (const Case& c : cases) {
    Game_Character source;
    Decorate(source, 0);
    source.cellY = 0;
    source.pixelOffsetX = c.offsetX;
    source.pixelOffsetY = c.offsetY;
    const std::vector<uint8_t> bytes = Bytes([&](SaveDataStream& s) { source.WriteCharacterSaveBlock(s); });
    SaveDataStream in = Reader(bytes);
    Game_Character copy;
    EXPECT_EQ(copy.ReadCharacterSaveBlock(in), c.read) << c.offsetX << " " << c.offsetY;
    if (c.read) {
      EXPECT_EQ(copy.fineX, int64_t{fine} + 4 * int64_t{c.offsetX});
      EXPECT_EQ(copy.fineY, 4 * int64_t{c.offsetY});
    } else {
      EXPECT_TRUE(in.overflow);
    }
  }
}

TestGame GameWithEvents(int count) {
  TestGame game = MakeMapGame();
  for (int i = 0; i < count; ++i) game.maps[0].events.push_back(EventAt(i, i, 3, {EventPageWith(0)}));
  return game;
}

TEST_F(SaveBlock, MapRoundTripsByteExactly) {
  Start(GameWithEvents(3), 4, 4);
  Game_MapState& m = g_MapState;
  m.cameraX = 1234;
  m.SetMapZoom(10, 20, 150, 30);
  m.UpdateMapState();
  m.savedValues = {7, 8, 9};
  m.autotileImageNames[3] = "Autotiles/water.png";
  Decorate(m.events[1], 4);
  const std::vector<uint8_t> bytes = MapBytes(m);
  // A snapshot read starts from an empty map and keeps every event.
  Game_MapState snapshot;
  SaveDataStream in = Reader(bytes);
  ASSERT_TRUE(ReadMapSaveBlockInto(snapshot, in, false));
  EXPECT_EQ(snapshot.events.size(), 3u);
  EXPECT_EQ(MapBytes(snapshot), bytes);
  EXPECT_EQ(snapshot.map.Tile(0, 5, 5), kFloor);
}

TEST_F(SaveBlock, BrokenMapBlocksChangeNothing) {
  Start(GameWithEvents(2), 4, 4);
  const std::vector<uint8_t> bytes = MapBytes(g_MapState);
  g_MapState.cameraX = 999;
  Decorate(g_MapState.events[0], 2);
  const std::vector<uint8_t> before = MapBytes(g_MapState);
  for (size_t cut = 0; cut < bytes.size(); cut += 13) {
    SaveDataStream in = Reader(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(ReadMapSaveBlockInto(g_MapState, in, false)) << cut;
  }
  EXPECT_EQ(MapBytes(g_MapState), before);
  // A count that claims more than the bytes left fails before anything is sized from it.
  std::vector<uint8_t> huge = bytes;
  for (size_t i = 12; i < 20; ++i) huge[i] = (i % 4 == 3) ? 0x7F : 0xFF;  // width and height
  SaveDataStream in = Reader(huge);
  EXPECT_FALSE(ReadMapSaveBlockInto(g_MapState, in, false));
  EXPECT_EQ(MapBytes(g_MapState), before);
}

// A map with a negative tile value plays, so the save made on it reads back, whichever layer
// holds the value.
TEST_F(SaveBlock, NegativeTileValuesReadBack) {
  Start(GameWithEvents(2), 4, 4);
  for (int layer = 0; layer < 3; ++layer) {
    Game_MapState damaged = g_MapState;
    damaged.map.layers[layer][static_cast<size_t>(layer) * 5] = -100000;
    const std::vector<uint8_t> bytes = MapBytes(damaged);
    Game_MapState read;
    SaveDataStream in = Reader(bytes);
    ASSERT_TRUE(ReadMapSaveBlockInto(read, in, false)) << layer;
    EXPECT_EQ(read.map.layers[layer][static_cast<size_t>(layer) * 5], -100000) << layer;
    EXPECT_EQ(MapBytes(read), bytes) << layer;
  }
}

// A save holding more events than the map now has keeps them all; the set-up read warns of it.
TEST_F(SaveBlock, SavedEventsBeyondTheMapAreKeptWithAWarningBySetUp) {
  Start(GameWithEvents(2), 4, 4);
  Game_MapState saved = g_MapState;
  saved.events.push_back(saved.events[0]);
  saved.events.back().id = 77;
  const std::vector<uint8_t> bytes = MapBytes(saved);
  const long boxes = g_ErrorBoxCount;
  SaveDataStream in = Reader(bytes);
  ASSERT_TRUE(ReadMapSaveBlockInto(g_MapState, in, true));
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);  // the warning
  ASSERT_EQ(g_MapState.events.size(), 3u);
  EXPECT_EQ(g_MapState.events[2].id, 77);
  EXPECT_EQ(in.position, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(MapBytes(g_MapState), bytes);
  Game_MapState snapshot;
  SaveDataStream again = Reader(bytes);
  ASSERT_TRUE(ReadMapSaveBlockInto(snapshot, again, false));
  EXPECT_EQ(snapshot.events.size(), 3u);
  EXPECT_EQ(snapshot.events[2].id, 77);
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
}

// A map block in the form of an older save version, written field by field.
std::vector<uint8_t> OldMapBlock(int version) {
  return Bytes([&](SaveDataStream& s) {
    s.WriteSaveInt(0);
    s.WriteSaveInt(40);
    s.WriteSaveInt(80);
    if (version >= 105) {
      s.WriteSaveInt(2);
      s.WriteSaveInt(1);
      for (int i = 0; i < 6; ++i) s.WriteSaveInt(i);
    }
    s.WriteSaveText("Tiles/old.png");
    const int autotiles = version < 115 ? 7 : version < 138 ? 15 : 31;
    for (int i = 1; i <= autotiles; ++i) s.WriteSaveText("a" + std::to_string(i));
    s.WriteSaveInt(20);
    for (int i = 0; i < 20; ++i) {
      if (version < 100) {
        s.WriteSaveByte(static_cast<uint8_t>(i + 1));
      } else {
        s.WriteSaveInt(i + 1);
      }
    }
    s.WriteSaveInt(0);
    if (version >= 114) {
      for (int i = 0; i < 11; ++i) s.WriteSaveInt(100);
    }
    s.WriteSaveInt(0);
  });
}

TEST_F(SaveBlock, OlderMapBlocksReadByTheirVersion) {
  Start(MakeMapGame());
  struct Case {
    int version;
    size_t flags;
    int32_t flagAfterSlots;  // the flag at index 32
    const char* lastAutotile;
  };
  // Blocks before 138 had 16 autotile slots: 16 empty flags go in after the first 16. Before
  // 115 the flags come from the tileset again.
  const Case cases[] = {{137, 36, 17, "a15"}, {120, 36, 17, "a15"}, {110, 64, 0, "a7"}, {99, 64, 0, "a7"}};
  for (const Case& c : cases) {
    SaveDataStream in = Reader(OldMapBlock(c.version));
    in.formatVersion = static_cast<int16_t>(c.version);
    Game_MapState m;
    ASSERT_TRUE(ReadMapSaveBlockInto(m, in, false)) << c.version;
    EXPECT_EQ(in.position, in.size) << c.version;
    EXPECT_EQ(m.cameraY, 80);
    EXPECT_EQ(m.tileFlags.size(), c.flags) << c.version;
    if (c.flags == 36) {
      EXPECT_EQ(m.tileFlags[15], 16);
      EXPECT_EQ(m.tileFlags[16], 0);
      EXPECT_EQ(m.tileFlags[32], c.flagAfterSlots);
    }
    const int lastIndex = c.lastAutotile[1] == '1' ? 15 : 7;
    EXPECT_EQ(m.autotileImageNames[static_cast<size_t>(lastIndex)], c.lastAutotile) << c.version;
    EXPECT_TRUE(m.autotileImageNames[static_cast<size_t>(lastIndex + 1)].empty()) << c.version;
  }
}

// A save from before the autotile slots grew holds names for the first 7 or 15 only. Loaded on a
// map whose tileset names all 31, the map keeps the tileset's names above the saved ones: they
// were blanked, and such a save showed those autotiles with no image.
TEST_F(SaveBlock, AnOlderSaveLoadedKeepsTheTilesetsAutotileNamesAboveItsOwn) {
  Start(MakeMapGame());
  ASSERT_EQ(g_MapState.map.tilesetNumber, 0);
  for (size_t i = 1; i < 32; ++i) g_Tilesets[0].imageFiles[i] = "Autotiles/t" + std::to_string(i) + ".png";
  for (const auto& [version, saved] : {std::pair{137, 15}, std::pair{110, 7}}) {
    SCOPED_TRACE(version);
    SaveDataStream in = Reader(OldMapBlock(version));
    in.formatVersion = static_cast<int16_t>(version);
    ASSERT_TRUE(ReadMapSaveBlockInto(g_MapState, in, true));
    for (int i = 1; i <= 31; ++i) {
      const std::string expected = i <= saved ? "a" + std::to_string(i) : "Autotiles/t" + std::to_string(i) + ".png";
      EXPECT_EQ(g_MapState.autotileImageNames[static_cast<size_t>(i)], expected) << i;
    }
  }
}

// The same save read into its snapshot, a value written into it and so written again in the
// larger form: the snapshot holds the tileset's names above the saved ones, so the rewritten
// save loads with them too. Before, it held none there, and the rewritten save loaded them blank.
TEST_F(SaveBlock, AnOlderSaveWrittenAgainKeepsTheTilesetsAutotileNames) {
  Start(MakeMapGame());
  for (size_t i = 1; i < 32; ++i) g_Tilesets[0].imageFiles[i] = "Autotiles/t" + std::to_string(i) + ".png";
  SaveDataStream old = Reader(OldMapBlock(137));
  old.formatVersion = 137;
  Game_MapState snapshot;
  ASSERT_TRUE(ReadMapSaveBlockInto(snapshot, old, false));
  const std::vector<uint8_t> again = Bytes([&](SaveDataStream& s) { snapshot.WriteMapSaveBlock(s, 0); });
  SaveDataStream load = Reader(again);
  ASSERT_TRUE(ReadMapSaveBlockInto(g_MapState, load, true));
  for (int i = 1; i <= 31; ++i) {
    const std::string expected = i <= 15 ? "a" + std::to_string(i) : "Autotiles/t" + std::to_string(i) + ".png";
    EXPECT_EQ(snapshot.autotileImageNames[static_cast<size_t>(i)], expected) << i;
    EXPECT_EQ(g_MapState.autotileImageNames[static_cast<size_t>(i)], expected) << i;
  }
}

// A block from before the map's size was saved holds no layers: read into a save's snapshot and
// written again (a value written into that save), it leaves them to the map file, whatever the
// setting, and loads with the map file's layers; read into a snapshot once more it reads as it
// did. Before, the snapshot's unset layers (every cell empty) were written as the save's tiles.
TEST_F(SaveBlock, ABlockWithoutLayersWrittenAgainLeavesThemToTheMapFile) {
  Start(MakeMapGame());
  SaveDataStream old = Reader(OldMapBlock(104));
  old.formatVersion = 104;
  Game_MapState snapshot;
  ASSERT_TRUE(ReadMapSaveBlockInto(snapshot, old, false));
  for (const int32_t setting : {0, 1}) {
    SCOPED_TRACE(setting);
    const std::vector<uint8_t> again = Bytes([&](SaveDataStream& s) { snapshot.WriteMapSaveBlock(s, setting); });
    SaveDataStream in = Reader(again);
    Game_MapState reread;
    ASSERT_TRUE(ReadMapSaveBlockInto(reread, in, false));
    EXPECT_EQ(in.position, in.size);
    EXPECT_EQ(reread.reloadLayersAfterLoad, 1);
    EXPECT_EQ(Bytes([&](SaveDataStream& s) { reread.WriteMapSaveBlock(s, 0); }), again);
    SaveDataStream load = Reader(again);
    ASSERT_TRUE(ReadMapSaveBlockInto(g_MapState, load, true));
    if (g_MapState.reloadLayersAfterLoad != 0) {
      ASSERT_TRUE(g_MapState.LoadCurrentMapFile(g_MapState.mapId));
    }
    EXPECT_EQ(g_MapState.map.width, 20);
    EXPECT_EQ(g_MapState.map.layers[0].size(), 20u * 15u);
    EXPECT_EQ(g_MapState.map.Tile(0, 3, 3), kFloor);
    EXPECT_EQ(g_MapState.reloadLayersAfterLoad, 0) << "the layers are held";
  }
}

TEST_F(SaveBlock, LayersFromTheMapFileAndAValidZoom) {
  Start(GameWithEvents(1), 4, 4);
  g_ScreenState.mapSaveSetting127 = 1;
  g_MapState.zoom[kZoomFramesLeft] = 5;
  g_MapState.zoom[kZoomDuration] = 0;
  const std::vector<uint8_t> bytes = MapBytes(g_MapState);
  Game_MapState loaded;
  SaveDataStream in = Reader(bytes);
  ASSERT_TRUE(ReadMapSaveBlockInto(loaded, in, false));
  EXPECT_EQ(loaded.reloadLayersAfterLoad, 1);
  EXPECT_GE(loaded.zoom[kZoomDuration], 1);
  loaded.UpdateMapZoom();  // no division by 0
  ASSERT_TRUE(loaded.LoadCurrentMapFile(0));
  EXPECT_EQ(loaded.map.width, 20);
  EXPECT_EQ(loaded.map.layers[0].size(), 20u * 15u);
}

}  // namespace
}  // namespace map_test
