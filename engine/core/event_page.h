// Event pages of map events: the page's graphic, its start conditions, its move route, its
// command list and option bytes; the reader and the start-condition test.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/core/event_command.h"
#include "engine/core/move_route.h"

struct PageConditions {
  int8_t trigger = 0;  // 0 decision key, 1 by itself, 2 parallel, 3 player touch, 4 event touch
  std::array<uint8_t, 4> flags = {0x20, 0x20, 0x20, 0x20};  // bit 0 used; high nibble comparison
  std::array<int32_t, 4> left{};
  std::array<int32_t, 4> right{};
};

struct EventPage {
  int32_t tile = -1;
  std::string graphic;
  std::u16string wideGraphic;
  int8_t direction = 2;
  int8_t pattern = 1;
  uint8_t opacity = 255;
  int8_t blendMode = 0;
  PageConditions conditions;
  MoveRoute route;
  int32_t commandCount = 0;
  std::vector<EventCommand> commands = {EventCommand{}};
  std::vector<uint8_t> options = {0, 0, 0};
};

bool ReadPageHeader(EventPage& page, DataFileBuffer& data);
bool ReadPageConditions(PageConditions& conditions, DataFileBuffer& data);
bool ReadEventPage(EventPage& page, DataFileBuffer& data);

// Whether the page's conditions hold for event `eventId`; values come from `getIntByCallId`.
bool CheckPageConditions(const PageConditions& conditions, int32_t eventId,
                         const std::function<int32_t(int32_t)>& getIntByCallId);

// The comparisons of page and common-event conditions by their nibble: 0 >, 1 >=, 2 =, 3 <=,
// 4 <, 5 !=, 6 (L AND R) = mask; anything else is false.
bool CompareConditionValues(int nibble, int32_t left, int32_t right, int32_t mask);
