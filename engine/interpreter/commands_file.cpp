// The file command (1000): screenshots, folders, copies, deletions and the extra frame wait;
// the restart (1001), the stop request (1002), the extended command (10001) with its restart,
// folder, screenshot, copy and picture-tile forms; and the drawing of an open string-input box.
//
// Every path a game names is checked to stay inside the game folder, the extended forms too.
// A copy goes through a temporary file beside the destination, so a failed copy leaves the old
// destination as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/desktop_open.h"
#include "engine/core/game_ini.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/path_utils.h"
#include "engine/core/private_fonts.h"
#include "engine/interpreter/command_runner.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/scene_commands.h"
#include "engine/interpreter/top_hooks.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/game_screen_state.h"
#include "engine/picture/picture_cache.h"
#include "engine/interpreter/download_job.h"
#include "engine/core/error_box.h"
#include "engine/interpreter/event_location.h"
#include "library/system/library_init.h"
#include "library/font/font.h"
#include "library/font/key_input.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/screen_flip.h"
#include "library/image/color_pack.h"
#include "library/sound/sound.h"
#include "platform/win32/file_api.h"
#include "platform/win32/user32_inject.h"
#include "engine/core/debug_window.h"

namespace {

// The file a game path names: "\" read as "/" and each name that is there matched in any
// letter case, as the file layer that reads the game's files takes them.
std::string HostPath(const std::string& path) { return Win32File_ResolvePath(path); }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// The refusal of a path outside the game folder; false when refused.
bool CheckGamePath(const std::string& path) {
  if (IsSafeGamePath(path, 1)) return true;
  ErrorBox(true, LocalizeUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), path,
           GetErrorLocationText());
  return false;
}

// A screenshot written over a picture's file shows in that picture at once.
void ReloadShotPicture(const std::string& path) {
  std::string name = ReplaceAllText(path, "\\", "/");
  if (name.compare(0, DataFolderPrefix.size(), DataFolderPrefix) != 0) name = "../" + path;
  ReloadPictureFile(name);
}

void ReportShotFailure(const std::string& path) {
  ErrorBox(true, LocalizeUtf8("スクリーンショットの保存に失敗しました."), path, GetErrorLocationText());
}

int SavePngShot(const std::string& path) {
  const int graph = ZeRad::CreateDrawableGraph(ScreenWidth, ScreenHeight, 0);
  ZeRad::CopyDrawTargetToGraph(0, 0, ScreenWidth, ScreenHeight, graph);
  const int result = ZeRad::SaveGraphAsPng(graph, 0, 0, ScreenWidth, ScreenHeight, HostPath(path).c_str(), 6);
  ZeRad::ReleaseHandle(graph);
  return result;
}

// Copies source over destination through a temporary file beside the destination, flushed and
// renamed over it. False (errno set) on any failure; the destination is then untouched. SIGINT
// or SIGTERM stops the copy between two blocks (errno EINTR): a large file takes seconds, which
// the program's end does not wait for.
bool CopyFileReplacing(const std::string& source, const std::string& destination) {
  const int in = open(HostPath(source).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string temp = HostPath(destination) + ".tmpXXXXXX";
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    close(in);
    return false;
  }
  bool good = true;
  char buffer[65536];
  for (;;) {
    if (Win32Platform_EndSignalled()) {
      errno = EINTR;
      good = false;
      break;
    }
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      good = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        good = false;
        break;
      }
      done += w;
    }
    if (!good) break;
  }
  struct stat info {};
  if (good && fstat(in, &info) == 0) fchmod(out, info.st_mode & 07777);
  good = good && fsync(out) == 0;
  close(in);
  good = close(out) == 0 && good;
  if (good && rename(temp.c_str(), HostPath(destination).c_str()) == 0) return true;
  const int e = errno;
  unlink(temp.c_str());
  errno = e;
  return false;
}

// The restart of both commands: dirty saves first, then the clean-up of the exit, then the
// program again with its own arguments. The extended form (10001, 14) takes the same sequence:
// without the flush it would lose the saves written since the last frame.
[[noreturn]] void RestartProgram() {
  g_SaveFileHooks.flushSaveFiles();
  if (IsDebugWindowOpen()) CloseDebugWindow();
  AbortDownload();
  ZeRad::DeleteAllGraphs();
  ZeRad::DeleteAllSoundHandles();
  ZeRad::ResetFontHandles();
  WriteGameIni(0, g_VariableStore.GetSystemValue(33));
  if (!GameFolder.empty() && chdir(GameFolder.c_str()) != 0) {
    // The start goes on from wherever the program is.
  }
  RemovePrivateFonts();
  ZeRad::TerminateLibrary();
  g_RelaunchProgram();
  std::exit(0);
}

// Replaces this process by the program itself, started again with the same argument vector
// (no shell, so arguments with spaces stay whole). When that fails the process ends.
void ExecSelf() {
  std::vector<std::string> arguments = ProgramArguments;
  if (arguments.empty()) arguments.push_back("Plavo");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv("/proc/self/exe", argv.data());
  AppendErrorLog(std::string("restart failed: ") + std::strerror(errno));
  std::exit(0);
}

// A decimal field of the picture-tile text: white space, an optional sign, digits up to the
// first other character; 0 without digits.
int32_t DecimalField(const std::string& text) {
  return static_cast<int32_t>(std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
}

// Cuts `rest` at the first `separator`: the part before it is answered, the part after stays in
// `rest`; without the separator the whole rest is answered and `rest` becomes `keep ? rest : ""`.
std::string CutField(std::string& rest, const char* separator, bool keepWhole) {
  const size_t at = rest.find(separator);
  if (at == std::string::npos) {
    std::string all = rest;
    if (!keepWhole) rest.clear();
    return all;
  }
  std::string field = rest.substr(0, at);
  rest = rest.substr(at + std::strlen(separator));
  return field;
}

// The most chips a picture-tile setting may name: the lists are indexed by chip + 1, and a chip
// number from a mistyped setting would otherwise size six lists to billions of entries.
constexpr int32_t kMaxPictureTileChip = 1 << 20;

}  // namespace

void (*g_RelaunchProgram)() = ExecSelf;
bool (*g_OpenUrlInBrowser)(const std::string& url) = OpenWithDesktop;

bool Game_CommandRunner::RunFileCommand() {
  switch (Arg(1)) {
    case 0: {
      const std::string path = ExpandValueCodes(*this, StringArg(0));
      if (!CheckGamePath(path)) return true;
      if (ZeRad::SaveDrawTargetAsJpeg(0, 0, ScreenWidth, ScreenHeight, HostPath(path).c_str(), 85, 1) == -1) {
        ReportShotFailure(path);
      } else {
        ReloadShotPicture(path);
      }
      return true;
    }
    case 1: {
      const std::string path = ExpandValueCodes(*this, StringArg(0));
      if (!CheckGamePath(path)) return true;
      if (path.find("../") != std::string::npos) {
        ErrorBox(true, LocalizeUtf8("上位フォルダ(../)のファイルは操作できません。"), path, GetErrorLocationText());
        return true;
      }
      mkdir(HostPath(path).c_str(), 0777);
      return true;
    }
    case 2: {
      // The destination is not deleted before the copy: the copy replaces it only once it is
      // whole, so a copy that fails leaves the old file rather than none.
      const std::string source = ExpandValueCodes(*this, StringArg(0));
      const std::string destination = ExpandValueCodes(*this, StringArg(1));
      if (!CheckGamePath(source) || !CheckGamePath(destination)) return true;
      // A copy the program's end stopped is no failure of the game's.
      if (!CopyFileReplacing(source, destination) && !Win32Platform_EndSignalled()) {
        ErrorBox(true, LocalizeUtf8("ファイルのコピーに失敗しました。"), source + " => " + destination,
                 GetErrorLocationText());
      }
      return true;
    }
    case 3: {
      const std::string path = ExpandValueCodes(*this, StringArg(0));
      if (!CheckGamePath(path)) return true;
      if (StartsWithNoCase(path, DataFolderPrefix) || path.find("../") != std::string::npos ||
          path.find("./") != std::string::npos) {
        ErrorBox(true, LocalizeUtf8("Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。"), path,
                 GetErrorLocationText());
        return true;
      }
      unlink(HostPath(path).c_str());
      return true;
    }
    case 4: {
      const std::string path = ExpandValueCodes(*this, StringArg(0));
      if (!CheckGamePath(path)) return true;
      if (SavePngShot(path) == -1) {
        ReportShotFailure(path);
      } else {
        ReloadShotPicture(path);
      }
      return true;
    }
    case 5: {
      const int64_t sum = static_cast<int64_t>(g_GameRuntime.extraWait) + GetIntForRunner(Arg(2));
      g_GameRuntime.extraWait = static_cast<int32_t>(std::clamp<int64_t>(sum, 0, INT32_MAX));
      return true;
    }
    default:
      return true;
  }
}

bool Game_CommandRunner::RunRestartCommand() { RestartProgram(); }

bool Game_CommandRunner::RunStopRequestCommand() {
  Game_CommandRunner& main = g_MainRunner;
  if (main.IsCommandRunnerActive()) main.stopRequest = 1;
  return true;
}

bool Game_CommandRunner::RunExtendedCommand() {
  switch (Arg(1)) {
    case 14: RestartProgram();
    // The extended folder, screenshot and copy forms refuse paths outside the game folder as
    // the file command does: unchecked, a game's text could create, overwrite or copy out any
    // file the player may write.
    case 16: {
      const std::string& path = StringArg(0);
      if (CheckGamePath(path)) mkdir(HostPath(path).c_str(), 0777);
      return true;
    }
    case 17: {
      const std::string path = ExpandValueCodes(*this, StringArg(0));
      if (CheckGamePath(path)) ZeRad::SaveDrawTargetAsJpeg(0, 0, ScreenWidth, ScreenHeight, HostPath(path).c_str(), 95, 1);
      return true;
    }
    case 18: {
      const std::string text = ExpandValueCodes(*this, StringArg(0));
      const size_t at = text.find(">>");
      if (at == std::string::npos) {
        ErrorBox(true, "[Copy Error] Not found \">>\"", GetErrorLocationText(), "");
        return true;
      }
      const std::string source = text.substr(0, at), destination = text.substr(at + 2);
      if (CheckGamePath(source) && CheckGamePath(destination)) CopyFileReplacing(source, destination);
      return true;
    }
    case 20: {
      const std::string text = ExpandValueCodes(*this, StringArg(0));
      Game_ScreenState& s = g_ScreenState;
      if (text == "RESET") {
        for (auto* list : {&s.pictureTileOffsetsX, &s.pictureTileOffsetsY, &s.pictureTileFrameCounts,
                           &s.pictureTileFrameSpeeds}) list->clear();
        s.pictureTileNames.clear();
        return true;
      }
      const size_t at = text.find("=>");
      if (at == std::string::npos) {
        ErrorBox(true, "[MapSetting Error] Not found \"=>\"", GetErrorLocationText(), "");
        return true;
      }
      const std::string name = text.substr(0, at);
      std::string rest = text.substr(at + 2);
      const int32_t chip = DecimalField(CutField(rest, ",", true));
      const int32_t x = DecimalField(CutField(rest, ",", true));
      const int32_t y = DecimalField(CutField(rest, "/", false));
      const int32_t frames = DecimalField(CutField(rest, ",", false));
      const int32_t speed = DecimalField(CutField(rest, ",", false));
      if (chip <= 0 || chip > kMaxPictureTileChip) return true;
      const size_t i = static_cast<size_t>(chip) + 1;
      if (i >= s.pictureTileNames.size()) {
        s.pictureTileNames.resize(i + 1);
        for (auto* list : {&s.pictureTileOffsetsX, &s.pictureTileOffsetsY, &s.pictureTileFrameCounts,
                           &s.pictureTileFrameSpeeds}) list->resize(i + 1, 0);
      }
      s.pictureTileNames[i] = name;
      s.pictureTileOffsetsX[i] = x;
      s.pictureTileOffsetsY[i] = y;
      s.pictureTileFrameCounts[i] = std::max(frames, 1);
      s.pictureTileFrameSpeeds[i] = std::max(speed, 1);
      g_GameRuntime.tilesetReload = 1;
      return true;
    }
    default:
      return true;
  }
}

void Game_CommandRunner::DrawKeyInputBox() {
  const Game_CommandRunner* r = this;
  while (!r->children.empty()) r = &r->children.front();
  if (r->textInputHandle == 0) return;
  auto colour = [](int entry) {
    auto part = [&](int item) { return std::max(0, GetDatabaseInt(g_SystemDatabase, 12, entry, item)); };
    return static_cast<uint64_t>(ZeRad::PackScreenColor(part(0), part(1), part(2)));
  };
  const uint64_t keep = static_cast<uint64_t>(-1);
  ZeRad::SetKeyInputColors(colour(10), colour(10), colour(11), colour(10), colour(12), colour(10), colour(12), 0, 0, 0,
                           keep, keep, keep, keep, keep, keep, keep);
  switch (g_VariableStore.GetSystemValue(42)) {
    case 0: ZeRad::SetDefaultFontType(0); break;
    case 1: ZeRad::SetDefaultFontType(34); break;
    case 2: ZeRad::SetDefaultFontType(1); break;
    case 3: ZeRad::SetDefaultFontType(35); break;
    default: break;
  }
  const int scale = std::max(1, WindowScale);
  ZeRad::DrawKeyInputText(g_VariableStore.GetSystemValue(40) * scale, g_VariableStore.GetSystemValue(41) * scale,
                          r->textInputHandle, 1);
}
