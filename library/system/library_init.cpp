// Library start-up and shut-down in their fixed orders and the three locked entry points.
#include "library/system/library_init.h"

#include <algorithm>

#include "library/core/base_functions.h"
#include "library/core/call_lock.h"
#include "library/core/char_code.h"
#include "library/core/clock.h"
#include "library/core/format_output.h"
#include "library/core/input.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/message_pump.h"
#include "library/core/socket.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/font/font.h"
#include "library/model/model_d3d11.h"
#include "library/model/live2d_core.h"
#include "library/model/model_system.h"
#include "library/movie/movie.h"
#include "library/movie/theora_decoder.h"
#include "library/font/input_char.h"
#include "library/font/key_input.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graph_reload.h"
#include "library/files/archive_filesystem.h"
#include "library/files/stream_funcs.h"
#include "library/filter/graph_filter.h"
#include "library/core/winapi_table.h"
#include "library/window/window.h"
#include "library/d3d11/d3d11_backend.h"
#include "library/d3d9/d3d9_backend.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_movie.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shader.h"
#include "library/graphics/soft_image_handle.h"
#include "library/image/image_loader_chain.h"
#include "library/sound/sound.h"

namespace ZeRad {

namespace {

char16_t g_savedCurrentDir[1536];  // 3072 bytes

// Step 7: in exclusive full screen, make sure the display offers the screen mode.
void TestDisplayMode() {
  int retry32 = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    int width = 0;
    int height = 0;
    const int bits = GetScreenColorBits();
    GetScreenModeSize(&width, &height);
    AppendLogFormatUtf16(u"設定されている画面設定 %dx%d %dbit color", width, height, bits);
    Graphics_Display_Enumerate();
    const int display = Graphics_Display_GetChosenIndex();
    const int count = GetDisplayModeCount(display);
    for (int i = 0; i < count; ++i) {
      DISPLAYMODEDATA mode{};
      GetDisplayModeRecord(&mode, i, display);
      if (mode.width == width && mode.height == height && (mode.colorBits == bits || (retry32 && mode.colorBits == 32))) {
        return;
      }
    }
    AppendLogUtf16(u"対応している画面モードなし");
    if (!(width == 640 && height == 480 && bits == 16)) return;
    if (GraphSystem.NoHardwareRequest) {
      retry32 = 1;
    } else {
      // Any refresh rate when the display's cannot be read.
      SetScreenMode(640, 480, 32, std::max(GetRefreshRate(), 0));
    }
  }
}

int DesktopColorBits() {
  HDC dc = WinApiTable.GetDC(nullptr);
  const int bits = WinApiTable.GetDeviceCaps(dc, BITSPIXEL) * WinApiTable.GetDeviceCaps(dc, PLANES);
  WinApiTable.ReleaseDC(nullptr, dc);
  return bits;
}

void PumpUpkeep(int feedSound) {
  if (feedSound) {
    Sound_UpdateStreams();
    Sound_UpdateSoftSoundPlayers();
    Sound_UpdatePlayingBuffers();
    Sound_PrunePlayList();
  }
  Sound_DeleteFinishedAutoSounds();
  Graphics_Platform_TrimUploadPools();
}

// The on-screen log needs a graphics device: the Direct3D 11 device, or the DirectDraw object
// of the other renderers.
bool GraphicsDeviceCreated() {
  return Graphics_BackendSelector == kGraphicsBackendD3D11 ? DxApi_IsD3D11DeviceCreated() != 0
                                                            : Graphics_Platform_GetDirectDraw7() != nullptr;
}

// The areas' services the message pump runs, the window code's operations the areas below it
// call, the graphs of the movie decoder's planes, the shut-down the fatal-error exit runs and
// the device check of the on-screen log: set before the main window exists, so every pump that
// has a window to serve runs them.
void RegisterServices() {
  MessagePump_SetServices({&Graphics_Screen_FlipWithSubBackBuffer, &PumpUpkeep, &Sound_StepFlaggedHandles,
                           &Sound_Output_CheckDeviceChange, &KeyInput_ProcessFrame});
  Window_SetOperations({&Window_UpdateStyle, &MoveWindowTo, &Window_PauseImageShown, &Window_IsWindowLike,
                        &Window_FullScreenCursorStep, &Window_ProcessActivate});
  Theora_SetGraphOperations(
      {&GetShaderModelVersion, &Graphics_Image_MakeMoviePlaneGraph, &Graphics_Image_FillMoviePlaneGraph});
  SetLibraryShutDown(&TerminateLibraryUnlocked);
  ScreenLog_SetDeviceCheck(&GraphicsDeviceCreated);
  RegisterGraphicsAreaHooks();
}

int FailStartUp() {
  if (GetSystemState().initialised) TerminateLibraryUnlocked();
  UnindentLog();
  AppendLogUtf16(u"VUderudの初期化処理失敗\n");
  GetSystemState().initialising = 0;
  return -1;
}

}  // namespace


void RegisterGraphicsAreaHooks() {
  GRAPHICS_AREA_HOOKS hooks;
  hooks.startFonts = &Font_Handle_InitType;
  hooks.endFonts = &Font_Terminate;
  hooks.rebuildFonts = &Font_RebuildAll;
  hooks.getDefaultFontState = &Font_Default_GetState;
  hooks.setDefaultFontState = &Font_Default_SetState;
  hooks.drawScreenLog = &ScreenLog_Draw;
  hooks.deleteModelHandles = &DeleteAllModelHandles;
  hooks.deleteModelBases = &MV1_DeleteAllModelBases;
  hooks.deleteLive2DModelHandles = &DeleteAllLive2DModelHandles;
  hooks.flushModelDraws = &MV1_FlushPendingDraw;
  hooks.makeModelVertexBuffers = &MV1_SetupAllVertexBuffers;
  hooks.releaseModelVertexBuffers = &MV1_TerminateAllVertexBuffers;
  hooks.releaseD3D11ModelShaders = &Graphics_D3D11_ShaderPackage_ReleaseModel;
  hooks.freeD3D11ModelShaderPackage = [] {
    Graphics_D3D11_ShaderPackage_FreeModel();
    return 0;
  };
  hooks.convertYuvPlanes = &GraphFilter_ConvertYuvPlanes;
  hooks.blurShadowMap = &GraphFilter_ShadowMapGauss;
  Graphics_SetAreaHooks(hooks);
}

int InitializeLibrary() {
  if (GetSystemState().initialised) return 0;
  CallLock_Enter();
  const int result = InitializeLibraryUnlocked();
  CallLock_Leave();
  return result;
}

int TerminateLibrary() {
  if (!GetSystemState().initialised) return 0;
  CallLock_Enter();
  const int result = TerminateLibraryUnlocked();
  CallLock_Leave();
  CallLock_Destroy();
  return result;
}

int PumpMessages() {
  CallLock_Enter();
  const int result = Window_ProcessMessages();
  CallLock_Leave();
  return result;
}

int InitializeLibraryUnlocked() {
  if (GetSystemState().initialised) return 0;
  AppendLogUtf16(u"VUderudの初期化処理開始\n");
  IndentLog();
  WinApi_EnsureLoaded();
  RegisterServices();
  GetSystemState().initialising = 1;
  GetWindowState().quitReceived = 0;
  ClearEndRequest();

  // The character-code module keeps no started state: its tables are built on first use.
  InitSineTable();
  EnsureDefaultCharCodes();

  Archive_Initialize();
  ChangeStreamFunctions(nullptr);
  File_Stream_GetCurrentDir(g_savedCurrentDir, sizeof g_savedCurrentDir);
  Log_Open();

  if (Window_IsExclusiveFullScreen()) TestDisplayMode();

  if ((DesktopColorBits() == 24 && Window_IsWindowLike()) || GetScreenColorBits() == 24) {
    AppendLogUtf16(u"VUderudは２４ビットカラーモードに対応していません\n");
    UnindentLog();
    AppendLogUtf16WithErrorCode(kErrorDesktop24Bit, u"VUderudの初期化処理失敗");
    SetLastErrorInfo(kErrorDesktop24Bit, u"VUderudの初期化処理失敗");
    Window_ReleaseStartClaim();
    GetSystemState().initialising = 0;
    return -1;
  }

  Clock_InitializeCounter();
  LogSystemInformation();
  SetGraphRestoreCallback(nullptr);
  Com_Start();

  if (Window_Initialize() == -1) return FailStartUp();
  if (Input_Initialize() == -1) return FailStartUp();
  SoundConvert_Initialize();
  Sound_Initialize();
  BaseImage_InitializeManage();
  SoftImage_InitializeManage();
  Movie_Initialize();
  // The hardware back ends the graphics start-up may choose, by their operation tables.
  Graphics_RegisterBackend(kGraphicsBackendD3D11, Graphics_D3D11_FillBackend);
  Graphics_RegisterBackend(kGraphicsBackendD3D9, Graphics_D3D9_FillBackend);
  if (Graphics_Start() < 0) {
    if (IsStartEndedBySignal()) SetLastErrorInfo(kErrorStartEndedBySignal, u"VUderudの初期化処理中断");
    return FailStartUp();
  }
  InputChar_Initialize();

  GetSystemState().initialised = 1;
  if (Window_IsExclusiveFullScreen()) ForceWindowToForeground(GetWindowState().mainWindow, 1);
  ScreenLog_Initialize();
  SetDrawTarget(-2);
  SetDrawTarget(-4);
  if (MV1_Initialize() < 0) return FailStartUp();
  Live2D_Initialize();

  GetSystemState().initialising = 0;
  UnindentLog();
  AppendLogUtf16(u"VUderudの初期化処理終了\n");
  return 0;
}

int TerminateLibraryUnlocked() {
  if (!GetSystemState().initialised) return 0;
  WinApi_EnsureLoaded();
  WINDOW_STATE& window = GetWindowState();
  window.closeState = 1;

  DeleteAllSoftImages();
  ScreenLog_Terminate();
  Network_Terminate();
  Live2D_Terminate();
  Sound_StopMusic();
  MV1_ShutDown();
  Graphics_End();
  Filter_Terminate();
  SoftImage_TerminateManage();
  Movie_Terminate();
  Input_Terminate();
  InputChar_Terminate();
  Sound_Terminate();
  SoundConvert_Terminate();
  Window_Terminate();
  Com_End();

  GetSystemState().initialised = 0;

  // Bounded: a window that never reports its end cannot hold the process.
  for (int pass = 0; pass < 1000; ++pass) {
    if (Window_ProcessMessages() != 0 || window.quitReceived || window.destroyed) break;
  }

  const char16_t* className = GetWindowSettings().className;
  WinApiTable.UnregisterClassW(className, window.instance);
  // Bounded too (5 seconds): a window that refuses to go must not keep the process alive.
  for (int tries = 0; tries < 50 && window.mainWindow != nullptr; ++tries) {
    HWND found = WinApiTable.FindWindowW(className, nullptr);
    if (found == nullptr || found != window.mainWindow) break;
    WinApiTable.DestroyWindow(found);
    WinApiTable.Sleep(100);
  }
  // The window's destruction posted a quit for the loop that has ended: where no pump took it (a
  // quit had ended the loop before), a later start's first pump would read it as its own.
  MSG quit;
  for (int taken = 0; taken < 16 && WinApiTable.PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE); ++taken) {
  }

  File_Stream_ChDir(g_savedCurrentDir);
  Archive_Terminate();
  MemDump();
  Log_Close();
  Memory_Terminate();
  WinApi_FreeAll();
  return 0;
}

}  // namespace ZeRad
