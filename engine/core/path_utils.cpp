// Path and file utilities, see path_utils.h.
#include "engine/core/path_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "engine/core/debug_window.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_format.h"
#include "engine/core/message_box.h"
#include "engine/core/error_box.h"
#include "engine/core/zip_extract.h"
#include "engine/core/text_encoding.h"
#include "platform/win32/file_api.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorLogName = "Game_ErrorLog.txt";

// The error log as the start found it: an earlier run's, or that of a game that still runs in
// this folder.
struct EarlierErrorLog {
  bool there = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
};
EarlierErrorLog g_earlierErrorLog;

// Why the error log cannot be written, while it cannot; empty while it can.
std::string g_errorLogFailure;

// The first line that finds the log unwritable says so, on standard error and, while the debug
// window is open, in the debug log (the window's opening writes it there first); the lines after
// it are lost without a word, until the log can be written again.
void SayErrorLogFailure(int error) {
  if (!g_errorLogFailure.empty()) return;
  std::error_code ec;
  const std::string where = (fs::current_path(ec) / kErrorLogName).string();
  g_errorLogFailure = LocalizeFormat("エラーログ %s を書き込めないため、エラーを記録できません（%s）", where.c_str(),
                                     std::strerror(error));
  std::fprintf(stderr, "%s\n", g_errorLogFailure.c_str());
  if (!IsDebugWindowOpen()) return;
  DebugLogText += ConvertUtf8ToCodePage(CurrentDataLocaleName(), g_errorLogFailure + "\r\n");
  DebugLogChanged = true;
}

std::string Slashed(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool IsPrefixPath(const fs::path& base, const fs::path& inner) {
  auto b = base.begin();
  auto i = inner.begin();
  for (; b != base.end(); ++b, ++i) {
    if (b->empty()) continue;  // the trailing empty element of "dir/"
    if (i == inner.end() || *b != *i) return false;
  }
  return true;
}

}  // namespace

bool IsPathInsideFolder(const std::string& folder, const std::string& path) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return false;
  fs::path full = fs::path(Slashed(path));
  if (full.is_relative()) full = base / full;
  // The file layer opens a name in any letter case: the place checked is the one it opens,
  // so a link spelt in another case is followed here as it would be there.
  full = fs::path(Win32File_ResolvePath(full.string()));
  const fs::path resolved = fs::weakly_canonical(full, ec);
  if (ec) return false;
  return IsPrefixPath(base, resolved);
}

bool IsSafeGamePath(std::string_view path, int strict) {
  if (path.starts_with("//") || path.starts_with("\\\\")) return false;
  if (path.size() > 1 && path.find("..", 1) != std::string_view::npos) return false;
  for (const std::string_view bad : {":", "%", ".\\", "./"}) {
    if (path.find(bad) != std::string_view::npos) return false;
  }
  if (strict >= 1 && (path.find("../") != std::string_view::npos ||
                      path.find("..\\") != std::string_view::npos)) {
    return false;
  }
  // Absolute paths would leave the game folder whatever follows. A leading "~" is a plain
  // name here ("~backup.txt"): nothing on the way to the file expands it to a home folder, and
  // the check below still keeps the path inside the game folder.
  if (path.starts_with("/") || path.starts_with("\\")) return false;
  std::error_code ec;
  const std::string base = GameFolder.empty() ? fs::current_path(ec).string() : GameFolder;
  return IsPathInsideFolder(base, std::string(path));
}

// The folders are made by their full path below the base folder, so the process's current
// folder is never changed: other threads (the download worker, the sound and movie readers)
// resolve relative paths against it while this runs. A caller that needs the game folder as
// the current folder sets it itself.
std::string CreateFoldersForPath(std::string_view relativePath, std::string_view baseFolder) {
  std::string rel = ReplaceAllText(Slashed(relativePath), "..", "");
  const std::string base = ReplaceAllText(baseFolder, "//", "/");
  const size_t lastSlash = rel.rfind('/');
  if (rel.size() >= 2 && lastSlash != std::string::npos) {
    std::error_code ec;
    fs::path folder = base.empty() ? fs::path(".") : fs::path(base);
    size_t from = 0;
    while (from <= lastSlash) {
      const size_t slash = rel.find('/', from);
      const std::string part = rel.substr(from, slash - from);
      from = slash + 1;
      if (part.empty()) continue;
      // A folder that is there in another letter case is the one the game means, as the file
      // layer that writes and reads the file below it takes it.
      folder = fs::path(Win32File_ResolvePath((folder / part).string()));
      fs::create_directory(folder, ec);
    }
  }
  return lastSlash == std::string::npos ? rel : rel.substr(lastSlash + 1);
}

bool CopyFolderTree(std::string_view source, std::string_view target, FileFilter leave) {
  if (source.empty() || target.empty()) return false;
  std::error_code ec;
  const fs::path from = fs::path(Slashed(source));
  const fs::path to = fs::path(Slashed(target));
  if (!fs::is_directory(from, ec)) return false;
  std::string a = fs::absolute(from, ec).lexically_normal().string();
  std::string b = fs::absolute(to, ec).lexically_normal().string();
  for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (a == b) return false;
  fs::create_directories(to, ec);
  if (!fs::is_directory(to, ec)) return false;
  fs::directory_iterator it(from, ec);
  if (ec) return false;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) continue;
    // A link in the source is never followed: it could pull files from outside the tree in,
    // or have the walk delete them there. It stays where it is.
    if (entry.is_symlink(ec)) continue;
    const fs::path destination = to / name;
    if (entry.is_directory(ec)) {
      // Merging into a link would write wherever it points.
      if (fs::is_symlink(fs::symlink_status(destination, ec))) return false;
      if (!CopyFolderTree(entry.path().string(), destination.string(), leave)) return false;
      fs::remove(entry.path(), ec);
    } else if (leave != nullptr && leave(entry.path().string())) {
      continue;
    } else {
      // The copy is written beside the target and renamed over it, so a failed copy leaves the
      // old file whole and a link at the target is replaced rather than written through.
      // Long paths and other failures end the walk with false instead of being cut short.
      const fs::path partial = to / ("." + name + ".merging");
      fs::remove(partial, ec);
      if (!fs::copy_file(entry.path(), partial, ec)) {
        fs::remove(partial, ec);
        return false;
      }
      fs::rename(partial, destination, ec);
      if (ec) {
        fs::remove(partial, ec);
        return false;
      }
      fs::remove(entry.path(), ec);
    }
  }
  return true;
}

namespace {

bool IsDownloadedProgram(const std::string& path) {
  if (IsProgramFileName(path)) return true;
  char head[4] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  return LooksLikeProgram(std::string_view(head, static_cast<size_t>(in.gcount())));
}

}  // namespace

void MergeNetDownloadData() {
  std::error_code ec;
  std::string game = GameFolder;
  while (game.size() > 1 && game.back() == '/') game.pop_back();
  if (game.empty()) return;
  const fs::path downloads = fs::path(game) / "_NetDownloadData";
  // Only a real folder inside the game folder is merged; a link could point anywhere.
  if (!fs::is_directory(fs::symlink_status(downloads, ec))) return;
  // Programs are never merged into the game: they stay where they were downloaded.
  CopyFolderTree(downloads.string(), game, IsDownloadedProgram);
  fs::remove(downloads, ec);  // only when empty; what is left is merged at the next start
}

bool WriteTextFile(std::string_view text, std::string_view path) {
  std::ofstream out(Slashed(path), std::ios::binary | std::ios::trunc);
  if (!out) {
    char message[2048];
    std::snprintf(message, sizeof message,
                  LocalizeUtf8("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。")
                      .c_str(),
                  std::string(path).c_str());
    ShowMessageBox(message, LocalizeUtf8("書き込みエラー"), kMessageBoxOk);
    return false;
  }
  // Text mode: line feeds are written as CR LF on every platform.
  const std::string crlf = ReplaceAllText(text, "\n", "\r\n");
  out.write(crlf.data(), static_cast<std::streamsize>(crlf.size()));
  return static_cast<bool>(out);
}

void ClearErrorLog() { std::remove(kErrorLogName); }

void NoteEarlierErrorLog() {
  g_earlierErrorLog = {};
  struct stat now {};
  if (lstat(kErrorLogName, &now) != 0) return;
  g_earlierErrorLog = {true, S_ISREG(now.st_mode), now.st_dev, now.st_ino, now.st_size};
}

void DropEarlierErrorLog() {
  const EarlierErrorLog earlier = std::exchange(g_earlierErrorLog, EarlierErrorLog{});
  if (!earlier.there) return;
  if (!earlier.regular) {
    std::remove(kErrorLogName);
    return;
  }
  struct stat now {};
  // A log made anew since (the earlier one could not be opened) holds this start's lines alone.
  if (lstat(kErrorLogName, &now) != 0 || now.st_dev != earlier.device || now.st_ino != earlier.inode ||
      now.st_size < earlier.size) {
    return;
  }
  std::string kept;
  if (now.st_size > earlier.size) {
    const int in = open(kErrorLogName, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    kept.resize(static_cast<size_t>(now.st_size - earlier.size));
    const ssize_t n = pread(in, kept.data(), kept.size(), earlier.size);
    close(in);
    if (n < 0) return;
    kept.resize(static_cast<size_t>(n));
  }
  if (kept.empty() && ::unlink(kErrorLogName) == 0) return;
  // Rewritten in place: a folder the player may not write can still hold a log the player may.
  const int out = open(kErrorLogName, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) return;
  for (size_t done = 0; done < kept.size();) {
    const ssize_t n = write(out, kept.data() + done, kept.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(out);
}

void AppendErrorLog(std::string_view text) {
  // The log is written as text: every line feed becomes CR LF.
  std::string line;
  line.reserve(text.size() + 2);
  for (const char c : text) {
    if (c == '\n') line += '\r';
    line += c;
  }
  line += "\r\n";
  int out = open(kErrorLogName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (out < 0) {
    // A log that cannot be opened is deleted and made anew (a folder of its name is a file
    // no more, and stays).
    if (::unlink(kErrorLogName) == 0) g_earlierErrorLog = {};  // the log the start found went
    out = open(kErrorLogName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (out < 0) {
    // Not even a new log could be made: the line is written nowhere.
    SayErrorLogFailure(errno);
    return;
  }
  g_errorLogFailure.clear();
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = write(out, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(out);
}

const std::string& ErrorLogFailure() { return g_errorLogFailure; }

std::string GetExeFolderUtf8() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  std::string folder = exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::u16string GetExeFolderWide() { return ConvertUtf8ToWide(GetExeFolderUtf8()); }

int ConvertChipNumber(int n) {
  if (n >= 0 && n <= 7) return n;
  if (n >= 8) return n + 24;
  if (n >= -34 && n <= -11) return -3 - n;
  char detail[256];
  std::snprintf(detail, sizeof detail,
                LocalizeUtf8("変換しようとしたチップ番号 [%d]").c_str(), n);
  ErrorBox(true, LocalizeUtf8("チップ番号変換に失敗しました、開発者に連絡してください"),
                  detail, GetErrorLocationText());
  return 0;
}

std::vector<std::string> ListFolderFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW(ConvertUtf8ToWide(path + pattern).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(ConvertWideToUtf8(entry.cFileName));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}
