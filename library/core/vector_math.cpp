// Vector and matrix operations on caller-owned records. Products, transposes and inverses read
// every input element before the first store, so the output may be one of the inputs.
#include "library/core/vector_math.h"

#include <cmath>
#include <type_traits>


namespace ZeRad {
namespace {

// Screen size for the default aspect, set by SetAspectScreenSize; while either value is 0 it
// counts as not set.
int g_AspectWidth = 0;
int g_AspectHeight = 0;

// A negative aspect asks for the default. Aspect here is height over width: 1920 x 1080 gives
// 0.5625, and 0.75 is used when no screen size is set.
double DefaultAspect(double aspect) {
  if (aspect >= 0) return aspect;
  if (g_AspectWidth != 0 && g_AspectHeight != 0) return static_cast<double>(g_AspectHeight) / g_AspectWidth;
  return 0.75;
}

// Computes a times b. Vectors are rows multiplied from the left (see TransformVector), so the
// result applies a first and then b. A null out does nothing.
template <class M>
void Multiply(M* out, const M* a, const M* b) {
  if (!out) return;
  using T = std::remove_reference_t<decltype(out->m[0][0])>;
  // The product is collected here because out may be a or b, whose elements are still needed until
  // the last sum.
  T r[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = r[i][j];
}

// Classical adjugate inverse: cofactors as 3x3 determinants, determinant by Laplace expansion.
template <class T, class M>
int Invert(M* out, const M* in, T epsilon) {
  // Working on a copy lets out and in be the same matrix.
  T a[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[i][j] = in->m[i][j];
  // Determinant of the 3x3 matrix picked out by three rows and three columns, expanded along its
  // first row.
  auto minor3 = [&](int r0, int r1, int r2, int c0, int c1, int c2) -> T {
    return a[r0][c0] * (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) -
           a[r0][c1] * (a[r1][c0] * a[r2][c2] - a[r1][c2] * a[r2][c0]) +
           a[r0][c2] * (a[r1][c0] * a[r2][c1] - a[r1][c1] * a[r2][c0]);
  };
  T cof[4][4];
  for (int i = 0; i < 4; ++i) {
    int rows[3], n = 0;
    for (int r = 0; r < 4; ++r)
      if (r != i) rows[n++] = r;
    for (int j = 0; j < 4; ++j) {
      int cols[3], k = 0;
      for (int c = 0; c < 4; ++c)
        if (c != j) cols[k++] = c;
      const T m = minor3(rows[0], rows[1], rows[2], cols[0], cols[1], cols[2]);
      // Signs alternate like a chessboard: positive where i + j is even, negative where it is odd.
      cof[i][j] = ((i + j) & 1) ? -m : m;
    }
  }
  const T det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2] + a[0][3] * cof[0][3];
  // A determinant this close to zero counts as not invertible, and out is left untouched. The test
  // depends on scale: a uniform scale of 0.001 has determinant 1e-9 and is refused.
  if (det > -epsilon && det < epsilon) return -1;
  // The swapped indices transpose the cofactors, which turns them into the adjugate.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = cof[j][i] / det;
  return 0;
}

void Zero(MATRIX4_D* out) {
  for (auto& row : out->m)
    for (double& v : row) v = 0;
}

}  // namespace

const MATRIX4 kIdentityMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const MATRIX4_D kIdentityMatrixDouble = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

int SetIdentityMatrix(MATRIX4* out) {
  *out = kIdentityMatrix;
  return 0;
}

int SetIdentityMatrixDouble(MATRIX4_D* out) {
  *out = kIdentityMatrixDouble;
  return 0;
}

int MatrixDoubleToFloat(MATRIX4* out, const MATRIX4_D* in) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = static_cast<float>(in->m[i][j]);
  return 0;
}

int MatrixFloatToDouble(MATRIX4_D* out, const MATRIX4* in) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = in->m[i][j];
  return 0;
}

int MultiplyMatrix(MATRIX4* out, const MATRIX4* a, const MATRIX4* b) {
  Multiply(out, a, b);
  return 0;
}

int MultiplyMatrixDouble(MATRIX4_D* out, const MATRIX4_D* a, const MATRIX4_D* b) {
  Multiply(out, a, b);
  return 0;
}

int TransposeMatrix(MATRIX4* out, const MATRIX4* in) {
  float t[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t[i][j] = in->m[j][i];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = t[i][j];
  return 0;
}

int InvertMatrix(MATRIX4* out, const MATRIX4* in) { return Invert<float>(out, in, 1e-7f); }

int InvertMatrixDouble(MATRIX4_D* out, const MATRIX4_D* in) { return Invert<double>(out, in, 1e-7); }

// Builds a view matrix whose z axis points from eye to target. The eye must differ from the target
// and up must not be parallel to the view direction, because the axes are normalized without a
// check for zero length.
int MakeLookAtMatrixDouble(MATRIX4_D* out, const VECTOR3_D* eye, const VECTOR3_D* target, const VECTOR3_D* up) {
  VECTOR3_D z, x, y;
  SubtractVectorDouble(&z, target, eye);
  CrossProductDouble(&x, up, &z);
  CrossProductDouble(&y, &z, &x);
  NormalizeVectorDouble(&x, &x);
  NormalizeVectorDouble(&y, &y);
  NormalizeVectorDouble(&z, &z);
  auto dot = [](const VECTOR3_D& a, const VECTOR3_D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  // The axes form the columns and the last row moves the eye to the origin. With the eye at (0, 0,
  // -5), the target at the origin and up (0, 1, 0), the axes stay x, y, z and the last row is (0,
  // 0, 5, 1), so the target lands at depth 5.
  const double r[4][4] = {{x.x, y.x, z.x, 0},
                          {x.y, y.y, z.y, 0},
                          {x.z, y.z, z.z, 0},
                          {-dot(x, *eye), -dot(y, *eye), -dot(z, *eye), 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = r[i][j];
  return 0;
}

// size is the height of the visible area and size / aspect its width: size 6 with aspect 0.75 is 8
// wide. Returns -1 and leaves out unchanged when the two depths nearly coincide.
int MakeOrthoMatrixDouble(MATRIX4_D* out, double size, double nearZ, double farZ, double aspect) {
  aspect = DefaultAspect(aspect);
  if (std::fabs(nearZ - farZ) < 0.0001) return -1;
  Zero(out);
  out->m[0][0] = 2 / (size / aspect);
  out->m[1][1] = 2 / size;
  // With the entry below, maps nearZ to 0 and farZ to 1. For depths 1 and 101 the entries are 0.01
  // and -0.01, so 101 gives 1.01 - 0.01 = 1.
  out->m[2][2] = 1 / (farZ - nearZ);
  out->m[3][2] = nearZ / (nearZ - farZ);
  out->m[3][3] = 1;
  return 0;
}

// fov is the full vertical angle in radians. A sine of half the angle near zero is refused because
// the cotangent divides by it; out is then unchanged.
int MakePerspectiveFovMatrixDouble(MATRIX4_D* out, double fov, double nearZ, double farZ, double aspect) {
  aspect = DefaultAspect(aspect);
  const double s = std::sin(fov / 2), c = std::cos(fov / 2);
  if (std::fabs(farZ - nearZ) < 0.0001 || std::fabs(s) < 0.0001) return -1;
  const double cot = c / s;
  Zero(out);
  out->m[0][0] = cot * aspect;
  out->m[1][1] = cot;
  out->m[2][2] = farZ / (farZ - nearZ);
  // Copies the view depth into w, so dividing by w later gives the perspective. For depths 1 and
  // 101, m[2][2] is 1.01 and m[3][2] is -1.01: depth 1 gives 0, and depth 101 gives 101 / 101 = 1.
  out->m[2][3] = 1;
  out->m[3][2] = -(nearZ * out->m[2][2]);
  out->m[3][3] = 0;
  return 0;
}

int MakeViewportMatrixDouble(MATRIX4_D* out, double centerX, double centerY, double width, double height) {
  Zero(out);
  out->m[0][0] = width * 0.5;
  // The negative scale turns y to point down. With centre (320, 240) and size 640 x 480, the point
  // (-1, 1) lands at (0, 0).
  out->m[1][1] = height * -0.5;
  out->m[2][2] = 1;
  out->m[3][3] = 1;
  out->m[3][0] = centerX;
  out->m[3][1] = centerY;
  out->m[3][2] = 0;
  return 0;
}

// Affects only later projection calls that pass a negative aspect; matrices already built keep
// theirs.
void SetAspectScreenSize(int width, int height) {
  g_AspectWidth = width;
  g_AspectHeight = height;
}

void Matrix3x4DoubleToFloat(MATRIX3X4* out, const MATRIX3X4_D* in) {
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) out->m[j][i] = static_cast<float>(in->m[j][i]);
}

namespace {
// A packed 3x4 matrix is stored transposed: its row j holds column j of the 4x4 matrix, so the
// translation sits in m[j][3]. The fourth column is not stored and is filled in as 0, 0, 0, 1.
template <class P>
void Expand3x4(MATRIX4* out, const P* in) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) out->m[i][j] = static_cast<float>(in->m[j][i]);
  out->m[0][3] = out->m[1][3] = out->m[2][3] = 0;
  out->m[3][3] = 1;
}
}  // namespace

void Matrix3x4FloatToMatrix(MATRIX4* out, const MATRIX3X4* in) { Expand3x4(out, in); }

// Drops the fourth column of in, so only a matrix whose fourth column is 0, 0, 0, 1 comes back
// whole through the 3x4 form.
void MatrixDoubleToMatrix3x4Double(MATRIX3X4_D* out, const MATRIX4_D* in) {
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) out->m[j][i] = in->m[i][j];
}

VECTOR3 NormalizeVector(VECTOR3 v) {
  const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
  // Vectors shorter than about 0.0003 give (-1, -1, -1), which is not of unit length; callers that
  // may pass such vectors must look for it.
  if (sq < 1e-7f) return {-1, -1, -1};
  const float len = std::sqrt(sq);
  return {v.x / len, v.y / len, v.z / len};
}

float VectorLength(VECTOR3 v) {
  const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
  // Uses the same limit as NormalizeVector, so a length of 0 here goes with its (-1, -1, -1)
  // result.
  return sq < 1e-7f ? 0.0f : std::sqrt(sq);
}

float DotProduct(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Unlike NormalizeVector this has no lower limit: the caller must pass a vector of nonzero length.
// out may be in.
void NormalizeVectorDouble(VECTOR3_D* out, const VECTOR3_D* in) {
  const double len = std::sqrt(in->x * in->x + in->y * in->y + in->z * in->z);
  *out = {in->x / len, in->y / len, in->z / len};
}

void CrossProductDouble(VECTOR3_D* out, const VECTOR3_D* a, const VECTOR3_D* b) {
  // Built in full before the store, so out may be a or b.
  const VECTOR3_D r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = r;
}

void SubtractVectorDouble(VECTOR3_D* out, const VECTOR3_D* a, const VECTOR3_D* b) {
  *out = {a->x - b->x, a->y - b->y, a->z - b->z};
}

// Transforms a point: the input counts as having w = 1, so row 3 adds the translation. The
// resulting w is not computed, which suits matrices without perspective.
void TransformVector(VECTOR3* out, const VECTOR3* in, const MATRIX4* m) {
  const VECTOR3 v = *in;
  out->x = v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0] + m->m[3][0];
  out->y = v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1] + m->m[3][1];
  out->z = v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2] + m->m[3][2];
}

// For directions, which must turn and scale with the matrix but not move.
void TransformVectorNoTranslation(VECTOR3* out, const VECTOR3* in, const MATRIX4* m) {
  const VECTOR3 v = *in;
  out->x = v.x * m->m[0][0] + v.y * m->m[1][0] + v.z * m->m[2][0];
  out->y = v.x * m->m[0][1] + v.y * m->m[1][1] + v.z * m->m[2][1];
  out->z = v.x * m->m[0][2] + v.y * m->m[1][2] + v.z * m->m[2][2];
}

// Keeps all four components and does not divide by w; after a perspective matrix the caller does
// that.
void TransformVector4Double(VECTOR3_D* outXyz, double* outW, const VECTOR3_D* inXyz, double inW, const MATRIX4_D* m) {
  const VECTOR3_D v = *inXyz;
  double r[4];
  for (int c = 0; c < 4; ++c) r[c] = v.x * m->m[0][c] + v.y * m->m[1][c] + v.z * m->m[2][c] + inW * m->m[3][c];
  *outXyz = {r[0], r[1], r[2]};
  *outW = r[3];
}

// Stores the unit normal and the offset that makes the plane equation zero at point: point (0, 5,
// 0) with normal (0, 2, 0) gives (0, 1, 0, -5). A normal of almost no length gives -1 in all four
// values.
void NormalizePlaneDouble(PLANE_D* out, const VECTOR3_D* point, const VECTOR3_D* normal) {
  const double sq = normal->x * normal->x + normal->y * normal->y + normal->z * normal->z;
  if (sq < 1e-9) {
    *out = {-1, -1, -1, -1};
    return;
  }
  const double len = std::sqrt(sq);
  const VECTOR3_D n = {normal->x / len, normal->y / len, normal->z / len};
  *out = {n.x, n.y, n.z, -(n.x * point->x + n.y * point->y + n.z * point->z)};
}

}  // namespace ZeRad
