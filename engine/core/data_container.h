// The container every game-data file shares: a small header naming the file kind and holding
// the UTF-8 flag, three seeds of a light scrambling of the body and a one-byte sum; the
// unscrambling with its sum check; and what happens to a file whose sum fails.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/core/byte_stream.h"

enum class DataFileKind { GameSettings, CommonEvents, Tilesets, Database, Map };

struct DataFileLayout {
  size_t headerLength;
  std::array<int, 4> letterPos;  // where "Z", "E", "L", "K" stand
  int plainMarkerPos;
  char plainMarker;
  int utf8FlagPos;
  std::array<int, 3> seedPos;  // seeds of pass 1, 2, 3
  int sumPos;                  // -1: no sum byte
  bool extraBlockForm;         // the extra-block form is allowed
  bool sumChecked;
};

const DataFileLayout& LayoutOfDataFile(DataFileKind kind);

enum class DataHeaderForm { Plain, ExtraBlock, Scrambled };

struct DataFileHeader {
  DataHeaderForm form = DataHeaderForm::Plain;
  std::array<uint8_t, 3> seeds{};
  uint8_t sumByte = 0;
  bool utf8 = false;
};

// How a parse from bytes ended. Only the file-level loaders turn these into messages.
enum class DataParseResult { Ok, BadVersion, Corrupt, SumMismatch };

// Undoes (or applies: XOR is its own inverse) the scrambling of buffer[start, end) and takes
// or checks the byte sum. sumMode <= -1 stores the sum taken before the passes into sumByte;
// 0 takes none; >= 1 compares the sum taken after the passes with sumByte and answers false
// when they differ. Passes >= 1 with every used seed 0 does nothing at all.
bool UnscrambleDataFile(std::span<uint8_t> buffer, size_t start, size_t end, int passes,
                        const std::array<uint8_t, 3>& seeds, int sumMode, uint8_t& sumByte);

DataHeaderForm DetectDataHeaderForm(std::span<const uint8_t> bytes, const DataFileLayout& layout);

// Reads the header at the start of the buffer, unscrambles the body as the form says, skips the
// extra block and sets the buffer's UTF-8 flag. For databases the first byte of the extra block
// goes to *projectSeed. The cursor ends at the first byte to parse. False when the file is too
// short for its header or its extra block.
bool OpenDataFileBody(DataFileBuffer& data, DataFileKind kind, DataFileHeader& header,
                      uint8_t* projectSeed = nullptr);

// True when the body's sum up to the cursor matches, or when this kind and header check none.
bool CheckDataFileSum(DataFileBuffer& data, DataFileKind kind, const DataFileHeader& header);

// A file whose sum failed: renames it to name + ".broken" (one "x" more per name in use, a
// bounded number of tries), reports it through the error box and ends the program with code 1.
[[noreturn]] void ReportBrokenDataFile(const std::string& path);

// Reads a whole data file into `bytes` through the library's file layer (plain files and files
// inside archives alike); false when it cannot be opened.
bool ReadDataFileBytes(const std::string& path, std::vector<uint8_t>& bytes);
// Whether the library's file layer finds the file (plain or inside an archive).
bool DataFileExists(const std::string& path);
// Whether the file layer lists the file, plain or as an archive's entry, without opening it: an
// entry whose packed data does not unpack is listed, but cannot be opened.
bool DataFileListed(const std::string& path);
// For a file that could not be read or used: when it is an archive's entry, which the file layer
// lists though it does not unpack, the error log and standard error say it is there and damaged.
// The box the caller shows (if any) is that of a file not found, as for every file that cannot be
// opened; the line beside it keeps what happened. Nothing is said for an entry that opens (what
// failed was made of its bytes) nor for a plain file. Each entry is named once a run.
void LogDamagedArchiveEntry(const std::string& path);
// A line beside a box: into the error log, and the same words on standard error, where a run
// from a terminal (and a headless run, whose boxes go there) reads it next to the box's text.
void AppendErrorLogAndSay(const std::string& line);
// True when the file opens through the file layer (a plain file, or an archive entry that unpacks).
bool DataFileOpens(const std::string& path);
// An image file that opened but gave no graph (bytes changed inside an archive's stored entry,
// or a file that is no image): one box, the same for every loader, names it as the game named it
// (location: the running command's place where a command asked for it, else empty). Each image
// is named once a run, however often it is loaded again. A box asked for while boxes do nothing
// (the title start) waits for ShowHeldImageErrors, which the map scene's frame calls.
void ReportDamagedImage(const std::string& name, const std::string& location);
// The box's first line, in the interface language.
std::string DamagedImageText();
// True once the run has named the image as damaged.
bool IsReportedDamagedImage(const std::string& name);
void ShowHeldImageErrors();
