// The Live2D layer's start-up and shut-down: the Live2DModel handle type, the framework statics
// and id table, the outside core library bound by name, and the Live2D shader package of the
// active graphics interface. The core library is looked up in the run-time module registry
// only, which holds none on this system, so the layer takes its "not available" path.
#pragma once

#include <cstdint>

#include "library/core/handle_manager.h"
#include "library/files/archive_open.h"
#include "library/model/live2d_framework.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

inline constexpr int kLive2DCoreExports = 36;

struct LIVE2D_CORE_EXPORT {
  const char* name;
  int stackBytes;
  int tabs;
};
extern const LIVE2D_CORE_EXPORT Live2D_CoreExports[kLive2DCoreExports];

struct LIVE2D_SYSTEM {
  int32_t initialised;
  HMODULE core;
  char16_t corePath[1024];
  FARPROC binding[kLive2DCoreExports];
  int32_t useD3D11;
  D_CubismIdTable* idTable;
  uint8_t* packageImage;
  ARCHIVE_STATE packageArchive;
  int32_t packageOpen;
};
extern LIVE2D_SYSTEM Live2DSys;

// The embedded Live2D shader packages (model_shader_code.cpp): base64 text over the archive's
// LZ, decoded in place the first time.
extern char Live2D_D3D9PackageText[];
extern char Live2D_D3D11PackageText[];
struct LIVE2D_PACKAGE {
  int32_t decoded;
  uint32_t size;  // bytes once decoded
  char* text;
};

int Live2D_Initialize();
int Live2D_Terminate();
int Live2D_Platform_Initialize();
int Live2D_Platform_Terminate();
int Live2D_LoadCore();
int Live2D_UnloadCore();
int Live2D_SetupShaderPackage(LIVE2D_PACKAGE* package);
int Live2D_InitModelRecord(HANDLEHEAD* record);
int Live2D_ReleaseModelRecord(HANDLEHEAD* record);
int DeleteAllLive2DModelHandles();

}  // namespace ZeRad
