// The variable store's block of a save file. Saves come from disk and may be damaged, so every
// count is checked against the bytes that remain before a list is sized from it: a broken
// block can never ask for more memory than the save itself could fill.
#include <algorithm>

#include "engine/core/byte_stream.h"
#include "engine/core/common_event.h"
#include "engine/core/globals.h"
#include "engine/core/random_source.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/text_codes.h"

namespace {

// Saves before this format version store their strings with a 16-bit length.
constexpr int kLongTextVersion = 111;
// Saves before this format version carry the old text codes.
constexpr int kNewTextCodeVersion = 125;
constexpr int32_t kMaxTableCount = 9999;
constexpr int32_t kMaxCommonEventCount = 10000;

size_t BytesLeft(const SaveDataStream& save) {
  return save.position >= 0 && save.position < save.size
             ? static_cast<size_t>(save.size - save.position) : 0;
}

// True when `count` fields of at least `bytesEach` bytes can still follow; otherwise the block
// is short and the overflow flag is set.
bool CountFits(SaveDataStream& save, int64_t count, size_t bytesEach) {
  if (count >= 0 && static_cast<uint64_t>(count) * bytesEach <= BytesLeft(save)) return true;
  save.overflow = true;
  return false;
}

size_t SmallestText(const SaveDataStream& save) {
  return save.formatVersion < kLongTextVersion ? 2 : 4;
}

bool ReadStoreText(SaveDataStream& save, std::string& text) {
  if (save.formatVersion >= kLongTextVersion) {
    if (!save.ReadSaveText(text)) return false;
  } else {
    uint8_t low = 0, high = 0;
    if (!save.ReadSaveByte(low) || !save.ReadSaveByte(high)) return false;
    const int16_t length = static_cast<int16_t>(low | (high << 8));
    if (length < 0 || static_cast<size_t>(length) > BytesLeft(save)) {
      save.overflow = true;
      return false;
    }
    const char* start = reinterpret_cast<const char*>(save.buffer.data() + save.position);
    text.assign(start, static_cast<size_t>(length));
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    save.position += length;
  }
  if (save.textsAreUtf8 == 0) text = ConvertCodePageToUtf8KeepCodes(text, CurrentDataLocaleName());
  if (save.formatVersion < kNewTextCodeVersion) text = UpgradeOldTextCodes(text);
  return true;
}

bool ReadInts(SaveDataStream& save, std::vector<int32_t>& cells, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!save.ReadSaveInt(cells[i])) return false;
  }
  return true;
}

}  // namespace

bool WriteVariableStoreSaveBlock(const Game_VariableStore& store, SaveDataStream& save) {
  return WriteVariableStoreSaveBlock(store, save, NextRandom(1, 0));
}

bool WriteVariableStoreSaveBlock(const Game_VariableStore& store, SaveDataStream& save, uint32_t randomState) {
  save.WriteSaveInt(static_cast<int32_t>(randomState));
  save.WriteSaveInt(static_cast<int32_t>(store.eventSelfVariables.size()));
  for (const auto& events : store.eventSelfVariables) {
    save.WriteSaveInt(static_cast<int32_t>(events.size()));
    for (const auto& slots : events) {
      // The slot count is one byte; a map event has ten slots.
      const size_t n = std::min<size_t>(slots.size(), 255);
      save.WriteSaveByte(static_cast<uint8_t>(n));
      for (size_t i = 0; i < n; ++i) save.WriteSaveInt(slots[i]);
    }
  }
  save.WriteSaveInt(static_cast<int32_t>(store.variableTables.size()));
  for (const auto& table : store.variableTables) {
    save.WriteSaveInt(static_cast<int32_t>(table.size()));
    for (const int32_t v : table) save.WriteSaveInt(v);
  }
  save.WriteSaveInt(static_cast<int32_t>(store.stringVariables.size()));
  for (const std::string& text : store.stringVariables) save.WriteSaveText(text);
  save.WriteSaveInt(static_cast<int32_t>(store.commonSelfNumbers.size()));
  for (const auto& row : store.commonSelfNumbers) {
    const size_t n = std::min<size_t>(row.size(), 255);
    save.WriteSaveByte(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) save.WriteSaveInt(row[i]);
  }
  save.WriteSaveInt(static_cast<int32_t>(store.commonSelfStrings.size()));
  for (const auto& row : store.commonSelfStrings) {
    const size_t n = std::min<size_t>(row.size(), 255);
    save.WriteSaveByte(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) save.WriteSaveText(row[i]);
  }
  return true;
}

bool ReadVariableStoreSaveBlock(Game_VariableStore& store, SaveDataStream& save, bool restoreRandom,
                                uint32_t* savedRandom) {
  int32_t random = 0;
  if (!save.ReadSaveInt(random)) return false;
  if (restoreRandom) NextRandom(2, static_cast<uint32_t>(random));
  if (savedRandom != nullptr) *savedRandom = static_cast<uint32_t>(random);

  // 1. Map-event self variables: per map at least its event count, per event its slot byte.
  int32_t maps = 0;
  if (!save.ReadSaveInt(maps)) return false;
  if (maps < 0) return false;
  if (!CountFits(save, maps, 4)) return false;
  store.eventSelfVariables.assign(static_cast<size_t>(maps), {});
  for (auto& events : store.eventSelfVariables) {
    int32_t count = 0;
    if (!save.ReadSaveInt(count)) return false;
    if (count < 0) return false;
    if (!CountFits(save, count, 1)) return false;
    events.assign(static_cast<size_t>(count), {});
    for (auto& slots : events) {
      uint8_t n = 0;
      if (!save.ReadSaveByte(n)) return false;
      if (!CountFits(save, n, 4)) return false;
      slots.assign(n, 0);
      if (!ReadInts(save, slots, n)) return false;
    }
  }

  // 2. Variable tables: a table keeps its length when the save holds fewer values.
  int32_t tables = 0;
  if (!save.ReadSaveInt(tables)) return false;
  if (tables < 0 || tables > kMaxTableCount) return false;
  if (!CountFits(save, tables, 4)) return false;
  store.variableTables.resize(static_cast<size_t>(tables));
  for (auto& table : store.variableTables) {
    int32_t count = 0;
    if (!save.ReadSaveInt(count)) return false;
    if (count < 0) return false;
    if (!CountFits(save, count, 4)) return false;
    if (table.size() < static_cast<size_t>(count)) table.resize(static_cast<size_t>(count));
    if (!ReadInts(save, table, static_cast<size_t>(count))) return false;
    std::fill(table.begin() + count, table.end(), 0);
  }

  // 3. String variables: the list keeps its length; strings past the saved count become "".
  int32_t strings = 0;
  if (!save.ReadSaveInt(strings)) return false;
  if (strings < 0) return false;
  if (!CountFits(save, strings, SmallestText(save))) return false;
  if (store.stringVariables.size() < static_cast<size_t>(strings)) {
    store.stringVariables.resize(static_cast<size_t>(strings));
  }
  for (int32_t i = 0; i < strings; ++i) {
    if (!ReadStoreText(save, store.stringVariables[static_cast<size_t>(i)])) return false;
  }
  for (size_t i = static_cast<size_t>(strings); i < store.stringVariables.size(); ++i) {
    store.stringVariables[i].clear();
  }

  // 4. Common self numbers: common events the save does not know keep 100 cells.
  const size_t commonNow = g_CommonEvents.size();
  int32_t commons = 0;
  if (!save.ReadSaveInt(commons)) return false;
  if (commons < 0 || commons > kMaxCommonEventCount) return false;
  if (!CountFits(save, commons, 1)) return false;
  store.commonSelfNumbers.resize(std::max(commonNow, static_cast<size_t>(commons)));
  for (size_t i = static_cast<size_t>(commons); i < store.commonSelfNumbers.size(); ++i) {
    if (store.commonSelfNumbers[i].size() < kCommonSelfNumberSlots) {
      store.commonSelfNumbers[i].resize(kCommonSelfNumberSlots, 0);
    }
  }
  for (int32_t i = 0; i < commons; ++i) {
    uint8_t n = 0;
    if (!save.ReadSaveByte(n)) return false;
    if (!CountFits(save, n, 4)) return false;
    auto& row = store.commonSelfNumbers[static_cast<size_t>(i)];
    row.resize(n);
    if (!ReadInts(save, row, n)) return false;
  }

  // 5. Common self strings, the same way with rows of five.
  int32_t stringRows = 0;
  if (!save.ReadSaveInt(stringRows)) return false;
  if (stringRows < 0 || stringRows > kMaxCommonEventCount) return false;
  if (!CountFits(save, stringRows, 1)) return false;
  store.commonSelfStrings.resize(std::max(commonNow, static_cast<size_t>(stringRows)));
  for (size_t i = static_cast<size_t>(stringRows); i < store.commonSelfStrings.size(); ++i) {
    if (store.commonSelfStrings[i].size() < kCommonSelfStringSlots) {
      store.commonSelfStrings[i].resize(kCommonSelfStringSlots);
    }
  }
  for (int32_t i = 0; i < stringRows; ++i) {
    uint8_t n = 0;
    if (!save.ReadSaveByte(n)) return false;
    if (!CountFits(save, n, SmallestText(save))) return false;
    auto& row = store.commonSelfStrings[static_cast<size_t>(i)];
    row.resize(n);
    for (auto& text : row) {
      if (!ReadStoreText(save, text)) return false;
    }
  }
  return true;
}
