// The string operation's file, folder and query operators. Reads go through the game library's
// file layer, so files inside the game's archives are found too; writes and folder lists go
// through the file system. The process's current folder is never changed: every path is
// joined to the game folder, and a path that leaves it (a drive or stream colon, a ".." that
// climbs out, an absolute path, a link leading out) is refused before anything is opened;
// reads, writes and folder lists also refuse any "..", and writes and folder lists the names
// the game's write check refuses.
#include "engine/interpreter/string_files.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/core/data_container.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/path_utils.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/error_box.h"
#include "engine/text/escape_code_scanner.h"
#include "engine/core/text_codes.h"
#include "library/core/handle_manager.h"
#include "library/files/file_handle.h"
#include "library/files/stream_funcs.h"
#include "library/sound/sound.h"
#include "platform/win32/file_api.h"
#include "platform/win32/kernel32.h"

namespace {

constexpr const char* kNotFound = "<<NotFound>>";
constexpr const char* kNoFile = "<NoFile>";
const std::string kByteOrderMark("\xEF\xBB\xBF", 3);
const std::string kFileBackslashCode("\x01\x02\x01", 3);

enum FileEncoding : int32_t { kAutomatic = 0, kUtf8 = 1, kCodePage = 2 };

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The first test of every read and write path: a colon or ".." anywhere.
bool HasPathEscape(std::string_view path) { return Contains(path, ":") || Contains(path, ".."); }

void ShowPathError(const std::string& detail) {
  ErrorBox(true, LocalizeUtf8("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"), detail,
           GetErrorLocationText());
}
std::string OutsideFolderText() {
  return LocalizeUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
}

// A path the game may query or measure: whatever stays inside the game folder. Refused are
// absolute names, a colon (a drive or a stream) and what resolves outside, by a ".." that climbs
// out or by a link; a "%" or a "./" names a file like any other.
bool StaysInGameFolder(const std::string& path) {
  if (Contains(path, ":") || path.starts_with("/") || path.starts_with("\\")) return false;
  std::error_code ec;
  const std::string base = GameFolder.empty() ? std::filesystem::current_path(ec).string() : GameFolder;
  return IsPathInsideFolder(base, path);
}

// A path the game may read: no colon and no ".." at all, and inside the game folder. A refused
// one shows the path error in test play.
bool CheckReadPath(const std::string& path) {
  if (!HasPathEscape(path) && StaysInGameFolder(path)) return true;
  if (TestPlayFlag == 1) ShowPathError(OutsideFolderText());
  return false;
}

std::string InGameFolder(const std::string& path) { return GameFolder + path; }

// The whole file through the file layer; false when it cannot be opened.
bool ReadGameFile(const std::string& path, std::vector<uint8_t>& bytes) {
  const std::string full = InGameFolder(path);
  const int handle = ZeRad::OpenFileHandle(full.c_str(), 0);
  if (handle <= 0) {
    // The game reads it as a file that is not there; a damaged archive entry is named beside.
    LogDamagedArchiveEntry(full);
    return false;
  }
  const int64_t size = ZeRad::GetFileSizeByPath(full.c_str());
  bytes.assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
  const int64_t got = bytes.empty() ? 0 : ZeRad::ReadFromFileHandle(bytes.data(), bytes.size(), handle);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  ZeRad::Handle_Release(handle);
  return true;
}

int32_t LeadingNumber(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::string SoundLength(const std::string& name) {
  std::vector<uint8_t> bytes;
  if (!StaysInGameFolder(name) || !ReadGameFile(name, bytes) || bytes.empty()) return "-1";
  const int handle = ZeRad::LoadSoundHandleFromMemImage(bytes.data(), static_cast<int64_t>(bytes.size()), 1, -1);
  if (handle == -1) return "-1";
  const int64_t length = ZeRad::GetSoundHandleTotalTime(handle);
  // Nothing plays the measured sound again.
  ZeRad::DeleteSoundHandle(handle);
  return FormatIntText(static_cast<int32_t>(length));
}

std::string FileExists(const std::string& path) {
  if (!StaysInGameFolder(path)) return "0";
  ZeRad::FILEINFO_NARROW info{};
  const ZeRad::FIND_VALUE find = ZeRad::FindFirstFileEntry(InGameFolder(path).c_str(), &info);
  if (find == ZeRad::FIND_VALUE_NONE) return "0";
  ZeRad::FindCloseFileEntry(find);
  return "1";
}

// From the map's events themselves: the name index keeps one event per name, so an event
// sharing its name with another, or having none, would not be found through it.
std::string MapEventName(int32_t id) {
  const Game_Event* e = g_MapState.FindEvent(id);
  return e != nullptr ? e->mapEvent.name : kNotFound;
}

std::string MapEventGraphics(int32_t id) {
  for (const Game_Event& e : g_MapState.events) {
    if (e.id != id) continue;
    if (e.tileGraphic >= 0) return "<TILE>" + FormatIntText(e.tileGraphic + 32);
    std::string names = e.graphicName;
    for (const std::string& extra : e.overlayChips) names += "\n" + extra;
    return names;
  }
  return kNotFound;
}

std::string DisplayWidth(Game_CommandRunner& runner, std::string text) {
  text = ReplaceAllText(text, "\\", "X");
  text = ReplaceAllText(text, kFileBackslashCode, "X");
  text = StripTextCodes(runner.Expand(text));
  text = ReplaceAllText(text, "\r\n", "");
  text = ReplaceAllText(text, "\n", "");
  return FormatIntText(GetTextDisplayWidth(text));
}

// The result of a query keyword at the start of s; false when s names none.
bool AnswerQuery(Game_CommandRunner& runner, std::string& s) {
  struct Keyword {
    const char* text;
    int which;
  };
  static constexpr Keyword kKeywords[] = {
      {"<<GET_SOUNDTIME>>", 0},          {"<<GET_FILE_EXIST>>", 1},          {"<<GET_MAPEVENT_ID_FROM_NAME>>", 2},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>", 3}, {"<<GET_COMMONEVENT_ID_FROM_NAME>>", 4}, {"<<GET_FILENAME_FROM_PICTURE>>", 5},
      {"<<GET_TILE_FILENAME>>", 6},      {"<<GET_MAPEV_FILENAME>>", 7},      {"<<GET_STRING_WIDTH_COUNT>>", 8},
  };
  if (!s.starts_with("<<")) return false;
  for (const Keyword& k : kKeywords) {
    if (!s.starts_with(k.text)) continue;
    const std::string argument = s.substr(std::string_view(k.text).size());
    switch (k.which) {
      case 0: s = SoundLength(argument); break;
      case 1: s = FileExists(argument); break;
      case 2: {
        const auto found = g_MapState.eventIndexByName.find(argument);
        s = found != g_MapState.eventIndexByName.end() ? FormatIntText(found->second) : "-1";
        break;
      }
      case 3: s = MapEventName(LeadingNumber(argument)); break;
      case 4: {
        const auto found = CommonEventNameIndex.find(argument);
        s = found != CommonEventNameIndex.end() ? FormatIntText(found->second) : "-1";
        break;
      }
      case 5: s = GetPictureSourceText(LeadingNumber(argument)); break;
      case 6: {
        const int32_t index = LeadingNumber(argument);
        const auto& files = g_MapState.tileset.imageFiles;
        s = index >= 0 && index < 32 && static_cast<size_t>(index) < files.size() ? files[static_cast<size_t>(index)]
                                                                                 : kNotFound;
        break;
      }
      case 7: s = MapEventGraphics(LeadingNumber(argument)); break;
      default: s = DisplayWidth(runner, argument); break;
    }
    return true;
  }
  return false;
}

// A game whose data is not UTF-8 keeps its text files in its code page, whatever the command's
// encoding says: its own UTF-8 writes put the mark before code-page text. A UTF-8 game converts
// a file without the mark when the command asks for the code page, or, in automatic mode, when
// the file is not valid UTF-8.
std::string DecodeFileText(std::string text, int32_t encoding) {
  const bool marked = text.starts_with(kByteOrderMark);
  const bool convert =
      IsGameDataUtf8() != 1 ||
      (!marked && (encoding == kCodePage || (encoding == kAutomatic && !IsValidUtf8Text(text.c_str()))));
  // The mark goes before the conversion, which would turn its bytes into stray characters.
  if (marked) text.erase(0, kByteOrderMark.size());
  if (convert) text = ConvertCodePageToUtf8(text, CurrentDataLocaleName());
  return text;
}

// Every bare line feed becomes CR LF; a CR LF stays as it is. A text read from a file keeps its
// CR LF, and writing it back would otherwise add a CR at every round trip.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Writes the bytes to a temporary file beside the target, then renames it over the target,
// so a failed write never leaves a half-written file.
bool ReplaceFileWith(const std::string& target, const std::string& bytes) {
  const std::string temporary = target + ".writing";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                                    written == bytes.size());
  CloseHandle(file);
  if (ok && MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileA(temporary.c_str());
  return false;
}

}  // namespace

bool RunStringQueryOrRead(Game_CommandRunner& runner, std::string& s) {
  s = ConvertCodesToEscapes(s);
  if (AnswerQuery(runner, s)) return true;
  if (!CheckReadPath(s)) return false;
  std::vector<uint8_t> bytes;
  if (!ReadGameFile(s, bytes)) {
    s = kNoFile;
    return true;
  }
  // The text ends at its first zero byte.
  const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  s = DecodeFileText(std::string(bytes.begin(), zero), runner.Arg(4));
  return true;
}

namespace {

void ReportWriteOpenFailure(const std::string& path) {
  ErrorBox(true, LocalizeUtf8("【テキスト出力】 ファイルを出力できませんでした。"),
           LocalizeUtf8("フォルダが存在しないか、アクセス制限されている可能性があります"), path);
}

}  // namespace

void WriteStringFile(Game_CommandRunner& runner, const std::string& name, const std::string& text) {
  if (name.empty()) {
    // Outside test play an empty name is a file that cannot be opened.
    if (TestPlayFlag == 1) {
      ErrorBox(true, LocalizeUtf8("[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
               GetErrorLocationText(), "");
    } else {
      ReportWriteOpenFailure(name);
    }
    return;
  }
  if (HasPathEscape(name)) {
    if (TestPlayFlag == 1) ShowPathError(OutsideFolderText());
    return;
  }
  const std::string path = ConvertCodesToEscapes(name);
  if (!IsSafeGamePath(path, 1)) {
    ErrorBox(true, OutsideFolderText(), name, GetErrorLocationText());
    return;
  }
  CreateFoldersForPath(path, GameFolder);
  const std::string upper = UpperAscii(path);
  if ((Contains(upper, "BASICDATA\\") || Contains(upper, "BASICDATA/")) &&
      (Contains(upper, ".DAT") || Contains(upper, ".PROJECT"))) {
    ErrorBox(true, LocalizeUtf8("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
             path, GetErrorLocationText());
    return;
  }

  std::string bytes = ConvertCodesToEscapes(text);
  // The game's own encoding decides the bytes; encoding 1 only adds the mark.
  if (IsGameDataUtf8() != 1) bytes = ConvertUtf8ToCodePage(CurrentDataLocaleName(), bytes);
  if (runner.Arg(4) == kUtf8 && !bytes.starts_with(kByteOrderMark)) bytes.insert(0, kByteOrderMark);
  if (!ReplaceFileWith(InGameFolder(path), WithCrLf(bytes))) ReportWriteOpenFailure(path);
}

bool ListStringFolder(std::string& s) {
  s = ConvertCodesToEscapes(s);
  if (HasPathEscape(s) || !IsSafeGamePath(s, 1)) {
    if (TestPlayFlag == 1) ShowPathError(s);
    return false;
  }
  const std::string path = InGameFolder(s);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (!s.empty() && attributes == INVALID_FILE_ATTRIBUTES) {
    ErrorBox(true, LocalizeUtf8("【文字列操作】指定されたフォルダが存在しません。"), s, GetErrorLocationText());
    return false;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    s = "<<ERROR>>";
    return true;
  }
  std::u16string list;
  WIN32_FIND_DATAW entry{};
  const std::u16string pattern = ConvertUtf8ToWide(path + "/*");
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    bool first = true;
    do {
      const std::u16string entryName(entry.cFileName);
      if (entryName == u"." || entryName == u"..") continue;
      if (!first) list += u'\n';
      list += entryName;
      first = false;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  s = ConvertWideToUtf8(list);
  return true;
}

bool ReadStringFileBase64(std::string& s) {
  s = ConvertCodesToEscapes(s);
  if (!CheckReadPath(s)) return false;
  std::vector<uint8_t> bytes;
  s = ReadGameFile(s, bytes) ? EncodeBase64Text(bytes.data(), bytes.size()) : kNoFile;
  return true;
}
