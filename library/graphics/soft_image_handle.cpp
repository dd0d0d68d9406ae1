// SoftImage handles over BASEIMAGE records.
#include "library/graphics/soft_image_handle.h"

#include "library/graphics/graph_create.h"
#include "library/graphics/screen_flip.h"

namespace ZeRad {

namespace {

// Gates the handle type's life: set only after registration succeeds, so a second initialisation
// fails, and creation and mass deletion are refused while it is 0. The other calls reach their
// image through SoftImage_Get.
int g_registered = 0;

int DeleteRecord(HANDLEHEAD* record) {
  auto* s = reinterpret_cast<SOFTIMAGE*>(record);
  FreeBaseImage(&s->image);
  // Leaves no stale pointers to the freed pixels in the record.
  s->image = BASEIMAGE{};
  return 0;
}

}  // namespace

int SoftImage_Initialize() {
  if (g_registered) return -1;
  if (Handle_RegisterType(HANDLETYPE_SOFTIMAGE, sizeof(SOFTIMAGE), kSoftImageHandleMax, nullptr,
                          DeleteRecord, nullptr, u"SoftImage") != 0)
    return -1;
  g_registered = 1;
  return 0;
}

int SoftImage_Terminate() {
  if (!g_registered) return -1;
  // Cleared before the release, so no new image can be created from here on; the handles then go
  // before their type does.
  g_registered = 0;
  Handle_ReleaseAll(HANDLETYPE_SOFTIMAGE, nullptr);
  return Handle_UnregisterType(HANDLETYPE_SOFTIMAGE);
}

int SoftImage_InitializeManage() { return SoftImage_Initialize() == 0 ? 0 : -1; }
int SoftImage_TerminateManage() { return SoftImage_Terminate() == 0 ? 0 : -1; }

SOFTIMAGE* SoftImage_Get(int handle) {
  // The sign is tested first because an error value such as -1 has every type bit set.
  if (handle < 0 || ((handle & kHandleTypeMask) >> kHandleTypeShift) != HANDLETYPE_SOFTIMAGE)
    return nullptr;
  return reinterpret_cast<SOFTIMAGE*>(Handle_GetRecordWait(handle));
}

int CreateSoftImageXRGB8(int width, int height) {
  if (!g_registered || width <= 0 || height <= 0) return -1;
  const int handle = Handle_Allocate(HANDLETYPE_SOFTIMAGE, 0, -1);
  if (handle == -1) return -1;
  SOFTIMAGE* s = SoftImage_Get(handle);
  if (s == nullptr || CreateXRGB8BaseImage(width, height, &s->image) != 0) {
    // Gives the handle back when the image cannot be made, so a failed call leaves none behind.
    Handle_Release(handle);
    return -1;
  }
  return handle;
}

int CaptureDrawTargetToSoftImage(int x1, int y1, int x2, int y2, int handle) {
  SOFTIMAGE* s = SoftImage_Get(handle);
  if (s == nullptr) return -1;
  return GetDrawTargetImageAt(x1, y1, x2, y2, &s->image, 0, 0);
}

int ReleaseSoftImage(int handle) {
  // The lookup also checks the type, so a handle of another kind gives -1 instead of being
  // released.
  if (SoftImage_Get(handle) == nullptr) return -1;
  return Handle_Release(handle);
}

int DeleteAllSoftImages() {
  if (!g_registered) return -1;
  // The type stays registered, so new soft images can be created afterwards.
  return Handle_ReleaseAll(HANDLETYPE_SOFTIMAGE, nullptr);
}

int CreateGraphFromSoftImage(int handle) {
  SOFTIMAGE* s = SoftImage_Get(handle);
  if (s == nullptr) return -1;
  // The soft image is not released here; its handle stays with the caller.
  return CreateGraphFromBaseImage(&s->image, nullptr, 1, 0);
}

}  // namespace ZeRad
