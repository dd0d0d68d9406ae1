// The model dispatchers: each jumps to the active renderer's operation; software mode answers 0.
#include "library/graphics/graphics_system.h"
#include "library/model/model_d3d11.h"
#include "library/model/model_d3d9.h"
#include "library/model/model_system.h"

namespace ZeRad {

namespace {
// Sends each model operation to the Direct3D 11 or Direct3D 9 code by testing the selected backend
// at every call, with no state of its own. Drawing, shape updates and buffer setup run for the
// active renderer. Some release functions also call a renderer that is not active, since memory it
// allocated may outlive a change of backend.
bool D3D11() { return Graphics_BackendSelector == kGraphicsBackendD3D11; }
bool D3D9() { return Graphics_BackendSelector == kGraphicsBackendD3D9; }
}  // namespace

int MV1_Platform_BeginModelDraw(MODEL_HANDLE_DATA* model) {
  if (D3D9()) return MV1_D3D9_BeginModelDraw(model);
  return D3D11() ? MV1_D3D11_BeginModelDraw(model) : 0;
}
int MV1_Platform_DrawMesh(MODEL_MESH* mesh, int triangleList) {
  if (D3D11()) MV1_D3D11_DrawMesh(mesh, triangleList);
  if (D3D9()) MV1_D3D9_DrawMesh(mesh, triangleList);
  return 0;
}
// Direct3D 9 has no closing step, so it answers 0 like software mode.
int MV1_Platform_EndModelDraw() { return D3D11() ? MV1_D3D11_EndModelDraw() : 0; }
int MV1_Platform_UpdateShapes(int modelHandle) {
  if (D3D11()) MV1_D3D11_UpdateShapes(modelHandle);
  if (D3D9()) MV1_D3D9_UpdateShapes(modelHandle);
  return 0;
}
// The Direct3D 9 result is passed on; under Direct3D 11 the answer is 0.
int MV1_Platform_SetupVertexBuffers(int baseHandle, int flag, int async) {
  if (D3D11()) MV1_D3D11_SetupVertexBuffers(baseHandle, flag, async);
  return D3D9() ? MV1_D3D9_SetupVertexBuffers(baseHandle, flag, async) : 0;
}
int MV1_Platform_SetupInstanceVertexBuffers(int modelHandle, int async) {
  if (D3D11()) MV1_D3D11_SetupInstanceVertexBuffers(modelHandle, async);
  return D3D9() ? MV1_D3D9_SetupInstanceVertexBuffers(modelHandle, async) : 0;
}
int MV1_Platform_OnModelBaseRelease(MODELBASE_HANDLE_DATA*) { return 0; }
int MV1_Platform_ReleaseFreeBoneVertices(MODELBASE_TRIANGLELIST* list) {
  // Only memory: freed whatever interface is active now.
  MV1_D3D9_ReleaseCPUVertexArrays(list);
  // Runs for every backend too, and its result is the one returned.
  return MV1_D3D11_ReleaseFreeBoneVertices(list);
}
int MV1_Platform_ReleaseVertexBuffers(int baseHandle) {
  if (D3D9()) return MV1_D3D9_ReleaseVertexBuffers(baseHandle);
  return D3D11() ? MV1_D3D11_ReleaseVertexBuffers(baseHandle) : 0;
}
int MV1_Platform_ReleaseInstanceVertexBuffers(int modelHandle) {
  // The Direct3D 9 shape copies are memory (its buffers went with its device): they go whatever
  // interface is active.
  const int result = MV1_D3D9_ReleaseInstanceVertexBuffers(modelHandle);
  // Under Direct3D 11 both releases run, and the second one's result is returned.
  return D3D11() ? MV1_D3D11_ReleaseInstanceVertexBuffers(modelHandle) : result;
}
// Called without testing the backend, so it must cope with Direct3D 11 not being active.
int MV1_Platform_ReleaseWorkBuffer() { return MV1_D3D11_ReleaseWorkBuffer(); }

}  // namespace ZeRad
