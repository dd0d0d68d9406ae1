// Database CSV export and import, see database_csv.h.
#include "engine/core/database_csv.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/data_container.h"
#include "engine/core/database_access.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/error_box.h"
#include "engine/core/text_encoding.h"
#include "library/files/file_access.h"

namespace {

// A double quote inside a value is written doubled: written as it stands it would end the field
// early, and the import (which reads "" as one quote) would lose the rest of the value.
std::string Quoted(std::string_view text) {
  return "\"" + ReplaceAllText(text, "\"", "\"\"") + "\"";
}

// Leading blanks and a sign, then digits up to the first other character; a number past the
// 32-bit range is held at its end rather than wrapped.
int32_t ParseCsvInt(const std::string& field) {
  errno = 0;
  const long long v = std::strtoll(field.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

enum class CsvState { FieldStart, Quoted, Unquoted, AfterQuote };

}  // namespace

std::string BuildDatabaseCsvText(const Database& db, int type, int firstEntry, int count) {
  std::string out = "\xEF\xBB\xBF";
  const int items = GetDatabaseItemCount(db, type);
  for (int i = 0; i < items; ++i) out += Quoted(GetDatabaseItemName(db, type, i)) + ",";
  out += "\r\n";
  for (int e = firstEntry; e < firstEntry + count; ++e) {
    for (int i = 0; i < items; ++i) {
      const int kind = GetDatabaseItemKind(db, type, i);
      if (kind == 1) out += std::to_string(GetDatabaseInt(db, type, e, i)) + ",";
      else if (kind == 2) out += Quoted(GetDatabaseString(db, type, e, i)) + ",";
    }
    out += "\r\n";
  }
  return out;
}

bool ExportDatabaseCsv(const Database& db, const std::string& path, int type, int firstEntry, int count) {
  // Through the library's file layer, which the import reads through: "\" and any letter case
  // name the same file for both. The text is written beside the file and replaces it once whole.
  const std::u16string wide = ConvertUtf8ToWide(path);
  ZeRad::WRITEONLY_FILE* file = ZeRad::File_Write_Open(wide.c_str());
  if (file == nullptr) return false;
  const std::string text = BuildDatabaseCsvText(db, type, firstEntry, count);
  const int wrote = ZeRad::File_Write_Data(file, text.data(), text.size(), nullptr);
  return ZeRad::File_Write_Close(file) == 0 && wrote == 0;
}

int ParseDatabaseCsv(Database& db, std::string_view text, int type, int firstEntry, int maxRows, bool store) {
  std::vector<int> kinds;
  for (int i = 0; i < GetDatabaseItemCount(db, type); ++i) kinds.push_back(GetDatabaseItemKind(db, type, i));
  bool utf8 = false;
  size_t i = 0;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    utf8 = true;
    i = 3;
  } else {
    utf8 = IsValidUtf8Text(std::string(text).c_str());
  }
  const size_t firstLf = text.find('\n', i);
  if (firstLf == std::string_view::npos) return 1;
  i = firstLf + 1;

  int row = firstEntry;
  int finished = 0;
  int column = 0;
  std::string field;
  CsvState state = CsvState::FieldStart;
  auto storeField = [&] {
    if (store && column >= 0 && column < static_cast<int>(kinds.size())) {
      if (kinds[static_cast<size_t>(column)] == 1) {
        SetDatabaseInt(db, type, row, column, ParseCsvInt(field));
      } else if (kinds[static_cast<size_t>(column)] == 2) {
        SetDatabaseString(db, type, row, column,
                          utf8 ? field : ConvertCodePageToUtf8(field, CurrentDataLocaleName()));
      }
    }
    field.clear();
  };
  auto append = [&](std::string_view bytes) {
    if (store) field += bytes;
  };
  while (i < text.size() && text[i] != '\0') {
    const char c = text[i];
    if (c == '\x01') {
      // A text-code block: 0x01, length L, L - 1 further bytes; the walk always moves on.
      const size_t length = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
      const size_t end = std::min(text.size(), i + std::max<size_t>(length + 1, 2));
      if (state != CsvState::AfterQuote) append(text.substr(i, end - i));
      if (state == CsvState::FieldStart && store) state = CsvState::Unquoted;
      i = end;
      continue;
    }
    ++i;
    if (c == '\r') continue;
    if (c == '\n') {
      if (state == CsvState::Quoted) {
        append("\r\n");
        continue;
      }
      if (state == CsvState::Unquoted) storeField();
      ++row;
      ++finished;
      if (finished == maxRows) return finished;
      column = 0;
      field.clear();
      state = CsvState::FieldStart;
      continue;
    }
    if (c == '"') {
      if (state == CsvState::FieldStart) {
        state = CsvState::Quoted;
      } else if (state == CsvState::Quoted) {
        if (i < text.size() && text[i] == '"') {
          append("\"");
          ++i;
        } else {
          storeField();
          state = CsvState::AfterQuote;
        }
      }
      continue;
    }
    if (c == ',') {
      switch (state) {
        case CsvState::FieldStart: storeField(); ++column; break;
        case CsvState::Quoted: append(","); break;
        case CsvState::Unquoted: storeField(); ++column; state = CsvState::FieldStart; break;
        case CsvState::AfterQuote: ++column; state = CsvState::FieldStart; break;
      }
      continue;
    }
    if (state == CsvState::FieldStart) {
      append(std::string_view(&c, 1));
      if (store) state = CsvState::Unquoted;
    } else if (state == CsvState::Quoted || state == CsvState::Unquoted) {
      append(std::string_view(&c, 1));
    }
  }
  // A last unquoted field without a comma or line break is stored too.
  if (state == CsvState::Unquoted) storeField();
  return finished + ((state != CsvState::FieldStart || column != 0) ? 1 : 0);
}

int ImportDatabaseCsv(Database& db, const std::string& path, int type, int firstEntry, int maxRows, bool store) {
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(path, bytes)) {
    LogDamagedArchiveEntry(path);
    char detail[4096];
    std::snprintf(detail, sizeof detail, LocalizeUtf8("データファイル %s がありません").c_str(), path.c_str());
    ErrorBox(true, LocalizeUtf8("読み込みエラー"), detail, GetErrorLocationText());
    return 0;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return ParseDatabaseCsv(db, text, type, firstEntry, maxRows, store);
}
