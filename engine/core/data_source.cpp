// Probing archives, reading the key file and choosing the data source.
#include "engine/core/data_source.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_box.h"
#include "engine/core/path_utils.h"
#include "engine/core/text_encoding.h"
#include "library/files/archive_filesystem.h"
#include "library/files/archive_open.h"
#include "library/files/stream_funcs.h"
#include "platform/win32/file_api.h"
#include "platform/win32/kernel32.h"


namespace {

// Positions in the key file.
constexpr size_t kKeyFileExtensionAt = 2;
constexpr size_t kKeyFileSeedAt = 4;
constexpr size_t kKeyFileCountAt = 19;
constexpr size_t kKeyFileBodyAt = 20;
constexpr size_t kKeyFileKeyAt = 30;
constexpr size_t kKeyFileKeySpan = 22705;
constexpr size_t kKeyFileCheckAt = kKeyFileBytes - 1;
constexpr uint8_t kKeyFileCheck = 149;

// The body, from byte 20 up to the check byte, is XORed with the runtime's generator seeded by
// the byte at 4, each value shifted right by 12. The reader and the packer both go through here,
// so what one writes the other reads; applying it twice gives the body back.
void ScrambleKeyFileBody(std::vector<uint8_t>& bytes) {
  PlatformRandom random(bytes[kKeyFileSeedAt]);
  for (size_t i = kKeyFileBodyAt; i < kKeyFileCheckAt; ++i)
    bytes[i] = static_cast<uint8_t>(bytes[i] ^ (random.Next() >> 12));
}

// Where the key's characters lie for a key of `count` characters.
size_t KeyCharacterAt(size_t count, size_t i) { return kKeyFileKeyAt + kKeyFileKeySpan / count * i; }

// The archives and key files are read through the platform's files, which find a name
// whatever its letter case, as the library finds the files inside the archives. The first
// `limit` bytes of a file, or false when it cannot be opened (a folder cannot).
bool ReadFileBytes(const std::string& path, size_t limit, std::vector<uint8_t>& bytes) {
  bytes.clear();
  HANDLE file = CreateFileW(ConvertUtf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.resize(limit);
  size_t done = 0;
  while (done < limit) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(limit - done, 1u << 20));
    if (!ReadFile(file, bytes.data() + done, want, &got, nullptr) || got == 0) break;
    done += got;
  }
  CloseHandle(file);
  bytes.resize(done);
  return true;
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(ConvertUtf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The data prefix without its last character ("Data/" -> "Data").
std::string PrefixStem() {
  std::string stem = DataFolderPrefix;
  if (!stem.empty()) stem.pop_back();
  return stem;
}

void ShowDataError(const char* japanese, const std::string& first, const std::string& second = "") {
  const std::string format = LocalizeUtf8(japanese);
  std::vector<char> text(format.size() + first.size() + second.size() + 16);
  std::snprintf(text.data(), text.size(), format.c_str(), first.c_str(), second.c_str());
  ShowMessageBox(text.data(), "Error!", kMessageBoxOk);
}

constexpr const char* kMsgFolderMissing =
    "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s";
constexpr const char* kMsgUnreadable =
    "以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s";
constexpr const char* kMsgTwoKinds =
    "以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータ"
    "を読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s";
constexpr const char* kMsgTooOld =
    "以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動"
    "を中断します。\r\n\r\n %s";
constexpr const char* kMsgUnknownVersion =
    "以下の暗号化データは、現在の Plavo.exe では\r\n動作させられない未知のバージョンのため読み"
    "込めません。\r\n起動を中断します。\r\n\r\n %s";
constexpr const char* kMsgKeyFileMissing =
    "以下の暗号化データを開く鍵ファイル %s が見つかりませんでした。起動を中止します。\r\n\r\n %s";
constexpr const char* kMsgKeyFileDamaged =
    "鍵ファイル %s が破損しているため、以下の暗号化データを開けませんでした。起動を中止します。\r\n\r\n %s";
constexpr const char* kMsgKeyFileOfAnother =
    "鍵ファイル %s は別のアーカイブのもので、以下の暗号化データを開けませんでした。起動を中止します。\r\n\r\n %s";
constexpr const char* kMsgNotGameData =
    "以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでし"
    "た。起動を中止します。\r\n\r\n %s";

// Whether the key opens the archive: its index decodes and holds together only with the key
// it was written with.
bool KeyOpensArchive(const std::string& path, const std::string& key) {
  ZeRad::ARCHIVE_STATE state{};
  if (ZeRad::Archive_OpenFromFile(&state, ConvertUtf8ToWide(path).c_str(), key.c_str()) != 0) return false;
  ZeRad::Archive_Close(&state);
  return true;
}

// An archive that asks for the game's key file must find one that opens it: without it every
// file inside reads as missing, and the start-up would go on to report Game.dat and the
// databases missing instead. Says which key file is missing, damaged, or of another archive.
// `keyFile` is the key file the key came from, or with no key the one found that holds none.
bool CheckOwnKey(const std::string& archive, const std::string& key, const std::string& keyFile,
                 const std::string& expectedFolder) {
  if (!key.empty()) {
    if (KeyOpensArchive(archive, key)) return true;
    ShowDataError(kMsgKeyFileOfAnother, keyFile, archive);
  } else if (!keyFile.empty()) {
    ShowDataError(kMsgKeyFileDamaged, keyFile, archive);
  } else {
    // Named as the packer names the key file it writes.
    const std::string name = ArchiveExtension == kArchiveExtensions[1] ? "Game.zelk" : "Game.data";
    ShowDataError(kMsgKeyFileMissing, expectedFolder + name, archive);
  }
  return false;
}

}  // namespace

int ProbeArchiveHeader(const std::string& path) {
  std::vector<uint8_t> header;
  if (!IsFile(path) || !ReadFileBytes(path, 64, header)) {
    const size_t dot = path.rfind('.');
    const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
    return GetFileAttributesW(ConvertUtf8ToWide(stem).c_str()) != INVALID_FILE_ATTRIBUTES ? kArchiveFolder
                                                                                       : kArchiveMissing;
  }
  // A file shorter than the header is not an archive of any kind.
  if (header.size() < 64) return kArchiveNotArchive;
  if (header[0] != 'D' || header[1] != 'X') return kArchiveNotArchive;
  if ((header[2] | (header[3] << 8)) != 8) return kArchiveOldVersion;
  const int word = header[46] | (header[47] << 8);
  switch (word) {
    case 0: return 10;
    case 300: return 11;
    case 314: return 12;
    case kArchiveOwnKeyWord: return kArchiveOwnKey;
    default: return kArchiveUnknownNewer;
  }
}

std::string FindDataSource(int mode, std::string& extension, std::string* keyFile) {
  if (keyFile) keyFile->clear();
  if (mode != -1 && mode != 0) return std::string();
  const std::string exeFolder = GetExeFolderUtf8();
  const std::string base = mode == -1 ? exeFolder : exeFolder + PrefixStem() + "/";
  std::string candidate;
  bool found = false;
  for (const char* name : kKeyFileBaseNames) {
    for (const char* ext : kArchiveExtensions) {
      candidate = base + name + ext;
      if (IsFile(candidate)) {
        found = true;
        break;
      }
    }
    if (found) break;
  }
  if (found && keyFile) *keyFile = candidate;
  std::vector<uint8_t> bytes;
  std::string key;
  int index = 0;
  if (!ReadFileBytes(candidate, kKeyFileBytes, bytes) || !ReadKeyFile(bytes, &key, &index)) return std::string();
  if (index < 8) extension = kArchiveExtensions[index];
  return key;
}

bool ReadKeyFile(const std::vector<uint8_t>& bytes, std::string* key, int* extensionIndex) {
  // A key file shorter than its check byte is no key file.
  if (bytes.size() < kKeyFileBytes || bytes[kKeyFileCheckAt] != kKeyFileCheck) return false;
  std::vector<uint8_t> body(bytes.begin(), bytes.begin() + kKeyFileBytes);
  ScrambleKeyFileBody(body);
  const size_t count = std::min<size_t>(body[kKeyFileCountAt], kKeyFileMaxKey);
  key->clear();
  for (size_t i = 0; i < count; ++i) key->push_back(static_cast<char>(body[KeyCharacterAt(count, i)]));
  *extensionIndex = body[kKeyFileExtensionAt];
  return true;
}

std::vector<uint8_t> MakeKeyFile(const std::string& key, int extensionIndex, uint32_t noise) {
  if (key.empty() || key.size() > kKeyFileMaxKey || extensionIndex < 0 || extensionIndex >= 8) return {};
  // Every byte the key does not use is noise, so its characters stand among random ones.
  std::mt19937 random(noise);
  std::vector<uint8_t> bytes(kKeyFileBytes);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  bytes[kKeyFileExtensionAt] = static_cast<uint8_t>(extensionIndex);
  bytes[kKeyFileCountAt] = static_cast<uint8_t>(key.size());
  for (size_t i = 0; i < key.size(); ++i) bytes[KeyCharacterAt(key.size(), i)] = static_cast<uint8_t>(key[i]);
  ScrambleKeyFileBody(bytes);
  bytes[kKeyFileCheckAt] = kKeyFileCheck;
  return bytes;
}

std::string BuiltInArchiveKey(int kind) {
  // The three built-in keys are made at run time from constants of our own; the kind-12 text
  // comes from a fixed seed.
  switch (kind) {
    case 10: {
      std::string key;
      for (int i = 0; i < 30; ++i) key.push_back(static_cast<char>('A' + (i * 7 + 3) % 26));
      return key;
    }
    case 11: {
      std::string key;
      for (int i = 0; i < 40; ++i) key.push_back(static_cast<char>('a' + (i * 11 + 5) % 26));
      return key;
    }
    case 12: {
      std::minstd_rand generator(314159u);
      std::string key;
      for (int i = 0; i < 45; ++i) key.push_back(static_cast<char>('0' + generator() % 75));
      return key;
    }
    default:
      return std::string();
  }
}

int SelectDataSource() {
  ZeRad::SetUseArchive(1);
  MergeNetDownloadData();
  std::string keyFileBesideExe, keyFileInDataFolder;
  std::string key = FindDataSource(-1, ArchiveExtension, &keyFileBesideExe);
  const std::string exeFolder = GetExeFolderUtf8();
  const std::string single = exeFolder + PrefixStem() + ArchiveExtension;
  int kind = ProbeArchiveHeader(single);
  std::string lastListed;
  if (kind == kArchiveMissing) {
    ShowDataError(kMsgFolderMissing, GameFolder + DataFolderPrefix);
    return -1;
  }
  if (kind == kArchiveUnknownNewer) {
    ShowDataError(kMsgUnreadable, single);
    return -1;
  }
  if (kind == kArchiveFolder) {
    std::string ignored = ArchiveExtension;
    FindDataSource(0, ignored);
    ArchiveExtension = ignored;
    // In the order the folder listing gives, which decides the last file listed.
    const std::vector<std::string> names = ListFolderFiles(DataFolderPath, "*" + ArchiveExtension);
    int accepted = 0;
    std::string acceptedName;
    kind = 0;
    for (const std::string& name : names) {
      const int k = ProbeArchiveHeader(DataFolderPath + name);
      kind = k;
      lastListed = name;
      if (k == kArchiveNotArchive) continue;
      if (k >= 10 && k <= 1999) {
        if (accepted != 0 && k != accepted) {
          ShowDataError(kMsgTwoKinds, acceptedName, name);
          return -1;
        }
        accepted = k;
        acceptedName = name;
      } else if (k == kArchiveUnknownNewer) {
        ShowDataError(kMsgUnknownVersion, name);
        return -1;
      } else if (k == kArchiveOldVersion) {
        ShowDataError(kMsgTooOld, name);
        return -1;
      }
    }
  }
  if (kind >= 10 && kind <= 12) {
    key = BuiltInArchiveKey(kind);
  } else if (kind == kArchiveOwnKey) {
    if (key.empty()) key = FindDataSource(0, ArchiveExtension, &keyFileInDataFolder);
    // The kind is the last listed archive's; a kind-1000 one is the last accepted.
    const std::string archive = lastListed.empty() ? single : DataFolderPath + lastListed;
    // The data folder's key file is looked for only when the one beside the player gave no key.
    const std::string& keyFile = key.empty() ? (keyFileBesideExe.empty() ? keyFileInDataFolder : keyFileBesideExe)
                                             : (keyFileInDataFolder.empty() ? keyFileBesideExe : keyFileInDataFolder);
    if (!CheckOwnKey(archive, key, keyFile, lastListed.empty() ? exeFolder : DataFolderPath)) return -1;
  } else if (kind == kArchiveNotArchive || kind == kArchiveOldVersion) {
    ShowDataError(kMsgNotGameData, lastListed.empty() ? single : DataFolderPrefix + lastListed);
    return -1;
  }
  ZeRad::SetArchiveExtension(ArchiveExtension.c_str() + (ArchiveExtension.empty() ? 0 : 1));
  ZeRad::SetArchiveKeyString(key.c_str());
  ZeRad::SetArchiveDiskFirst(0);
  // The key is not kept longer than needed: its text is overwritten with pseudo-random bytes.
  std::minstd_rand scrambler(std::random_device{}());
  for (char& c : key) c = static_cast<char>(scrambler());
  return 0;
}
