// The number cells of pre-compiled commands: binding a call ID once to where its number lives,
// and finding that number again, every time it is used, in the live variable store and
// databases. A cell that is no longer there (a table that shrank, an entry that was removed)
// is found as missing, and the command then takes the ordinary path with its checks and
// messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/database.h"
#include "engine/core/event_command.h"
#include "engine/interpreter/variable_store.h"

// The cell of a number operand, following the store's own rules for which call IDs have a
// fixed cell: normal and spare variables, common-event self numbers (this common event's
// 1,600,000 form too) and integer database cells. Kind None when the ID has no such cell.
BoundCell BindIntCell(const Game_VariableStore& store, int32_t callId, int commonEventId);

inline BoundCell LiteralCell(int32_t value) { return BoundCell{BoundCellKind::Literal, value, 0, 0, 0}; }

// 0 the changeable, 1 the system, 2 the user database; null for any other number.
inline Database* DatabaseBySelector(int32_t selector) {
  switch (selector) {
    case 0: return &g_ChangeableDatabase;
    case 1: return &g_SystemDatabase;
    case 2: return &g_UserDatabase;
    default: return nullptr;
  }
}

// The int slot of a database entry, or null when the type, the entry or the slot is not there.
inline int32_t* FindDatabaseIntSlot(Database& db, int32_t type, int32_t entry, int32_t slot) {
  if (type < 0 || static_cast<size_t>(type) >= db.typeValues.size()) return nullptr;
  auto& entries = db.typeValues[static_cast<size_t>(type)].entries;
  if (entry < 0 || static_cast<size_t>(entry) >= entries.size()) return nullptr;
  auto& ints = entries[static_cast<size_t>(entry)].intValues;
  if (slot < 0 || static_cast<size_t>(slot) >= ints.size()) return nullptr;
  return &ints[static_cast<size_t>(slot)];
}

// A vector's length in bytes. The run loop tests lengths in bytes: the element count of a vector
// whose elements are not a power of two long is a division, which gcc folds into a test of the
// bytes but clang kept in the loop as a multiplication by the inverse, at every bound cell.
template <class T>
[[gnu::always_inline]] inline std::uint64_t ByteLength(const std::vector<T>& v) {
  return static_cast<std::uint64_t>(reinterpret_cast<const char*>(std::to_address(v.end())) -
                                    reinterpret_cast<const char*>(v.data()));
}

// Whether the vector has an element at `index`. Any 32-bit index times an element's size stays
// far inside 64 bits, and a negative one becomes a length no vector has.
template <class T>
[[gnu::always_inline]] inline bool HasIndex(const std::vector<T>& v, std::int32_t index) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(index)) * sizeof(T) < ByteLength(v);
}

// Whether the vector holds at least `count` elements.
template <class T>
[[gnu::always_inline]] inline bool HoldsAtLeast(const std::vector<T>& v, std::size_t count) {
  return ByteLength(v) >= count * sizeof(T);
}

// Where a variable's cell is now, into `at`; false (and `at` untouched) when its table or index
// is not there. In this form a caller that has found the cell knows it without testing `at`.
[[gnu::always_inline]] inline bool LocateVariableCell(const BoundCell& cell, int32_t*& at) {
  auto& tables = g_VariableStore.variableTables;
  if (!HasIndex(tables, cell.a)) return false;
  auto& table = tables[static_cast<size_t>(cell.a)];
  if (!HasIndex(table, cell.b)) return false;
  at = &table[static_cast<size_t>(cell.b)];
  return true;
}

// Where a variable's cell is now; null when its table or index is not there.
[[gnu::always_inline]] inline int32_t* FindVariableCell(const BoundCell& cell) {
  int32_t* at = nullptr;
  return LocateVariableCell(cell, at) ? at : nullptr;
}

// Where the cell is now, valid until the tables next change; null when it is missing. A
// literal has no cell to write: null too.
inline int32_t* FindBoundCell(const BoundCell& cell) {
  switch (cell.kind) {
    case BoundCellKind::Variable: return FindVariableCell(cell);
    case BoundCellKind::CommonSelf: {
      auto& rows = g_VariableStore.commonSelfNumbers;
      if (static_cast<size_t>(cell.a) >= rows.size()) return nullptr;
      auto& row = rows[static_cast<size_t>(cell.a)];
      return static_cast<size_t>(cell.b) < row.size() ? &row[static_cast<size_t>(cell.b)] : nullptr;
    }
    case BoundCellKind::DatabaseCell: {
      Database* db = DatabaseBySelector(cell.a);
      return db != nullptr ? FindDatabaseIntSlot(*db, cell.b, cell.c, cell.d) : nullptr;
    }
    default: return nullptr;
  }
}

// The cell's number; false when the cell is missing.
inline bool ReadBoundCell(const BoundCell& cell, int32_t& value) {
  if (cell.kind == BoundCellKind::Literal) {
    value = cell.a;
    return true;
  }
  const int32_t* at = FindBoundCell(cell);
  if (at == nullptr) return false;
  value = *at;
  return true;
}
