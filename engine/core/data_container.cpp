// The data-file container, see data_container.h.
#include "engine/core/data_container.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/globals.h"
#include "library/core/char_code.h"
#include "library/core/handle_manager.h"
#include "library/files/file_handle.h"
#include "library/files/stream_funcs.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_format.h"
#include "engine/core/path_utils.h"
#include "platform/win32/file_api.h"
#include "engine/core/error_box.h"

namespace {

constexpr DataFileLayout kGameSettingsLayout{10, {1, 4, 5, 7}, 8, 'M', 9, {0, 8, 6}, -1, true, false};
constexpr DataFileLayout kCommonEventsLayout{10, {1, 4, 5, 7}, 8, 'C', 6, {0, 3, 9}, 2, true, true};
constexpr DataFileLayout kTilesetsLayout{10, {1, 4, 5, 7}, 8, 'M', 6, {0, 3, 9}, 2, true, true};
constexpr DataFileLayout kDatabaseLayout{10, {1, 4, 5, 7}, 8, 'M', 6, {0, 3, 9}, 2, true, true};
constexpr DataFileLayout kMapLayout{20, {10, 11, 12, 13}, 14, 'M', 16, {0, 3, 9}, 2, false, true};

constexpr int kPassSteps[3] = {1, 2, 5};
// The generator seed under which the database's extra block is read.
constexpr uint32_t kExtraBlockSeed = 46027731;
// How many new names a broken file is offered before the rename is given up.
constexpr int kBrokenRenameTries = 64;

}  // namespace

const DataFileLayout& LayoutOfDataFile(DataFileKind kind) {
  switch (kind) {
    case DataFileKind::GameSettings: return kGameSettingsLayout;
    case DataFileKind::CommonEvents: return kCommonEventsLayout;
    case DataFileKind::Tilesets: return kTilesetsLayout;
    case DataFileKind::Database: return kDatabaseLayout;
    case DataFileKind::Map: return kMapLayout;
  }
  return kDatabaseLayout;
}

bool UnscrambleDataFile(std::span<uint8_t> buffer, size_t start, size_t end, int passes,
                        const std::array<uint8_t, 3>& seeds, int sumMode, uint8_t& sumByte) {
  if (end > buffer.size()) end = buffer.size();
  if (start > end) start = end;
  passes = std::min(passes, 3);
  if (passes >= 1) {
    bool allZero = true;
    for (int k = 0; k < passes; ++k) allZero = allZero && seeds[static_cast<size_t>(k)] == 0;
    if (allZero) return true;
  }
  auto sum = [&] {
    uint32_t s = 0;
    for (size_t i = start; i < end; ++i) s += buffer[i];
    return static_cast<uint8_t>(s);
  };
  if (sumMode <= -1) sumByte = sum();
  for (int k = 0; k < passes; ++k) {
    PlatformRandom random(seeds[static_cast<size_t>(k)]);
    for (size_t i = start; i < end; i += static_cast<size_t>(kPassSteps[k])) {
      buffer[i] ^= static_cast<uint8_t>(random.Next() >> 12);
    }
  }
  if (sumMode >= 1) return sum() == sumByte;
  return true;
}

DataHeaderForm DetectDataHeaderForm(std::span<const uint8_t> bytes, const DataFileLayout& layout) {
  if (bytes.size() < layout.headerLength) return DataHeaderForm::Scrambled;
  static constexpr char kLetters[4] = {'Z', 'E', 'L', 'K'};
  bool plain = bytes[static_cast<size_t>(layout.plainMarkerPos)] ==
               static_cast<uint8_t>(layout.plainMarker);
  for (size_t k = 0; k < 4; ++k) {
    plain = plain && bytes[static_cast<size_t>(layout.letterPos[k])] == kLetters[k];
  }
  if (plain) return DataHeaderForm::Plain;
  if (layout.extraBlockForm && bytes[1] == 'P' && bytes[5] == 'T' && bytes[7] == 'K') {
    return DataHeaderForm::ExtraBlock;
  }
  return DataHeaderForm::Scrambled;
}

bool OpenDataFileBody(DataFileBuffer& data, DataFileKind kind, DataFileHeader& header,
                      uint8_t* projectSeed) {
  const DataFileLayout& layout = LayoutOfDataFile(kind);
  data.cursor = 0;
  if (data.buffer.size() < layout.headerLength) {
    data.overrun = true;
    return false;
  }
  const std::span<uint8_t> bytes(data.buffer);
  header.form = DetectDataHeaderForm(bytes, layout);
  for (size_t k = 0; k < 3; ++k) header.seeds[k] = bytes[static_cast<size_t>(layout.seedPos[k])];
  header.sumByte = layout.sumPos >= 0 ? bytes[static_cast<size_t>(layout.sumPos)] : 0;
  header.utf8 = bytes[static_cast<size_t>(layout.utf8FlagPos)] == 'U';
  data.cursor = static_cast<uint32_t>(layout.headerLength);
  if (header.form != DataHeaderForm::Plain) {
    uint8_t unused = 0;
    UnscrambleDataFile(bytes, layout.headerLength, bytes.size(), 3, header.seeds, 0, unused);
  }
  if (header.form == DataHeaderForm::ExtraBlock) {
    data.SkipData(5);
    const int32_t n = data.ReadDataInt();
    if (data.overrun || !data.CountFits(n, 1)) return false;
    PlatformRandom random(kExtraBlockSeed);
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t b = data.ReadDataByte();
      random.Next();
      if (i == 0 && projectSeed != nullptr) *projectSeed = b;
    }
  }
  data.stringsAreUtf8 = header.utf8 ? 1 : 0;
  return !data.overrun;
}

bool CheckDataFileSum(DataFileBuffer& data, DataFileKind kind, const DataFileHeader& header) {
  const DataFileLayout& layout = LayoutOfDataFile(kind);
  if (!layout.sumChecked) return true;
  if (header.seeds[0] == 0 && header.seeds[1] == 0 && header.seeds[2] == 0) return true;
  uint8_t expected = header.sumByte;
  return UnscrambleDataFile(std::span<uint8_t>(data.buffer), layout.headerLength, data.cursor, 0,
                            header.seeds, 3, expected);
}

void ReportBrokenDataFile(const std::string& path) {
  namespace fs = std::filesystem;
  // The path was read through the file layer ("\\", any letter case): the file renamed is the
  // one that was read.
  const std::string onDisk = Win32File_ResolvePath(path);
  std::string target = onDisk + ".broken";
  for (int attempt = 0; attempt < kBrokenRenameTries; ++attempt) {
    std::error_code ec;
    if (!fs::exists(target, ec)) {
      fs::rename(onDisk, target, ec);
      if (!ec) break;
    }
    target += 'x';
  }
  char message[4096];
  std::snprintf(message, sizeof message,
                LocalizeUtf8("ファイル %s が改竄されたか、破損している可能性があります。\n"
                                    "ファイル名を変更しました。")
                    .c_str(),
                path.c_str());
  ErrorBoxBeforeTheEnd(true, message);
  std::exit(1);
}

bool ReadDataFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  // Through the library's file layer, so that the same path names a plain file or a file
  // inside an archive. The engine's narrow text is UTF-8: start-up chooses it, and tools and
  // tests that read before any start-up get the same.
  if (ZeRad::NarrowCharCode.load() == 0) ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
  const int64_t size = ZeRad::GetFileSizeByPath(path.c_str());
  if (size < 0) return false;
  const int handle = ZeRad::OpenFileHandle(path.c_str(), 0);
  if (handle <= 0) return false;
  bytes.assign(static_cast<size_t>(size), 0);
  const int64_t read = size > 0 ? ZeRad::ReadFromFileHandle(bytes.data(), bytes.size(), handle) : 0;
  ZeRad::Handle_Release(handle);
  if (read < 0) return false;
  // A file that shrank while it was read keeps what was read.
  if (read < size) bytes.resize(static_cast<size_t>(read));
  return true;
}

bool DataFileExists(const std::string& path) {
  if (ZeRad::NarrowCharCode.load() == 0) ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
  return ZeRad::GetFileSizeByPath(path.c_str()) >= 0;
}

bool DataFileListed(const std::string& path) {
  if (ZeRad::NarrowCharCode.load() == 0) ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
  ZeRad::FILEINFO_NARROW info{};
  const ZeRad::FIND_VALUE find = ZeRad::FindFirstFileEntry(path.c_str(), &info);
  if (find == ZeRad::FIND_VALUE_NONE) return false;
  ZeRad::FindCloseFileEntry(find);
  return true;
}

void AppendErrorLogAndSay(const std::string& line) {
  AppendErrorLog(line);
  std::fprintf(stderr, "%s\n", line.c_str());
}

namespace {

std::mutex g_namedMutex;

// A file's name as the file layer finds it: "\" read as "/", letters without case.
std::string FoldedFileName(std::string name) {
  for (char& c : name) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// True the first time a run names the file.
bool FirstNamingOf(std::set<std::string>& named, const std::string& name) {
  std::string key = FoldedFileName(name);
  std::lock_guard lock(g_namedMutex);
  return named.insert(std::move(key)).second;
}

// The damaged images named so far, and those whose box waits for a moment that shows boxes.
std::set<std::string> g_namedImages;
struct HeldImageError {
  std::string name, location;
};
std::vector<HeldImageError> g_heldImageErrors;

void ShowDamagedImageBox(const std::string& name, const std::string& location) {
  ErrorBox(true, DamagedImageText(), name, location);
}

}  // namespace

void LogDamagedArchiveEntry(const std::string& path) {
  if (path.empty() || !DataFileListed(path)) return;
  // A plain file that is there and did not read (its permissions) is no damaged entry.
  std::error_code ec;
  if (std::filesystem::exists(Win32File_ResolvePath(path), ec)) return;
  // An entry that unpacks is whole: what failed was made of its bytes (an image that does not
  // decode), not the archive.
  if (DataFileOpens(path)) return;
  // The name as the folders show it here: the game's own names part their folders with "\".
  std::string shown = path;
  std::replace(shown.begin(), shown.end(), '\\', '/');
  // By its place in the game folder, as the game names its files ("Data/..."), whichever way the
  // caller reached it: the same entry is then one name, named once.
  if (!GameFolder.empty() && shown.size() > GameFolder.size() && shown.compare(0, GameFolder.size(), GameFolder) == 0)
    shown.erase(0, GameFolder.size());
  // Once a run for each entry: the title loads its images again at every return to it, and an
  // entry stays damaged for the whole run.
  static std::set<std::string> named;
  if (!FirstNamingOf(named, shown)) return;
  AppendErrorLogAndSay(LocalizeFormat("ファイル %s はアーカイブの中にありますが、破損していて読み込めません", shown.c_str()));
}

bool DataFileOpens(const std::string& path) {
  if (ZeRad::NarrowCharCode.load() == 0) ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
  const int handle = ZeRad::OpenFileHandle(path.c_str(), 0);
  if (handle <= 0) return false;
  ZeRad::Handle_Release(handle);
  return true;
}

std::string DamagedImageText() {
  return LocalizeUtf8("【画像エラー】画像を読み込めませんでした。壊れているか、画像ではありません。");
}

void ReportDamagedImage(const std::string& name, const std::string& location) {
  if (!FirstNamingOf(g_namedImages, name)) return;
  if (ErrorBoxesSuppressed()) {
    g_heldImageErrors.push_back({name, location});
    return;
  }
  ShowDamagedImageBox(name, location);
}

bool IsReportedDamagedImage(const std::string& name) {
  const std::string key = FoldedFileName(name);
  std::lock_guard lock(g_namedMutex);
  return g_namedImages.count(key) != 0;
}

void ShowHeldImageErrors() {
  if (g_heldImageErrors.empty() || ErrorBoxesSuppressed()) return;
  const std::vector<HeldImageError> held = std::exchange(g_heldImageErrors, {});
  for (const HeldImageError& e : held) ShowDamagedImageBox(e.name, e.location);
}
