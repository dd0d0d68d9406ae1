// The database commands: cell reads and writes with the assignment operators, names and counts
// (code 250), CSV export and import (251), and insert, remove and copy of changeable entries
// (252). Cells move through the call-ID layer, so its checks and messages apply.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/database_csv.h"
#include "engine/core/globals.h"
#include "engine/core/path_utils.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/error_box.h"
#include "engine/core/text_codes.h"

namespace {

// Each of the three methods at the end reads numbers from the command's arguments, unpacks the
// option word, lets names replace numbers, checks the ranges, and then reads or changes a
// database. The order matters: entry and item names are looked up under a type, so the type is
// settled first, and the limits are tested on the final numbers. For a single cell, type, entry
// and item are packed into one call ID, whose kind decides between number and text handling.
// Errors found here go to an error box, and the methods answer true on every path. Inserting and
// deleting entries must also shift the name index that later lookups use.
constexpr uint32_t kTypeByName = 0x10000;
// The three name flags lie above the low 16 bits, which DatabaseOption cuts into four 4-bit
// fields, so a flag can be set without disturbing a field.
constexpr uint32_t kDataByName = 0x20000;
constexpr uint32_t kItemByName = 0x40000;
// The packing of a cell into a call ID holds types 0..99, entries 0..9,999 and items 0..99;
// larger numbers would name a cell of another type or database, so they are refused.
constexpr int32_t kMaxType = 99, kMaxData = 9999, kMaxItem = 99;

// The selector is a 4-bit field and can reach 15, so a caller must rule out 3 and above or test
// for null before using the result.
Database* SelectedDatabase(int selector) {
  switch (selector) {
    case 0: return &g_ChangeableDatabase;
    case 1: return &g_SystemDatabase;
    case 2: return &g_UserDatabase;
    default: return nullptr;
  }
}
// The bases lie at least 100,000,000 apart, and the largest packed cell adds 99,999,999 (type 99,
// entry 9,999, item 99), so no cell runs into the next database. User database type 3, entry 25,
// item 7 becomes 1000000000 + 3000000 + 2500 + 7 = 1003002507.
int64_t CellBase(int selector) {
  switch (selector) {
    case 1: return 1300000000;
    case 2: return 1000000000;
    default: return 1100000000;
  }
}
const char* DatabaseKindName(int selector) {
  return selector == 1 ? "システムDB" : selector == 2 ? "ユーザDB" : "可変DB";
}

// The integer operators of the database commands: multiply wraps, divide and remainder take 0
// as 1, codes 8 and above store nothing.
bool Combine(int op, int32_t left, int32_t v, int32_t* out) {
  switch (op) {
    case 0: *out = v; return true;
    // Unsigned arithmetic makes overflow wrap instead of being undefined: 2147483647 + 1 gives
    // -2147483648.
    case 1: *out = static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(v)); return true;
    case 2: *out = static_cast<int32_t>(static_cast<uint32_t>(left) - static_cast<uint32_t>(v)); return true;
    case 3: *out = static_cast<int32_t>(static_cast<uint32_t>(left) * static_cast<uint32_t>(v)); return true;
    case 4: {
      // The division runs in 64 bits because INT32_MIN / -1 does not fit in 32; the quotient
      // 2147483648 then wraps back to INT32_MIN. A divisor of 0 leaves the left value as it was.
      const int64_t d = v == 0 ? 1 : v;
      *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(left) / d));
      return true;
    }
    // Taking 0 as 1 makes the remainder 0. The sign follows the left value, so -7 % 2 gives -1.
    case 5: *out = static_cast<int32_t>(static_cast<int64_t>(left) % (v == 0 ? 1 : v)); return true;
    case 6: *out = std::max(left, v); return true;
    case 7: *out = std::min(left, v); return true;
    default: return false;
  }
}

// Applies operator `op` with `v` to the number at `target`; operators that store nothing leave it.
void CombineInto(Game_CommandRunner& r, int op, int32_t target, int32_t v) {
  int32_t result = 0;
  // The old value is read for plain assignment too, since Combine takes both sides; the write is
  // skipped when Combine answers false.
  if (Combine(op, r.GetIntForRunner(target), v, &result)) r.SetIntForRunner(target, result);
}

// The option word of the database commands: the name flags, how the value is given, the
// operator, the database and the direction (or, for code 252, the operation).
struct DatabaseOption {
  // The fields are cut from the lowest bits up. 0x11210 gives mode 0, operator 1, selector 2 and
  // direction 1, with the type name flag set above them.
  explicit DatabaseOption(int32_t word)
      : bits(static_cast<uint32_t>(word)),
        mode(static_cast<int>(bits & 0xF)),
        op(static_cast<int>((bits >> 4) & 0xF)),
        selector(static_cast<int>((bits >> 8) & 0xF)),
        direction(static_cast<int>((bits >> 12) & 0xF)) {}
  // Must stay declared before the other fields: members are initialised in declaration order, and
  // the others are computed from it.
  uint32_t bits;
  int mode, op, selector, direction;
};

// A negative type or entry number: its error box, and true.
bool NegativeTypeOrEntry(int32_t t, int32_t d) {
  // The type is tested first and only one box is shown, even when both numbers are negative.
  if (t < 0) {
    ErrorBox(true, LocalizeUtf8("DB操作：タイプ番号がマイナスです！"), GetErrorLocationText(), "");
    return true;
  }
  if (d < 0) {
    ErrorBox(true, LocalizeFormat("DB操作：データ番号がマイナスです！ => データ %d", d), GetErrorLocationText(), "");
    return true;
  }
  return false;
}

}  // namespace

// The name flags: numbers looked up in the selected database's name indexes; false (after the
// error box) when a name is missing.
static bool ResolveNames(Game_CommandRunner& r, uint32_t option, int selector, bool items, int32_t& t, int32_t& d,
                         int32_t& i) {
  // Names are taken from strings 1 to 3, so a command with fewer than four strings keeps its
  // numbers, whatever its flags say. The selector test keeps the index array within its three
  // databases.
  if (r.Command().strings.size() < 4 || selector < 0 || selector > 2) return true;
  const DatabaseNameIndex& names = g_DatabaseNameIndexes[selector];
  // The type comes first because the entry and item lookups below search the lists of type t,
  // which may have just been replaced here.
  if ((option & kTypeByName) != 0) {
    const auto found = names.typeNames.find(r.StringArg(1));
    if (found == names.typeNames.end()) {
      ErrorBox(true, LocalizeUtf8("【DB操作】 以下のタイプ名は存在しません"), r.StringArg(1), GetErrorLocationText());
      return false;
    }
    t = found->second;
  }
  if ((option & kDataByName) != 0) {
    // A type number given directly may lie outside the index, so it is tested before indexing.
    // When the test fails, the placeholder iterator is never compared, because !has ends the
    // condition first.
    const bool has = t >= 0 && static_cast<size_t>(t) < names.entryNames.size();
    const auto found = has ? names.entryNames[static_cast<size_t>(t)].find(r.StringArg(2)) : std::map<std::string, int>::const_iterator{};
    if (!has || found == names.entryNames[static_cast<size_t>(t)].end()) {
      ErrorBox(true, LocalizeFormat("【DB操作】 タイプ%d  には以下のデータ名は存在しません", t), r.StringArg(2),
               GetErrorLocationText());
      return false;
    }
    d = found->second;
  }
  if (items && (option & kItemByName) != 0) {
    const bool has = t >= 0 && static_cast<size_t>(t) < names.itemNames.size();
    const auto found = has ? names.itemNames[static_cast<size_t>(t)].find(r.StringArg(3)) : std::map<std::string, int>::const_iterator{};
    if (!has || found == names.itemNames[static_cast<size_t>(t)].end()) {
      ErrorBox(true, LocalizeFormat("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません", t, d), r.StringArg(3),
               GetErrorLocationText());
      return false;
    }
    i = found->second;
  }
  return true;
}

// Numbers past what a call ID can pack; false after the database layer's own messages.
static bool CheckPackable(int selector, int32_t t, int32_t d, int32_t i) {
  // Only the upper limits are tested, so callers that need a valid cell must turn negative numbers
  // away themselves.
  if (t > kMaxType) {
    ErrorBox(true, LocalizeFormat("【%s】エラー：存在しないタイプ番号 %d を読みに行っています", LocalizeUtf8(DatabaseKindName(selector)).c_str(), t),
             GetErrorLocationText(), "");
    return false;
  }
  if (d > kMaxData) {
    ErrorBox(true,
             LocalizeFormat("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています",
                            LocalizeUtf8(DatabaseKindName(selector)).c_str(), t, d),
             GetErrorLocationText(), "");
    return false;
  }
  if (i > kMaxItem) {
    ErrorBox(true, LocalizeUtf8("エラー：存在しない内容番号を読みに行っています"),
             LocalizeFormat("【%s】タイプ %d データ番号%d 項目%d(Max%d種)", LocalizeUtf8(DatabaseKindName(selector)).c_str(), t,
                            d, i, kMaxItem + 1),
             GetErrorLocationText());
    return false;
  }
  return true;
}

// Arguments 1 to 3 are used twice: their resolved values are the type, entry and item, while the
// raw arguments -1, -2 and -3 mark special requests. Those requests are handled before the range
// checks, which would otherwise report the markers as negative numbers.
bool Game_CommandRunner::RunDatabaseCommand() {
  int32_t t = GetIntForRunner(Arg(1));
  int32_t d = GetIntForRunner(Arg(2));
  int32_t i = GetIntForRunner(Arg(3));
  const DatabaseOption option(Arg(4));
  const uint32_t flags = option.bits;
  const int mode = option.mode, op = option.op, selector = option.selector;
  // A selector past the three databases names none to read, nor name indexes to look in: such a
  // read does nothing, and so does a write that gives a number by name. A write by numbers goes
  // to the changeable database, as every write does.
  const bool byName = Command().strings.size() >= 4 && (flags & (kTypeByName | kDataByName | kItemByName)) != 0;
  if (selector > 2 && (option.direction != 0 || byName)) return true;
  if (!ResolveNames(*this, flags, selector, true, t, d, i)) return true;

  if (option.direction == 0) {
    if (Arg(2) == -2 || Arg(3) == -2) {
      // An entry of -2 resets the whole type and wins over an item of -2, which resets just the
      // one entry. The count goes back to the one in the shape first, and the loop then resets
      // exactly that many entries.
      if (d == -2) {
        if (t >= 0 && static_cast<size_t>(t) < g_ChangeableDatabaseShape.entryCounts.size()) {
          const int count = g_ChangeableDatabaseShape.entryCounts[static_cast<size_t>(t)];
          SetDatabaseEntryCount(g_ChangeableDatabase, t, count);
          for (int e = 0; e < count; ++e) ResetChangeableDbEntry(t, e);
        }
      } else if (i == -2) {
        ResetChangeableDbEntry(t, d);
      }
      return true;
    }
    // A negative type and a negative entry are each reported, so one command can show both boxes
    // before it stops.
    bool stop = false;
    if (t < 0) {
      ErrorBox(true, LocalizeUtf8("DB操作：タイプ番号がマイナスです！"), FormatIntText(t), GetErrorLocationText());
      stop = true;
    }
    if (d < 0) {
      ErrorBox(true, LocalizeFormat("DB操作：データ番号がマイナスです！ => データ %d", d), GetErrorLocationText(), "");
      stop = true;
    }
    if (i < 0) {
      ErrorBox(true, LocalizeUtf8("DB操作：内容番号がマイナスです！"), FormatIntText(i), GetErrorLocationText());
      return true;
    }
    // The stop test comes first, so the limits are checked only once all three numbers are known
    // not to be negative.
    if (stop || !CheckPackable(0, t, d, i)) return true;
    const int32_t cell = static_cast<int32_t>(1100000000 + t * 1000000 + d * 100 + i);
    const bool intCell = IsIntCallId(cell);
    if (mode == 0 || mode == 1) {
      // In mode 0 the argument is itself the call ID of the source; in mode 1 it is read, and the
      // number found there is the source's ID.
      const int32_t source = mode == 0 ? Arg(5) : GetIntForRunner(Arg(5));
      if (intCell) {
        if (!IsIntCallId(source)) {
          if (mode == 0) {
            ErrorBox(true, LocalizeUtf8("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"),
                     GetErrorLocationText(), "");
          } else {
            ErrorBox(true, LocalizeUtf8("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                     LocalizeFormat("代入先 %d", cell), GetErrorLocationText());
          }
          return true;
        }
        CombineInto(*this, op, cell, GetIntForRunner(source));
      } else {
        if (IsIntCallId(source)) {
          if (mode == 0) {
            ErrorBox(true, LocalizeUtf8("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"),
                     GetErrorLocationText(), FormatIntText(cell));
          } else {
            ErrorBox(true, LocalizeUtf8("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"),
                     GetErrorLocationText(), "");
          }
          return true;
        }
        // Text knows only assignment (0) and appending (1); other operators leave the cell alone.
        // Text from another variable is stored here without Expand, unlike the literal text of
        // mode 2.
        if (op == 0) SetStringForRunner(cell, GetStringForRunner(source));
        if (op == 1) SetStringForRunner(cell, GetStringForRunner(cell) + GetStringForRunner(source));
      }
    } else if (mode == 2) {
      if (intCell) {
        ErrorBox(true, LocalizeUtf8("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"),
                 GetErrorLocationText(), "");
        return true;
      }
      if (op == 0) SetStringForRunner(cell, Expand(StringArg(0)));
      if (op == 1) SetStringForRunner(cell, GetStringForRunner(cell) + Expand(StringArg(0)));
    }
    return true;
  }
  if (option.direction != 1) return true;

  const int32_t target = mode == 1 ? GetIntForRunner(Arg(5)) : Arg(5);
  // The pointer is not null here: a read with a selector above 2 has already returned at the top.
  const Database& db = *SelectedDatabase(selector);
  const auto storeNumber = [&](int32_t v) {
    if (!IsIntCallId(target)) {
      ErrorBox(true, LocalizeUtf8("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
               GetErrorLocationText(), "");
      return;
    }
    CombineInto(*this, op, target, v);
  };
  // A name into a text target; false when the target is a number.
  const auto storeText = [&](const std::string& text, const char* error) {
    // The error text is a format whose %d receives the target's call ID, so each message passed in
    // must hold exactly that one placeholder.
    if (IsIntCallId(target)) {
      ErrorBox(true, LocalizeFormat(error, target), GetErrorLocationText(), "");
      return;
    }
    if (op == 0) SetStringForRunner(target, Expand(text));
    if (op == 1) SetStringForRunner(target, GetStringForRunner(target) + Expand(text));
  };

  // This double marker must be tested before the single ones below, which would also match it.
  // Without the type name flag the type's name is stored; with it, the number found for the name.
  if (Arg(2) == -3 && Arg(3) == -3) {
    if ((flags & kTypeByName) == 0) {
      storeText(GetDatabaseTypeName(db, GetIntForRunner(Arg(1))),
                "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)");
    } else {
      storeNumber(t);
    }
    return true;
  }
  if (Arg(3) == -3) {
    if ((flags & kDataByName) == 0) {
      storeText(GetDatabaseEntryName(db, t, d, 0),
                "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)");
    } else {
      storeNumber(d);
    }
    return true;
  }
  if (Arg(2) == -3) {
    if ((flags & kItemByName) == 0) {
      // Number markers "\d[n]" become n plus the item argument's value; a marker without its
      // closing bracket is kept as it is.
      std::string name = GetDatabaseItemName(db, t, i);
      // With an item value of 4, "Slot\d[1]" becomes "Slot5".
      const int64_t itemValue = GetIntForRunner(Arg(3));
      size_t from = 0;
      for (size_t at = name.find("\\d[", from); at != std::string::npos; at = name.find("\\d[", from)) {
        const size_t close = name.find(']', at + 3);
        const std::string digits = close == std::string::npos ? std::string() : name.substr(at + 3, close - at - 3);
        // An empty, unclosed or non-numeric marker is stepped over by moving the search past its
        // opening; otherwise the loop would find the same marker again forever.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
          from = at + 3;
          continue;
        }
        // Cutting to 12 digits keeps std::stoll from throwing on a long number, and the 64-bit sum
        // cannot overflow after the limit to INT32_MAX.
        const int64_t n = std::min<int64_t>(std::stoll(digits.substr(0, 12)), INT32_MAX) + itemValue;
        name.replace(at, close - at + 1, std::to_string(n));
        // Searching again from the start lets a replaced inner marker complete an outer one: with
        // item value 4, "\d[\d[1]]" becomes "\d[5]" and then "9". Each replacement removes one
        // marker, so the loop ends.
        from = 0;
      }
      storeText(name, "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)");
    } else {
      storeNumber(i);
    }
    return true;
  }
  if (Arg(2) == -1 || Arg(3) == -1) {
    const bool exists = t >= 0 && t < GetDatabaseTypeCount(db);
    int32_t n = -1;
    if (exists) {
      // An item of -1 asks for the item count and wins when both are -1; otherwise the entry count
      // is answered. For types 1 to 3 of the system database that entry count is lowered by 10, so
      // 110 entries read as 100.
      n = Arg(3) == -1 ? GetDatabaseItemCount(db, t) : GetDatabaseEntryCount(db, t);
      if (Arg(3) != -1 && selector == 1 && t >= 1 && t <= 3) n -= 10;
    }
    if (!exists) {
      ErrorBox(true, LocalizeUtf8("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
               LocalizeFormat(selector == 1 ? "ｼｽﾃﾑDB タイプ%d" : selector == 2 ? "ユーザDB タイプ%d" : "可変DB タイプ%d", t),
               GetErrorLocationText());
      return true;
    }
    storeNumber(n);
    return true;
  }
  if (NegativeTypeOrEntry(t, d)) return true;
  if (i < 0) {
    ErrorBox(true, LocalizeUtf8("DB操作：内容番号がマイナスです！"), GetErrorLocationText(), "");
    return true;
  }
  if (!CheckPackable(selector, t, d, i)) return true;
  const int32_t cell = static_cast<int32_t>(CellBase(selector) + t * 1000000 + d * 100 + i);
  if (IsIntCallId(cell)) {
    if (!IsIntCallId(target)) {
      ErrorBox(true, LocalizeUtf8("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
               LocalizeFormat("代入先 %d 代入元 %d", target, cell), GetErrorLocationText());
      return true;
    }
    // The operator works on the target, not on the cell: with operator 1, a target holding 10 and
    // a cell holding 5 leave 15 in the target.
    CombineInto(*this, op, target, GetIntForRunner(cell));
  } else {
    if (IsIntCallId(target)) {
      ErrorBox(true, LocalizeFormat("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)", cell, target),
               GetErrorLocationText(), "");
      return true;
    }
    // Text read from a cell goes through Expand before it is stored; when appending, the target's
    // existing text is not expanded again.
    if (op == 0) SetStringForRunner(target, Expand(GetStringForRunner(cell)));
    if (op == 1) SetStringForRunner(target, GetStringForRunner(target) + Expand(GetStringForRunner(cell)));
  }
  return true;
}

// Argument 5 is a number of rows here, and string 0 names the file. Items are not chosen, so an
// item name flag is ignored and item 0 is passed to the limit check.
bool Game_CommandRunner::RunDatabaseCsvCommand() {
  int32_t t = GetIntForRunner(Arg(1));
  int32_t d = GetIntForRunner(Arg(2));
  int32_t unusedItem = 0;
  const DatabaseOption option(Arg(4));
  Database* db = SelectedDatabase(option.selector);
  // Must come before the first use of db, and before ResolveNames, which would accept an unknown
  // selector without a message.
  if (db == nullptr) {
    ErrorBox(true, LocalizeUtf8("DB操作：CSV読み書き　データベース指定がおかしいです"), GetErrorLocationText(), "");
    return true;
  }
  if (!ResolveNames(*this, option.bits, option.selector, false, t, d, unusedItem)) return true;
  if (NegativeTypeOrEntry(t, d)) return true;
  if (!CheckPackable(option.selector, t, d, 0)) return true;
  int32_t count = GetIntForRunner(Arg(5));
  if (count <= 0) return true;
  const std::string path = ConvertCodesToEscapes(Expand(StringArg(0)));
  // The check runs on the text after all codes are expanded, which is the same string later handed
  // to the export and import.
  if (!IsSafeGamePath(path, 1)) {
    ErrorBox(true, LocalizeUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), path,
             GetErrorLocationText());
    return true;
  }
  // A type that does not exist has no entries: the write leaves the header row alone, the read
  // reports the type through the database layer.
  const int entries = GetDatabaseEntryCount(*db, t);
  if (option.direction == 1) {
    // From the end of the type on, the file still gets its header row.
    count = std::min<int32_t>(count, entries - d);
    // The folders are made before the export so that the file has a place to go.
    CreateFoldersForPath(path, GameFolder);
    ExportDatabaseCsv(*db, path, t, d, count);
  } else if (option.direction == 0) {
    // An import that reaches the end of the type runs twice. The first call serves for its row
    // count, which may lengthen the type before the second call: with 20 entries, start 15 and 8
    // rows, the count becomes 23; with 3 rows it stays 20. The sum is 64-bit because count may be
    // near INT32_MAX.
    if (static_cast<int64_t>(d) + count >= entries) {
      const int rows = ImportDatabaseCsv(*db, path, t, d, count, false);
      if (rows + d >= entries) SetDatabaseEntryCount(*db, t, rows + d);
    }
    ImportDatabaseCsv(*db, path, t, d, count, true);
  }
  return true;
}

// The direction field selects the operation: 0 inserts, 1 deletes, 2 copies. Argument 5 is a
// number of entries for the first two, but an entry number for the copy.
bool Game_CommandRunner::RunDatabaseInsertDeleteCommand() {
  int32_t t = GetIntForRunner(Arg(1));
  int32_t d = GetIntForRunner(Arg(2));
  int32_t unusedItem = 0;
  const DatabaseOption option(Arg(4));
  if (option.selector != 0) {
    ErrorBox(true, LocalizeUtf8("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"),
             GetErrorLocationText(), "");
    return true;
  }
  if (!ResolveNames(*this, option.bits, 0, false, t, d, unusedItem)) return true;
  if (t < 0) ErrorBox(true, LocalizeUtf8("DB操作：タイプ番号がマイナスです！"), GetErrorLocationText(), "");
  if (d < 0) ErrorBox(true, LocalizeFormat("DB操作：データ番号がマイナスです！ => データ %d", d), GetErrorLocationText(), "");
  int32_t n = GetIntForRunner(Arg(5));
  // A type that does not exist counts as having 0 entries, so its count is not asked for.
  const int entries = t >= 0 && t < GetDatabaseTypeCount(g_ChangeableDatabase) ? GetDatabaseEntryCount(g_ChangeableDatabase, t) : 0;
  switch (option.direction) {
    case 0:
      if (n > 0) {
        // Keeps the type within the 10,000 entries a call ID can name: with 9,990 entries, a
        // request for 20 inserts 10, and a full type gets none.
        n = std::min<int32_t>(n, kMaxData + 1 - entries);
        // The name index moves only after the entries did; shifting it after a refused insert
        // would make names lead to the wrong entries.
        if (n > 0 && InsertChangeableDbEntries(t, d, n)) ShiftEntryNameIndex(0, t, d, n);
      }
      break;
    case 1:
      if (n > 0) {
        // Stops at the end of the type: with 20 entries, start 15 and a request for 10, 5 are
        // deleted. A start at or past the end leaves nothing to delete.
        n = std::min<int32_t>(n, entries - d);
        if (n > 0 && DeleteChangeableDbEntries(t, d, n)) ShiftEntryNameIndex(0, t, d, -n);
      }
      break;
    case 2:
      // n is the entry being read, as the message shows, and a negative n is taken as entry 0. No
      // entry changes its number, so the name index is not shifted.
      if (!CopyChangeableDbEntry(t, d, std::max(n, 0))) {
        ErrorBox(true, LocalizeFormat("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています",
                                      LocalizeUtf8("可変DB").c_str(), t, std::max(n, 0)),
                 GetErrorLocationText(), "");
      }
      break;
    default: break;
  }
  return true;
}
