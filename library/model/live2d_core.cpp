// Live2D start-up and shut-down, the core library binding and the shader package.
#include "library/model/live2d_core.h"

#include <cstring>
#include <string>

#include "library/core/base64.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/files/archive_lz.h"
#include "library/graphics/graphics_system.h"
#include "library/model/model_records.h"
#include "platform/win32/module_loader.h"

namespace ZeRad {

// Brings the Live2D layer up and down around one shared record, Live2DSys. Live2D_Initialize
// registers the model handle type, creates the JSON statics and id table, then binds the core
// library and opens the shader package for the active graphics backend. Any failure in that
// platform step sends it through Live2D_Terminate, which undoes whatever was set up. Models are
// released first there, while the core library and the framework's shared objects still exist.
LIVE2D_SYSTEM Live2DSys{};

// Entry i names the function kept in binding[i], so reordering entries moves the binding slots
// too. The lookup uses only the name; stackBytes and tabs serve the log line for a missing
// function.
const LIVE2D_CORE_EXPORT Live2D_CoreExports[kLive2DCoreExports] = {
    {"csmGetVersion", 0, 5},
    {"csmGetLatestMocVersion", 0, 3},
    {"csmGetMocVersion", 8, 4},
    {"csmGetLogFunction", 0, 4},
    {"csmSetLogFunction", 4, 4},
    {"csmReviveMocInPlace", 8, 4},
    {"csmGetSizeofModel", 4, 4},
    {"csmInitializeModelInPlace", 12, 2},
    {"csmUpdateModel", 4, 5},
    {"csmReadCanvasInfo", 16, 4},
    {"csmGetParameterCount", 4, 3},
    {"csmGetParameterIds", 4, 4},
    {"csmGetParameterMinimumValues", 4, 1},
    {"csmGetParameterMaximumValues", 4, 1},
    {"csmGetParameterDefaultValues", 4, 1},
    {"csmGetParameterValues", 4, 3},
    {"csmGetPartCount", 4, 5},
    {"csmGetPartIds", 4, 5},
    {"csmGetPartOpacities", 4, 4},
    {"csmGetPartParentPartIndices", 4, 2},
    {"csmGetDrawableCount", 4, 4},
    {"csmGetDrawableIds", 4, 4},
    {"csmGetDrawableConstantFlags", 4, 2},
    {"csmGetDrawableDynamicFlags", 4, 2},
    {"csmGetDrawableTextureIndices", 4, 1},
    {"csmGetDrawableDrawOrders", 4, 2},
    {"csmGetDrawableRenderOrders", 4, 2},
    {"csmGetDrawableOpacities", 4, 3},
    {"csmGetDrawableMaskCounts", 4, 2},
    {"csmGetDrawableMasks", 4, 4},
    {"csmGetDrawableVertexCounts", 4, 2},
    {"csmGetDrawableVertexPositions", 4, 1},
    {"csmGetDrawableVertexUvs", 4, 3},
    {"csmGetDrawableIndexCounts", 4, 2},
    {"csmGetDrawableIndices", 4, 3},
    {"csmResetDrawableDynamicFlags", 4, 1},
};

namespace {

LIVE2D_PACKAGE g_d3d9Package{0, 0, Live2D_D3D9PackageText};
LIVE2D_PACKAGE g_d3d11Package{0, 0, Live2D_D3D11PackageText};

}  // namespace

int Live2D_InitModelRecord(HANDLEHEAD* record) {
  auto* r = reinterpret_cast<LIVE2DMODEL_HANDLE_DATA*>(record);
  r->value0 = r->value1 = 0;
  r->scale0 = r->scale1 = 1.0f;
  r->value2 = 0;
  r->value3 = -1;
  return 0;
}

// The framework call takes the pointer by value, so the record's own copy is cleared here. A
// record that never got a model passes null, which is accepted.
int Live2D_ReleaseModelRecord(HANDLEHEAD* record) {
  auto* r = reinterpret_cast<LIVE2DMODEL_HANDLE_DATA*>(record);
  Live2D_DeleteFrameworkObject(static_cast<D_CubismFrameworkObject*>(r->model));
  r->model = nullptr;
  return 0;
}

int DeleteAllLive2DModelHandles() { return Handle_ReleaseAll(HANDLETYPE_LIVE2DMODEL, nullptr); }

int Live2D_LoadCore() {
  LIVE2D_SYSTEM& s = Live2DSys;
  if (s.core != nullptr) return 0;
  const bool ownPath = s.corePath[0] != 0;
  s.core = LoadLibraryW(ownPath ? s.corePath : u"Live2DCubismCore.dll");
  if (s.core == nullptr) {
    // Only a path set by the caller is logged as failed; a missing library under the default name
    // is reported by the -1 alone.
    if (ownPath) AppendLogUtf16(u"Live2DCubismCore.dll の読み込みに失敗しました\n");
    return -1;
  }
  AppendLogUtf16(u"Live2DCubismCore.dll の読み込みに成功しました\n");
  for (int i = 0; i < kLive2DCoreExports; ++i) s.binding[i] = GetProcAddress(s.core, Live2D_CoreExports[i].name);
  // All addresses are fetched before this check, which stops at the first missing one. The library
  // stays loaded on that -1, and Live2D_Initialize unloads it through Live2D_Terminate.
  for (int i = 0; i < kLive2DCoreExports; ++i) {
    if (s.binding[i] != nullptr) continue;
    const LIVE2D_CORE_EXPORT& e = Live2D_CoreExports[i];
    // For csmGetMocVersion this builds "_csmGetMocVersion@8", then four tabs, then the message's
    // ending.
    std::u16string line = u"Error : Live2D API _";
    for (const char* c = e.name; *c != 0; ++c) line += static_cast<char16_t>(*c);
    line += u"@";
    for (char c : std::to_string(e.stackBytes)) line += static_cast<char16_t>(c);
    line.append(static_cast<size_t>(e.tabs), u'\t');
    line += u"を取得できませんでした\n";
    AppendLogUtf16(line.c_str());
    return -1;
  }
  return 0;
}

int Live2D_UnloadCore() {
  LIVE2D_SYSTEM& s = Live2DSys;
  if (s.core != nullptr) FreeLibrary(s.core);
  s.core = nullptr;
  std::memset(s.binding, 0, sizeof s.binding);
  return 0;
}

int Live2D_SetupShaderPackage(LIVE2D_PACKAGE* package) {
  // Decoding overwrites the text with its shorter binary form, so it must run once per process.
  // The flag outlives Live2D_Terminate, and a later start goes straight to the LZ step.
  if (!package->decoded) {
    package->decoded = 1;
    package->size = Base64_Decode(package->text, package->text);
  }
  const char* text = package->text;
  const uint32_t packedSize = package->size;
  // With no output buffer the decoder only reports the unpacked size, which sizes the block for
  // the second call.
  const int64_t size = Archive_LZ_Decode(text, packedSize, nullptr, 0);
  if (size <= 0) return -1;
  auto* image = static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(size), "RoZira2VUvurud4", 154));
  if (image == nullptr) return -1;
  Archive_LZ_Decode(text, packedSize, image, static_cast<uint64_t>(size));
  Archive_ClearState(&Live2DSys.packageArchive);
  if (Archive_OpenFromMemory(&Live2DSys.packageArchive, image, static_cast<uint64_t>(size), nullptr, nullptr) < 0) {
    MemFree(image);
    return -1;
  }
  // From here Live2DSys owns the block, and Live2D_Terminate frees it.
  Live2DSys.packageImage = image;
  Live2DSys.packageOpen = 1;
  return 0;
}

int Live2D_Platform_Initialize() {
  if (Live2D_LoadCore() < 0) return -1;
  Live2DSys.useD3D11 = Graphics_BackendSelector == kGraphicsBackendD3D11 ? 1 : 0;
  if (Graphics_BackendSelector == kGraphicsBackendD3D9)
    return Live2D_SetupShaderPackage(&g_d3d9Package);
  if (Graphics_BackendSelector == kGraphicsBackendD3D11)
    return Live2D_SetupShaderPackage(&g_d3d11Package);
  // Other backends have no package, so start-up fails even though the core library was loaded.
  return -1;
}

int Live2D_Platform_Terminate() { return Live2D_UnloadCore(); }

int Live2D_Initialize() {
  LIVE2D_SYSTEM& s = Live2DSys;
  if (s.initialised) return 0;
  Handle_RegisterType(HANDLETYPE_LIVE2DMODEL, sizeof(LIVE2DMODEL_HANDLE_DATA), 32768, Live2D_InitModelRecord,
                      Live2D_ReleaseModelRecord, nullptr, u"Live2DModel");
  Live2D_CreateJsonStatics();
  s.idTable = Live2D_CreateIdTable();
  if (Live2D_Platform_Initialize() < 0) {
    Live2D_Terminate();
    return -1;
  }
  // Set only after full success, so a failed start can be tried again.
  s.initialised = 1;
  return 0;
}

int Live2D_Terminate() {
  LIVE2D_SYSTEM& s = Live2DSys;
  // The type is missing if start-up never ran, hence the test. Handles go before their type, whose
  // release callback they need.
  if (Handle_GetType(HANDLETYPE_LIVE2DMODEL) != nullptr) {
    Handle_ReleaseAll(HANDLETYPE_LIVE2DMODEL, nullptr);
    Handle_UnregisterType(HANDLETYPE_LIVE2DMODEL);
  }
  if (Live2D_Platform_Terminate() < 0) return -1;
  Live2D_ReleaseJsonStatics();
  Live2D_DeleteIdTable(s.idTable);
  s.idTable = nullptr;
  Live2D_ReleaseRendererShared();
  // The archive was opened over packageImage, so it is closed before that memory is freed.
  if (s.packageOpen) Archive_CloseAndClear(&s.packageArchive);
  s.packageOpen = 0;
  if (s.packageImage != nullptr) MemFree(s.packageImage);
  s.packageImage = nullptr;
  s.initialised = 0;
  return 0;
}

}  // namespace ZeRad
