// The input module's histories: touch contacts down and up with the primary contact and the
// ring that keeps the last 120 records, and the click log's synthesised releases.
#include <gtest/gtest.h>

#include "library/core/input.h"

using namespace ZeRad;

namespace {

// Builds a record by appending one contact per id in list order, with x set to ten times the id so
// a test can tell which contact it read back. All other fields stay zero.
TOUCH_RECORD Record(std::initializer_list<int> ids) {
  TOUCH_RECORD r{};
  for (int id : ids) {
    r.points[r.pointCount].id = id;
    r.points[r.pointCount].x = id * 10;
    ++r.pointCount;
  }
  return r;
}

TEST(TouchHistory, DownUpAndPrimaryContact) {
  // The input system is shared by the whole process, so the histories and the primary contact are
  // reset before counting.
  INPUT_SYSTEM& input = GetInputSystem();
  input.records = {};
  input.contactsDown = {};
  input.contactsUp = {};
  input.current = {};
  input.primaryDevice = input.primaryId = input.primaryIndex = -1;
  TOUCH_RECORD first = Record({5});
  Touch_AddRecord(&first);
  EXPECT_EQ(input.primaryId, 5);
  TOUCH_RECORD second = Record({5, 7});
  Touch_AddRecord(&second);
  EXPECT_EQ(input.primaryId, 5);
  // Contact 5 is missing here, which counts as its release: it enters the up history, and the
  // primary role passes to 7, now at index 0.
  TOUCH_RECORD third = Record({7});
  Touch_AddRecord(&third);
  ASSERT_EQ(input.contactsDown.count, 2);
  EXPECT_EQ(input.contactsDown.entries[0].id, 5);
  EXPECT_EQ(input.contactsDown.entries[1].id, 7);
  ASSERT_EQ(input.contactsUp.count, 1);
  EXPECT_EQ(input.contactsUp.entries[0].id, 5);
  EXPECT_EQ(input.primaryId, 7);
  EXPECT_EQ(input.primaryIndex, 0);
  EXPECT_EQ(GetTouchPointCount(), 1);
  int x = 0;
  int id = 0;
  EXPECT_EQ(GetTouchPoint(0, &x, nullptr, &id, nullptr, nullptr), 0);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(x, 70);
  EXPECT_EQ(GetTouchPoint(1, &x, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(GetTouchPoint(-1, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  // The 121st record overwrites the oldest.
  for (int i = input.records.count; i < 121; ++i) Touch_AddRecord(&third);
  // Three records were already held, so the loop adds 118 to make 121; the count stays at 120 and
  // the start moves from 0 to 1.
  EXPECT_EQ(input.records.count, 120);
  EXPECT_EQ(input.records.start, 1);
  // More than 16 contacts: the extra ones are dropped.
  TOUCH_RECORD crowded = Record({1});
  crowded.pointCount = 40;
  Touch_AddRecord(&crowded);
  EXPECT_EQ(GetTouchPointCount(), 16);
}

TEST(ClickLog, MissedReleaseIsSynthesised) {
  INPUT_SYSTEM& input = GetInputSystem();
  input.pressCount = 0;
  input.eventCount = 0;
  input.hasLast[0] = input.hasLast[1] = input.hasLast[2] = 0;
  ClickLog_AddPress(1, 3, 4);
  ClickLog_AddPairedEvent(1, 3, 4, 0, 0);
  ClickLog_AddPress(1, 5, 6);
  ClickLog_AddPairedEvent(1, 5, 6, 0, 0);
  // Two presses of button 1 with no release between them give press, made-up release, press.
  ASSERT_EQ(input.eventCount, 3);
  EXPECT_EQ(input.events[0].release, 0);
  EXPECT_EQ(input.events[1].release, 1);
  EXPECT_EQ(input.events[1].synthesised, 1);
  EXPECT_EQ(input.events[1].x, -100);
  EXPECT_EQ(input.events[2].x, 5);
  EXPECT_EQ(input.pressCount, 2);
  for (int i = 0; i < 100; ++i) ClickLog_AddPairedEvent(2, i, i, i % 2, 0);
  // The 3 earlier events and 100 more exceed the log's capacity, so the count stops at 64.
  EXPECT_EQ(input.eventCount, 64);
}

}  // namespace
