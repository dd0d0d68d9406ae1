// Event-page reader and the page-condition test, see event_page.h.
#include "engine/core/event_page.h"


// Loads one event page from a data file and tests its start conditions against current values.
// ReadEventPage runs the header, condition, route and command readers in the order the fields lie
// in the file; they share one buffer position, so no read can be moved or dropped alone. A false
// result can leave the page partly filled. CheckPageConditions reads no file: it gets both
// operands through the caller's callback.
bool ReadPageHeader(EventPage& page, DataFileBuffer& data) {
  page.tile = data.ReadDataInt();
  page.graphic = data.ReadDataString();
  page.direction = static_cast<int8_t>(data.ReadDataByte());
  page.pattern = static_cast<int8_t>(data.ReadDataByte());
  page.opacity = data.ReadDataByte();
  page.blendMode = static_cast<int8_t>(data.ReadDataByte());
  return !data.overrun;
}

bool ReadPageConditions(PageConditions& conditions, DataFileBuffer& data) {
  conditions.trigger = static_cast<int8_t>(data.ReadDataByte());
  // The file holds the four flags together, then the four left operands, then the four right ones,
  // not slot by slot.
  for (uint8_t& f : conditions.flags) f = data.ReadDataByte();
  for (int32_t& l : conditions.left) l = data.ReadDataInt();
  for (int32_t& r : conditions.right) r = data.ReadDataInt();
  return !data.overrun;
}

bool ReadEventPage(EventPage& page, DataFileBuffer& data) {
  data.SkipData(1);
  if (!ReadPageHeader(page, data) || !ReadPageConditions(page.conditions, data) ||
      !ReadMoveRoute(page.route, data)) {
    return false;
  }
  page.commandCount = data.ReadDataInt();
  // commandCount keeps the number from the file: at 0 the list still gets one end command.
  if (!ReadEventCommandList(page.commands, page.commandCount, data)) return false;
  const int32_t optionCount = data.ReadDataInt();
  if (!data.CountFits(optionCount, 1)) return false;
  // The vector only grows, so a count of 1 leaves the default three entries, the last two
  // unchanged.
  if (page.options.size() < static_cast<size_t>(optionCount)) {
    page.options.resize(static_cast<size_t>(optionCount));
  }
  for (int32_t i = 0; i < optionCount; ++i) page.options[static_cast<size_t>(i)] = data.ReadDataByte();
  data.SkipData(1);
  return !data.overrun;
}

bool CompareConditionValues(int nibble, int32_t left, int32_t right, int32_t mask) {
  switch (nibble) {
    case 0: return left > right;
    case 1: return left >= right;
    case 2: return left == right;
    case 3: return left <= right;
    case 4: return left < right;
    case 5: return left != right;
    // With left 6, right 2 and mask 2, 6 & 2 gives 2 and the test holds.
    case 6: return (left & right) == mask;
    default: return false;
  }
}

bool CheckPageConditions(const PageConditions& conditions, int32_t eventId,
                         const std::function<int32_t(int32_t)>& getIntByCallId) {
  for (size_t i = 0; i < 4; ++i) {
    if ((conditions.flags[i] & 1) == 0) return true;
    int32_t l = conditions.left[i];
    if (l >= 1000000 && l <= 1199999) l = static_cast<int32_t>(1000000LL + eventId * 10LL + l % 10);
    if (l >= 9190000 && l <= 9199999) l = static_cast<int32_t>(9100000LL + eventId * 10LL + l % 10);
    int32_t r = conditions.right[i];
    if (r >= 1100000 && r <= 1199999) {
      // The last digit is kept and the event id put before it: for event 7, 1100003 becomes
      // 1000073.
      r = static_cast<int32_t>(1000000LL + eventId * 10LL + r % 10);
    } else if (r >= 9190000 && r <= 9199999) {
      r = static_cast<int32_t>(9100000LL + eventId * 10LL + r % 10);
    }
    const int32_t leftValue = getIntByCallId(l);
    const int32_t rightValue = getIntByCallId(r);
    // Flag 0x21 shifts to 2, equality. The mask is the right operand as stored, before rewriting
    // and lookup.
    if (!CompareConditionValues(conditions.flags[i] >> 4, leftValue, rightValue,
                                conditions.right[i])) {
      return false;
    }
  }
  return true;
}
