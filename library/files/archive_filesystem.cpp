// The archive set: which archive a path falls in, the reference-counted table of opened
// archives, the table of open files, finds that look inside archives, and preloading.
#include "library/files/archive_filesystem.h"

#include <atomic>
#include <cstring>
#include <string>

#include "library/core/char_code.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/threads.h"
#include "library/files/archive_open.h"
#include "library/files/archive_stream.h"
#include "library/files/file_access.h"
#include "library/files/file_path.h"

namespace ZeRad {

namespace {

// The path functions take buffer sizes in bytes while lengths here are counted in two-byte units,
// hence the division. The count includes the terminating zero, so Archive_OpenByPath accepts at
// most kPathUnits - 1 units of text.
constexpr int kPathUnits = FILE_PATH_BUFFER_BYTES / 2;
// Bytes for a name inside an archive, after conversion to that archive's code page and with its
// terminating zero. A name that needs more makes Archive_FindForPath fail, and its callers then
// treat the path as not lying in an archive.
constexpr int kInnerPathBytes = 1536;

// The path is kept whole, as long as the full path the layer makes: a path cut to a shorter
// store would no longer equal the one it was opened by, so a later open would take a second copy
// of the archive, a release would never find a preloaded one, and a cut path equal to another
// archive's would open the wrong one. A longer path (a folder within the extension's length of
// the buffer's end) is refused rather than cut.
struct OPEN_ARCHIVE {
  // Open files, finds and preloads each hold one reference. At zero the archive stays open for
  // reuse until Archive_CloseUnused runs.
  int32_t ReferenceCount;
  ARCHIVE_STATE State;
  char16_t Path[kPathUnits];  // full, upper case
};

// InArchive tells which fields count. When it is 1, Stream reads from the archive at ArchiveIndex
// and the entry holds a reference to that archive; when it is 0, Disk holds the value from
// DiskFile_Open.
struct ARCHIVE_OPEN_FILE {
  int32_t InArchive;
  STREAM_VALUE Disk;
  int32_t ArchiveIndex;
  ARCHIVE_FILE_STREAM Stream;
};

// Inner is a disk find value when InArchive is 0 and an ARCHIVE_FIND pointer when it is 1, so the
// flag must be checked before Inner is cast back.
struct ARCHIVE_FS_FIND {
  int32_t InArchive;
  int32_t ArchiveIndex;
  intptr_t Inner;
};

// Both tables hold pointers, null marking a free place, and entries must not move while in use: a
// file's slot number is part of its STREAM_VALUE, files and finds remember an archive by index,
// and streams are given the address of the entry's State. Each count has to change together with
// its table.
struct ArchiveFileSystem {
  OPEN_ARCHIVE* Archives[ARCHIVE_MAX_OPEN_ARCHIVES] = {};
  int ArchiveCount = 0;
  ARCHIVE_OPEN_FILE* Files[ARCHIVE_MAX_OPEN_FILES] = {};
  int FileCount = 0;
  char16_t Extension[64] = {};
  int ExtensionLength = 0;
  int DiskFirst = 0;
  // Tells an unset key string from an empty one, which KeyString alone could not.
  int KeySet = 0;
  char KeyString[ARCHIVE_KEY_STRING_MAX + 1] = {};
  // The cache outlives the archive it names: a closed archive is opened again by its path, and
  // the index is only a hint checked against the stored path.
  char16_t CachePath[kPathUnits] = {};
  int CacheFolderUnits = 0;
  int CacheIndex = -1;
  TRACKED_LOCK Lock;
  // Read without the lock by the opens that start the layer on first use.
  std::atomic<int> Initialized = 0;
};

ArchiveFileSystem& Fs() {
  // Lives for the whole process, and so does its lock: it is made once, before any thread can
  // reach it, because the first opens may come from several loading threads at once. Made
  // again by whichever of them started the layer, it was reset while another held it.
  static ArchiveFileSystem* fs = [] {
    auto* made = new ArchiveFileSystem();
    Lock_Initialize(&made->Lock);
    return made;
  }();
  return *fs;
}

// Holds the lock for one scope, so early returns release it too. Copying is deleted because a
// second destructor would leave the lock twice.
class ArchiveLock {
 public:
  ArchiveLock() { Lock_Enter(&Fs().Lock, __FILE__, __LINE__); }
  ~ArchiveLock() { Lock_Leave(&Fs().Lock); }
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;
};

size_t Units(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Changes ASCII letters alone: 'a' (97) becomes 'A' (65), while accented or full-width letters
// stay as they are and must match exactly.
char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Strings of different length already differ at the shorter one's zero, so neither is read past
// its end.
bool EqualIgnoringCase(const char16_t* a, const char16_t* b) {
  for (size_t i = 0;; ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    if (a[i] == 0) return true;
  }
}

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

const char* KeyStringOrNull() { return Fs().KeySet ? Fs().KeyString : nullptr; }

// Lowers the count but closes nothing; that is left to Archive_CloseUnused. The -1 of a failed
// search, an empty place and a count already at zero are ignored, so callers need not test for
// them.
void DropReference(int index) {
  if (index < 0 || index >= ARCHIVE_MAX_OPEN_ARCHIVES) return;
  OPEN_ARCHIVE* archive = Fs().Archives[index];
  if (archive && archive->ReferenceCount > 0) --archive->ReferenceCount;
}

// The full, upper-case form of a path; false when it cannot be made.
bool FullUpper(const char16_t* path, std::u16string* out) {
  char16_t full[kPathUnits];
  if (File_Path_MakeFull(path, full, sizeof full, nullptr) != 0) return false;
  *out = full;
  // With the path in upper case, the folder cache can compare unit by unit, and the inner name cut
  // from it is in upper case as well.
  for (auto& c : *out) c = UpperAscii(c);
  return true;
}

// The first call has no buffer and yields the size needed, which is compared in bytes with
// outBytes. Text that does not fit is refused, not cut.
bool NarrowToWide(const char* text, char16_t* out, int outBytes) {
  const int needed = CharCode_ConvertString(text, -1, GetNarrowCharCode(), nullptr, 0, GetWideCharCode());
  if (needed <= 0 || needed > outBytes) return false;
  return CharCode_ConvertString(text, -1, GetNarrowCharCode(), out, outBytes, GetWideCharCode()) > 0;
}

// Undoes the value made by Archive_File_Open: 0xF0000005 gives slot 5. A value without the tag, a
// slot number of 32768 or more, and a slot already closed all give null.
ARCHIVE_OPEN_FILE* SlotOf(STREAM_VALUE value) {
  if ((value & ARCHIVE_STREAM_TAG) != ARCHIVE_STREAM_TAG) return nullptr;
  const uintptr_t slot = value & 0x0FFFFFFFu;
  if (slot >= ARCHIVE_MAX_OPEN_FILES) return nullptr;
  return Fs().Files[slot];
}

}  // namespace

// Takes the extension without its dot, which Archive_FindForPath adds. Null, an empty text or one
// that leaves no room for the zero (64 units or more) sets the length to 0, which selects the
// default "DAV".
int Archive_SetExtensionWide(const char16_t* extension) {
  ArchiveFileSystem& fs = Fs();
  const size_t length = extension ? Units(extension) : 0;
  if (length == 0 || length >= 64) {
    fs.ExtensionLength = 0;
    fs.Extension[0] = 0;
    return 0;
  }
  std::memcpy(fs.Extension, extension, (length + 1) * sizeof(char16_t));
  fs.ExtensionLength = static_cast<int>(length);
  return 0;
}

int SetArchiveExtension(const char* extension) {
  char16_t wide[1024] = {};
  if (extension && !NarrowToWide(extension, wide, sizeof wide)) wide[0] = 0;
  return Archive_SetExtensionWide(extension ? wide : nullptr);
}

// Null removes the key string. A text longer than ARCHIVE_KEY_STRING_MAX is cut there, and the
// buffer's extra byte takes the zero. The string is passed on when an archive is opened, so set it
// before the first path that needs it.
int SetArchiveKeyString(const char* keyString) {
  ArchiveFileSystem& fs = Fs();
  if (keyString == nullptr) {
    fs.KeySet = 0;
    return 0;
  }
  const size_t length = ::strnlen(keyString, ARCHIVE_KEY_STRING_MAX);
  std::memcpy(fs.KeyString, keyString, length);
  fs.KeyString[length] = 0;
  fs.KeySet = 1;
  return 0;
}

// Nonzero makes Archive_File_Open try the disk before the archives. Archive_File_FindFirst does
// not consult it.
int SetArchiveDiskFirst(int flag) {
  Fs().DiskFirst = flag;
  return 0;
}

int Archive_GetOpenCount() { return Fs().ArchiveCount; }

// Closes the archives with no references, or every archive when all is nonzero. The result counts
// the entries met, not those closed: with three in the table and one still referenced,
// Archive_CloseUnused(0) closes two and returns 3.
int Archive_CloseUnused(int all) {
  ArchiveFileSystem& fs = Fs();
  int visited = 0;
  for (int i = 0; i < ARCHIVE_MAX_OPEN_ARCHIVES; ++i) {
    OPEN_ARCHIVE* archive = fs.Archives[i];
    if (archive == nullptr) continue;
    ++visited;
    if (!all && archive->ReferenceCount > 0) continue;
    Archive_Close(&archive->State);
    MemFree(archive);
    fs.Archives[i] = nullptr;
    --fs.ArchiveCount;
  }
  return visited;
}

// Adds no reference, so the index holds only as long as the caller keeps the lock. The comparison
// is exact, so pass the path in the form it was stored in.
int Archive_FindOpenByPath(const char16_t* path) {
  ArchiveFileSystem& fs = Fs();
  for (int i = 0; i < ARCHIVE_MAX_OPEN_ARCHIVES; ++i) {
    const OPEN_ARCHIVE* archive = fs.Archives[i];
    if (archive && std::u16string_view(archive->Path) == std::u16string_view(path)) return i;
  }
  return -1;
}

// Returns the table index with one reference added for the caller, who must give it back with
// DropReference, or -1 on failure. An archive already in the table is shared as it is; wholeFile
// and backgroundRead matter only when it is opened here for the first time.
int Archive_OpenByPath(const char16_t* path, int hint, int wholeFile, int backgroundRead) {
  ArchiveFileSystem& fs = Fs();
  if (Units(path) + 1 > static_cast<size_t>(kPathUnits)) return -1;
  if (hint >= 0 && hint < ARCHIVE_MAX_OPEN_ARCHIVES && fs.Archives[hint] &&
      std::u16string_view(fs.Archives[hint]->Path) == std::u16string_view(path)) {
    ++fs.Archives[hint]->ReferenceCount;
    return hint;
  }
  int empty = -1;
  for (int i = 0; i < ARCHIVE_MAX_OPEN_ARCHIVES; ++i) {
    OPEN_ARCHIVE* archive = fs.Archives[i];
    if (archive == nullptr) {
      if (empty < 0) empty = i;
      continue;
    }
    if (EqualIgnoringCase(archive->Path, path)) {
      ++archive->ReferenceCount;
      return i;
    }
  }
  // Unused archives are closed only when the table is full, so those used a moment ago normally
  // stay open. The first scan found no free place then, so the search for one is repeated.
  if (fs.ArchiveCount >= ARCHIVE_MAX_OPEN_ARCHIVES) {
    Archive_CloseUnused(0);
    if (fs.ArchiveCount >= ARCHIVE_MAX_OPEN_ARCHIVES) return -1;
    empty = -1;
  }
  if (empty < 0) {
    for (int i = 0; i < ARCHIVE_MAX_OPEN_ARCHIVES && empty < 0; ++i) {
      if (fs.Archives[i] == nullptr) empty = i;
    }
    if (empty < 0) return -1;
  }
  auto* archive = static_cast<OPEN_ARCHIVE*>(ZERAD_ALLOC_ZEROED(sizeof(OPEN_ARCHIVE)));
  if (archive == nullptr) return -1;
  const int opened = wholeFile
                         ? Archive_OpenWholeFile(&archive->State, path, KeyStringOrNull(), backgroundRead)
                         : Archive_OpenFromFile(&archive->State, path, KeyStringOrNull());
  if (opened != 0) {
    MemFree(archive);
    return -1;
  }
  // The entry enters the table only after the open succeeded; a failed open frees it and leaves
  // table and count as they were.
  archive->ReferenceCount = 1;
  std::memcpy(archive->Path, path, (Units(path) + 1) * sizeof(char16_t));
  fs.Archives[empty] = archive;
  ++fs.ArchiveCount;
  return empty;
}

// On success index carries a reference that passes to the caller, even when innerPath is null; on
// failure none is kept. The last archive found is remembered with its folder, so further files
// from that folder skip the walk below.
int Archive_FindForPath(const char16_t* path, int* index, char* innerPath, size_t innerBytes) {
  ArchiveFileSystem& fs = Fs();
  std::u16string full;
  if (!FullUpper(path, &full)) return -1;
  int found = -1;
  size_t innerStart = 0;
  const size_t cached = static_cast<size_t>(fs.CacheFolderUnits);
  // The separator test keeps the match on a whole component: with C:\GAME\DATA cached (12 units),
  // C:\GAME\DATA2\A.PNG has '2' at position 12 and does not match.
  if (cached > 0 && full.size() > cached && IsSep(full[cached]) &&
      std::u16string_view(full).substr(0, cached) == std::u16string_view(fs.CachePath).substr(0, cached)) {
    found = Archive_OpenByPath(fs.CachePath, fs.CacheIndex, 0, 0);
    if (found < 0) return -1;
    innerStart = cached + 1;
  } else {
    std::u16string folder;
    size_t at = 0;
    if (full.size() >= 2 && full[0] == u'\\' && full[1] == u'\\') {
      folder = u"\\\\";
      at = 2;
    }
    const std::u16string extension = fs.ExtensionLength ? std::u16string(fs.Extension) : u"DAV";
    // Tries folders from the outermost inward. For C:\GAME\DATA\A.PNG the candidates are C:.DAV,
    // C:\GAME.DAV and C:\GAME\DATA.DAV; the first that opens wins, so GAME.DAV hides DATA.DAV. If
    // it is the last, the inner path is A.PNG.
    for (;;) {
      // One component; the first character is taken even when it is a separator.
      size_t end = at;
      if (end < full.size()) ++end;
      while (end < full.size() && !IsSep(full[end])) ++end;
      if (end >= full.size() || end == at) return -1;  // the last component is never an archive
      folder.append(full, at, end - at);
      const std::u16string candidate = folder + u"." + extension;
      const int opened = Archive_OpenByPath(candidate.c_str(), -1, 0, 0);
      if (opened >= 0) {
        found = opened;
        if (candidate.size() + 1 <= static_cast<size_t>(kPathUnits)) {
          std::memcpy(fs.CachePath, candidate.c_str(), (candidate.size() + 1) * sizeof(char16_t));
          fs.CacheFolderUnits = static_cast<int>(folder.size());
          fs.CacheIndex = opened;
        }
        innerStart = end + 1;
        break;
      }
      folder.push_back(u'\\');
      at = end + 1;
    }
  }
  *index = found;
  if (innerPath) {
    // Names are looked up in the archive's own code page, so the conversion has to wait until the
    // archive is open.
    const int codePage = Fs().Archives[found]->State.CodePage;
    const std::u16string inner = full.substr(innerStart);
    const int needed = CharCode_ConvertString(inner.c_str(), -1, GetWideCharCode(), nullptr, 0, codePage);
    if (needed <= 0 || static_cast<size_t>(needed) > innerBytes ||
        CharCode_ConvertString(inner.c_str(), -1, GetWideCharCode(), innerPath, static_cast<int>(innerBytes),
                               codePage) <= 0) {
      DropReference(found);
      return -1;
    }
  }
  return 0;
}

// The flag is tested again under the lock, so when several threads start the layer at once, one
// does the work and the others get -1, which the opens ignore.
int Archive_Initialize() {
  ArchiveFileSystem& fs = Fs();
  ArchiveLock lock;
  if (fs.Initialized) return -1;
  Archive_CloseUnused(0);
  fs.Initialized = 1;
  return 0;
}

int Archive_Terminate() {
  ArchiveFileSystem& fs = Fs();
  ArchiveLock lock;
  if (!fs.Initialized) return -1;
  Archive_CloseUnused(1);
  fs.Initialized = 0;
  return 0;
}

namespace {

// On success the file keeps the reference from Archive_FindForPath until Archive_File_Close; if
// the stream cannot be set up, the reference is given back at once.
bool OpenInArchive(ARCHIVE_OPEN_FILE* file, const char16_t* path, int backgroundRead) {
  int index = -1;
  char inner[kInnerPathBytes];
  if (Archive_FindForPath(path, &index, inner, sizeof inner) != 0) return false;
  if (Archive_Stream_Initialize(&file->Stream, &Fs().Archives[index]->State, inner, backgroundRead) != 0) {
    DropReference(index);
    return false;
  }
  file->InArchive = 1;
  file->ArchiveIndex = index;
  return true;
}

bool OpenOnDisk(ARCHIVE_OPEN_FILE* file, const char16_t* path, int useCache, int backgroundRead) {
  file->Disk = DiskFile_Open(path, useCache, 1, backgroundRead);
  if (file->Disk == 0) return false;
  file->InArchive = 0;
  return true;
}

}  // namespace

// Returns 0 on failure. The tag makes even slot 0 a nonzero value (0xF0000000), so success can be
// told from failure. The third parameter is ignored.
STREAM_VALUE Archive_File_Open(const char16_t* path, int useCache, int, int backgroundRead) {
  ArchiveFileSystem& fs = Fs();
  // Comes before the lock is taken because Archive_Initialize takes it itself.
  if (!fs.Initialized) Archive_Initialize();
  if (path == nullptr) return 0;
  ArchiveLock lock;
  if (fs.FileCount >= ARCHIVE_MAX_OPEN_FILES) {
    AppendLogUtf16(u"同時に開けるファイルの数が限界を超えました\n");
    return 0;
  }
  int slot = 0;
  while (slot < ARCHIVE_MAX_OPEN_FILES && fs.Files[slot] != nullptr) ++slot;
  if (slot == ARCHIVE_MAX_OPEN_FILES) return 0;
  auto* file = static_cast<ARCHIVE_OPEN_FILE*>(ZERAD_ALLOC_ZEROED(sizeof(ARCHIVE_OPEN_FILE)));
  if (file == nullptr) {
    AppendLogUtf16(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
    return 0;
  }
  bool opened;
  // Whichever place is tried first, a failure there falls through to the other, so a file absent
  // from an archive can still be found on the disk.
  if (!fs.DiskFirst) {
    opened = OpenInArchive(file, path, backgroundRead) || OpenOnDisk(file, path, useCache, backgroundRead);
  } else {
    opened = OpenOnDisk(file, path, useCache, backgroundRead) || OpenInArchive(file, path, backgroundRead);
  }
  if (!opened) {
    MemFree(file);
    return 0;
  }
  fs.Files[slot] = file;
  ++fs.FileCount;
  return static_cast<STREAM_VALUE>(slot) | ARCHIVE_STREAM_TAG;
}

int Archive_File_Close(STREAM_VALUE stream) {
  ArchiveFileSystem& fs = Fs();
  ArchiveLock lock;
  ARCHIVE_OPEN_FILE* file = SlotOf(stream);
  if (file == nullptr) return -1;
  if (file->InArchive) {
    // Dropping the reference first is fine because it closes nothing: the archive's State still
    // exists when the stream is ended on the next line.
    DropReference(file->ArchiveIndex);
    Archive_Stream_Terminate(&file->Stream);
  } else {
    DiskFile_Close(file->Disk);
  }
  MemFree(file);
  fs.Files[stream & 0x0FFFFFFFu] = nullptr;
  --fs.FileCount;
  return 0;
}

int64_t Archive_File_Tell(STREAM_VALUE stream) {
  ARCHIVE_OPEN_FILE* file = SlotOf(stream);
  if (file == nullptr) return -1;
  return file->InArchive ? Archive_Stream_Tell(&file->Stream) : DiskFile_Tell(file->Disk);
}

int Archive_File_Seek(STREAM_VALUE stream, int64_t offset, int origin) {
  ARCHIVE_OPEN_FILE* file = SlotOf(stream);
  if (file == nullptr) return -1;
  return file->InArchive ? Archive_Stream_Seek(&file->Stream, offset, origin)
                         : DiskFile_Seek(file->Disk, offset, origin);
}

// Follows fread in counting whole elements: with size 4 and count 3, ten bytes read from an
// archive give 2.
size_t Archive_File_Read(void* buffer, size_t size, size_t count, STREAM_VALUE stream) {
  ARCHIVE_OPEN_FILE* file = SlotOf(stream);
  if (file == nullptr) return 0;  // no elements read from a stream that is not open
  if (!file->InArchive) return DiskFile_Read(buffer, size, count, file->Disk);
  // Refuses a zero size, which would divide by zero, and a product that would not fit in size_t.
  if (size == 0 || count > SIZE_MAX / size) return 0;
  return static_cast<size_t>(Archive_Stream_Read(&file->Stream, buffer, uint64_t{size} * count) / size);
}

int Archive_File_Eof(STREAM_VALUE stream) {
  ARCHIVE_OPEN_FILE* file = SlotOf(stream);
  if (file == nullptr) return -1;
  return file->InArchive ? Archive_Stream_Eof(&file->Stream) : DiskFile_Eof(file->Disk);
}

int Archive_File_IdleCheck(STREAM_VALUE stream) {
  ARCHIVE_OPEN_FILE* file = SlotOf(stream);
  if (file == nullptr) return -1;
  return file->InArchive ? Archive_Stream_IdleCheck(&file->Stream) : DiskFile_IdleCheck(file->Disk);
}

int Archive_File_IsArchiveFile(STREAM_VALUE stream) {
  ARCHIVE_OPEN_FILE* file = SlotOf(stream);
  if (file == nullptr) return -1;
  return file->InArchive;
}

int Archive_File_ChDir(const char16_t* path) { return DiskFile_ChDir(path); }
int Archive_File_GetDir(char16_t* buffer) { return DiskFile_GetDir(buffer); }
int Archive_File_GetDirS(char16_t* buffer, size_t bufferBytes) { return DiskFile_GetDirS(buffer, bufferBytes); }

// Once an archive matches the path, the search stays inside it: no match there ends the find
// without trying the disk, unlike Archive_File_Open. A successful find holds a reference to its
// archive until Archive_File_FindClose.
FIND_VALUE Archive_File_FindFirst(const char16_t* path, FILEINFO* info) {
  ArchiveFileSystem& fs = Fs();
  if (!fs.Initialized) Archive_Initialize();
  if (path == nullptr) return FIND_VALUE_NONE;
  auto* find = static_cast<ARCHIVE_FS_FIND*>(ZERAD_ALLOC_ZEROED(sizeof(ARCHIVE_FS_FIND)));
  if (find == nullptr) return FIND_VALUE_NONE;
  // The lock keeps the path cache and the archive table consistent with opens on other threads.
  ArchiveLock lock;
  int index = -1;
  char inner[kInnerPathBytes];
  if (Archive_FindForPath(path, &index, inner, sizeof inner) != 0) {
    find->InArchive = 0;
    find->Inner = DiskFile_FindFirst(path, info);
    if (find->Inner == FIND_VALUE_NONE) {
      MemFree(find);
      return FIND_VALUE_NONE;
    }
  } else {
    find->InArchive = 1;
    find->ArchiveIndex = index;
    ARCHIVE_FIND* inside = Archive_FindFirst(&fs.Archives[index]->State, inner, info);
    if (inside == nullptr) {
      DropReference(index);
      MemFree(find);
      return FIND_VALUE_NONE;
    }
    find->Inner = reinterpret_cast<intptr_t>(inside);
  }
  return reinterpret_cast<FIND_VALUE>(find);
}

int Archive_File_FindNext(FIND_VALUE value, FILEINFO* info) {
  auto* find = reinterpret_cast<ARCHIVE_FS_FIND*>(value);
  if (find == nullptr || value == FIND_VALUE_NONE) return -1;
  if (!find->InArchive) return DiskFile_FindNext(find->Inner, info);
  auto* inside = reinterpret_cast<ARCHIVE_FIND*>(find->Inner);
  if (Archive_FindNext(inside, info) != 0) return -1;
  // The step to the next entry is made here, after a successful result, so leaving it out would
  // affect the following call.
  ++inside->Position;
  return 0;
}

int Archive_File_FindClose(FIND_VALUE value) {
  auto* find = reinterpret_cast<ARCHIVE_FS_FIND*>(value);
  if (find == nullptr || value == FIND_VALUE_NONE) return -1;
  ArchiveLock lock;
  if (find->InArchive) {
    Archive_FindFree(reinterpret_cast<ARCHIVE_FIND*>(find->Inner));
    DropReference(find->ArchiveIndex);
  } else {
    DiskFile_FindClose(find->Inner);
  }
  MemFree(find);
  return 0;
}

namespace {

bool PreloadPath(const char* path, std::u16string* full) {
  char16_t wide[kPathUnits];
  if (path == nullptr || !NarrowToWide(path, wide, sizeof wide)) return false;
  return FullUpper(wide, full);
}

}  // namespace

// Names the archive file itself, not a path inside it. Its reference keeps the archive open with
// no file in use, until ReleasePreloadedArchive. If the archive is already open, this just adds a
// reference.
int PreloadArchiveFile(const char* path, int backgroundRead) {
  if (!Fs().Initialized) Archive_Initialize();
  std::u16string full;
  if (!PreloadPath(path, &full)) return -1;
  ArchiveLock lock;
  return Archive_OpenByPath(full.c_str(), -1, 1, backgroundRead) >= 0 ? 0 : -1;
}

// Call once for each successful preload, since the count does not tell a preload's reference from
// an open file's. An archive with files still open stays open. Other unreferenced archives are
// closed as well, and the result is 0 even when the path is not found.
int ReleasePreloadedArchive(const char* path) {
  if (!Fs().Initialized) return 0;
  std::u16string full;
  ArchiveLock lock;
  if (PreloadPath(path, &full)) DropReference(Archive_FindOpenByPath(full.c_str()));
  Archive_CloseUnused(0);
  return 0;
}

}  // namespace ZeRad
