// Map files, map events, event pages, commands and move routes, read from files made by the
// test-game writer.
#include <gtest/gtest.h>

#include "engine/core/map_data.h"
#include "tools/test_game_writer.h"

using namespace plavo::tools;

namespace {

// Builds maps in memory, encodes them with the test writer and parses them back, checking tiles,
// event order, defaults and the result codes for damaged input. The later tests need no map file:
// page conditions run against small lookup functions instead of real variables, and a move route
// passes through a save stream in the order count, write, read. A condition's operand such as
// 1000005 leaves the parser as it is and becomes an event's own variable ID when the conditions
// are checked.
TEST(MapFile, SmallGameMapInEveryForm) {
  const TestGame game = MakeSmallTestGame();
  for (const TestFileForm form : {TestFileForm::Plain, TestFileForm::Scrambled}) {
    MapData map;
    ASSERT_EQ(ParseMapFile(map, EncodeMapFile(game.maps[0], FileForm(form))), DataParseResult::Ok);
    EXPECT_EQ(map.width, 10);
    EXPECT_EQ(map.height, 8);
    EXPECT_EQ(map.headerText, "なし");
    // Tiles are stored layer by layer, column by column.
    EXPECT_EQ(map.Tile(0, 0, 1), 1);
    EXPECT_EQ(map.Tile(0, 1, 0), 8);
    // Layer 2 starts after two layers of 10 * 8 = 80 tiles, and column 9, row 7 is the last tile
    // of its layer: 9 * 8 + 7 = 79. Index 239 holds 239 % 37 = 17.
    EXPECT_EQ(map.Tile(2, 9, 7), static_cast<int32_t>((2 * 80 + 79) % 37));
    ASSERT_EQ(map.events.size(), 3u);
    const MapEvent& sign = map.events[FindMapEventIndex(map, 5)];
    EXPECT_EQ(sign.name, "Sign");
    EXPECT_EQ(sign.options, (std::vector<uint8_t>{1, 2}));
    ASSERT_EQ(sign.pages.size(), 2u);
    EXPECT_EQ(sign.pages[0].graphic, "Characters/sign.png");
    ASSERT_EQ(sign.pages[0].commands.size(), 2u);
    EXPECT_EQ(sign.pages[0].commands[0].strings[0], "こんにちは");
    EXPECT_EQ(sign.pages[0].commands[1].Code(), kEndCommandCode);
    EXPECT_EQ(sign.pages[1].conditions.left[0], 1000005);
    EXPECT_EQ(sign.pages[1].route.moveType, 2);
    ASSERT_EQ(sign.pages[1].route.commands.size(), 1u);
    EXPECT_EQ(sign.pages[1].route.commands[0].arguments, (std::vector<int32_t>{4}));
  }
}

TEST(MapFile, EventsSortedByIdKeepingFileOrder) {
  TestMap map;
  map.width = 1;
  map.height = 1;
  // With one cell in a layer, each value shows which layer it was read from.
  map.tiles = {11, 22, 33};
  for (const auto& [id, name] : std::vector<std::pair<int, std::string>>{{5, "a"}, {2, "b"}, {9, "c"}, {2, "d"}}) {
    map.events.push_back(TestMapEvent{id, name, 0, 0, {}, {TestPage{}}});
  }
  MapData data;
  ASSERT_EQ(ParseMapFile(data, EncodeMapFile(map, FileForm(TestFileForm::Scrambled))), DataParseResult::Ok);
  std::string order;
  for (const MapEvent& e : data.events) order += e.name;
  // By ID the events are 2 (b), 2 (d), 5 (a), 9 (c). The two with ID 2 must keep their file order,
  // so the sort has to be stable.
  EXPECT_EQ(order, "bdac");
  // For a duplicate ID the lookup gives the first of the two, here b; an ID that no event has
  // gives -1.
  EXPECT_EQ(FindMapEventIndex(data, 2), 0);
  EXPECT_EQ(FindMapEventIndex(data, 7), -1);
  EXPECT_EQ(data.Tile(0, 0, 0), 11);
  EXPECT_EQ(data.Tile(1, 0, 0), 22);
  EXPECT_EQ(data.Tile(2, 0, 0), 33);
}

TEST(MapFile, EmptyLayersZeroPagesAndEmptyCommandLists) {
  TestMap map;
  map.width = 3;
  map.height = 2;
  map.emptyLayers = true;
  TestMapEvent noPages{1, "none", 0, 0, {}, {}};
  TestMapEvent emptyList{2, "empty", 0, 0, {}, {TestPage{}}};
  emptyList.pages[0].commands.clear();
  map.events = {noPages, emptyList};
  MapData data;
  ASSERT_EQ(ParseMapFile(data, EncodeMapFile(map, FileForm(TestFileForm::Plain))), DataParseResult::Ok);
  // Column 2, row 1 is the last cell of the 3 by 2 map, so the fill has to reach the end of each
  // layer.
  for (int layer = 0; layer < 3; ++layer) EXPECT_EQ(data.Tile(layer, 2, 1), kEmptyTileValue);
  ASSERT_EQ(data.events[0].pages.size(), 1u);  // the default page, unread
  EXPECT_EQ(data.events[0].pages[0].tile, -1);
  // An empty command list gets one end command.
  ASSERT_EQ(data.events[1].pages[0].commands.size(), 1u);
  EXPECT_EQ(data.events[1].pages[0].commands[0].Code(), kEndCommandCode);
}

TEST(MapFile, BadVersionAlteredBodyAndTruncation) {
  TestMap map = MakeSmallTestGame().maps[0];
  map.versionLetter = 'g';
  MapData data;
  EXPECT_EQ(ParseMapFile(data, EncodeMapFile(map, FileForm(TestFileForm::Plain))), DataParseResult::BadVersion);
  EXPECT_TRUE(data.events.empty());
  map.versionLetter = 'e';
  std::vector<uint8_t> bytes = EncodeMapFile(map, FileForm(TestFileForm::Scrambled));
  ASSERT_EQ(ParseMapFile(data, bytes), DataParseResult::Ok);
  // One flipped bit is enough for the sum over the scrambled body to disagree.
  bytes[30] ^= 0x40;  // inside the tile data
  EXPECT_EQ(ParseMapFile(data, bytes), DataParseResult::SumMismatch);
  const std::vector<uint8_t> full = EncodeMapFile(map, FileForm(TestFileForm::Plain));
  // Cuts run from an empty input upwards in steps of 7; the longest part tried still lacks at
  // least two bytes.
  for (size_t cut = 0; cut + 1 < full.size(); cut += 7) {
    const std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_NE(ParseMapFile(data, part), DataParseResult::Ok) << cut;
  }
  // A huge size in the header is refused before anything is allocated.
  TestMap huge;
  // The area is 2^40 cells, which a 32-bit product would wrap to 0, so the size check must not
  // rely on such a product.
  huge.width = 1 << 20;
  huge.height = 1 << 20;
  huge.emptyLayers = true;
  EXPECT_EQ(ParseMapFile(data, EncodeMapFile(huge, FileForm(TestFileForm::Plain))), DataParseResult::Corrupt);
}

TEST(PageConditions, Rules) {
  // Values: the call ID itself below 1000000; self variables answer their call ID's last digits.
  auto values = [](int32_t id) { return id < 1000000 ? id : id % 1000; };
  PageConditions firstUnused;
  // Bit 0 switches a condition on and the high nibble picks the comparison. The first condition is
  // off here, and the page passes although the second is on with 5 against 6.
  firstUnused.flags = {0x20, 0x21, 0x20, 0x20};
  firstUnused.left = {0, 5, 0, 0};
  firstUnused.right = {0, 6, 0, 0};
  EXPECT_TRUE(CheckPageConditions(firstUnused, 3, values));

  std::vector<int32_t> asked;
  // Answers 0 to every ID, so both sides of each comparison are equal; the order of the questions
  // is what counts.
  auto record = [&](int32_t id) { asked.push_back(id); return 0; };
  PageConditions self;
  self.flags = {0x21, 0x21, 0x21, 0x20};
  self.left = {1000005, 1100005, 9190003, 0};
  self.right = {1000005, 1100007, 9190004, 0};
  CheckPageConditions(self, 3, record);
  // Each condition asks for its left side, then its right. With the 3 passed in, 1100005 becomes
  // 1000000 + 3 * 10 + 5 = 1000035 and 9190003 becomes 9100033. 1000005 is converted on the left
  // but asked for unchanged on the right.
  EXPECT_EQ(asked, (std::vector<int32_t>{1000035, 1000005, 1000035, 1000037, 9100033, 9100034}));

  struct Case { int nibble; int32_t left, right; bool result; };
  // Nibble 6 wants all bits of the right side set in the left: 13 (1101) contains 5 (0101), but of
  // 6 (0110) it has only the 4.
  const Case cases[] = {{6, 13, 5, true}, {6, 13, 6, false}, {0, 2, 1, true}, {3, 2, 2, true},
                        {4, 2, 2, false}, {5, 1, 2, true}, {7, 1, 1, false}};
  for (const Case& c : cases) {
    PageConditions one;
    one.flags[0] = static_cast<uint8_t>(0x01 | (c.nibble << 4));
    one.left[0] = c.left;
    one.right[0] = c.right;
    EXPECT_EQ(CheckPageConditions(one, 0, values), c.result) << c.nibble;
  }
}

TEST(MoveRouteSave, RoundTripAndLimits) {
  MoveRoute route;
  route.moveType = 1;
  route.routeFlags = 1;
  route.commands = {{3, {1, -2}, "abc"}, {4, {}, ""}};
  SaveDataStream save;
  save.BeginCountPass();
  WriteMoveRouteSaveData(route, save);
  // The position after the count pass is the length that the write pass must reach exactly.
  const int32_t counted = save.position;
  save.BeginWritePass();
  WriteMoveRouteSaveData(route, save);
  EXPECT_EQ(save.position, counted);
  EXPECT_EQ(save.buffer[counted - 2], 1);  // an empty text is stored with L = 1
  std::vector<uint8_t> bytes(save.buffer.begin(), save.buffer.begin() + counted);

  SaveDataStream in;
  in.BeginRead(bytes);
  MoveRoute back;
  ASSERT_TRUE(ReadMoveRoute(back, in));
  EXPECT_EQ(back.moveType, 1);
  ASSERT_EQ(back.commands.size(), 2u);
  EXPECT_EQ(back.commands[0].arguments, (std::vector<int32_t>{1, -2}));
  EXPECT_EQ(back.commands[0].text, "abc");

  // The last text takes two bytes, L and the one after it, so losing three makes the reader run
  // out inside the last command.
  in.BeginRead(std::vector<uint8_t>(bytes.begin(), bytes.end() - 3));
  EXPECT_FALSE(ReadMoveRoute(back, in));
  EXPECT_TRUE(in.overflow);

  std::vector<uint8_t> many = {3, 3, 3, 0, 3, 2, 0x70, 0x11, 0x01, 0x00};  // 70000 commands
  in.BeginRead(many);
  EXPECT_FALSE(ReadMoveRoute(back, in));
  // The count is the last four bytes, low byte first: 0x00011170 = 70000. Stopping at 10 shows
  // that it was refused before any command was read.
  EXPECT_EQ(in.position, 10);
}

}  // namespace
