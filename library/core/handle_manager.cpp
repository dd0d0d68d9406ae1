// The handle manager (see handle_manager.h). Lookups are lock-free: a shift and mask for the
// type, a mask for the index, one table read and one compare. New indices come from the ends of
// the used range first, so a scan for a free slot happens only when the range spans the table.
#include "library/core/handle_manager.h"

#include <atomic>
#include <cstring>

#include "library/core/async_load.h"
#include "library/core/char_code.h"
#include "library/core/format_output.h"
#include "library/core/log.h"
#include "library/core/memory.h"

namespace ZeRad {

namespace {

constexpr const char* kHandleManagerSource = "ZuRazedu";
constexpr int kMaxTableLength = kHandleIndexMask + 1;

HANDLETYPE g_types[kHandleTypeCount];

struct TypeLock {
  explicit TypeLock(HANDLETYPE* t) : type(t) { Lock_Enter(&type->lock, kHandleManagerSource, __LINE__); }
  ~TypeLock() { Lock_Leave(&type->lock); }
  HANDLETYPE* type;
};

// A table entry and a record's async-load count change under the type lock but are also read
// without it, by the lookups and by the waits of other threads while a loading thread ends its
// load: those reads and the changes they can meet are atomic, and a record is in the table only
// once its head is filled.
HANDLEHEAD* TableEntry(HANDLETYPE* t, int index) {
  return std::atomic_ref<HANDLEHEAD*>(t->table[index]).load(std::memory_order_acquire);
}
void SetTableEntry(HANDLETYPE* t, int index, HANDLEHEAD* record) {
  std::atomic_ref<HANDLEHEAD*>(t->table[index]).store(record, std::memory_order_release);
}
int LoadCount(HANDLEHEAD* record) {
  return std::atomic_ref<int>(record->asyncLoadCount).load(std::memory_order_acquire);
}

HANDLETYPE* RegisteredType(int type) {
  if (type <= 0 || type >= kHandleTypeCount) return nullptr;
  return g_types[type].initialized ? &g_types[type] : nullptr;
}

HANDLETYPE* TypeOfHandle(int handle) {
  if (handle < 0) return nullptr;
  return RegisteredType((handle & kHandleTypeMask) >> kHandleTypeShift);
}

HANDLEHEAD* Lookup(HANDLETYPE* t, int handle) {
  if (t == nullptr || handle < 0 || (handle & kHandleTypeMask) != t->typeMask) return nullptr;
  const int index = handle & kHandleIndexMask;
  if (index >= t->maxCount) return nullptr;
  HANDLEHEAD* record = TableEntry(t, index);
  if (record == nullptr || (record->checkValue << kHandleCheckShift) != (handle & kHandleCheckMask)) {
    return nullptr;
  }
  return record;
}

void ResetType(HANDLETYPE* t) {
  const int checkCounter = t->checkCounter;
  t->initialized = 0;
  t->table = nullptr;
  t->listHead = HANDLELINK{};
  t->listTail = HANDLELINK{};
  t->typeMask = 0;
  t->recordSize = 0;
  t->maxCount = 0;
  t->count = 0;
  t->lowestIndex = 0;
  t->highestIndex = 0;
  t->init = nullptr;
  t->term = nullptr;
  t->dump = nullptr;
  t->name = nullptr;
  std::memset(t->nameText, 0, sizeof t->nameText);
  t->checkCounter = checkCounter;
}

// Waits, pumping main-thread requests, until the handle's loads have ended or it is gone.
void WaitForLoads(HANDLETYPE* t, int handle, int sleepMs) {
  for (;;) {
    HANDLEHEAD* record = Lookup(t, handle);
    if (record == nullptr || LoadCount(record) == 0) return;
    AsyncLoad_ProcessMainThreadRequests();
    SysThread_Sleep(static_cast<DWORD>(sleepMs));
  }
}

// Whether another handle of the type is loading by the same job. Such a job builds several
// handles at once (the pieces of a divided graph); cancelling it for one of them would leave
// the others marked as loading by a job that never runs.
bool JobIsShared(const HANDLETYPE* t, const HANDLEHEAD* record) {
  for (int i = t->lowestIndex; i <= t->highestIndex && i < t->maxCount; ++i) {
    const HANDLEHEAD* other = t->table[i];
    if (other != nullptr && other != record && other->asyncLoadCount != 0 &&
        other->asyncJobIndex == record->asyncJobIndex)
      return true;
  }
  return false;
}

}  // namespace

HANDLETYPE* Handle_GetType(int type) { return RegisteredType(type); }

int Handle_RegisterType(int type, int recordSize, int maxCount, HandleInitFn init,
                        HandleTermFn term, HandleDumpFn dump, const char16_t* name) {
  if (type <= 0 || type >= kHandleTypeCount || g_types[type].initialized) return -1;
  if (maxCount <= 0 || maxCount > kMaxTableLength || recordSize < static_cast<int>(sizeof(HANDLEHEAD))) {
    return -1;
  }
  HANDLETYPE* t = &g_types[type];
  ResetType(t);
  t->recordSize = recordSize;
  t->init = init;
  t->term = term;
  t->dump = dump;
  t->typeMask = type << kHandleTypeShift;
  t->maxCount = maxCount;
  t->name = name;
  if (name != nullptr) {
    CharCode_ConvertString(name, -1, GetWideCharCode(), t->nameText, sizeof t->nameText, CHARCODE_UTF16LE);
  }
  t->table = static_cast<HANDLEHEAD**>(
      MemAllocZeroed(static_cast<uint32_t>(maxCount) * sizeof(HANDLEHEAD*), kHandleManagerSource, __LINE__));
  if (t->table == nullptr) return -1;
  HandleList_Initialize(&t->listHead, &t->listTail);
  Lock_Initialize(&t->lock);
  t->initialized = 1;
  return 0;
}

int Handle_UnregisterType(int type) {
  HANDLETYPE* t = RegisteredType(type);
  if (t == nullptr) return -1;
  Handle_ReleaseAll(type, nullptr);
  MemFree(t->table);
  Lock_Delete(&t->lock);
  ResetType(t);
  return 0;
}

int Handle_Allocate(int type, int asyncThread, int wanted) {
  HANDLETYPE* t = RegisteredType(type);
  if (t == nullptr) return -1;
  TypeLock lock(t);
  if (t->count == t->maxCount) {
    ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", t->nameText,
                         t->maxCount);
    return -1;
  }
  // A wanted handle is honoured only when its index lies inside the table and is free.
  const int wantedIndex = wanted & kHandleIndexMask;
  int index = -1;
  if (wanted != -1 && wantedIndex < t->maxCount && t->table[wantedIndex] == nullptr) {
    index = wantedIndex;
  } else if (t->count == 0) {
    index = 0;
  } else if (t->highestIndex + 1 < t->maxCount) {
    index = t->highestIndex + 1;
  } else if (t->lowestIndex - 1 > 0) {
    index = t->lowestIndex - 1;
  } else {
    for (index = 0; index < t->maxCount && t->table[index] != nullptr; ++index) {
    }
  }
  auto* record = static_cast<HANDLEHEAD*>(
      MemAllocZeroed(static_cast<uint32_t>(t->recordSize), kHandleManagerSource, __LINE__));
  if (record == nullptr) {
    ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", t->nameText);
    return -1;
  }
  int check = 0;
  if (wanted == -1) {
    t->checkCounter += 1;
    if (t->checkCounter >= 255) t->checkCounter = 0;
    check = t->checkCounter;
  } else {
    check = (wanted & kHandleCheckMask) >> kHandleCheckShift;
  }
  record->checkValue = check;
  record->recordSize = t->recordSize;
  record->deleteAfterLoad = 0;
  record->completionCallback = nullptr;
  record->callbackData = 0;
  record->asyncJobIndex = -1;
  if (asyncThread != 0) record->asyncLoadCount = 1;
  const int handle = (check << kHandleCheckShift) | t->typeMask | index;
  record->handle = handle;
  SetTableEntry(t, index, record);
  t->count += 1;
  if (t->count == 1) {
    t->lowestIndex = t->highestIndex = index;
  } else {
    if (index < t->lowestIndex) t->lowestIndex = index;
    if (index > t->highestIndex) t->highestIndex = index;
  }
  HandleList_InsertAfter(&t->listHead, &record->link, handle, record);
  if (t->init != nullptr) t->init(record);
  return handle;
}

int Handle_Release(int handle) {
  HANDLETYPE* t = TypeOfHandle(handle);
  if (t == nullptr) return -1;
  TypeLock lock(t);
  HANDLEHEAD* record = Lookup(t, handle);
  if (record == nullptr) return -1;
  if (record->asyncLoadCount != 0) {
    const int job = record->asyncJobIndex;
    const bool shared = job >= 0 && JobIsShared(t, record);
    if (job < 0 || shared || AsyncLoad_DeleteJob(job, 1) == -2) {
      Lock_Leave(&t->lock);
      // A job shared with other handles runs to its end (on the reserved thread when it has not
      // started) instead of being cancelled: cancelled, it would leave the other handles loading
      // for ever, and its slot could later name another job.
      if (shared) AsyncLoad_WaitJob(job);
      WaitForLoads(t, handle, 0);
      Lock_Enter(&t->lock, kHandleManagerSource, __LINE__);
      // The load may have deleted the handle itself while we waited.
      record = Lookup(t, handle);
      if (record == nullptr) return -1;
    }
  }
  if (t->term != nullptr && t->term(record) == 1) return 0;
  if (record->deleteNotify != nullptr) *record->deleteNotify = -1;
  HandleList_Remove(&record->link);
  const int index = handle & kHandleIndexMask;
  SetTableEntry(t, index, nullptr);
  MemFree(record);
  t->count -= 1;
  if (t->count == 0) {
    t->lowestIndex = t->highestIndex = 0;
  } else if (index == t->highestIndex) {
    int i = index - 1;
    while (i > 0 && t->table[i] == nullptr) --i;
    t->highestIndex = i;
  } else if (index == t->lowestIndex) {
    int i = index + 1;
    while (i < t->maxCount - 1 && t->table[i] == nullptr) ++i;
    t->lowestIndex = i;
  }
  return 0;
}

int Handle_ReleaseAll(int type, HandleKeepFn keep) {
  HANDLETYPE* t = RegisteredType(type);
  if (t == nullptr) return -1;
  // A pass goes on past a record whose term callback refused, to the higher ones: a record can
  // refuse until another of its type has gone (a stream's ring waits for the streams sharing
  // it), and a pass that began again at the lowest index would meet the refusing one for ever.
  // The next pass tries the refused ones again.
  for (;;) {
    bool found = false;
    for (int from = 0;;) {
      int handle = -1;
      {
        TypeLock lock(t);
        for (int i = from > t->lowestIndex ? from : t->lowestIndex; t->count > 0 && i <= t->highestIndex; ++i) {
          HANDLEHEAD* record = t->table[i];
          if (record != nullptr && (keep == nullptr || keep(record) == 0)) {
            handle = record->handle;
            break;
          }
        }
      }
      if (handle == -1) break;
      found = true;
      Handle_Release(handle);
      from = (handle & kHandleIndexMask) + 1;
    }
    if (!found) return 0;
  }
}

HANDLEHEAD* Handle_GetRecord(int handle) { return Lookup(TypeOfHandle(handle), handle); }

HANDLEHEAD* Handle_GetRecordWait(int handle) {
  HANDLETYPE* t = TypeOfHandle(handle);
  HANDLEHEAD* record = Lookup(t, handle);
  if (record == nullptr) return nullptr;
  if (LoadCount(record) != 0) {
    const int waited = AsyncLoad_WaitJob(record->asyncJobIndex);
    record = Lookup(t, handle);
    // A job that ended between the two reads has left its slot already: the wait finds nothing
    // to wait for, yet the handle is loaded.
    if (waited < 0 && record != nullptr && LoadCount(record) != 0) return nullptr;
  }
  return record;
}

int Handle_IsAsyncLoading(int handle) {
  HANDLEHEAD* record = Handle_GetRecord(handle);
  if (record == nullptr) return -1;
  return LoadCount(record) != 0 ? 1 : 0;
}

int Handle_BeginAsyncLoad(int handle, int jobIndex) {
  HANDLETYPE* t = TypeOfHandle(handle);
  if (t == nullptr) return -1;
  TypeLock lock(t);
  HANDLEHEAD* record = Lookup(t, handle);
  if (record == nullptr) return -1;
  record->asyncJobIndex = jobIndex;
  std::atomic_ref<int>(record->asyncLoadCount).fetch_add(1, std::memory_order_release);
  return 0;
}

int Handle_EndAsyncLoad(int handle) {
  HANDLETYPE* t = TypeOfHandle(handle);
  if (t == nullptr) return -1;
  TypeLock lock(t);
  HANDLEHEAD* record = Lookup(t, handle);
  if (record == nullptr) return -1;
  if (std::atomic_ref<int>(record->asyncLoadCount).fetch_sub(1, std::memory_order_release) == 1) {
    if (record->deleteAfterLoad != 0) {
      Handle_Release(handle);
    } else if (record->completionCallback != nullptr) {
      record->completionCallback(handle, record->callbackData);
    }
  }
  return 0;
}

int Handle_WaitAsyncLoad(int handle) {
  HANDLETYPE* t = TypeOfHandle(handle);
  if (t == nullptr) return -1;
  {
    TypeLock lock(t);
    HANDLEHEAD* record = Lookup(t, handle);
    if (record == nullptr) return -1;
    if (record->asyncLoadCount == 0) return 0;
  }
  WaitForLoads(t, handle, 1);
  return 0;
}

int Handle_SetDeleteNotify(int handle, int* variable) {
  HANDLEHEAD* record = Handle_GetRecord(handle);
  if (record == nullptr) return -1;
  record->deleteNotify = variable;
  return 0;
}

int Handle_ResizeRecord(int handle, int newSize) {
  HANDLETYPE* t = TypeOfHandle(handle);
  HANDLEHEAD* record = Lookup(t, handle);
  if (record == nullptr || newSize <= 0) return -1;
  if (newSize == record->recordSize) return 0;
  TypeLock lock(t);
  auto* moved = static_cast<HANDLEHEAD*>(MemRealloc(record, static_cast<uint32_t>(newSize), kHandleManagerSource, __LINE__));
  if (moved == nullptr) return -1;
  if (moved != record) {
    SetTableEntry(t, handle & kHandleIndexMask, moved);
    moved->link.data = moved;
    moved->link.prev->next = &moved->link;
    moved->link.next->prev = &moved->link;
  }
  return 0;
}

int HandleList_Initialize(HANDLELINK* head, HANDLELINK* tail) {
  head->handle = -1;
  head->data = nullptr;
  head->prev = nullptr;
  head->next = tail;
  tail->handle = -1;
  tail->data = nullptr;
  tail->prev = head;
  tail->next = nullptr;
  return 0;
}

int HandleList_InsertAfter(HANDLELINK* node, HANDLELINK* newNode, int handle, void* data) {
  newNode->handle = handle;
  newNode->data = data;
  newNode->prev = node;
  newNode->next = node->next;
  node->next->prev = newNode;
  node->next = newNode;
  return 0;
}

int HandleList_Remove(HANDLELINK* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->prev = nullptr;
  node->next = nullptr;
  return 0;
}

int DataList_Initialize(DATALINK* head, DATALINK* tail) {
  head->data = nullptr;
  head->prev = nullptr;
  head->next = tail;
  tail->data = nullptr;
  tail->prev = head;
  tail->next = nullptr;
  return 0;
}

int DataList_InsertAfter(DATALINK* node, DATALINK* newNode, void* data) {
  newNode->data = data;
  newNode->prev = node;
  newNode->next = node->next;
  node->next->prev = newNode;
  node->next = newNode;
  return 0;
}

int DataList_Remove(DATALINK* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
  return 0;
}

}  // namespace ZeRad
