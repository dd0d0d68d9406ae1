// The transform state behind 3D drawing: matrix setters, the camera, the derived matrices and
// the view frustum, and the switch between 2D and 3D projection on the hardware back ends.
#include "library/graphics/camera.h"

#include <cstring>

#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_backend.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {

// Holds the 3D transform state in one global that the functions below change and read. A matrix
// setter flushes pending draws, stores the matrix in double and float, rebuilds the derived
// matrices and the frustum and, with a hardware back end active, sends the change on. The Sent
// flags record what the device has: the 2D switch and the temporary world matrix clear some of
// them, and Graphics_DrawSetting_Restore3D sends again what is marked unsent.
// Graphics_Camera_Reset has to run first, since the zeroed state holds no usable matrices.
CAMERA_STATE Camera;

namespace {

bool CameraHardware() { return GraphSystem.HardwareActive != 0; }

// The float copy is made from the stored double, so the two stay in step. `m` may be the very
// matrix `d` points to, as when Graphics_Camera_SendAll sets the current matrices again.
void StoreMatrix(MATRIX4_D* d, MATRIX4* f, const MATRIX4_D& m) {
  *d = m;
  MatrixDoubleToFloat(f, d);
}

// Positive in front of the plane, negative behind it, 0 on it.
double PlaneValue(const PLANE_D& p, const VECTOR3_D& v) {
  return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}

// The plane through a, b and c, turned so that `inside` lies in front of it.
PLANE_D PlaneThrough(const VECTOR3_D& a, const VECTOR3_D& b, const VECTOR3_D& c,
                     const VECTOR3_D& inside) {
  VECTOR3_D ab, ac, normal;
  SubtractVectorDouble(&ab, &b, &a);
  SubtractVectorDouble(&ac, &c, &a);
  CrossProductDouble(&normal, &ab, &ac);
  PLANE_D plane;
  NormalizePlaneDouble(&plane, &a, &normal);
  if (PlaneValue(plane, inside) < 0) {
    plane.a = -plane.a;
    plane.b = -plane.b;
    plane.c = -plane.c;
    plane.d = -plane.d;
  }
  return plane;
}

// Unprojects the clip area's four corners at depth 0 and depth 1 and lays six planes through them.
// The corners come from the inverse of world-to-screen, world matrix included, so the planes lie
// in the space points have before the world matrix. An empty clip area leaves the previous frustum
// in place.
void RebuildFrustum() {
  const RECT& clip = DrawSettings.ClipArea;
  if (clip.left >= clip.right || clip.top >= clip.bottom) return;
  const double xs[4] = {double(clip.left), double(clip.right), double(clip.left),
                        double(clip.right)};
  const double ys[4] = {double(clip.top), double(clip.top), double(clip.bottom),
                        double(clip.bottom)};
  VECTOR3_D* c = Camera.frustumCorners;
  // Corners run left-top, right-top, left-bottom, right-bottom, first at depth 0 (0 to 3), then at
  // depth 1 (4 to 7); the plane indices below rely on this order.
  for (int depth = 0; depth < 2; ++depth)
    for (int i = 0; i < 4; ++i) c[depth * 4 + i] = Graphics_Camera_ScreenToWorldD(xs[i], ys[i], depth);
  // The mean of the eight corners serves as the inside point that turns every plane to face
  // inward.
  VECTOR3_D centre{0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    centre.x += c[i].x / 8;
    centre.y += c[i].y / 8;
    centre.z += c[i].z / 8;
  }
  PLANE_D* p = Camera.frustumPlanes;
  p[0] = PlaneThrough(c[0], c[2], c[4], centre);  // left edge
  p[1] = PlaneThrough(c[1], c[3], c[5], centre);  // right edge
  p[2] = PlaneThrough(c[0], c[1], c[4], centre);  // top edge
  p[3] = PlaneThrough(c[2], c[3], c[6], centre);  // bottom edge
  p[4] = PlaneThrough(c[0], c[1], c[2], centre);  // depth 0
  p[5] = PlaneThrough(c[4], c[5], c[6], centre);  // depth 1
}

void DerivedInvalid() {
  Camera.MatricesValid = 0;
  Graphics_Camera_UpdateMatrices();
}

}  // namespace

int Graphics_Camera_Reset() {
  // Clears the Sent flags too, so the next Graphics_DrawSetting_Restore3D sends everything;
  // nothing goes to the device from here.
  Camera = CAMERA_STATE{};
  MATRIX4_D* doubles[] = {&Camera.matrix2D, &Camera.world, &Camera.view, &Camera.projection,
                          &Camera.viewport, &Camera.viewportInverse, &Camera.cameraViewport,
                          &Camera.worldView, &Camera.viewProjectionViewport,
                          &Camera.worldToScreen, &Camera.billboard,
                          &Camera.worldToScreenInverse, &Camera.explicitProjection,
                          &Camera.cameraView};
  for (MATRIX4_D* m : doubles) *m = kIdentityMatrixDouble;
  MATRIX4* floats[] = {&Camera.worldF, &Camera.viewF, &Camera.projectionF, &Camera.viewportF,
                       &Camera.cameraViewportF, &Camera.worldToScreenF, &Camera.billboardF,
                       &Camera.worldToScreenInverseF, &Camera.textureTransform};
  for (MATRIX4* m : floats) *m = kIdentityMatrix;
  Camera.projectionType = 0;
  Camera.nearZ = 10.0;
  Camera.farZ = 10000.0;
  Camera.aspect = 1.0;
  // Pi / 3 in float precision, 60 degrees. These are only parameters: the projection matrix stays
  // identity until Graphics_Camera_ApplyProjectionSettings builds one.
  Camera.fov = 1.0471975803375244;
  Camera.orthoSize = 1.0;
  DrawSettings.Is2DMode = 0;
  const RECT& clip = DrawSettings.ClipArea;
  if (clip.right > clip.left && clip.bottom > clip.top)
    Graphics_Camera_SetClipViewport(clip.left, clip.top, clip.right, clip.bottom);
  return 0;
}

// Clip area 0, 0, 640, 480 gives centre (320, 240) and size 640 x 480. The frustum rebuild reads
// DrawSettings.ClipArea rather than these arguments, so the caller must have stored the new area
// already.
int Graphics_Camera_SetClipViewport(int left, int top, int right, int bottom) {
  MATRIX4_D m;
  MakeViewportMatrixDouble(&m, (left + right) * 0.5, (top + bottom) * 0.5, double(right - left),
                           double(bottom - top));
  StoreMatrix(&Camera.viewport, &Camera.viewportF, m);
  // A viewport without an inverse, such as one of zero width, falls back to identity.
  if (InvertMatrixDouble(&Camera.viewportInverse, &Camera.viewport) != 0)
    Camera.viewportInverse = kIdentityMatrixDouble;
  DerivedInvalid();
  return 0;
}

int Graphics_Camera_UpdateMatrices() {
  if (Camera.MatricesValid) return 0;
  MultiplyMatrixDouble(&Camera.worldView, &Camera.world, &Camera.view);
  MultiplyMatrixDouble(&Camera.viewProjectionViewport, &Camera.view, &Camera.projection);
  MultiplyMatrixDouble(&Camera.viewProjectionViewport, &Camera.viewProjectionViewport,
                       &Camera.cameraViewport);
  // Points are multiplied from the left, so the order is world, view, projection, camera viewport;
  // the clip viewport takes no part.
  MultiplyMatrixDouble(&Camera.worldToScreen, &Camera.world, &Camera.viewProjectionViewport);
  MatrixDoubleToFloat(&Camera.worldToScreenF, &Camera.worldToScreen);
  Camera.billboard = kIdentityMatrixDouble;
  // The transposed 3x3 part of a pure rotation is its inverse, so this undoes the turn of the view
  // and leaves out its translation.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) Camera.billboard.m[r][c] = Camera.view.m[c][r];
  MatrixDoubleToFloat(&Camera.billboardF, &Camera.billboard);
  Camera.worldToScreenInverseValid = 0;
  // Has to be set before the rebuild: RebuildFrustum calls Graphics_Camera_ScreenToWorldD, which
  // calls back into this method and would recurse without end. The inverse is marked stale first
  // for the same reason, or the corners would come from the old matrix.
  Camera.MatricesValid = 1;
  RebuildFrustum();
  return 0;
}

VECTOR3_D Graphics_Camera_ScreenToWorldD(double x, double y, double z) {
  Graphics_Camera_UpdateMatrices();
  if (Camera.worldToScreenInverseValid == 0) {
    if (InvertMatrixDouble(&Camera.worldToScreenInverse, &Camera.worldToScreen) == 0) {
      MatrixDoubleToFloat(&Camera.worldToScreenInverseF, &Camera.worldToScreenInverse);
      Camera.worldToScreenInverseValid = 1;
    } else {
      // Remembering the failure saves trying the inversion again on each call until a matrix
      // changes.
      Camera.worldToScreenInverseValid = -1;
    }
  }
  if (Camera.worldToScreenInverseValid < 0) return VECTOR3_D{-1, -1, -1};
  const VECTOR3_D in{x, y, z};
  VECTOR3_D out;
  double w = 1.0;
  TransformVector4Double(&out, &w, &in, 1.0, &Camera.worldToScreenInverse);
  if (w == 0.0) return VECTOR3_D{-1, -1, -1};
  return VECTOR3_D{out.x / w, out.y / w, out.z / w};
}

VECTOR3_D ProjectWorldToScreenD(double x, double y, double z) {
  Graphics_Camera_UpdateMatrices();
  const VECTOR3_D in{x, y, z};
  VECTOR3_D out;
  double w = 1.0;
  TransformVector4Double(&out, &w, &in, 1.0, &Camera.worldToScreen);
  // A point on the camera's own plane has no screen position; keep the homogeneous values.
  if (w == 0.0) return out;
  return VECTOR3_D{out.x / w, out.y / w, out.z / w};
}

int SetWorldMatrixD(const MATRIX4_D& m) {
  // Pending draws go out before the matrix changes, as they were queued under the old one.
  FlushPendingDraws();
  StoreMatrix(&Camera.world, &Camera.worldF, m);
  DerivedInvalid();
  if (CameraHardware()) {
    Graphics_Platform_ApplyWorldMatrix(&Camera.worldF);
    Camera.WorldSent = 1;
  }
  return 0;
}

int SetWorldMatrix(const MATRIX4& m) {
  MATRIX4_D d;
  MatrixFloatToDouble(&d, &m);
  return SetWorldMatrixD(d);
}

int SetViewMatrixD(const MATRIX4_D& m) {
  FlushPendingDraws();
  StoreMatrix(&Camera.view, &Camera.viewF, m);
  DerivedInvalid();
  if (CameraHardware()) {
    Graphics_Platform_ApplyViewMatrix(&Camera.viewF);
    Camera.ViewSent = 1;
  }
  return 0;
}

int SetViewMatrix(const MATRIX4& m) {
  MATRIX4_D d;
  MatrixFloatToDouble(&d, &m);
  return SetViewMatrixD(d);
}

// The back end has no viewport call of its own; a change reaches it by applying the projection
// again.
int SetCameraViewportMatrixD(const MATRIX4_D& m) {
  FlushPendingDraws();
  StoreMatrix(&Camera.cameraViewport, &Camera.cameraViewportF, m);
  DerivedInvalid();
  if (CameraHardware()) Graphics_Platform_ApplyProjection();
  return 0;
}

// Type 2 makes Graphics_Camera_ApplyProjectionSettings pass the matrix through unchanged, without
// aspect, near or far.
int SetCameraProjectionMatrixD(const MATRIX4_D& m) {
  Camera.projectionType = 2;
  Camera.explicitProjection = m;
  return Graphics_Camera_ApplyProjectionSettings();
}

int Graphics_Camera_ApplyProjection(const MATRIX4_D& m) {
  FlushPendingDraws();
  StoreMatrix(&Camera.projection, &Camera.projectionF, m);
  DerivedInvalid();
  if (CameraHardware()) {
    FlushPendingDraws();
    // The mode must be set before the apply call, which takes no arguments and also serves
    // Graphics_DrawSetting_Begin2D with the mode at 1.
    DrawSettings.Is2DMode = 0;
    Camera.ProjectionSent = 1;
    Graphics_Platform_ApplyProjection();
  }
  return 0;
}

int Graphics_Camera_ApplyProjectionSettings() {
  double aspect = 1.0;
  // Height over width: a 640 x 480 target with Camera.aspect 1.0 gives 0.75. The cast comes before
  // the division, which in integers would give 0.
  if (Camera.projectionType != 2 && DrawSettings.DrawTargetWidth > 0)
    aspect = double(DrawSettings.DrawTargetHeight) / DrawSettings.DrawTargetWidth * Camera.aspect;
  MATRIX4_D m = Camera.explicitProjection;
  if (Camera.projectionType == 0)
    MakePerspectiveFovMatrixDouble(&m, Camera.fov, Camera.nearZ, Camera.farZ, aspect);
  else if (Camera.projectionType == 1)
    MakeOrthoMatrixDouble(&m, Camera.orthoSize, Camera.nearZ, Camera.farZ, aspect);
  // Types 0 and 1 overwrite the stored matrix as well, so it holds the projection last built,
  // whichever type made it.
  Camera.explicitProjection = m;
  return Graphics_Camera_ApplyProjection(m);
}

int Graphics_Camera_SendAll() {
  Camera.WorldSent = Camera.ViewSent = Camera.ProjectionSent = Camera.State3DValid = 0;
  SetWorldMatrixD(Camera.world);
  SetViewMatrixD(Camera.view);
  SetCameraViewportMatrixD(Camera.cameraViewport);
  return Graphics_Camera_ApplyProjection(Camera.projection);
}

int SetTextureTransform(int use, const MATRIX4& m, int stage) {
  Camera.useTextureTransform = use;
  Camera.textureTransform = m;
  if (CameraHardware()) Graphics_Platform_SetTextureTransform(use, &m, stage);
  // Marked unsent even after the direct send, so the next Graphics_DrawSetting_Restore3D sends it
  // again, with stage -1.
  Camera.TextureTransformSent = 0;
  Camera.State3DValid = 0;
  return 0;
}

// The matrix goes to the device but not into Camera.world, so projections and the frustum ignore
// it. Clearing WorldSent lets Graphics_DrawSetting_Restore3D(0) put the stored matrix back.
int Graphics_DrawSetting_SetTempWorldMatrix(const MATRIX4& m) {
  if (CameraHardware()) Graphics_Platform_SetWorldMatrix(&m);
  Camera.WorldSent = 0;
  Camera.State3DValid = 0;
  return 0;
}

int Graphics_DrawSetting_Begin2D() {
  if (!CameraHardware() || DrawSettings.Is2DMode) return 0;
  FlushPendingDraws();
  DrawSettings.Is2DMode = 1;
  Camera.State3DValid = 0;
  Camera.ProjectionSent = 0;
  Graphics_Platform_ApplyProjection();
  return 0;
}

// Sends only what is marked unsent. A nonzero keepWorld leaves a temporary world matrix on the
// device.
int Graphics_DrawSetting_Restore3D(int keepWorld) {
  if (Camera.State3DValid || !CameraHardware()) return 0;
  if (!Camera.WorldSent && !keepWorld) {
    Graphics_Platform_SetWorldMatrix(&Camera.worldF);
    Camera.WorldSent = 1;
  }
  if (!Camera.ViewSent) {
    Graphics_Platform_SetViewMatrix(&Camera.viewF);
    Camera.ViewSent = 1;
  }
  if (!Camera.ProjectionSent) {
    FlushPendingDraws();
    DrawSettings.Is2DMode = 0;
    Graphics_Platform_ApplyProjection();
    Camera.ProjectionSent = 1;
  }
  if (!Camera.TextureTransformSent) {
    Graphics_Platform_SetTextureTransform(Camera.useTextureTransform, &Camera.textureTransform, -1);
    Camera.TextureTransformSent = 1;
  }
  // While a kept temporary world matrix is on the device this stays 0, so a later call without
  // keepWorld still gets past the early return.
  Camera.State3DValid = Camera.WorldSent;
  return 0;
}

int SetCameraLookAtD(const VECTOR3_D& position, const VECTOR3_D& target, const VECTOR3_D& up) {
  Camera.CameraSet = 1;
  Camera.position = position;
  Camera.target = target;
  VECTOR3_D direction, side, upOrtho;
  SubtractVectorDouble(&direction, &target, &position);
  // Two cross products make up perpendicular to the viewing direction: direction (0, 0, 1) with up
  // (0, 1, 1) gives side (-1, 0, 0) and then up (0, 1, 0). An up parallel to the direction would
  // give a zero vector.
  CrossProductDouble(&side, &direction, &up);
  CrossProductDouble(&upOrtho, &side, &direction);
  NormalizeVectorDouble(&Camera.up, &upOrtho);
  MATRIX4_D view;
  MakeLookAtMatrixDouble(&view, &position, &target, &Camera.up);
  SetViewMatrixD(view);
  Camera.cameraView = view;
  return 0;
}

int SetCameraLookAt(const VECTOR3& position, const VECTOR3& target, const VECTOR3& up) {
  return SetCameraLookAtD(VECTOR3_D{position.x, position.y, position.z},
                          VECTOR3_D{target.x, target.y, target.z}, VECTOR3_D{up.x, up.y, up.z});
}

int SetCameraCentreOnScreenD(double x, double y) {
  Camera.screenCentre[0] = x;
  Camera.screenCentre[1] = y;
  MATRIX4_D m;
  // The viewport is centred on the given point but keeps the full target size times ViewportScale.
  MakeViewportMatrixDouble(&m, x, y, DrawSettings.DrawTargetWidth * double(DrawSettings.ViewportScale),
                           DrawSettings.DrawTargetHeight * double(DrawSettings.ViewportScale));
  return SetCameraViewportMatrixD(m);
}

namespace {

// The default camera looks straight down +z at the whole target from the distance where a
// 60-degree view covers its height exactly.
void PlaceDefaultCamera(int w, int h) {
  // Half the height over tan(30 degrees): a height of 480 gives 240 / 0.57735 = about 415.7, so
  // near becomes about 41.6 and far about 20415.7. The halving is in integers, so 481 gives the
  // same distance.
  const float t = static_cast<float>(h / 2) / 0.57735026f;
  const float cx = w * 0.5f, cy = h * 0.5f;
  SetCameraLookAt(VECTOR3{cx, cy, -t}, VECTOR3{cx, cy, -t + 1.0f}, VECTOR3{0, 1, 0});
  Camera.projectionType = 0;
  Camera.fov = 1.0471975803375244;
  Graphics_Camera_ApplyProjectionSettings();
  Camera.nearZ = t * 0.1;
  Camera.farZ = t + 20000.0;
  // The new near and far enter the matrix only through this second call.
  Graphics_Camera_ApplyProjectionSettings();
}

}  // namespace

int Graphics_Camera_SetDefaultForTarget() {
  const int w = DrawSettings.DrawTargetWidth, h = DrawSettings.DrawTargetHeight;
  Camera.aspect = 1.0;
  Graphics_Camera_ApplyProjectionSettings();
  SetWorldMatrix(kIdentityMatrix);
  SetCameraCentreOnScreenD(w * 0.5, h * 0.5);
  PlaceDefaultCamera(w, h);
  return 0;
}

int Graphics_Camera_SetDefaultForShaderTarget() {
  const int w = DrawSettings.DrawTargetWidth, h = DrawSettings.DrawTargetHeight;
  // Comes first so that the clip viewport and the frustum cover the whole target before the camera
  // is placed; Graphics_Camera_SetDefaultForTarget leaves the clip area alone.
  SetDrawClipArea(0, 0, w, h);
  Camera.aspect = 1.0;
  Graphics_Camera_ApplyProjectionSettings();
  SetWorldMatrix(kIdentityMatrix);
  Camera.screenCentre[0] = w * 0.5;
  Camera.screenCentre[1] = h * 0.5;
  MATRIX4_D m;
  MakeViewportMatrixDouble(&m, w * 0.5, h * 0.5, w * double(DrawSettings.ViewportScale),
                           h * double(DrawSettings.ViewportScale));
  SetCameraViewportMatrixD(m);
  PlaceDefaultCamera(w, h);
  return 0;
}

// ANDs together, over the eight points, the planes each lies behind. Points behind left (2) and
// left plus top (10) share bit 2, so the answer is 1; points split between left (2) and right (1)
// share none, so a box spanning the view gives 0. A 0 does not prove the box visible, as its
// points may lie outside different planes. Points are in coordinates before the world matrix.
int Graphics_Camera_IsBoxOutsideView(const VECTOR3 points[8]) {
  Graphics_Camera_UpdateMatrices();
  static constexpr int kBits[6] = {2, 1, 8, 4, 32, 16};
  int common = ~0;
  for (int i = 0; i < 8; ++i) {
    const VECTOR3_D v{points[i].x, points[i].y, points[i].z};
    int bits = 0;
    for (int p = 0; p < 6; ++p)
      if (PlaneValue(Camera.frustumPlanes[p], v) < 0) bits |= kBits[p];
    // A point behind no plane is in view, which settles the answer.
    if (bits == 0) return 0;
    common &= bits;
  }
  return common != 0 ? 1 : 0;
}

// The back ends' matrix forwards (graphics_backend.h); without a device they answer -1.
int Graphics_Platform_ApplyWorldMatrix(const MATRIX4* m) { return Graphics_Platform_SetWorldMatrix(m); }
int Graphics_Platform_ApplyViewMatrix(const MATRIX4* m) { return Graphics_Platform_SetViewMatrix(m); }
int Graphics_Platform_ApplyProjection() { return Graphics_Backend().applyProjection(); }
int Graphics_Platform_SetWorldMatrix(const MATRIX4* m) { return Graphics_Backend().setWorldMatrix(m); }
int Graphics_Platform_SetViewMatrix(const MATRIX4* m) { return Graphics_Backend().setViewMatrix(m); }
int Graphics_Platform_SetTextureTransform(int use, const MATRIX4* m, int stage) {
  return Graphics_Backend().setTextureTransform(use, m, stage);
}

}  // namespace ZeRad
