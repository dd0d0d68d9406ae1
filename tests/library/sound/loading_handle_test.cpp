// Every public sound and soft-sound call made on a handle whose asynchronous load has not ended.
// The load reads its file through a file-system table whose open, on a loading thread, first asks
// the main thread for a turn: the load cannot go on until the main thread waits for it, so the
// handle is surely still loading when the call is made. A call that waits for the load while it
// holds a lock the load's end needs never returns; a guard ends the program then.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>

#include "library/core/async_load.h"
#include "library/core/handle_manager.h"
#include "library/core/library_state.h"
#include "library/files/stream_funcs.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

constexpr int kLoadingFrames = 3000;  // the test sound: 16-bit stereo at 44100 Hz

// Fails the test and ends the program when the guarded call has not returned within the limit:
// a call that never returns cannot be failed in any other way.
class LoadingCallHangGuard {
 public:
  explicit LoadingCallHangGuard(std::string what) : what_(std::move(what)), watcher_([this] { Watch(); }) {}
  LoadingCallHangGuard(const LoadingCallHangGuard&) = delete;
  LoadingCallHangGuard& operator=(const LoadingCallHangGuard&) = delete;
  ~LoadingCallHangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      returned_ = true;
    }
    changed_.notify_one();
    watcher_.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, std::chrono::seconds(20), [this] { return returned_; })) return;
    ADD_FAILURE() << what_ << " on a loading handle has not returned after 20 s";
    std::fflush(stdout);
    std::_Exit(1);
  }
  const std::string what_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool returned_ = false;
  std::thread watcher_;
};

// The gate: an open on a loading thread waits for a main-thread turn; the main thread gives one
// only from inside a wait (for a load, or in the message pump).
std::atomic<int> g_gatedOpens{0};
std::mutex g_gateMutex;
std::condition_variable g_gateReached;
FILE_SYSTEM_FUNCS g_ungatedFiles;

int GrantTurn(MAINTHREAD_REQUEST*) { return 0; }

STREAM_VALUE GatedOpen(const char16_t* path, int useCache, int block, int backgroundRead) {
  if (!AsyncLoad_IsMainThread()) {
    {
      std::lock_guard<std::mutex> lock(g_gateMutex);
      g_gatedOpens.fetch_add(1);
    }
    g_gateReached.notify_all();
    MAINTHREAD_REQUEST request{};
    request.callback = &GrantTurn;
    AsyncLoad_RequestMainThread(&request);
  }
  return g_ungatedFiles.Open(path, useCache, block, backgroundRead);
}

class LoadingHandleTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    SoundSystemTest::SetUp();
    AsyncLoad_Initialize(SysThread_GetCurrentId());
    ASSERT_EQ(AsyncLoad_StartThreads(4), 0);
    WaveLayout w;
    w.channels = 2;
    w.data = Samples16(Ramp(kLoadingFrames, 2));
    const std::vector<std::uint8_t> image = BuildWave(w);
    dir_ = std::filesystem::temp_directory_path() / ("plavo-loading-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const std::string narrow = (dir_ / "ramp.wav").string();
    std::ofstream(narrow, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    path_.assign(narrow.begin(), narrow.end());
    g_ungatedFiles = *File_Stream_GetFileSystemFuncs();
    FILE_SYSTEM_FUNCS gated = g_ungatedFiles;
    gated.Open = &GatedOpen;
    ChangeStreamFunctionsWide(&gated);
    SetAsyncLoadFlag(1);
  }
  void TearDown() override {
    SetAsyncLoadFlag(0);
    ChangeStreamFunctionsWide(nullptr);
    SoundSystemTest::TearDown();
    AsyncLoad_StopThreads();
    AsyncLoad_Terminate();
    std::filesystem::remove_all(dir_);
  }
  // Waits until the load of `handle` stands at the gate; the handle is then loading.
  void AwaitGate(int handle, int opensBefore) {
    std::unique_lock<std::mutex> lock(g_gateMutex);
    ASSERT_TRUE(g_gateReached.wait_for(lock, std::chrono::seconds(20), [&] { return g_gatedOpens.load() > opensBefore; }))
        << "the load never reached its file";
    lock.unlock();
    ASSERT_EQ(Handle_IsAsyncLoading(handle), 1);
  }
  // A sound loading from the file: decoded whole (dataType 0) or as a stream (2).
  int LoadingSound(int dataType) {
    const int before = g_gatedOpens.load();
    SOUND_LOAD_PARAM param;
    Sound_InitLoadParam(&param);
    param.dataType = dataType;
    const int handle = Sound_LoadFromFile(&param, path_.c_str(), 1, -1, 1, 0);
    EXPECT_NE(handle, -1);
    if (handle != -1) AwaitGate(handle, before);
    return handle;
  }
  int LoadingSoftSound() {
    const int before = g_gatedOpens.load();
    SOUND_LOAD_PARAM param;
    Sound_InitLoadParam(&param);
    const int handle = LoadSoftSoundHandle(&param, path_.c_str(), nullptr, 0, 1);
    EXPECT_NE(handle, -1);
    if (handle != -1) AwaitGate(handle, before);
    return handle;
  }
  // Lets a load the call did not wait for end, then removes what is left of the handle.
  static void Finish(int handle) {
    Handle_WaitAsyncLoad(handle);
    Handle_Release(handle);
  }
  std::filesystem::path dir_;
  std::u16string path_;
};

struct LoadingCall {
  const char* name;
  std::function<std::int64_t(int handle)> call;
  std::int64_t expected;
};

TEST_F(LoadingHandleTest, EverySoundCallOnALoadingHandleWaitsForTheLoadAndAnswers) {
  const std::int64_t totalMs = kLoadingFrames * 1000 / 44100;
  const LoadingCall calls[] = {
      {"PlaySoundHandle", [](int h) { return PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1); }, 0},
      {"StopSoundHandle", [](int h) { return StopSoundHandle(h, 0); }, 0},
      {"StopSoundHandle at the loop end", [](int h) { return StopSoundHandle(h, 1); }, 0},
      {"IsSoundHandlePlaying", [](int h) { return IsSoundHandlePlaying(h); }, 0},
      {"SetSoundHandleVolume", [](int h) { return SetSoundHandleVolume(200, h); }, 0},
      {"SetSoundHandleVolumeDb", [](int h) { return SetSoundHandleVolumeDb(9000, h); }, 0},
      {"Sound_GetChannelVolumeLevel", [](int h) { return Sound_GetChannelVolumeLevel(1, h); }, 10000},
      {"SetSoundHandlePan", [](int h) { return SetSoundHandlePan(-500, h); }, 0},
      {"GetSoundHandlePan", [](int h) { return GetSoundHandlePan(h); }, 0},
      {"SetSoundHandleFrequency", [](int h) { return SetSoundHandleFrequency(22050, h); }, 0},
      {"GetSoundHandleFrequency", [](int h) { return GetSoundHandleFrequency(h); }, 44100},
      {"SetSoundPlayPositionTime", [](int h) { return SetSoundPlayPositionTime(10, h); }, 0},
      {"SetSoundPlayPositionByte", [](int h) { return SetSoundPlayPositionByte(400, h); }, 0},
      {"GetSoundPlayPositionByte", [](int h) { return GetSoundPlayPositionByte(h); }, 0},
      {"GetSoundPlayPositionTime", [](int h) { return GetSoundPlayPositionTime(h); }, 0},
      {"SetSoundLoopPointTime", [](int h) { return SetSoundLoopPointTime(10, h); }, 0},
      {"SetSoundLoopPointSample", [](int h) { return SetSoundLoopPointSample(100, h); }, 0},
      {"SetSoundLoopEndTime", [](int h) { return SetSoundLoopEndTime(50, h); }, 0},
      {"SetSoundLoopEndSample", [](int h) { return SetSoundLoopEndSample(2000, h); }, 0},
      {"GetSoundHandleTotalSamples", [](int h) { return GetSoundHandleTotalSamples(h); }, kLoadingFrames},
      {"GetSoundHandleTotalTime", [](int h) { return GetSoundHandleTotalTime(h); }, totalMs},
      {"DeleteSoundHandle", [](int h) { return DeleteSoundHandle(h); }, 0},
      {"DeleteAllSoundHandles", [](int) { return DeleteAllSoundHandles(); }, 0},
      {"Sound_PauseAllSounds", [](int) { return Sound_PauseAllSounds(1) + Sound_PauseAllSounds(0); }, 0},
      {"Sound_UpdateStreams", [](int) { return Sound_UpdateStreams(); }, 0},
      {"Sound_UpdatePlayingBuffers", [](int) { return Sound_UpdatePlayingBuffers(); }, 0},
      {"Sound_PrunePlayList", [](int) { return Sound_PrunePlayList(); }, 0},
      {"Sound_DeleteFinishedAutoSounds", [](int) { return Sound_DeleteFinishedAutoSounds(); }, 0},
      {"Sound_StepFlaggedHandles", [](int) { return Sound_StepFlaggedHandles(); }, 0},
      {"Sound_StopMusic", [](int) { return Sound_StopMusic(); }, 0},
  };
  for (const int dataType : {0, 2}) {
    for (const LoadingCall& c : calls) {
      const std::string what = std::string(c.name) + (dataType == 0 ? " (decoded whole)" : " (stream)");
      SCOPED_TRACE(what);
      const int h = LoadingSound(dataType);
      ASSERT_NE(h, -1);
      std::int64_t result = -2;
      {
        LoadingCallHangGuard guard(what);
        result = c.call(h);
      }
      EXPECT_EQ(result, c.expected);
      Finish(h);
    }
    // Duplicates are made of whole sounds only.
    SCOPED_TRACE(dataType);
    const int h = LoadingSound(dataType);
    int copy = -1;
    {
      LoadingCallHangGuard guard("DuplicateSoundHandle");
      copy = DuplicateSoundHandle(h, 2);
    }
    EXPECT_EQ(copy != -1, dataType == 0);
    EXPECT_EQ(GetSoundHandleTotalSamples(copy), dataType == 0 ? kLoadingFrames : -1);
    DeleteSoundHandle(copy);
    Finish(h);
  }
}

TEST_F(LoadingHandleTest, EverySoftSoundCallOnALoadingHandleWaitsForTheLoadAndAnswers) {
  // Ready handles to convert and copy with: 16-bit and float, the test sound's shape.
  SetAsyncLoadFlag(0);
  const int ints = CreateSoftSoundHandle(2, 16, 44100, 0, kLoadingFrames);
  const int floats = CreateSoftSoundHandle(2, 32, 44100, 1, kLoadingFrames);
  const int player = CreateSoftSoundPlayer(2, 16, 44100, 0);
  SetAsyncLoadFlag(1);
  ASSERT_NE(ints, -1);
  ASSERT_NE(floats, -1);
  ASSERT_NE(player, -1);
  static const std::int16_t kFrames[4] = {1, 2, 3, 4};
  const LoadingCall calls[] = {
      {"GetSoftSoundHandleSampleCount", [](int h) { return GetSoftSoundHandleSampleCount(h); }, kLoadingFrames},
      {"GetSoftSoundHandleFormat",
       [](int h) {
         int channels = 0, bits = 0, rate = 0, isFloat = -1;
         return GetSoftSoundHandleFormat(h, &channels, &bits, &rate, &isFloat) == 0 ? channels * 100 + bits : -1;
       },
       216},
      {"ConvertSoftSoundIntToFloat", [floats](int h) { return ConvertSoftSoundIntToFloat(h, floats); }, 0},
      {"ConvertSoftSoundFloatToInt", [floats](int h) { return ConvertSoftSoundFloatToInt(floats, h); }, 0},
      {"CopySoftSound from it", [ints](int h) { return CopySoftSound(h, ints); }, 0},
      {"CopySoftSound into it", [ints](int h) { return CopySoftSound(ints, h); }, 0},
      {"DeleteSoftSoundHandle", [](int h) { return DeleteSoftSoundHandle(h); }, 0},
      // A sound's data handle is no player: each player call refuses it once it has loaded.
      {"DeleteSoftSoundPlayer", [](int h) { return DeleteSoftSoundPlayer(h); }, -1},
      {"QueueSoftSoundPlayerData", [](int h) { return QueueSoftSoundPlayerData(h, kFrames, 2); }, -1},
      {"QueueSoftSoundPlayerData of no frames", [](int h) { return QueueSoftSoundPlayerData(h, kFrames, 0); }, -1},
      {"GetSoftSoundPlayerQueuedFrames", [](int h) { return GetSoftSoundPlayerQueuedFrames(h); }, -1},
      {"StartSoftSoundPlayer", [](int h) { return StartSoftSoundPlayer(h); }, -1},
      {"StopSoftSoundPlayer", [](int h) { return StopSoftSoundPlayer(h); }, -1},
      {"Sound_UpdateSoftSoundPlayers", [](int) { return Sound_UpdateSoftSoundPlayers(); }, 0},
      {"Sound_PauseSoftSoundPlayers", [](int) { return Sound_PauseSoftSoundPlayers(1) + Sound_PauseSoftSoundPlayers(0); }, 0},
  };
  ASSERT_EQ(StartSoftSoundPlayer(player), 0);
  for (const LoadingCall& c : calls) {
    SCOPED_TRACE(c.name);
    const int h = LoadingSoftSound();
    ASSERT_NE(h, -1);
    std::int64_t result = -2;
    {
      LoadingCallHangGuard guard(c.name);
      result = c.call(h);
    }
    EXPECT_EQ(result, c.expected);
    Finish(h);
  }
  // The player itself still answers.
  EXPECT_EQ(QueueSoftSoundPlayerData(player, kFrames, 2), 0);
  EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), 2);
  DeleteSoftSoundPlayer(player);
  DeleteSoftSoundHandle(ints);
  DeleteSoftSoundHandle(floats);
}

}  // namespace
}  // namespace ZeRad
