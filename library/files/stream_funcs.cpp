// The current file-system table, its defaults by mode, the forwarders through it, the file and
// memory STREAM_FUNCS sets, and the converting entries that let a caller's narrow-text table
// stand in the wide table.
#include "library/files/stream_funcs.h"

#include <cstring>

#include "library/core/char_code.h"
#include "library/core/log.h"
#include "library/files/archive_filesystem.h"
#include "library/files/file_access.h"
#include "library/files/memory_stream.h"

namespace ZeRad {

namespace {

// Routes all file access through one replaceable table, gCurrent, which starts as the archive set
// and can be switched to the disk set or to a caller's own table. The File_Stream_ functions look
// the table up on every call, so a change takes effect at once, also for streams already open; a
// stream should therefore be closed before the table that made it is replaced. A narrow-text table
// is kept in gNarrow and reached through NarrowFs_ functions, which convert paths and file records
// on the way in and out. The mode flag decides only which set counts as the default.
int AlwaysNotArchive(STREAM_VALUE) { return 0; }

// Entries are positional and must follow the member order of FILE_SYSTEM_FUNCS. The disk functions
// have no archive query, so that slot gets a function that answers 0.
constexpr FILE_SYSTEM_FUNCS kDiskSet = {
    DiskFile_Open,     DiskFile_Close,  DiskFile_Tell,      DiskFile_Seek,     DiskFile_Read,
    DiskFile_Eof,      DiskFile_IdleCheck, AlwaysNotArchive, DiskFile_ChDir,    DiskFile_GetDir,
    DiskFile_GetDirS,  DiskFile_FindFirst, DiskFile_FindNext, DiskFile_FindClose};

constexpr FILE_SYSTEM_FUNCS kArchiveSet = {
    Archive_File_Open,      Archive_File_Close,         Archive_File_Tell,
    Archive_File_Seek,      Archive_File_Read,          Archive_File_Eof,
    Archive_File_IdleCheck, Archive_File_IsArchiveFile, Archive_File_ChDir,
    Archive_File_GetDir,    Archive_File_GetDirS,       Archive_File_FindFirst,
    Archive_File_FindNext,  Archive_File_FindClose};

// Must agree with gDiskMode at start: mode 0 means the archive set, otherwise
// IsStreamFunctionsDefault would report a custom table before anyone installed one.
FILE_SYSTEM_FUNCS gCurrent = kArchiveSet;
int gDiskMode = 0;
// Holds null entries until ChangeStreamFunctions fills it; the NarrowFs_ functions call it
// unchecked and are installed only after that.
NARROW_FILE_SYSTEM_FUNCS gNarrow{};

// Forwarders rather than the functions of one set, so a copy of this table, as each file handle
// keeps, stays usable after gCurrent changes.
constexpr STREAM_FUNCS kFileStreamFuncs = {File_Stream_Tell, File_Stream_Seek, File_Stream_Read,
                                           File_Stream_Eof,  File_Stream_IdleCheck,
                                           File_Stream_Close};
// These work on MEM_STREAM blocks directly and never pass through gCurrent, so installing another
// file system does not affect memory streams.
constexpr STREAM_FUNCS kMemStreamFuncs = {MemStream_Tell, MemStream_Seek,      MemStream_Read,
                                          MemStream_Eof,  MemStream_IdleCheck, MemStream_Close};

const FILE_SYSTEM_FUNCS& ModeDefaults(int diskMode) { return diskMode ? kDiskSet : kArchiveSet; }

// Wide -> narrow and narrow -> wide in the library's two codes, bounded by the output size.
void ToNarrow(const char16_t* text, char* out, int outBytes) {
  // Ending the output first gives null text an empty string instead of an uninitialized buffer.
  // The output needs room for at least one unit.
  out[0] = 0;
  if (text) CharCode_ConvertString(text, -1, GetWideCharCode(), out, outBytes, GetNarrowCharCode());
}

void ToWide(const char* text, char16_t* out, int outBytes) {
  out[0] = 0;
  if (text) CharCode_ConvertString(text, -1, GetNarrowCharCode(), out, outBytes, GetWideCharCode());
}

constexpr int kNarrowPathBytes = 1536;

STREAM_VALUE NarrowFs_Open(const char16_t* path, int useCache, int block, int background) {
  char narrow[kNarrowPathBytes];
  ToNarrow(path, narrow, sizeof narrow);
  return gNarrow.Open(narrow, useCache, block, background);
}
int NarrowFs_Close(STREAM_VALUE s) { return gNarrow.Close(s); }
int64_t NarrowFs_Tell(STREAM_VALUE s) { return gNarrow.Tell(s); }
int NarrowFs_Seek(STREAM_VALUE s, int64_t offset, int origin) { return gNarrow.Seek(s, offset, origin); }
size_t NarrowFs_Read(void* buffer, size_t size, size_t count, STREAM_VALUE s) {
  return gNarrow.Read(buffer, size, count, s);
}
int NarrowFs_Eof(STREAM_VALUE s) { return gNarrow.Eof(s); }
int NarrowFs_IdleCheck(STREAM_VALUE s) { return gNarrow.IdleCheck(s); }
int NarrowFs_ChDir(const char16_t* path) {
  char narrow[kNarrowPathBytes];
  ToNarrow(path, narrow, sizeof narrow);
  return gNarrow.ChDir(narrow);
}
int NarrowFs_GetDirS(char16_t* buffer, size_t bufferBytes) {
  char narrow[kNarrowPathBytes] = {};
  // GetDirS is optional in the caller's table; GetDir takes no size and has to make do with the
  // 1536 bytes of this buffer.
  const int result = gNarrow.GetDirS ? gNarrow.GetDirS(narrow, sizeof narrow) : gNarrow.GetDir(narrow);
  // Ends the text even if the caller's function filled the whole buffer, since the conversion
  // reads up to a terminator.
  narrow[sizeof narrow - 1] = 0;
  // The conversion takes an int, so larger sizes are capped: SIZE_MAX would otherwise turn into
  // -1. Below 2 bytes not even the terminator fits, and the buffer is left alone.
  const int bytes = bufferBytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bufferBytes);
  if (bytes >= 2) ToWide(narrow, buffer, bytes);
  return result;
}
// The caller's GetDir buffer holds at least 3072 bytes, as GetDir promises.
int NarrowFs_GetDir(char16_t* buffer) { return NarrowFs_GetDirS(buffer, FILE_PATH_BUFFER_BYTES); }
FIND_VALUE NarrowFs_FindFirst(const char16_t* path, FILEINFO* info) {
  char narrow[kNarrowPathBytes];
  ToNarrow(path, narrow, sizeof narrow);
  FILEINFO_NARROW narrowInfo{};
  // A null info is passed on as null, and the record is converted only when something was found,
  // so the caller's info keeps its content on failure.
  const FIND_VALUE find = gNarrow.FindFirst(narrow, info ? &narrowInfo : nullptr);
  if (info && find != FIND_VALUE_NONE) FileInfo_NarrowToWide(&narrowInfo, info);
  return find;
}
int NarrowFs_FindNext(FIND_VALUE find, FILEINFO* info) {
  FILEINFO_NARROW narrowInfo{};
  const int result = gNarrow.FindNext(find, info ? &narrowInfo : nullptr);
  if (info && result == 0) FileInfo_NarrowToWide(&narrowInfo, info);
  return result;
}
int NarrowFs_FindClose(FIND_VALUE find) { return gNarrow.FindClose(find); }

}  // namespace

// Installs a copy of the table, so the caller's structure need not outlive the call. Null brings
// back the default of the present mode, which SetUseArchive may have changed while a custom table
// was in place.
int ChangeStreamFunctionsWide(const FILE_SYSTEM_FUNCS* table) {
  gCurrent = table ? *table : ModeDefaults(gDiskMode);
  // The log takes its folder from the installed table from now on.
  Log_SetCurrentDirReader(&File_Stream_GetCurrentDir);
  return 0;
}

int ChangeStreamFunctions(const NARROW_FILE_SYSTEM_FUNCS* table) {
  if (table == nullptr) return ChangeStreamFunctionsWide(nullptr);
  Log_SetCurrentDirReader(&File_Stream_GetCurrentDir);
  // Filled before gCurrent names the NarrowFs_ functions, which depend on it.
  gNarrow = *table;
  // The archive query is carried over from the table installed until now; all other entries are
  // replaced.
  const auto keepArchive = gCurrent.IsArchiveFile;
  gCurrent = FILE_SYSTEM_FUNCS{NarrowFs_Open,     NarrowFs_Close,     NarrowFs_Tell,
                               NarrowFs_Seek,     NarrowFs_Read,      NarrowFs_Eof,
                               NarrowFs_IdleCheck, keepArchive,       NarrowFs_ChDir,
                               NarrowFs_GetDir,   NarrowFs_GetDirS,   NarrowFs_FindFirst,
                               NarrowFs_FindNext, NarrowFs_FindClose};
  return 0;
}

// Compares entry by entry with the default of the present mode only: the archive set counts as
// custom while disk mode is on. IsArchiveFile is left out, so a table that differs only there
// still counts as default.
int IsStreamFunctionsDefault() {
  const FILE_SYSTEM_FUNCS& d = ModeDefaults(gDiskMode);
  const FILE_SYSTEM_FUNCS& c = gCurrent;
  return (c.Open == d.Open && c.Close == d.Close && c.Tell == d.Tell && c.Seek == d.Seek &&
          c.Read == d.Read && c.Eof == d.Eof && c.ChDir == d.ChDir && c.GetDir == d.GetDir &&
          c.GetDirS == d.GetDirS && c.FindFirst == d.FindFirst && c.FindNext == d.FindNext &&
          c.FindClose == d.FindClose)
             ? 1
             : 0;
}

int SetUseArchive(int flag) {
  const int newDiskMode = flag == 0 ? 1 : 0;
  if (newDiskMode == gDiskMode) return 0;
  // Has to be asked before gDiskMode changes. From the start state, flag 0 gives mode 1: the
  // archive set still matches mode 0, so the disk set replaces it. Asked afterwards, the archive
  // set would be compared with the disk set, look custom and stay. A custom table is kept, and
  // only the mode is remembered.
  const bool wasDefault = IsStreamFunctionsDefault() == 1;
  gDiskMode = newDiskMode;
  if (wasDefault) gCurrent = ModeDefaults(gDiskMode);
  return 0;
}

// Points at the live table, so a kept pointer sees later changes, unlike the two fixed sets below.
const FILE_SYSTEM_FUNCS* File_Stream_GetFileSystemFuncs() { return &gCurrent; }
const STREAM_FUNCS* File_Stream_GetFuncTable() { return &kFileStreamFuncs; }
const STREAM_FUNCS* MemStream_GetFuncTable() { return &kMemStreamFuncs; }
const FILE_SYSTEM_FUNCS* File_Stream_GetDiskSet() { return &kDiskSet; }
const FILE_SYSTEM_FUNCS* File_Stream_GetArchiveSet() { return &kArchiveSet; }

STREAM_VALUE File_Stream_Open(const char16_t* path, int useCache, int block, int backgroundRead) {
  return gCurrent.Open(path, useCache, block, backgroundRead);
}
int File_Stream_Close(STREAM_VALUE stream) { return gCurrent.Close(stream); }
int64_t File_Stream_Tell(STREAM_VALUE stream) { return gCurrent.Tell(stream); }
int File_Stream_Seek(STREAM_VALUE stream, int64_t offset, int origin) {
  return gCurrent.Seek(stream, offset, origin);
}
size_t File_Stream_Read(void* buffer, size_t size, size_t count, STREAM_VALUE stream) {
  return gCurrent.Read(buffer, size, count, stream);
}
int File_Stream_Eof(STREAM_VALUE stream) { return gCurrent.Eof(stream); }
int File_Stream_IdleCheck(STREAM_VALUE stream) { return gCurrent.IdleCheck(stream); }
int File_Stream_IsArchiveFile(STREAM_VALUE stream) { return gCurrent.IsArchiveFile(stream); }
int File_Stream_ChDir(const char16_t* path) { return gCurrent.ChDir(path); }
// The size is lost when the table has no GetDirS, so a buffer passed here should always hold
// FILE_PATH_BUFFER_BYTES.
int File_Stream_GetCurrentDir(char16_t* buffer, size_t bufferBytes) {
  if (gCurrent.GetDirS) return gCurrent.GetDirS(buffer, bufferBytes);
  return gCurrent.GetDir(buffer);
}
// A find value has meaning only to the table that returned it, so a search should be finished
// before the table changes.
int FindCloseFileEntry(FIND_VALUE find) { return gCurrent.FindClose(find); }

FIND_VALUE File_Stream_FindFirstNarrow(const char* path, FILEINFO_NARROW* info) {
  char16_t wide[FILE_PATH_BUFFER_BYTES / 2];
  ToWide(path, wide, sizeof wide);
  FILEINFO wideInfo{};
  // The table always gets a real record, even when the caller passes null, and the caller's own is
  // written only on success.
  const FIND_VALUE find = gCurrent.FindFirst(wide, &wideInfo);
  if (find != FIND_VALUE_NONE && info) FileInfo_WideToNarrow(&wideInfo, info);
  return find;
}

FIND_VALUE FindFirstFileEntry(const char* path, FILEINFO_NARROW* info) {
  return File_Stream_FindFirstNarrow(path, info);
}

int FindNextFileEntry(FIND_VALUE find, FILEINFO_NARROW* info) {
  FILEINFO wideInfo{};
  const int result = gCurrent.FindNext(find, &wideInfo);
  // Here 0 means an entry was found, whereas the first search signals failure with
  // FIND_VALUE_NONE.
  if (result == 0 && info) FileInfo_WideToNarrow(&wideInfo, info);
  return result;
}

int FileInfo_NarrowToWide(const FILEINFO_NARROW* narrow, FILEINFO* wide) {
  // A name may fill its field with no terminator, so it is copied into a buffer one byte longer
  // and ended there before the conversion reads it.
  char name[sizeof narrow->name + 1];
  std::memcpy(name, narrow->name, sizeof narrow->name);
  name[sizeof narrow->name] = 0;
  ToWide(name, wide->name, sizeof wide->name);
  wide->isDirectory = narrow->isDirectory;
  wide->size = narrow->size;
  wide->creationTime = narrow->creationTime;
  wide->lastWriteTime = narrow->lastWriteTime;
  return 0;
}

int FileInfo_WideToNarrow(const FILEINFO* wide, FILEINFO_NARROW* narrow) {
  // The same guard in wide units: the field's byte size is halved to count units, and one more
  // holds the terminator.
  char16_t name[sizeof wide->name / 2 + 1];
  std::memcpy(name, wide->name, sizeof wide->name);
  name[sizeof wide->name / 2] = 0;
  ToNarrow(name, narrow->name, sizeof narrow->name);
  narrow->isDirectory = wide->isDirectory;
  narrow->size = wide->size;
  narrow->creationTime = wide->creationTime;
  narrow->lastWriteTime = wide->lastWriteTime;
  return 0;
}

}  // namespace ZeRad
