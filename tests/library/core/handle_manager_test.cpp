// Tests of the handle manager: the bit layout of handles, check values and their wrap, refusal
// of stale and foreign handles, the choice of indices, wanted handles, term callbacks, delete
// notification, record resizing, and deleting a handle whose load is still queued.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/threads.h"

namespace ZeRad {
namespace {

// Type numbers nobody registers, so that tests can own them.
constexpr int kTestType = 25;
constexpr int kOtherType = 26;

// head has to stay the first member, because the term callbacks and filters below cast a
// HANDLEHEAD pointer straight to a TestRecord.
struct TestRecord {
  HANDLEHEAD head;
  int value;
};

// Each test gets kTestType with room for 64 records. TearDown must unregister it, since
// registering a type that is still registered returns -1 and would fail the next SetUp.
class HandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_SetOutputEnabled(0);
    ASSERT_EQ(Handle_RegisterType(kTestType, sizeof(TestRecord), 64, nullptr, nullptr, nullptr, u"Test"), 0);
  }
  void TearDown() override { Handle_UnregisterType(kTestType); }
};

TEST(HandleLayoutTest, FirstGraphHandles) {
  // The threadsafe style runs the statement in a fresh process, so no other test has used up check
  // values or registered the type.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Log_SetOutputEnabled(0);
        if (Handle_RegisterType(HANDLETYPE_GRAPH, sizeof(HANDLEHEAD), 262144, nullptr, nullptr, nullptr, u"Graph") != 0) {
          // Exit code 2 means that registration failed and 1 that a handle value differed. The
          // second handle exceeds the first by 262145: one step of the index (1) plus one step of
          // the check value (262144).
          std::exit(2);
        }
        const int first = Handle_Allocate(HANDLETYPE_GRAPH, 0, -1);
        const int second = Handle_Allocate(HANDLETYPE_GRAPH, 0, -1);
        std::exit(first == 67371008 && second == 67633153 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(HandleTest, CheckValueRunsToTwoHundredFiftyFourThenWrapsToZero) {
  // The counter carries over between registrations, so its start depends on which tests ran before
  // and has to be read here.
  const int start = Handle_GetType(kTestType)->checkCounter;
  std::vector<int> checks;
  for (int i = 0; i < 300; ++i) {
    const int h = Handle_Allocate(kTestType, 0, -1);
    ASSERT_GE(h, 0);
    checks.push_back((h & kHandleCheckMask) >> kHandleCheckShift);
    // Releasing at once keeps the table of 64 from filling up during the 300 rounds.
    Handle_Release(h);
  }
  for (size_t i = 0; i < checks.size(); ++i) {
    // The first handle carries start + 1. With a start of 0, i = 253 gives 254 and i = 254 gives
    // 0. 300 rounds exceed the cycle of 255, so the wrap is met from any start.
    EXPECT_EQ(checks[i], static_cast<int>((start + i + 1) % 255)) << i;
    EXPECT_NE(checks[i], 255);
  }
}

TEST_F(HandleTest, StaleForeignAndMalformedHandlesAreRefused) {
  ASSERT_EQ(Handle_RegisterType(kOtherType, sizeof(TestRecord), 64, nullptr, nullptr, nullptr, u"Other"), 0);
  const int h = Handle_Allocate(kTestType, 0, -1);
  const int other = Handle_Allocate(kOtherType, 0, -1);
  ASSERT_NE(Handle_GetRecord(h), nullptr);
  const int index = h & kHandleIndexMask;
  const int foreign = (h & ~kHandleTypeMask) | (kOtherType << kHandleTypeShift);
  // The list covers a set sign bit, another type's number, index 64 (the first one past the
  // table), a far larger index, and the -1 that a failed allocation returns.
  for (const int bad : {h | static_cast<int>(0x80000000u), foreign, (h & ~kHandleIndexMask) | 64,
                        (h & ~kHandleIndexMask) | 0x3FFFF, -1}) {
    EXPECT_EQ(Handle_GetRecord(bad), nullptr) << bad;
    EXPECT_EQ(Handle_Release(bad), -1) << bad;
  }
  ASSERT_EQ(Handle_Release(h), 0);
  EXPECT_EQ(Handle_GetRecord(h), nullptr);
  EXPECT_EQ(Handle_Release(h), -1);
  // The slot is reused with a new check value; the old handle stays refused.
  const int reused = Handle_Allocate(kTestType, 0, -1);
  EXPECT_EQ(reused & kHandleIndexMask, index);
  EXPECT_NE(reused, h);
  EXPECT_EQ(Handle_GetRecord(h), nullptr);
  EXPECT_NE(Handle_GetRecord(reused), nullptr);
  EXPECT_EQ(Handle_GetRecord(other)->handle, other);
  // TearDown knows only kTestType, so this type is unregistered here. That also ends its live
  // handles, as the next check shows.
  Handle_UnregisterType(kOtherType);
  EXPECT_EQ(Handle_GetRecord(other), nullptr);
}

TEST_F(HandleTest, NewIndicesComeFromTheEndsOfTheUsedRange) {
  std::vector<int> handles;
  for (int i = 0; i < 64; ++i) handles.push_back(Handle_Allocate(kTestType, 0, -1));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(handles[i] & kHandleIndexMask, i);
  EXPECT_EQ(Handle_Allocate(kTestType, 0, -1), -1);  // full
  // Lowest 10, highest 63 (the last index): the next one goes just below the lowest.
  for (int i = 0; i < 10; ++i) Handle_Release(handles[i]);
  // This leaves a hole inside the used range 10 to 63. It is passed over until nothing is left
  // below the lowest index.
  Handle_Release(handles[20]);
  EXPECT_EQ(Handle_GetType(kTestType)->lowestIndex, 10);
  EXPECT_EQ(Handle_Allocate(kTestType, 0, -1) & kHandleIndexMask, 9);
  // With the lowest at 1 the first free index from 0 is taken.
  for (int i = 1; i < 9; ++i) handles[i] = Handle_Allocate(kTestType, 0, -1);
  // The eight allocations above took indices 8 down to 1, so handles[1] now holds index 8 and no
  // longer matches its position.
  EXPECT_EQ(Handle_GetType(kTestType)->lowestIndex, 1);
  EXPECT_EQ(Handle_Allocate(kTestType, 0, -1) & kHandleIndexMask, 0);
  // Index 20 is now the only free one, and the search from 0 finally reaches it.
  EXPECT_EQ(Handle_Allocate(kTestType, 0, -1) & kHandleIndexMask, 20);
}

TEST_F(HandleTest, WantedHandles) {
  const int h = Handle_Allocate(kTestType, 0, -1);
  Handle_Release(h);
  // The wanted handle comes back whole, check bits included, so a handle that was stale a moment
  // ago is valid again.
  EXPECT_EQ(Handle_Allocate(kTestType, 0, h), h);
  // An index outside the table is ignored; the check bits are still taken.
  const int outside = (7 << kHandleCheckShift) | (kTestType << kHandleTypeShift) | 5000;
  const int got = Handle_Allocate(kTestType, 0, outside);
  ASSERT_GE(got, 0);
  EXPECT_LT(got & kHandleIndexMask, 64);
  EXPECT_EQ((got & kHandleCheckMask) >> kHandleCheckShift, 7);
}

TEST_F(HandleTest, ReRegisteringContinuesTheCheckCounter) {
  const int h = Handle_Allocate(kTestType, 0, -1);
  Handle_UnregisterType(kTestType);
  EXPECT_EQ(Handle_GetRecord(h), nullptr);
  ASSERT_EQ(Handle_RegisterType(kTestType, sizeof(TestRecord), 64, nullptr, nullptr, nullptr, u"Test"), 0);
  EXPECT_EQ(Handle_RegisterType(kTestType, sizeof(TestRecord), 64, nullptr, nullptr, nullptr, u"Test"), -1);
  const int again = Handle_Allocate(kTestType, 0, -1);
  // The index is the same, so only the continued check value tells the new handle from the old
  // one.
  EXPECT_EQ(again & kHandleIndexMask, h & kHandleIndexMask);
  EXPECT_NE(again, h);
  EXPECT_EQ(Handle_GetRecord(h), nullptr);
}

int g_refusals = 0;
// Refuses as often as g_refusals says, not a fixed two times: from 2 it returns 1, 1, then 0 and
// leaves the counter at -1.
int RefuseTwice(HANDLEHEAD*) { return g_refusals-- > 0 ? 1 : 0; }

TEST_F(HandleTest, TermCallbackCanKeepTheRecordAndDeleteNotifyFires) {
  // SetUp registered the type without a term callback, and a second registration would be refused,
  // so it goes first.
  Handle_UnregisterType(kTestType);
  ASSERT_EQ(Handle_RegisterType(kTestType, sizeof(TestRecord), 64, nullptr, RefuseTwice, nullptr, u"Test"), 0);
  const int h = Handle_Allocate(kTestType, 0, -1);
  int notify = 0;
  Handle_SetDeleteNotify(h, &notify);
  g_refusals = 1;
  // Release reports 0 even though the callback refused and the record lives on. The notify
  // variable is set to -1 only once the record is really deleted.
  EXPECT_EQ(Handle_Release(h), 0);
  EXPECT_NE(Handle_GetRecord(h), nullptr);
  EXPECT_EQ(notify, 0);
  g_refusals = 2;  // ReleaseAll tries again pass after pass
  EXPECT_EQ(Handle_ReleaseAll(kTestType, nullptr), 0);
  EXPECT_EQ(Handle_GetRecord(h), nullptr);
  EXPECT_EQ(notify, -1);
}

// A record whose term callback refuses while another record (its holder) lives, as a stream's
// ring waits for the streams that share it.
int g_holder = -1;
// Only a record with value 1 waits. It gives in as soon as g_holder no longer resolves to a
// record.
int RefuseWhileTheHolderLives(HANDLEHEAD* r) {
  return reinterpret_cast<TestRecord*>(r)->value == 1 && Handle_GetRecord(g_holder) != nullptr ? 1 : 0;
}

TEST_F(HandleTest, ReleaseAllEndsWhenARecordWaitsForAHigherOne) {
  Handle_UnregisterType(kTestType);
  ASSERT_EQ(Handle_RegisterType(kTestType, sizeof(TestRecord), 64, nullptr, RefuseWhileTheHolderLives, nullptr, u"Test"), 0);
  // With the waiter lower, an upward pass meets it before its holder, so it must be tried again
  // after the holder has gone.
  for (const bool waiterLower : {true, false}) {
    SCOPED_TRACE(waiterLower ? "waiter at the lower index" : "waiter at the higher index");
    const int lower = Handle_Allocate(kTestType, 0, -1);
    const int middle = Handle_Allocate(kTestType, 0, -1);
    const int higher = Handle_Allocate(kTestType, 0, -1);
    const int waiter = waiterLower ? lower : higher;
    g_holder = waiterLower ? higher : lower;
    Handle_GetRecordAs<TestRecord>(waiter)->value = 1;
    // A pass that begins again at the lowest index for ever never returns: the alarm ends the test.
    alarm(20);
    EXPECT_EQ(Handle_ReleaseAll(kTestType, nullptr), 0);
    // Cancels the pending alarm, which would otherwise kill the process during a later test.
    alarm(0);
    for (const int h : {lower, middle, higher}) EXPECT_EQ(Handle_GetRecord(h), nullptr);
    EXPECT_EQ(Handle_GetType(kTestType)->count, 0);
  }
}

TEST_F(HandleTest, ReleaseAllKeepsFilteredRecords) {
  std::vector<int> handles;
  for (int i = 0; i < 6; ++i) {
    handles.push_back(Handle_Allocate(kTestType, 0, -1));
    Handle_GetRecordAs<TestRecord>(handles.back())->value = i;
  }
  // A nonzero result keeps the record, so values 1, 3 and 5 survive and 0, 2 and 4 are deleted.
  Handle_ReleaseAll(kTestType, [](HANDLEHEAD* r) { return reinterpret_cast<TestRecord*>(r)->value % 2; });
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Handle_GetRecord(handles[i]) != nullptr, i % 2 == 1) << i;
  EXPECT_EQ(Handle_GetType(kTestType)->count, 3);
}

TEST_F(HandleTest, ResizedRecordStaysLinked) {
  const int a = Handle_Allocate(kTestType, 0, -1);
  const int b = Handle_Allocate(kTestType, 0, -1);
  const int c = Handle_Allocate(kTestType, 0, -1);
  Handle_GetRecordAs<TestRecord>(b)->value = 42;
  // Resizing may move the record, so pointers fetched earlier must be fetched again. b sits
  // between two others, so links on both sides have to follow it.
  ASSERT_EQ(Handle_ResizeRecord(b, 4000), 0);
  TestRecord* moved = Handle_GetRecordAs<TestRecord>(b);
  EXPECT_EQ(moved->value, 42);
  EXPECT_EQ(moved->head.link.data, moved);
  int seen = 0;
  HANDLETYPE* t = Handle_GetType(kTestType);
  for (HANDLELINK* l = t->listHead.next; l != &t->listTail; l = l->next) {
    // Catches a neighbour that still points back to the record's former address.
    EXPECT_EQ(l->next->prev, l);
    ++seen;
  }
  EXPECT_EQ(seen, 3);
  Handle_Release(b);
  EXPECT_NE(Handle_GetRecord(a), nullptr);
  EXPECT_NE(Handle_GetRecord(c), nullptr);
}

// Aborts if the queued job is ever run, so the test passes only when the job is removed, not
// executed.
void NeverRuns(ASYNCJOB*) { std::abort(); }

TEST_F(HandleTest, DeletingAHandleWhoseJobIsQueuedRemovesTheJob) {
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  const int h = Handle_Allocate(kTestType, 0, -1);
  ASYNCJOB* job = AsyncLoad_AllocJob(0);
  job->function = NeverRuns;
  // Counted before the job is added, so an equal count after the release means that the addition
  // was undone.
  const int jobsBefore = AsyncLoad_GetJobCount();
  ASSERT_EQ(AsyncLoad_AddJob(job), 0);
  ASSERT_EQ(Handle_BeginAsyncLoad(h, job->index), 0);
  EXPECT_EQ(Handle_IsAsyncLoading(h), 1);
  EXPECT_EQ(Handle_Release(h), 0);
  EXPECT_EQ(Handle_GetRecord(h), nullptr);
  EXPECT_EQ(AsyncLoad_GetJobCount(), jobsBefore);
  // -1 stands for a refused handle, as against 1 while loading and 0 when no load is pending.
  EXPECT_EQ(Handle_IsAsyncLoading(h), -1);
}

int g_completed = -1;

TEST_F(HandleTest, EndOfTheLastLoadCompletesOrDeletes) {
  const int h = Handle_Allocate(kTestType, 1, -1);  // created inside a job: loading
  EXPECT_EQ(Handle_IsAsyncLoading(h), 1);
  HANDLEHEAD* record = Handle_GetRecord(h);
  record->completionCallback = [](int handle, int data) { g_completed = handle + data; };
  // The callback adds its two arguments, so h + 1 shows that both the handle and this value
  // reached it.
  record->callbackData = 1;
  EXPECT_EQ(Handle_EndAsyncLoad(h), 0);
  EXPECT_EQ(g_completed, h + 1);
  EXPECT_EQ(Handle_IsAsyncLoading(h), 0);
  EXPECT_EQ(Handle_GetRecordWait(h), record);

  const int doomed = Handle_Allocate(kTestType, 1, -1);
  // With this flag set, the end of the load deletes the record instead of leaving it ready for
  // use.
  Handle_GetRecord(doomed)->deleteAfterLoad = 1;
  Handle_EndAsyncLoad(doomed);
  EXPECT_EQ(Handle_GetRecord(doomed), nullptr);
}

TEST(HandleListTest, InsertAndRemove) {
  HANDLELINK head;
  HANDLELINK tail;
  HANDLELINK a;
  HANDLELINK b;
  HandleList_Initialize(&head, &tail);
  HandleList_InsertAfter(&head, &a, 1, &a);
  HandleList_InsertAfter(&head, &b, 2, &b);
  // Both nodes went in directly after the head, so the later one, b, comes first.
  EXPECT_EQ(head.next, &b);
  EXPECT_EQ(b.next, &a);
  EXPECT_EQ(a.next, &tail);
  EXPECT_EQ(tail.prev, &a);
  HandleList_Remove(&b);
  EXPECT_EQ(head.next, &a);
  EXPECT_EQ(a.prev, &head);
  // Unlike DataList_Remove below, this removal clears the node's next pointer, so a walk cannot go
  // on from a removed node.
  EXPECT_EQ(b.next, nullptr);
  EXPECT_EQ(head.handle, -1);

  DATALINK dh;
  DATALINK dt;
  DATALINK d;
  DataList_Initialize(&dh, &dt);
  DataList_InsertAfter(&dh, &d, &d);
  DataList_Remove(&d);
  EXPECT_EQ(dh.next, &dt);
  EXPECT_EQ(d.next, &dt);  // the removed node keeps its own links
}

}  // namespace
}  // namespace ZeRad
