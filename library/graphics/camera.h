// The 3D transform state the hardware back ends turn into their projection: world, view and
// projection matrices, the camera that builds view and projection, the camera viewport, the
// derived world-to-screen matrix with its view frustum, and the 2D/3D switch. The software
// renderer has no 3D pipeline: it keeps the matrices but never receives them.
#pragma once

#include <cstdint>

#include "library/core/vector_math.h"

namespace ZeRad {

struct CAMERA_STATE {
  MATRIX4_D matrix2D, world, view, projection, viewport, viewportInverse, cameraViewport;
  MATRIX4 worldF, viewF, projectionF, viewportF, cameraViewportF;
  MATRIX4_D worldView, viewProjectionViewport, worldToScreen, billboard, worldToScreenInverse;
  MATRIX4 worldToScreenF, billboardF, worldToScreenInverseF;
  int32_t worldToScreenInverseValid;  // 0 not computed, 1 computed, -1 singular
  VECTOR3_D frustumCorners[8];
  PLANE_D frustumPlanes[6];
  int32_t useTextureTransform;
  MATRIX4 textureTransform;
  int32_t WorldSent, ViewSent, ProjectionSent, TextureTransformSent, State3DValid, MatricesValid;
  int32_t projectionType;  // 0 perspective, 1 orthographic, 2 explicit matrix
  double nearZ, farZ, aspect, fov, orthoSize;
  MATRIX4_D explicitProjection;
  int32_t CameraSet;
  VECTOR3_D position, target, up;
  MATRIX4_D cameraView;
  double screenCentre[2];
};

extern CAMERA_STATE Camera;

// Back to identity matrices and default projection parameters; run by the draw-state reset.
int Graphics_Camera_Reset();
// The viewport of the clip area; run whenever the clip area changes.
int Graphics_Camera_SetClipViewport(int left, int top, int right, int bottom);

int SetWorldMatrixD(const MATRIX4_D& m);
int SetWorldMatrix(const MATRIX4& m);
int SetViewMatrixD(const MATRIX4_D& m);
int SetViewMatrix(const MATRIX4& m);
int SetCameraViewportMatrixD(const MATRIX4_D& m);
int SetCameraProjectionMatrixD(const MATRIX4_D& m);
int Graphics_Camera_ApplyProjection(const MATRIX4_D& m);
// Sends the camera whole to a device made again: the world, view, viewport and projection
// matrices, each marked as not sent first.
int Graphics_Camera_SendAll();
int Graphics_Camera_ApplyProjectionSettings();
int SetTextureTransform(int use, const MATRIX4& m, int stage);
int Graphics_DrawSetting_SetTempWorldMatrix(const MATRIX4& m);
int Graphics_DrawSetting_Begin2D();
int Graphics_DrawSetting_Restore3D(int keepWorld);
int Graphics_Camera_UpdateMatrices();

int SetCameraLookAtD(const VECTOR3_D& position, const VECTOR3_D& target, const VECTOR3_D& up);
int SetCameraLookAt(const VECTOR3& position, const VECTOR3& target, const VECTOR3& up);
int SetCameraCentreOnScreenD(double x, double y);
int Graphics_Camera_SetDefaultForTarget();
int Graphics_Camera_SetDefaultForShaderTarget();
VECTOR3_D ProjectWorldToScreenD(double x, double y, double z);
// (-1, -1, -1) when the world-to-screen matrix has no inverse.
VECTOR3_D Graphics_Camera_ScreenToWorldD(double x, double y, double z);
// 1 when all eight points lie behind one common frustum plane, else 0.
int Graphics_Camera_IsBoxOutsideView(const VECTOR3 points[8]);

// Back-end hooks for the 3D state: hardware back ends only; they answer -1 while there is no
// device.
int Graphics_Platform_ApplyWorldMatrix(const MATRIX4* m);
int Graphics_Platform_ApplyViewMatrix(const MATRIX4* m);
int Graphics_Platform_ApplyProjection();
int Graphics_Platform_SetWorldMatrix(const MATRIX4* m);
int Graphics_Platform_SetViewMatrix(const MATRIX4* m);
int Graphics_Platform_SetTextureTransform(int use, const MATRIX4* m, int stage);

}  // namespace ZeRad
