// Zip extraction through minizip. Entry names in code page 932 are split at their separators
// with the code page's two-byte characters respected (a trail byte 0x5C is not a separator),
// then each part is converted to UTF-8; names flagged as UTF-8 are taken as they are.
#include "engine/core/zip_extract.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/core/code_page_conversion.h"
#include "engine/core/text_encoding.h"
#include "platform/win32/file_api.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kEntryNameBuffer = 512;
constexpr size_t kCopyBlock = 65536;
constexpr unsigned long kUtf8NameFlag = 0x800;
constexpr unsigned long kEncryptedFlag = 0x1;

bool StartsTwoByteCharacter(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The parts of an entry name, and whether it names a folder (ends with a separator).
struct EntryName {
  std::vector<std::string> parts;
  bool folder = false;
  bool absolute = false;
};

EntryName SplitEntryName(std::string_view raw, bool utf8) {
  EntryName name;
  std::string part;
  auto flush = [&] {
    name.parts.push_back(utf8 ? part : ConvertWideToUtf8(CodePageBytesToUtf16(932, part)));
    part.clear();
  };
  bool lastWasSeparator = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (!utf8 && StartsTwoByteCharacter(c) && i + 1 < raw.size()) {
      part += raw[i];
      part += raw[++i];
      lastWasSeparator = false;
      continue;
    }
    if (c == '/' || c == '\\') {
      if (i == 0) name.absolute = true;
      if (!part.empty()) flush();
      lastWasSeparator = true;
      continue;
    }
    part += raw[i];
    lastWasSeparator = false;
  }
  if (!part.empty()) flush();
  name.folder = lastWasSeparator;
  return name;
}

bool IsAcceptablePart(const std::string& part) {
  if (part.empty() || part == "." || part == "..") return false;
  return std::none_of(part.begin(), part.end(), [](char c) {
    return c == ':' || c == '\0' || static_cast<unsigned char>(c) < 0x20;
  });
}

// The entry's place under the destination, or empty when the entry must not be written: a
// bad name, or a link on the way (one already on disk could lead the file anywhere).
fs::path PlaceOf(const fs::path& destination, const EntryName& name) {
  if (name.absolute || name.parts.empty()) return {};
  if (!std::all_of(name.parts.begin(), name.parts.end(), IsAcceptablePart)) return {};
  fs::path place = destination;
  std::error_code ec;
  for (const std::string& part : name.parts) {
    // A folder or file that is there in another letter case is the one the entry means, as the
    // file layer that reads the game's files takes it; a link spelt so is refused like any other.
    place = fs::path(Win32File_ResolvePath((place / part).string()));
    if (fs::is_symlink(fs::symlink_status(place, ec))) return {};
  }
  return place;
}

bool IsLinkEntry(const unz_file_info64& info) {
  const unsigned madeBy = static_cast<unsigned>(info.version >> 8);
  const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
  return madeBy == 3 && (mode & S_IFMT) == S_IFLNK;  // made on a Unix-like system
}

// Writes the current entry, opened by the caller, beside `place` and moves it there once its
// length and CRC checked out. False (nothing left behind) otherwise, also when `stopped` asks
// between two blocks. The entry is closed.
bool WriteEntry(unzFile zip, const unz_file_info64& info, const fs::path& place, const std::function<bool()>& stopped) {
  const fs::path partial = place.parent_path() / ("." + place.filename().string() + ".unzipping");
  std::error_code ec;
  fs::remove(partial, ec);
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    unzCloseCurrentFile(zip);
    return false;
  }
  std::vector<char> block(kCopyBlock);
  uint64_t written = 0;
  bool ok = true;
  bool checkedStart = false;
  for (;;) {
    if (stopped && stopped()) {
      ok = false;
      break;
    }
    const int n = unzReadCurrentFile(zip, block.data(), static_cast<unsigned>(block.size()));
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!checkedStart) {
      checkedStart = true;
      if (LooksLikeProgram(std::string_view(block.data(), static_cast<size_t>(n)))) {
        ok = false;
        break;
      }
    }
    if (::write(fd, block.data(), static_cast<size_t>(n)) != n) {
      ok = false;
      break;
    }
    written += static_cast<uint64_t>(n);
  }
  // The CRC is checked when the whole entry was read.
  if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  if (written != info.uncompressed_size) ok = false;
  if (ok && ::fsync(fd) != 0) ok = false;
  ::close(fd);
  if (ok) {
    fs::rename(partial, place, ec);
    ok = !ec;
  }
  if (!ok) fs::remove(partial, ec);
  return ok;
}

}  // namespace

bool IsProgramFileName(std::string_view name) {
  static constexpr std::array<std::string_view, 15> kProgramTypes = {
      "exe", "dll", "com", "scr", "bat", "cmd", "msi", "cpl", "pif",
      "ps1", "vbs", "so", "dylib", "sh", "elf"};
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!lower.empty() && (lower.back() == '.' || lower.back() == ' ')) lower.pop_back();
  // "libname.so.1" is a shared library as much as "libname.so": version numbers after the
  // type are stepped over.
  size_t end = lower.size();
  while (end > 0) {
    const size_t dot = lower.rfind('.', end - 1);
    if (dot == std::string::npos) break;
    const std::string_view type = std::string_view(lower).substr(dot + 1, end - dot - 1);
    if (std::find(kProgramTypes.begin(), kProgramTypes.end(), type) != kProgramTypes.end()) return true;
    const bool version = !type.empty() && std::all_of(type.begin(), type.end(), ::isdigit);
    if (!version) break;
    end = dot;
  }
  return false;
}

bool LooksLikeProgram(std::string_view firstBytes) {
  return firstBytes.starts_with("MZ") || firstBytes.starts_with("\x7f" "ELF") ||
         firstBytes.starts_with("#!");
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool CreateZipEntryFolders(const std::string& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/' && path[i] != '\\') continue;
    if (i == 0) continue;
    std::string part = path.substr(0, i);
    std::replace(part.begin(), part.end(), '\\', '/');
    if (PathExists(part)) continue;
    std::error_code ec;
    if (!fs::create_directory(part, ec)) return false;
  }
  return true;
}

bool ExtractZipArchive(const std::string& zipPath, const std::string& destination,
                       const std::function<bool()>& stopped) {
  unzFile zip = unzOpen64(zipPath.c_str());
  if (zip == nullptr) return false;
  std::string base = destination;
  std::replace(base.begin(), base.end(), '\\', '/');
  const fs::path root = fs::path(base).lexically_normal();
  std::error_code ec;
  fs::create_directories(root, ec);
  int step = unzGoToFirstFile(zip);
  while (step == UNZ_OK && !(stopped && stopped())) {
    unz_file_info64 info{};
    std::array<char, kEntryNameBuffer> raw{};
    if (unzGetCurrentFileInfo64(zip, &info, raw.data(), raw.size(), nullptr, 0, nullptr, 0) != UNZ_OK) break;
    // A name that does not fit the buffer is refused rather than cut to another name.
    if (info.size_filename < raw.size()) {
      const std::string_view rawName(raw.data(), info.size_filename);
      const EntryName name = SplitEntryName(rawName, (info.flag & kUtf8NameFlag) != 0);
      const fs::path place = PlaceOf(root, name);
      if (!place.empty() && !IsLinkEntry(info)) {
        const std::string placeText = place.string();
        if (name.folder) {
          CreateZipEntryFolders(placeText + "/");
        } else if ((info.flag & kEncryptedFlag) == 0 && !IsProgramFileName(placeText)) {
          // An entry that cannot be opened ends the walk; one that cannot be written is skipped.
          if (unzOpenCurrentFile(zip) != UNZ_OK) break;
          if (CreateZipEntryFolders(placeText) && !fs::is_directory(fs::symlink_status(place, ec))) {
            WriteEntry(zip, info, place, stopped);
          } else {
            unzCloseCurrentFile(zip);
          }
        }
      }
    }
    step = unzGoToNextFile(zip);
  }
  unzClose(zip);
  return true;
}
