// The common-event readers and the start-condition test, see common_event.h.
#include "engine/core/common_event.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "engine/core/event_page.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_box.h"

// Reads common events from two file layouts, a full data file with header, version and sum, and an
// import file that starts with a magic number, and tests whether an event may start. Both layouts
// pass each record through ReadCommonEvent and then number it by its place in the list, which
// callers use as its index. The Parse functions work on bytes and report through results and
// counters; the Load and Import functions around them read the file and show the messages.
// `CommonEventCallLookup` records where imports sit, so that a reload of the main list can put
// them back.
std::vector<CommonEvent> g_CommonEvents(1);

namespace {

// The fewest bytes one record can take: lead byte, fixed fields, name, counts and a marker.
constexpr size_t kMinRecordBytes = 1 + 4 + 1 + 4 + 4 + 2 + 4 + 4 + 4 + 1;
// An import that would make the list longer than this is refused instead of allocated (every
// default record holds its hundred texts).
constexpr int64_t kMaxCommonEvents = 20000;

void ShowUnknownMarker() {
  ShowMessageBox(LocalizeUtf8("コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、"
                              "最新ツールでロードしてください。"),
                 LocalizeUtf8("読み込み失敗"), kMessageBoxOk);
}
// Reads a count and that many strings into the first slots of a list that only grows.
bool ReadStringList(std::vector<std::string>& list, DataFileBuffer& data) {
  const int32_t n = data.ReadDataInt();
  // Each string takes at least its 4-byte length, so a count of 1000 with 3000 bytes left is
  // refused before the list grows.
  if (!data.CountFits(n, 4)) return false;
  if (list.size() < static_cast<size_t>(n)) list.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) list[static_cast<size_t>(i)] = data.ReadDataString();
  return !data.overrun;
}

bool ReadEventIntList(std::vector<int32_t>& list, DataFileBuffer& data) {
  const int32_t n = data.ReadDataInt();
  if (!data.CountFits(n, 4)) return false;
  // Slots past n keep the values of an earlier read, so the list's size is not the count last
  // read.
  if (list.size() < static_cast<size_t>(n)) list.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) list[static_cast<size_t>(i)] = data.ReadDataInt();
  return !data.overrun;
}

bool ReadSection2(CommonEvent& e, DataFileBuffer& data) {
  if (!ReadStringList(e.nameList, data)) return false;
  const int32_t kinds = data.ReadDataInt();
  if (!data.CountFits(kinds, 1)) return false;
  if (e.kindBytes.size() < static_cast<size_t>(kinds)) e.kindBytes.resize(static_cast<size_t>(kinds));
  for (int32_t i = 0; i < kinds; ++i) e.kindBytes[static_cast<size_t>(i)] = data.ReadDataByte();
  const int32_t textLists = data.ReadDataInt();
  // Each inner list starts with its own 4-byte count, which is the least it can take even when
  // empty.
  if (!data.CountFits(textLists, 4)) return false;
  if (e.textLists.size() < static_cast<size_t>(textLists)) e.textLists.resize(static_cast<size_t>(textLists));
  for (int32_t i = 0; i < textLists; ++i) {
    if (!ReadStringList(e.textLists[static_cast<size_t>(i)], data)) return false;
  }
  const int32_t valueLists = data.ReadDataInt();
  if (!data.CountFits(valueLists, 4)) return false;
  if (e.valueLists.size() < static_cast<size_t>(valueLists)) e.valueLists.resize(static_cast<size_t>(valueLists));
  for (int32_t i = 0; i < valueLists; ++i) {
    if (!ReadEventIntList(e.valueLists[static_cast<size_t>(i)], data)) return false;
  }
  return ReadEventIntList(e.values, data);
}

}  // namespace

void EnsureCommonEventList(std::vector<CommonEvent>& list) {
  // Keeps index 0 valid after a load that produced no events.
  if (list.empty()) list.emplace_back();
}

void ResizeCommonEventList(std::vector<CommonEvent>& list, size_t n) {
  list.resize(n);
  // Renumbers the whole list, including events that were there before the resize.
  for (size_t i = 0; i < list.size(); ++i) list[i].id = static_cast<int32_t>(i);
}

// A record is a base part followed by optional sections, with a marker byte after each part. A
// marker equal to the end value of the part just read closes the record; a higher known one
// announces another section. For example, 0x90 after the base part leads into section 2, a second
// 0x90 leads into section 3, and a third ends the record. False means a zero lead byte or marker,
// a count that does not fit, or data that ran out.
bool ReadCommonEvent(CommonEvent& e, DataFileBuffer& data) {
  if (data.ReadDataByte() == 0) return false;
  e.id = data.ReadDataInt();
  e.condition = data.ReadDataByte();
  e.conditionVariable = data.ReadDataInt();
  e.conditionValue = data.ReadDataInt();
  e.optionBytes[0] = data.ReadDataByte();
  e.optionBytes[1] = data.ReadDataByte();
  e.name = data.ReadDataString();
  const int32_t commandCount = data.ReadDataInt();
  // `overrun` is tested first so that a count from a failed read never reaches the command reader.
  if (data.overrun || !ReadEventCommandList(e.commands, commandCount, data)) return false;
  const int32_t byteCount = data.ReadDataInt();
  if (!data.CountFits(byteCount, 1)) return false;
  if (e.byteList.size() < static_cast<size_t>(byteCount)) e.byteList.resize(static_cast<size_t>(byteCount));
  for (int32_t i = 0; i < byteCount; ++i) e.byteList[static_cast<size_t>(i)] = data.ReadDataByte();
  // The memo is stored only when the byte list has at least one entry; reading it regardless would
  // take the marker and what follows as a string length.
  if (byteCount >= 1) e.memo = data.ReadDataString();

  uint8_t marker = data.ReadDataByte();
  if (data.overrun || marker == 0) return false;
  if (marker == 0x8E) return true;
  // An unknown marker here is counted but section 2 is still read, whereas an unknown marker after
  // a later section ends the record as a success.
  if (marker != 0x8F && marker != 0x90) ++data.markerWarnings;
  if (!ReadSection2(e, data)) return false;

  marker = data.ReadDataByte();
  if (data.overrun || marker == 0) return false;
  if (marker == 0x8F) return true;
  if (marker != 0x90) { ++data.markerWarnings; return true; }
  e.section3Value = data.ReadDataInt();
  // The hundred texts need at least 400 bytes for their lengths, which is checked before the list
  // is enlarged.
  if (!data.CountFits(100, 4)) return false;
  e.texts.resize(std::max<size_t>(e.texts.size(), 100));
  for (size_t i = 0; i < 100; ++i) e.texts[i] = data.ReadDataString();

  marker = data.ReadDataByte();
  if (data.overrun || marker == 0) return false;
  if (marker == 0x90) return true;
  if (marker != 0x91) { ++data.markerWarnings; return true; }
  e.section4Text = data.ReadDataString();

  marker = data.ReadDataByte();
  if (data.overrun || marker == 0) return false;
  if (marker == 0x91) return true;
  if (marker != 0x92) { ++data.markerWarnings; return true; }
  e.section5Text = data.ReadDataString();
  e.returnSlot = data.ReadDataInt();
  // A wrong closing marker only adds a warning; the record fails only if the data ran out.
  if (data.ReadDataByte() != 0x92) ++data.markerWarnings;
  return !data.overrun;
}

namespace {

DataParseResult ParseCommonEvents(std::vector<CommonEvent>& list, DataFileBuffer& data, int* failedRecord);

}  // namespace

DataParseResult ParseCommonEventFile(std::vector<CommonEvent>& list, std::vector<uint8_t> bytes,
                                     int* failedRecord, int* markerWarnings) {
  DataFileBuffer data(std::move(bytes));
  const DataParseResult result = ParseCommonEvents(list, data, failedRecord);
  // The warnings are handed out on failure too, so the caller can report markers met before the
  // damage.
  if (markerWarnings) *markerWarnings = data.markerWarnings;
  return result;
}

namespace {

DataParseResult ParseCommonEvents(std::vector<CommonEvent>& list, DataFileBuffer& data, int* failedRecord) {
  if (failedRecord) *failedRecord = -1;
  data.localeName = CurrentDataLocaleName();
  DataFileHeader header;
  if (!OpenDataFileBody(data, DataFileKind::CommonEvents, header)) return DataParseResult::Corrupt;
  const uint8_t version = data.ReadDataByte();
  if (version != 0x8F && version != 0x90 && version != 0xC9) return DataParseResult::BadVersion;
  const int32_t n = data.ReadDataInt();
  // The smallest record is 29 bytes, so a count of 10 needs at least 290 bytes to remain.
  if (!data.CountFits(n, kMinRecordBytes)) return DataParseResult::Corrupt;
  // The list is cut to n and then grown one record at a time, so that a damaged count costs
  // no more memory than the records the file really holds.
  if (list.size() > static_cast<size_t>(n)) list.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    if (static_cast<size_t>(i) >= list.size()) list.emplace_back();
    // The reference is taken after emplace_back, because growing the vector may move its elements.
    CommonEvent& e = list[static_cast<size_t>(i)];
    const bool ok = ReadCommonEvent(e, data);
    // The list position replaces the id stored in the file, even for the record that failed.
    e.id = i;
    if (!ok) {
      if (failedRecord) *failedRecord = i;
      return DataParseResult::Corrupt;
    }
  }
  const uint8_t end = data.ReadDataByte();
  // A missing end byte gives the same result as a wrong one.
  if (data.overrun || (end != 0x8F && end != 0x90)) return DataParseResult::BadVersion;
  // The sum is checked last, so on a mismatch the list already holds every record.
  if (!CheckDataFileSum(data, DataFileKind::CommonEvents, header)) return DataParseResult::SumMismatch;
  return DataParseResult::Ok;
}

}  // namespace

bool LoadCommonEventFileInto(std::vector<CommonEvent>& list, const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(path, bytes)) {
    LogDamagedArchiveEntry(path);
    ShowMessageBox(LocalizeUtf8("コモンイベントデータの読み込みに失敗しました"),
                          LocalizeUtf8("読み込みエラー"), kMessageBoxOk);
    EnsureCommonEventList(list);
    return false;
  }
  int failed = -1;
  int warnings = 0;
  const DataParseResult result = ParseCommonEventFile(list, std::move(bytes), &failed, &warnings);
  for (int i = 0; i < warnings; ++i) ShowUnknownMarker();
  // Runs whatever the result: records read before a failure stay in the list, and an empty list
  // gets one default event.
  EnsureCommonEventList(list);
  if (result == DataParseResult::SumMismatch) ReportBrokenDataFile(path);
  if (result == DataParseResult::Corrupt) {
    char message[4096];
    std::snprintf(message, sizeof message,
                  LocalizeUtf8("コモンイベントファイル \"%s\"が破損しています。").c_str(), path.c_str());
    ShowMessageBox(message, "Error", kMessageBoxOk);
  }
  return result == DataParseResult::Ok;
}

bool LoadCommonEventFile(const std::string& name) {
  return LoadCommonEventFileInto(g_CommonEvents, DataFolderPrefix + name);
}

void IndexCommonEventNames() {
  CommonEventNameIndex.clear();
  for (size_t i = 0; i < g_CommonEvents.size(); ++i) {
    // Of events that share a name, the one with the highest index wins; unnamed events cannot be
    // found by name.
    if (!g_CommonEvents[i].name.empty()) CommonEventNameIndex[g_CommonEvents[i].name] = static_cast<int>(i);
  }
}

bool LoadCommonEventFileKeepingImports(const std::string& name) {
  // Every import appends at the list's end, so the imported events are the list from the
  // smallest index the cache holds on.
  size_t first = g_CommonEvents.size();
  // With 12 events and cached indices 10 and 8, `first` becomes 8 and events 8 to 11 count as
  // imported. An empty cache leaves `first` at the list's size.
  for (const auto& [file, index] : CommonEventCallLookup) first = std::min(first, static_cast<size_t>(std::max(index, 0)));
  // The imports are moved out before the load, which reads into this same list and would cut or
  // overwrite them.
  std::vector<CommonEvent> imported(std::make_move_iterator(g_CommonEvents.begin() + static_cast<std::ptrdiff_t>(first)),
                                    std::make_move_iterator(g_CommonEvents.end()));
  const bool read = LoadCommonEventFile(name);
  // With no cached import nothing was moved out, so there is nothing to put back.
  if (CommonEventCallLookup.empty()) return read;
  if (g_CommonEvents.size() > first) {
    // The file now holds events where the imported ones stood: the file's own take their
    // places, and the imports are read again by their next import command.
    CommonEventCallLookup.clear();
    IndexCommonEventNames();
    return read;
  }
  // Default events fill the gap so that the imports return to their old indices and the cached
  // ones stay right. If `first` is 8 and the new file holds 5 events, 5 to 7 become defaults and
  // the imports start at 8 again.
  ResizeCommonEventList(g_CommonEvents, first);
  for (CommonEvent& event : imported) g_CommonEvents.push_back(std::move(event));
  return read;
}

namespace {

int ParseCommonRecords(std::vector<CommonEvent>& list, DataFileBuffer& data, int firstIndex) {
  data.localeName = CurrentDataLocaleName();
  const int32_t magic = data.ReadDataInt();
  // The magic number decides how every string in the file is decoded, so it must be handled before
  // the first record.
  if (magic == 0x030C386D) {
    data.stringsAreUtf8 = 1;
  } else if (magic == 0x030C386C) {
    data.stringsAreUtf8 = 0;
  } else {
    return -1;
  }
  const int32_t n = data.ReadDataInt();
  // All refusals come before the list is touched. The 64-bit sum cannot overflow: with firstIndex
  // 19990, ten records are accepted and eleven are not.
  if (firstIndex < 0 || !data.CountFits(n, kMinRecordBytes) ||
      static_cast<int64_t>(firstIndex) + n > kMaxCommonEvents) {
    return -1;
  }
  const size_t needed = static_cast<size_t>(firstIndex) + static_cast<size_t>(n);
  // The list only grows here, so events beyond the imported range are kept.
  if (list.size() < needed) ResizeCommonEventList(list, needed);
  // A damaged record ends the reading, but the list already holds all n events, and the
  // caller gives each of them its self variables: the count is n either way.
  for (int32_t i = 0; i < n; ++i) {
    CommonEvent& e = list[static_cast<size_t>(firstIndex + i)];
    const bool ok = ReadCommonEvent(e, data);
    e.id = firstIndex + i;
    if (!ok) break;
  }
  return n;
}

}  // namespace

int ParseCommonFile(std::vector<CommonEvent>& list, std::vector<uint8_t> bytes, int firstIndex,
                    int* markerWarnings) {
  DataFileBuffer data(std::move(bytes));
  const int read = ParseCommonRecords(list, data, firstIndex);
  if (markerWarnings) *markerWarnings = data.markerWarnings;
  return read;
}

int ImportCommonEventFile(std::vector<CommonEvent>& list, const std::string& path, int firstIndex) {
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(path, bytes)) {
    // A file that is not there is passed over without a word; a damaged one is named.
    LogDamagedArchiveEntry(path);
    return -1;
  }
  int warnings = 0;
  // A result of -1 means that nothing was imported; otherwise it is the file's record count, even
  // if reading stopped early.
  const int read = ParseCommonFile(list, std::move(bytes), firstIndex, &warnings);
  for (int i = 0; i < warnings; ++i) ShowUnknownMarker();
  return read;
}

bool CheckCommonEventStartCondition(const CommonEvent& event,
                                    const std::function<int32_t(int32_t)>& getIntByCallId) {
  int32_t v = event.conditionVariable;
  if (v >= 1600000 && v <= 1699999) {
    // Ids in this range are relative to the event and map to its own block of a hundred, of which
    // only the last two digits select the slot: for event 3, 1600005 becomes 15000305. Other ids
    // pass through unchanged.
    v = static_cast<int32_t>(15000000LL + event.id * 100LL + v % 100);
  }
  // The bits above the low four of `condition` choose the comparison, so 0x21 selects 2.
  return CompareConditionValues(event.condition >> 4, getIntByCallId(v), event.conditionValue,
                                event.conditionValue);
}
