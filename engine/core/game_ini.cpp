// Reading and writing "Game.ini".
#include "engine/core/game_ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "engine/core/data_container.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_box.h"
#include "engine/core/path_utils.h"

namespace {

constexpr const char* kGameIniName = "Game.ini";

// The standard decimal conversion: leading digits with an optional sign, anything else 0.
int ToInt(std::string_view text) { return std::atoi(std::string(text).c_str()); }

// `count` characters after the key, or `fallback` when the key is absent.
int ReadChars(std::string_view text, std::string_view key, size_t count, int fallback) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return fallback;
  return ToInt(text.substr(at + key.size(), count));
}

// The text after the key up to the next line break, without its last character (which drops
// the CR of a CR LF line); without a line break, to the end of the text minus one character.
std::string ReadLineValue(std::string_view text, std::string_view key) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return std::string();
  const size_t start = at + key.size();
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  if (end <= start) return std::string();
  return std::string(text.substr(start, end - start - 1));
}

// Overwrites the file where it is, for a folder in which no file can be made beside it. The
// old bytes are overwritten before the file is cut to the new length, so a write that fails
// half-way leaves no shorter file than before.
bool WriteInPlace(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  const bool ok = done == text.size() && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

GameIniValues ParseGameIniText(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (char c : raw) {
    if (c != ' ') text.push_back(c);
  }
  GameIniValues v;
  const size_t start = text.find("Start=");
  if (start != std::string::npos) {
    // The value runs to the file's first line break, or to the end when that break lies
    // before the key.
    const size_t from = start + 6;
    size_t end = text.find('\n');
    if (end == std::string::npos || end < from) end = text.size();
    v.startFlag = ToInt(std::string_view(text).substr(from, end - from));
  }
  v.softModeFlag = ReadChars(text, "SoftModeFlag=", 1, 0);
  v.windowModeFlag = ReadChars(text, "WindowModeFlag=", 2, 1);
  v.seAndBgm = ReadChars(text, "SEandBGM=", 1, 3);
  v.frameSkip = ReadChars(text, "FrameSkip=", 1, 0);
  // "ProxyPort=" is looked up on its own; "Proxy=" never matches inside it.
  g_GameIni.proxyHost = ReadLineValue(text, "Proxy=");
  g_GameIni.proxyPort = ReadLineValue(text, "ProxyPort=");
  g_GameIni.screenShotFlag = ReadChars(text, "ScreenShotFlag=", 1, 1);
  g_GameIni.f12Reset = ReadChars(text, "F12_Reset=", 1, 1);
  Display_Number = ReadChars(text, "Display_Number=", 1, 0);
  Old_DirectX_Use = ReadChars(text, "Old_DirectX_Use=", 1, 0);
  g_GameIni.clipboardUse = ReadChars(text, "ClipBoard_Use=", 1, 1);
  g_GameIni.mainTextToClipboard = ReadChars(text, "MainText_to_ClipBoard=", 1, 0);
  g_GameIni.selectedTextToClipboard = ReadChars(text, "SelectedText_to_ClipBoard_F2=", 1, 0);
  return v;
}

std::string FormatGameIniText(int startFlag, int frameSkip) {
  const std::string format = LocalizeUtf8(
      "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ "
      "2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\n"
      "F12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\n"
      "MainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n");
  const int size = std::snprintf(
      nullptr, 0, format.c_str(), startFlag, SoftModeFlag, WindowModeFlag, SEandBGM, frameSkip,
      g_GameIni.proxyHost.c_str(), g_GameIni.proxyPort.c_str(), g_GameIni.screenShotFlag,
      g_GameIni.f12Reset, Display_Number, Old_DirectX_Use, g_GameIni.clipboardUse,
      g_GameIni.mainTextToClipboard, g_GameIni.selectedTextToClipboard);
  if (size < 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(size) + 1);
  std::snprintf(buffer.data(), buffer.size(), format.c_str(), startFlag, SoftModeFlag,
                WindowModeFlag, SEandBGM, frameSkip, g_GameIni.proxyHost.c_str(),
                g_GameIni.proxyPort.c_str(), g_GameIni.screenShotFlag, g_GameIni.f12Reset,
                Display_Number, Old_DirectX_Use, g_GameIni.clipboardUse,
                g_GameIni.mainTextToClipboard, g_GameIni.selectedTextToClipboard);
  return std::string(buffer.data(), static_cast<size_t>(size));
}

GameIniValues ReadGameIniFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadDataFileBytes(path, bytes)) bytes.clear();
  return ParseGameIniText(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int WriteGameIniFile(const std::string& path, int startFlag, int frameSkip) {
  std::string text;
  for (char c : FormatGameIniText(startFlag, frameSkip)) {
    if (c == '\n') text.push_back('\r');
    text.push_back(c);
  }
  // Write beside the file and rename over it, so a failed write never leaves half a file.
  const std::string temporary = path + ".new";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    const bool written = static_cast<bool>(out);
    out.close();
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return 1;
    std::remove(temporary.c_str());
  } else if (WriteInPlace(path, text)) {
    // An installed game's folder may be closed to the player while Game.ini itself is not.
    return 1;
  }
  ShowMessageBox(LocalizeUtf8("Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
                 LocalizeUtf8("書き込みエラー"), kMessageBoxOk);
  return 0;
}

int ReadGameIni(int* startFlag, int* softModeFlag, int* windowModeFlag, int* seAndBgm,
                int* frameSkip) {
  const GameIniValues v = ReadGameIniFile(GetExeFolderUtf8() + kGameIniName);
  if (startFlag) *startFlag = v.startFlag;
  if (softModeFlag) *softModeFlag = v.softModeFlag;
  if (windowModeFlag) *windowModeFlag = v.windowModeFlag;
  if (seAndBgm) *seAndBgm = v.seAndBgm;
  if (frameSkip) *frameSkip = v.frameSkip;
  return 1;
}

int WriteGameIni(int startFlag, int frameSkip) {
  return WriteGameIniFile(GetExeFolderUtf8() + kGameIniName, startFlag, frameSkip);
}
