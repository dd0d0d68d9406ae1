// The shared vertex and index buffer records of a model base, as both renderers chain them: each
// vertex format keeps a list of records, and every triangle list takes its room in the last one
// until that one is full.
#pragma once

#include <cstdint>

#include "library/core/memory.h"
#include "library/model/model_records.h"

namespace ZeRad {

// A record holds fewer indices and vertices than these; a single triangle list larger than that
// gets a record of its own.
inline constexpr int kMV1MaxRecordIndices = 0xC0000;
inline constexpr int kMV1MaxRecordVertices = 0x60000;

template <typename Record, typename List>
void MV1_UnlinkRecord(List& list, Record* record) {
  if (record->previous != nullptr) record->previous->next = record->next;
  if (record->next != nullptr) record->next->previous = record->previous;
  if (list.first == record) list.first = record->next;
  if (list.last == record) list.last = record->previous;
  list.count -= 1;
}

// Takes room for `copies` copies of the list's vertices and indices (outline indices after the
// plain ones) in the last record of `list`, or in a fresh zeroed record appended to it when the
// last one is full; `own` names the record's buffer handles, which `buffers` points at, and
// `total` counts the base's records. Sets the list's start positions and returns the record;
// null when memory runs out (the list's records stay as they were).
template <typename Record, typename List, typename Buffers>
Record* MV1_TakeRecordRoom(List& list, Buffers Record::*own, MODELBASE_TRIANGLELIST& t, int copies, int32_t& total,
                           const char* source) {
  const int vertexNeed = t.vertexNum * copies;
  const int indexNeed = (t.indexNum + t.toonOutlineIndexNum) * copies;
  Record* r = list.last;
  if (r == nullptr || r->indexCount + indexNeed >= kMV1MaxRecordIndices ||
      r->vertexCount + vertexNeed >= kMV1MaxRecordVertices) {
    auto* fresh = static_cast<Record*>(MemAllocZeroed(sizeof(Record), source, __LINE__));
    if (fresh == nullptr) return nullptr;
    fresh->buffers = &(fresh->*own);
    fresh->previous = list.last;
    if (list.last != nullptr) list.last->next = fresh;
    if (list.first == nullptr) list.first = fresh;
    list.last = fresh;
    list.count += 1;
    total += 1;
    r = fresh;
  }
  t.vBufStartVertex = r->vertexCount;
  t.vBufStartIndex = r->indexCount;
  t.vBufStartOutlineIndex = t.vBufStartIndex + t.indexNum * copies;
  r->vertexCount += vertexNeed;
  r->indexCount += indexNeed;
  return r;
}

}  // namespace ZeRad
