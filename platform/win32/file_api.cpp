// The Windows file functions over POSIX: path resolution for game paths, file handles as kernel
// objects around a file descriptor, and finds over a folder listing taken at FindFirstFile.
#include "platform/win32/file_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win32/kernel32.h"
#include "platform/win32/kernel_objects.h"
#include "platform/win32/text_utf.h"

namespace {

// Owns the descriptor it is built with: the destructor closes it, so nothing else may close the
// value Fd() returns. Because the object is held by shared pointers, the descriptor stays open
// until the last of them is gone, which lets a call in progress finish on it.
class Win32FileObject : public Win32KernelObject {
 public:
  explicit Win32FileObject(int fd) : fd_(fd) {}
  ~Win32FileObject() override { ::close(fd_); }
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// One listed name with the stat data taken while the listing was built. FindNextFile answers from
// this copy, so a file that changes later in the search is still reported as it was.
struct FoundEntry {
  std::string name;
  struct stat info;
};

// State of one search: Find fills entries in full, FindFirstCommon hands out entry 0 and sets next
// to 1, and each successful FindNextCommon then moves next on by one.
class Win32FindObject : public Win32KernelObject {
 public:
  std::vector<FoundEntry> entries;
  size_t next = 0;
};

// Maps an errno value to the nearest Windows error. Codes without a case of their own, EACCES
// among them, become ERROR_ACCESS_DENIED. Callers must pass errno before another library call can
// overwrite it.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;
  }
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone. Path resolution
// then keeps the name as written and leaves the failure to the call that opens it.
bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Folder listings by upper-case name, so a path in the wrong case costs one scan of each folder
// rather than one per open: folder -> its change time and (upper-case name -> the smallest
// name on disk with that spelling). A listing is used only while the folder's change time is
// the one it was taken at; adding, removing or renaming an entry changes it. File times move in
// coarse steps, so a listing is kept only when the folder had not changed for a second before
// the scan: a later change then always shows as a new time.
class CaseCache {
 public:
  // The name on disk for name in folder: true with found set (empty when there is none) when
  // the cached listing is current.
  bool Find(const std::string& folder, const timespec& changed, const std::string& name, std::string* found) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = folders_.find(folder);
    // Both seconds and nanoseconds must match. Any difference makes the listing stale, and the
    // caller scans the folder again.
    if (it == folders_.end() || it->second.changed.tv_sec != changed.tv_sec ||
        it->second.changed.tv_nsec != changed.tv_nsec) {
      return false;
    }
    const auto entry = it->second.names.find(Upper(name));
    // An empty result with a true return is an answer too: the current listing holds no such name,
    // and no scan is needed to learn it.
    found->assign(entry == it->second.names.end() ? std::string() : entry->second);
    return true;
  }
  void Store(const std::string& folder, const timespec& changed, std::unordered_map<std::string, std::string> names) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Bounds the memory used: at 1024 folders the whole cache is dropped rather than choosing one
    // to evict. Later lookups only pay for a new scan.
    if (folders_.size() >= 1024) folders_.clear();
    folders_[folder] = Listing{changed, std::move(names)};
  }
  // Folds a to z alone, independent of the locale. Bytes of multi-byte UTF-8 characters lie
  // outside that range and pass through unchanged.
  static char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
  static std::string Upper(const std::string& name) {
    std::string upper = name;
    for (auto& c : upper) c = UpperAscii(c);
    return upper;
  }

 private:
  struct Listing {
    timespec changed;
    std::unordered_map<std::string, std::string> names;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Listing> folders_;
};

// The cache is never destroyed, so a file call made while static objects are being torn down at
// exit still finds it intact.
CaseCache& Cache() {
  static CaseCache* cache = new CaseCache();  // lives for the whole process
  return *cache;
}

// An empty folder means the current one, and the name is returned alone so the path stays
// relative. A folder ending in a slash, such as the root, gets no second one.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The sizes must be compared first: std::equal reads as many characters from b as a has and would
// run past the end of a shorter b.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return CaseCache::UpperAscii(x) == CaseCache::UpperAscii(y);
         });
}

// The entry of folder whose name equals name without regard to ASCII case; the smallest such
// name when several differ only in case. Empty when there is none.
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  const std::string where = folder.empty() ? "." : folder;
  struct stat info;
  // The change time is read before the scan. If an entry is added between the two, the listing is
  // stored under the older time and the next lookup, seeing the newer one, rejects it.
  if (::stat(where.c_str(), &info) != 0) return {};
  std::string found;
  if (Cache().Find(where, info.st_mtim, name, &found)) return found;
  DIR* dir = ::opendir(where.c_str());
  if (dir == nullptr) return {};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Whole seconds are compared, so the difference must be 2 to guarantee more than one real
  // second. A folder changed at 10.9 and scanned at 12.0 gives 12 - 10 = 2 for a gap of 1.1
  // seconds; a limit of 1 would also accept 10.9 and 11.0, only 0.1 apart.
  const bool settled = now.tv_sec - info.st_mtim.tv_sec >= 2;
  // A listing that will not be kept is not built: the scan only compares. The archive lookup
  // asks for every folder of a game's path (\TMP\GAME.zelk), so each file the player opens
  // scans the temporary folder above the game, which changes all the time while others work in
  // it; with 1,300 names there, building and dropping their map at each open took a sanitized
  // one-frame player start from 5.0 to 7.8 CPU seconds.
  if (!settled) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view candidate = entry->d_name;
      // The candidate views the directory entry's own buffer, which the next readdir may
      // overwrite. Assigning it to found makes the copy that outlives the loop.
      if (EqualIgnoringCase(candidate, name) && (found.empty() || candidate < found)) found = candidate;
    }
    ::closedir(dir);
    return found;
  }
  std::unordered_map<std::string, std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string candidate = entry->d_name;
    // Names that differ only in case share one slot, which keeps the smallest in byte order. With
    // "Save.dat" and "save.dat" on disk the slot SAVE.DAT holds "Save.dat", whatever order readdir
    // gives them in.
    auto& slot = names[CaseCache::Upper(candidate)];
    if (slot.empty() || candidate < slot) slot = candidate;
  }
  ::closedir(dir);
  const auto it = names.find(CaseCache::Upper(name));
  // The lookup must come before Store, which moves the map away and leaves nothing to search.
  if (it != names.end()) found = it->second;
  Cache().Store(where, info.st_mtim, std::move(names));
  return found;
}

// Splits a resolved path into its folder and last component.
void SplitLast(const std::string& path, std::string* folder, std::string* name) {
  // Examples: "a/b" gives "a" and "b"; "/b" keeps the slash as folder "/"; "b" gives an empty
  // folder; "a/" gives "a" and an empty name.
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder->clear();
    *name = path;
  } else {
    *folder = path.substr(0, slash == 0 ? 1 : slash);
    *name = path.substr(slash + 1);
  }
}

// Turns UTF-8 into whole code points, with ASCII letters in upper case, so that one '?' in a
// pattern stands for one character and not for one byte or one half of a surrogate pair.
std::vector<uint32_t> CodePoints(const std::string& text) {
  std::vector<uint32_t> points;
  const std::u16string wide = Win32Text_Utf8ToUtf16(text);
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of i skips the second half.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    if (unit < 128 && unit >= 'a' && unit <= 'z') unit -= 32;
    points.push_back(unit);
  }
  return points;
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// POSIX times count from 1970 in seconds and nanoseconds, a FILETIME from 1601 in units of 100 ns.
// One second is therefore 10,000,000 ticks, 250 ns is 2 ticks with the rest cut off, and the
// constant shifts the starting point.
FILETIME ToFileTime(const timespec& time) {
  const uint64_t ticks = static_cast<uint64_t>(time.tv_sec) * 10000000ull +
                         static_cast<uint64_t>(time.tv_nsec) / 100 + 116444736000000000ull;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Serves both the narrow and the wide find structure. The memset comes first so that fields not
// set below read as zero and not as whatever the caller's memory held.
template <typename FindData>
void FillFindData(const FoundEntry& entry, FindData* data) {
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes =
      S_ISDIR(entry.info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  data->ftCreationTime = ToFileTime(entry.info.st_mtim);
  data->ftLastAccessTime = ToFileTime(entry.info.st_atim);
  data->ftLastWriteTime = ToFileTime(entry.info.st_mtim);
  // Folders report size 0, whatever the host gives for them. A file of 5 GiB (5368709120 bytes)
  // splits into a high half of 1 and a low half of 1073741824.
  const uint64_t size = S_ISDIR(entry.info.st_mode) ? 0 : static_cast<uint64_t>(entry.info.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  // The width of the name's character type picks the branch at compile time: two bytes means
  // UTF-16, otherwise the UTF-8 bytes are copied as they are. Either way the name is cut to
  // MAX_PATH - 1 units so the terminator fits.
  if constexpr (sizeof(data->cFileName[0]) == 2) {
    const std::u16string wide = Win32Text_Utf8ToUtf16(entry.name);
    const size_t n = std::min<size_t>(wide.size(), MAX_PATH - 1);
    std::memcpy(data->cFileName, wide.data(), n * sizeof(WCHAR));
    data->cFileName[n] = 0;
  } else {
    const size_t n = std::min<size_t>(entry.name.size(), MAX_PATH - 1);
    std::memcpy(data->cFileName, entry.name.data(), n);
    data->cFileName[n] = 0;
  }
}

// Builds the complete result of a search up front. An object with no entries stands for every kind
// of failure here: an empty last component, a folder that can't be opened, or no match.
// FindFirstCommon turns it into ERROR_FILE_NOT_FOUND.
std::shared_ptr<Win32FindObject> Find(const std::string& utf8Pattern) {
  std::string normalised = utf8Pattern;
  std::replace(normalised.begin(), normalised.end(), '\\', '/');
  std::string folderPart, pattern;
  SplitLast(normalised, &folderPart, &pattern);
  auto find = std::make_shared<Win32FindObject>();
  if (pattern.empty()) return find;
  const std::string folder = folderPart.empty() ? std::string() : Win32File_ResolvePath(folderPart);
  auto add = [&](const std::string& name) {
    FoundEntry entry;
    entry.name = name;
    // stat follows links, so a link is listed with its target's type and size. A name that can't
    // be examined, such as a link without a target or a file deleted since the scan, is left out.
    if (::stat(JoinPath(folder.empty() ? "." : folder, name).c_str(), &entry.info) == 0) {
      find->entries.push_back(entry);
    }
  };
  if (!HasWildcard(pattern)) {
    const std::string exact = JoinPath(folder, pattern);
    // The exact spelling wins over a variant in another case. When only a variant exists, the
    // entry carries the name on disk, not the one asked for.
    if (Exists(exact)) add(pattern);
    else if (const std::string other = FindIgnoringCase(folder, pattern); !other.empty()) add(other);
    return find;
  }
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return find;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (Win32File_MatchWildcard(entry->d_name, pattern)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // "." and ".." first, then by name, so listings do not depend on the host's folder order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const bool dotA = a == "." || a == "..", dotB = b == "." || b == "..";
    if (dotA != dotB) return dotA;
    return a < b;
  });
  for (const auto& name : names) add(name);
  return find;
}

// Returns the first entry and a handle for the rest. Nothing found is reported as
// INVALID_HANDLE_VALUE, while a failed insertion gives a null handle, which has to be translated
// into that same value.
template <typename FindData>
HANDLE FindFirstCommon(const std::string& pattern, FindData* data) {
  auto find = Find(pattern);
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (data) FillFindData(find->entries[0], data);
  find->next = 1;
  const HANDLE handle = Win32Handle_Insert(find);
  if (handle == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Gives the entry at next. Running out leaves the position alone, so further calls go on returning
// ERROR_NO_MORE_FILES.
template <typename FindData>
BOOL FindNextCommon(HANDLE handle, FindData* data) {
  auto find = Win32Handle_GetAs<Win32FindObject>(handle);
  if (!find) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  if (data) FillFindData(find->entries[find->next], data);
  ++find->next;
  return TRUE;
}

// Looks up a file handle and sets ERROR_INVALID_HANDLE when it isn't one, so callers only need to
// return their failure value. The pointer returned keeps the descriptor open while the caller uses
// it.
std::shared_ptr<Win32FileObject> FileOf(HANDLE handle) {
  auto file = Win32Handle_GetAs<Win32FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

std::string Utf8(LPCWSTR text) { return Win32Text_Utf16ToUtf8(text); }

// Copies text with its terminator when it fits; returns the length, or the size needed
// (with the terminator) when it does not.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& text, DWORD bufferLength, Char* buffer) {
  // The length must exceed the text size to leave room for the terminator. For "/tmp/", 5
  // characters, a buffer of 5 returns 6 and copies nothing; a buffer of 6 is filled and returns 5.
  if (buffer == nullptr || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Char));
  return static_cast<DWORD>(text.size());
}

}  // namespace

// Walks the path from the left, replacing each component that doesn't exist as written by the
// folder's entry that differs only in case. With "data" on disk but no save folder in it,
// "Data\Save\new.txt" becomes "data/Save/new.txt". The path need not exist, so the result also
// serves for files about to be created.
std::string Win32File_ResolvePath(const std::string& utf8Path) {
  std::string path = utf8Path;
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string resolved = path.starts_with("/") ? "/" : "";
  bool resolving = true;
  size_t start = 0;
  // The last component sets start to the size plus one, which ends the loop. Empty components,
  // from a leading slash or doubled ones, are skipped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    std::string next = JoinPath(resolved, component);
    if (resolving && component != "." && component != ".." && !Exists(next)) {
      const std::string other = FindIgnoringCase(resolved, component);
      // Below a missing component nothing can exist, so the rest is appended as written without
      // touching the disk.
      if (other.empty()) resolving = false;
      else next = JoinPath(resolved, other);
    }
    resolved = next;
  }
  // The loop drops a trailing slash. Putting it back keeps the meaning of the path, since POSIX
  // accepts a trailing slash on an existing path only for a folder.
  if (path.size() > 1 && path.back() == '/' && !resolved.empty() && resolved.back() != '/') {
    resolved += '/';
  }
  return resolved;
}

bool Win32File_MatchWildcard(const std::string& name, const std::string& pattern) {
  // As on Windows, "*.*" matches names without a dot too, which the general match below would
  // refuse.
  if (pattern == "*.*" || pattern == "*") return true;
  const std::vector<uint32_t> n = CodePoints(name), p = CodePoints(pattern);
  // Greedy match with one backtrack point for the last star.
  size_t i = 0, j = 0, starJ = std::string::npos, starI = 0;
  while (i < n.size()) {
    if (j < p.size() && (p[j] == '?' || p[j] == n[i])) {
      ++i;
      ++j;
    } else if (j < p.size() && p[j] == '*') {
      starJ = j++;
      starI = i;
    } else if (starJ != std::string::npos) {
      // On a mismatch the last star takes one more character and matching resumes after it. For
      // "aab" against "*ab" the star first takes nothing, "a" matches, then "a" fails against "b";
      // with the star holding the first "a", the remaining "ab" matches.
      j = starJ + 1;
      i = ++starI;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == '*') ++j;
  // The name is used up here, and stars left over match nothing, so only a pattern with other
  // characters remaining fails.
  return j == p.size();
}

// Opens or creates a file and wraps the descriptor in a handle. The share mode, security,
// attribute and template arguments are unnamed and have no effect. The path is taken as UTF-8,
// which is what CreateFileW passes on.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation,
                   DWORD, HANDLE) {
  if (path == nullptr || *path == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const std::string resolved = Win32File_ResolvePath(path);
  int flags = O_CLOEXEC;
  const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  // Access with neither read nor write still needs a POSIX mode and opens for reading.
  flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  // Must be asked before open, which may itself create the file. Afterwards a new file and an old
  // one would look the same.
  const bool existed = Exists(resolved);
  const int fd = ::open(resolved.c_str(), flags, 0644);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  // POSIX lets a folder be opened for reading, so the type is checked on the open descriptor and a
  // folder refused.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = Win32Handle_Insert(std::make_shared<Win32FileObject>(fd));
  if (handle == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  // Success also sets the last error: with CREATE_ALWAYS and OPEN_ALWAYS it is how a caller learns
  // whether the file was already there.
  SetLastError((existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS))
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return handle;
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE templateFile) {
  if (path == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(Utf8(path).c_str(), access, shareMode, security, creation, flags,
                     templateFile);
}

// Reads from the file's current position until the request is filled or the file ends, since one
// read may return less. Asking for 100 bytes with 30 left gives TRUE and a count of 30; at the end
// it gives TRUE and 0. After an error the count still tells how much arrived.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED) {
  if (bytesRead) *bytesRead = 0;
  auto file = FileOf(handle);
  if (!file) return FALSE;
  DWORD done = 0;
  while (done < bytesToRead) {
    const ssize_t got = ::read(file->Fd(), static_cast<char*>(buffer) + done, bytesToRead - done);
    if (got < 0) {
      // A signal interrupted the call before any data moved, so it is simply repeated.
      if (errno == EINTR) continue;
      if (bytesRead) *bytesRead = done;
      SetLastError(ErrorFromErrno(errno));
      return FALSE;
    }
    if (got == 0) break;
    done += static_cast<DWORD>(got);
  }
  if (bytesRead) *bytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED) {
  if (bytesWritten) *bytesWritten = 0;
  auto file = FileOf(handle);
  if (!file) return FALSE;
  DWORD done = 0;
  while (done < bytesToWrite) {
    const ssize_t put =
        ::write(file->Fd(), static_cast<const char*>(buffer) + done, bytesToWrite - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (bytesWritten) *bytesWritten = done;
      SetLastError(ErrorFromErrno(errno));
      return FALSE;
    }
    // A write that accepts nothing would repeat forever, so it ends the loop and is reported as a
    // full disk.
    if (put == 0) {
      if (bytesWritten) *bytesWritten = done;
      SetLastError(ERROR_DISK_FULL);
      return FALSE;
    }
    done += static_cast<DWORD>(put);
  }
  if (bytesWritten) *bytesWritten = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  auto file = FileOf(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  // Without a high half the distance is a signed 32-bit number, and negative values move
  // backwards.
  int64_t offset = distance;
  if (distanceHigh) {
    // The low half goes through uint32_t so that its top bit isn't extended over the high half.
    // High 1 and low 0 give 4294967296; high -1 and low -10 give -10.
    offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                  static_cast<uint32_t>(distance));
  }
  int whence;
  switch (moveMethod) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
  }
  // The target is worked out from an explicit base so that a negative one is refused before the
  // position moves. In a file of 100 bytes, FILE_END with -10 gives 90, and with -101 it fails.
  off_t base = 0;
  if (whence == SEEK_CUR) {
    base = ::lseek(file->Fd(), 0, SEEK_CUR);
  } else if (whence == SEEK_END) {
    struct stat info;
    base = ::fstat(file->Fd(), &info) == 0 ? info.st_size : -1;
  }
  if (base < 0 || base + offset < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  const off_t position = ::lseek(file->Fd(), base + offset, SEEK_SET);
  if (position < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  // Success is told apart from a failure value by the last error, as callers expect.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
  auto file = FileOf(handle);
  struct stat info;
  if (!file || ::fstat(file->Fd(), &info) != 0) {
    if (file) SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  // The low half of a valid size can equal INVALID_FILE_SIZE, so the cleared last error is what
  // tells the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL GetFileTime(HANDLE handle, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  auto file = FileOf(handle);
  struct stat info;
  if (!file || ::fstat(file->Fd(), &info) != 0) return FALSE;
  // POSIX keeps no creation time; the last write time stands in for it.
  if (creation) *creation = ToFileTime(info.st_mtim);
  if (lastAccess) *lastAccess = ToFileTime(info.st_atim);
  if (lastWrite) *lastWrite = ToFileTime(info.st_mtim);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  auto file = FileOf(handle);
  if (!file) return FALSE;
  if (::fsync(file->Fd()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string resolved = Win32File_ResolvePath(path);
  struct stat info;
  // lstat looks at the link itself, so a link to a folder passes this test and is unlinked,
  // leaving the folder alone.
  if (::lstat(resolved.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(resolved.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return DeleteFileA(Utf8(path).c_str());
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (from == nullptr || to == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string source = Win32File_ResolvePath(from);
  const std::string target = Win32File_ResolvePath(to);
  // rename replaces an existing target without asking, so the refusal has to be made here. Of the
  // flags only MOVEFILE_REPLACE_EXISTING is read.
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && Exists(target)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (::rename(source.c_str(), target.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (from == nullptr || to == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return MoveFileExA(Utf8(from).c_str(), Utf8(to).c_str(), flags);
}

DWORD GetFileAttributesA(LPCSTR path) {
  struct stat info;
  // stat follows links: a link to a folder reports a directory, and one without a target counts as
  // not found.
  if (path == nullptr || ::stat(Win32File_ResolvePath(path).c_str(), &info) != 0) {
    SetLastError(path ? ErrorFromErrno(errno) : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesA(Utf8(path).c_str());
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (pattern == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return FindFirstCommon(Utf8(pattern), data);
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (pattern == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return FindFirstCommon(std::string(pattern), data);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) { return FindNextCommon(find, data); }
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) { return FindNextCommon(find, data); }

BOOL FindClose(HANDLE find) {
  // The type is checked before removal, so passing a file's handle fails and leaves that file
  // open.
  if (!Win32Handle_GetAs<Win32FindObject>(find) || !Win32Handle_Remove(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace {

std::string TempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = (env && *env) ? env : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Makes folder/<prefix><hex>.tmp; returns the number used, 0 on failure.
UINT MakeTempFile(const std::string& folder, const std::string& prefix, UINT unique,
                  std::string* path) {
  // Shared by all threads and seeded from the process id, so that processes tend to start at
  // different numbers.
  static std::atomic<UINT> counter{static_cast<UINT>(::getpid()) * 7919u};
  const std::string base = Win32File_ResolvePath(folder);
  for (int attempt = 0; attempt < 65536; ++attempt) {
    UINT number = unique != 0 ? unique : (counter.fetch_add(1) & 0xFFFF);
    // Zero is the failure result and can't serve as a number.
    if (number == 0) continue;
    char name[32];
    // At most three bytes of the prefix are used: "save" with 0x1A2B gives "sav1A2B.tmp".
    std::snprintf(name, sizeof name, "%.3s%X.tmp", prefix.c_str(), number);
    *path = JoinPath(base, name);
    if (unique != 0) return number;  // only the name is made
    // O_EXCL makes the test and the creation one step, so two callers can't both claim a name. A
    // taken name moves on to the next number; any other error ends the search.
    const int fd = ::open(path->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return number;
    }
    if (errno != EEXIST) {
      SetLastError(ErrorFromErrno(errno));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

}  // namespace

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
  return CopyOut(TempFolder(), bufferLength, buffer);
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  return CopyOut(Win32Text_Utf8ToUtf16(TempFolder()), bufferLength, buffer);
}

UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
  if (folder == nullptr || tempFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path;
  const UINT number = MakeTempFile(folder, prefix ? prefix : "", unique, &path);
  if (number == 0) return 0;
  // The call carries no buffer size, so the caller's buffer is taken to hold MAX_PATH characters,
  // terminator included.
  if (path.size() >= MAX_PATH) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(tempFileName, path.c_str(), path.size() + 1);
  return number;
}

UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (folder == nullptr || tempFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path;
  // Calls MakeTempFile directly rather than the narrow version, so the limit below counts UTF-16
  // units and not UTF-8 bytes.
  const UINT number = MakeTempFile(Utf8(folder), prefix ? Utf8(prefix) : "", unique, &path);
  if (number == 0) return 0;
  const std::u16string wide = Win32Text_Utf8ToUtf16(path);
  if (wide.size() >= MAX_PATH) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(tempFileName, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return number;
}
