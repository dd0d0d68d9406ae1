// The number cells of pre-compiled commands: binding a call ID once to where its number lives,
// and finding that number again, every time it is used, in the live variable store and
// databases. A cell that is no longer there (a table that shrank, an entry that was removed)
// is found as missing, and the command then takes the ordinary path with its checks and
// messages.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Where a variable's cell is now, into `at`; false (and `at` untouched) when its table or index
// is not there. In this form a caller that has found the cell knows it without testing `at`.
[[gnu::always_inline]] inline bool LocateVariableCell(const BoundCell& cell, int32_t*& at) {
  auto& tables = g_VariableStore.variableTables;
  if (static_cast<size_t>(cell.a) >= tables.size()) return false;
  auto& table = tables[static_cast<size_t>(cell.a)];
  if (static_cast<size_t>(cell.b) >= table.size()) return false;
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
