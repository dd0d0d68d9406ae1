// Single values of a save file: a read loads the file into its cached snapshot once and answers
// from memory; a write changes the snapshot and marks the file dirty for the next flush.
#include <fcntl.h>
#include <unistd.h>

#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/path_utils.h"
#include "engine/core/error_box.h"
#include "engine/top/save_file.h"

namespace {

// Call IDs that mean "this map event" or "this common event", which have no meaning in a file.
bool IsThisEventCallId(int32_t callId) { return callId >= 1100000 && callId <= 1199999; }
bool IsThisCommonEventCallId(int32_t callId) { return callId >= 1600000 && callId <= 1699999; }

// Loads the file into its snapshot, or starts a blank one when it is missing or did not load.
// Nothing is done (false) for a path that would leave the game folder.
bool PrepareSlotForWrite(int32_t slot, const std::string& stem, std::string& path) {
  if (!FormSavePath(slot, stem, path)) return false;
  LoadSaveFile(slot, false, false, stem);
  if (g_SaveCache.loaded[path] == 1) return true;
  g_SaveCache.snapshots[path] = SaveSnapshot();
  const std::string relative =
      path.compare(0, GameFolder.size(), GameFolder) == 0 ? path.substr(GameFolder.size()) : path;
  CreateFoldersForPath(relative, GameFolder);
  // Make sure the file can be written. It is not emptied: a file that exists but did not load
  // (one that cannot be read, or that ran short) is kept as it is until the flush replaces it
  // whole, so a flush that fails leaves it where it was.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    close(fd);
  } else {
    ErrorBox(false, LocalizeUtf8("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"), path,
             GetErrorLocationText());
  }
  return true;
}

void FinishSlotWrite(const std::string& path) {
  g_SaveCache.MarkSaveDirty(path);
  g_SaveCache.missing[path] = 0;
  g_SaveCache.loaded[path] = 1;
}

}  // namespace

int32_t ReadSlotInt(int32_t slot, int32_t callId, const std::string& stem) {
  if (slot < 0 || IsThisEventCallId(callId) || IsThisCommonEventCallId(callId)) return 0;
  if (!LoadSaveFile(slot, false, false, stem)) return 0;
  std::string path;
  FormSavePath(slot, stem, path);
  SaveSnapshot& snapshot = g_SaveCache.SnapshotOf(path);
  return snapshot.variables.GetIntByCallId(callId, 0, &snapshot.changeableDatabase);
}

std::string ReadSlotString(int32_t slot, int32_t callId, const std::string& stem) {
  if (slot < 0) return LocalizeUtf8("ERROR -1番目以下のデータを読みに行っています");
  if (IsThisCommonEventCallId(callId)) return std::string();
  if (!LoadSaveFile(slot, false, false, stem)) return std::string();
  std::string path;
  FormSavePath(slot, stem, path);
  SaveSnapshot& snapshot = g_SaveCache.SnapshotOf(path);
  return snapshot.variables.GetStringByCallId(callId, 0, &snapshot.changeableDatabase);
}

void WriteSlotInt(int32_t slot, int32_t callId, int32_t value, const std::string& stem) {
  if (IsThisEventCallId(callId) || IsThisCommonEventCallId(callId)) return;
  std::string path;
  if (!PrepareSlotForWrite(slot, stem, path)) return;
  SaveSnapshot& snapshot = g_SaveCache.SnapshotOf(path);
  snapshot.variables.SetIntByCallId(callId, value, &snapshot.changeableDatabase);
  FinishSlotWrite(path);
}

void WriteSlotString(int32_t slot, int32_t callId, const std::string& value, const std::string& stem) {
  if (IsThisCommonEventCallId(callId)) return;
  std::string path;
  if (!PrepareSlotForWrite(slot, stem, path)) return;
  SaveSnapshot& snapshot = g_SaveCache.SnapshotOf(path);
  snapshot.variables.SetStringByCallId(callId, &snapshot.changeableDatabase, value);
  FinishSlotWrite(path);
}
