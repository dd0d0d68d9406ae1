// Common events: the game's shared command lists with their start conditions, the global list
// read from "CommonEvent.dat", the ".common" files the import command inserts, and the
// start-condition test.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_container.h"
#include "engine/core/event_command.h"

struct CommonEvent {
  int32_t id = 0;
  std::string name;
  std::u16string wideName;
  uint8_t condition = 0x20;  // low nibble trigger, high nibble comparison
  int32_t conditionVariable = 2000000;
  int32_t conditionValue = 0;
  std::array<uint8_t, 2> optionBytes{};
  std::vector<EventCommand> commands = {EventCommand{}};
  std::vector<uint8_t> byteList = {0};
  std::string memo;
  std::u16string wideMemo;
  std::vector<std::string> nameList = std::vector<std::string>(11);
  std::vector<std::u16string> wideNameList = std::vector<std::u16string>(11);
  std::vector<uint8_t> kindBytes = std::vector<uint8_t>(10);
  std::vector<std::vector<std::string>> textLists = std::vector<std::vector<std::string>>(10);
  std::vector<std::vector<int32_t>> valueLists = std::vector<std::vector<int32_t>>(10);
  std::vector<int32_t> values = std::vector<int32_t>(5);
  std::vector<std::string> texts = std::vector<std::string>(100);
  std::vector<std::u16string> wideTexts = std::vector<std::u16string>(100);
  int32_t section3Value = 0;
  std::string section4Text;
  std::u16string wideSection4Text;
  int32_t returnSlot = -1;
  std::string section5Text;
  std::u16string wideSection5Text;
};

extern std::vector<CommonEvent> g_CommonEvents;

// The list never stays empty: one entry with id 0.
void EnsureCommonEventList(std::vector<CommonEvent>& list);
// Resizes to n (new entries are default records) and sets every id to its index.
void ResizeCommonEventList(std::vector<CommonEvent>& list, size_t n);

// One record from the data buffer; false for a zero lead byte, a zero marker or a short file.
// An unknown marker counts in the buffer's markerWarnings.
bool ReadCommonEvent(CommonEvent& event, DataFileBuffer& data);

// Parses CommonEvent.dat from its bytes into the list. `failedRecord` receives the index of a
// record that failed to read (Corrupt), or -1.
// `markerWarnings` counts records with an unknown marker, which are read on as their
// generation allows; the loader shows one box for each.
DataParseResult ParseCommonEventFile(std::vector<CommonEvent>& list, std::vector<uint8_t> bytes,
                                     int* failedRecord = nullptr, int* markerWarnings = nullptr);
inline DataParseResult ParseCommonEventFile(std::vector<CommonEvent>& list, std::span<const uint8_t> bytes,
                                            int* failedRecord = nullptr, int* markerWarnings = nullptr) {
  return ParseCommonEventFile(list, std::vector<uint8_t>(bytes.begin(), bytes.end()), failedRecord,
                              markerWarnings);
}
// Reads DataFolderPrefix + name (normally "BasicData/CommonEvent.dat") into the global list.
bool LoadCommonEventFile(const std::string& name);
bool LoadCommonEventFileInto(std::vector<CommonEvent>& list, const std::string& path);
// Reads the file as LoadCommonEventFile does and keeps after its events those the game imported
// from ".common" files, at the places the import cache and the name index hold for them. Where
// the file's events now reach those places, the file's own stay and the imports are forgotten.
bool LoadCommonEventFileKeepingImports(const std::string& name);
// Rebuilds the index of the list's named events (a later one of the same name wins).
void IndexCommonEventNames();

// Reads a ".common" file into the list from index firstIndex on: the number of events the file
// holds (the list grows by that many even when a damaged record ends the reading early),
// or -1.
int ImportCommonEventFile(std::vector<CommonEvent>& list, const std::string& path, int firstIndex);
int ParseCommonFile(std::vector<CommonEvent>& list, std::vector<uint8_t> bytes, int firstIndex,
                    int* markerWarnings = nullptr);
inline int ParseCommonFile(std::vector<CommonEvent>& list, std::span<const uint8_t> bytes, int firstIndex,
                           int* markerWarnings = nullptr) {
  return ParseCommonFile(list, std::vector<uint8_t>(bytes.begin(), bytes.end()), firstIndex, markerWarnings);
}

bool CheckCommonEventStartCondition(const CommonEvent& event,
                                    const std::function<int32_t(int32_t)>& getIntByCallId);
