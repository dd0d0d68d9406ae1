// The handle manager: every object the library hands out is an int handle whose bits hold a
// type, a check value and a table index. Each registered type owns a table of records (each
// starting with HANDLEHEAD), a list of its live records and a lock; stale handles are refused by
// their check value, and handles tie into asynchronous loading.
#pragma once

#include <cstdint>

#include "library/core/threads.h"

namespace ZeRad {

// Handle bits: 31 invalid, 26-30 type, 18-25 check value, 0-17 index.
inline constexpr int kHandleTypeShift = 26;
inline constexpr int kHandleCheckShift = 18;
inline constexpr int kHandleIndexMask = 0x3FFFF;
inline constexpr int kHandleCheckMask = 0x03FC0000;
inline constexpr int kHandleTypeMask = 0x7C000000;
inline constexpr int kHandleTypeCount = 32;

// Type numbers of the library's handles.
enum HandleTypeNumber : int {
  HANDLETYPE_GRAPH = 1,
  HANDLETYPE_SOFTIMAGE = 2,
  HANDLETYPE_SOUND = 3,
  HANDLETYPE_SOFTSOUND = 4,
  HANDLETYPE_MUSIC = 5,
  HANDLETYPE_MOVIE = 6,
  HANDLETYPE_MASK = 7,
  HANDLETYPE_FONT = 8,
  HANDLETYPE_KEYINPUT = 9,
  HANDLETYPE_NETWORK = 10,
  HANDLETYPE_LIGHT = 11,
  HANDLETYPE_SHADER = 12,
  HANDLETYPE_MODELBASE = 13,
  HANDLETYPE_MODEL = 14,
  HANDLETYPE_VERTEXBUFFER = 15,
  HANDLETYPE_INDEXBUFFER = 16,
  HANDLETYPE_FILE = 17,
  HANDLETYPE_SHADOWMAP = 18,
  HANDLETYPE_SHADERCONSTANTBUFFER = 19,
  HANDLETYPE_LIVE2DMODEL = 20,
};

struct HANDLELINK {
  int handle;
  void* data;
  HANDLELINK* prev;
  HANDLELINK* next;
};

// The smaller list node of the sound mixer's buffer lists.
struct DATALINK {
  void* data;
  DATALINK* prev;
  DATALINK* next;
};

struct HANDLEHEAD {
  int checkValue;
  int handle;
  int recordSize;
  int* deleteNotify;
  int asyncLoadCount;
  int asyncLoadResult;
  int asyncJobIndex;
  int deleteAfterLoad;
  void (*completionCallback)(int handle, int data);
  int callbackData;
  HANDLELINK link;
};

using HandleInitFn = int (*)(HANDLEHEAD* record);
using HandleTermFn = int (*)(HANDLEHEAD* record);
using HandleDumpFn = void (*)(HANDLEHEAD* record);
using HandleKeepFn = int (*)(HANDLEHEAD* record);

struct HANDLETYPE {
  int initialized;
  HANDLEHEAD** table;
  HANDLELINK listHead;
  HANDLELINK listTail;
  int typeMask;
  int recordSize;
  int maxCount;
  int count;
  int lowestIndex;
  int highestIndex;
  int checkCounter;
  TRACKED_LOCK lock;
  HandleInitFn init;
  HandleTermFn term;
  HandleDumpFn dump;
  const char16_t* name;
  char16_t nameText[64];
};

int Handle_RegisterType(int type, int recordSize, int maxCount, HandleInitFn init,
                        HandleTermFn term, HandleDumpFn dump, const char16_t* name);
int Handle_UnregisterType(int type);
int Handle_Allocate(int type, int asyncThread, int wanted);
int Handle_Release(int handle);
int Handle_ReleaseAll(int type, HandleKeepFn keep);
HANDLEHEAD* Handle_GetRecord(int handle);
HANDLEHEAD* Handle_GetRecordWait(int handle);
int Handle_IsAsyncLoading(int handle);
int Handle_BeginAsyncLoad(int handle, int jobIndex);
int Handle_EndAsyncLoad(int handle);
int Handle_WaitAsyncLoad(int handle);
int Handle_SetDeleteNotify(int handle, int* variable);
int Handle_ResizeRecord(int handle, int newSize);

// The type record of a registered type (null otherwise), for areas that lock their own type.
HANDLETYPE* Handle_GetType(int type);

// Typed lookups for the owning areas.
template <typename Record>
Record* Handle_GetRecordAs(int handle) {
  return reinterpret_cast<Record*>(Handle_GetRecord(handle));
}
template <typename Record>
Record* Handle_GetRecordWaitAs(int handle) {
  return reinterpret_cast<Record*>(Handle_GetRecordWait(handle));
}
// The record of a live handle of the given type, else null; unless noWait, it first waits for
// the handle's asynchronous load (null when the handle went meanwhile).
template <typename Record>
Record* Handle_GetRecordOfType(int handle, int type, int noWait) {
  if (handle < 0 || ((handle & kHandleTypeMask) >> kHandleTypeShift) != type) return nullptr;
  return noWait ? Handle_GetRecordAs<Record>(handle) : Handle_GetRecordWaitAs<Record>(handle);
}

// Calls visit(record) for every live record of a registered type, lowest index first, without
// waiting for asynchronous loads: the back ends' walks over their handles' device objects.
template <typename Visit>
void Handle_ForEachRecord(int type, Visit visit) {
  HANDLETYPE* t = Handle_GetType(type);
  if (t == nullptr || t->count <= 0) return;
  const int last = t->highestIndex < t->maxCount - 1 ? t->highestIndex : t->maxCount - 1;
  for (int i = t->lowestIndex; i <= last; ++i)
    if (t->table[i] != nullptr) visit(t->table[i]);
}

int HandleList_Initialize(HANDLELINK* head, HANDLELINK* tail);
int HandleList_InsertAfter(HANDLELINK* node, HANDLELINK* newNode, int handle, void* data);
int HandleList_Remove(HANDLELINK* node);
int DataList_Initialize(DATALINK* head, DATALINK* tail);
int DataList_InsertAfter(DATALINK* node, DATALINK* newNode, void* data);
int DataList_Remove(DATALINK* node);

}  // namespace ZeRad
