// Vector and matrix math: products with aliasing, inverses, the projection, view and packed
// forms, and the degenerate-vector results.
#include "library/core/vector_math.h"
#include "library/graphics/draw_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ZeRad;

namespace {

// An affine matrix for row vectors: the translation 5, 6, 7 is in the last row. It is not
// symmetric, so swapped rows and columns show, and its determinant is 25, so it can be inverted.
MATRIX4 Sample() {
  return {{{2, 0, 1, 0}, {1, 3, 0, 0}, {0, 1, 4, 0}, {5, 6, 7, 1}}};
}

void ExpectNear(const MATRIX4& a, const MATRIX4& b, float eps) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << i << "," << j;
}

}  // namespace

TEST(VectorMath, MultiplyAndTransposeMayAlias) {
  MATRIX4 m = Sample();
  ASSERT_EQ(MultiplyMatrix(&m, &m, &kIdentityMatrix), 0);
  ExpectNear(m, Sample(), 0);
  // A null output is not reported as an error: the call returns 0, as it does on success.
  EXPECT_EQ(MultiplyMatrix(nullptr, &m, &m), 0);

  MATRIX4 sq = Sample();
  // Output and both inputs are one matrix, so writing elements before all are computed would spoil
  // later ones. Row 3 times column 2 must use the old values: 5 + 0 + 28 + 7 = 40.
  MultiplyMatrix(&sq, &sq, &sq);
  EXPECT_FLOAT_EQ(sq.m[0][0], 2 * 2 + 0 * 1 + 1 * 0 + 0 * 5);
  EXPECT_FLOAT_EQ(sq.m[3][2], 5 * 1 + 6 * 0 + 7 * 4 + 1 * 7);

  MATRIX4 t = Sample();
  TransposeMatrix(&t, &t);
  // The 5 from [3][0] and the 0 from [0][3] trade places. Copying in place without keeping the old
  // value would leave 5 in both.
  EXPECT_EQ(t.m[0][3], 5);
  EXPECT_EQ(t.m[3][0], 0);
}

TEST(VectorMath, InverseAndSingularMatrix) {
  const MATRIX4 a = Sample();
  MATRIX4 inv;
  ASSERT_EQ(InvertMatrix(&inv, &a), 0);
  MATRIX4 product;
  MultiplyMatrix(&product, &a, &inv);
  ExpectNear(product, kIdentityMatrix, 1e-5f);

  MATRIX4 self = kIdentityMatrix;
  ASSERT_EQ(InvertMatrix(&self, &self), 0);
  ExpectNear(self, kIdentityMatrix, 0);

  // Determinant 5e-8: refused, out untouched.
  const MATRIX4 tiny = {{{5e-8f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  // Filled with known values so that a write made before the refusal would show.
  MATRIX4 out = Sample();
  EXPECT_EQ(InvertMatrix(&out, &tiny), -1);
  ExpectNear(out, Sample(), 0);

  MATRIX4_D ad, invd;
  MatrixFloatToDouble(&ad, &a);
  ASSERT_EQ(InvertMatrixDouble(&invd, &ad), 0);
  MATRIX4_D prod;
  MultiplyMatrixDouble(&prod, &ad, &invd);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(prod.m[i][j], i == j ? 1.0 : 0.0, 1e-12);
}

TEST(VectorMath, ProjectionViewAndViewport) {
  MATRIX4_D p;
  // With a 90 degree angle the cotangent of the half angle is 1, and the aspect, height over
  // width, scales x to 0.75. Depth uses far / (far - near) = 1001 / 1000 = 1.001, and the offset
  // is -near times that.
  ASSERT_EQ(MakePerspectiveFovMatrixDouble(&p, std::numbers::pi / 2, 1, 1001, 0.75), 0);
  EXPECT_NEAR(p.m[0][0], 0.75, 1e-12);
  EXPECT_NEAR(p.m[1][1], 1.0, 1e-12);
  EXPECT_NEAR(p.m[2][2], 1.001, 1e-12);
  EXPECT_EQ(p.m[2][3], 1.0);
  EXPECT_NEAR(p.m[3][2], -1.001, 1e-12);
  EXPECT_EQ(p.m[3][3], 0.0);
  MATRIX4_D untouched = kIdentityMatrixDouble;
  // Equal near and far planes would divide by zero. The call refuses and leaves the identity in
  // place. A zero angle is refused too.
  EXPECT_EQ(MakePerspectiveFovMatrixDouble(&untouched, 1.0, 5, 5, 0.75), -1);
  EXPECT_EQ(untouched.m[3][2], 0.0);
  EXPECT_EQ(MakePerspectiveFovMatrixDouble(&untouched, 0.0, 1, 10, 0.75), -1);

  SetAspectScreenSize(0, 0);
  MATRIX4_D o;
  // An aspect of -1 takes the ratio from the screen size. With none set it is 0.75, so height 480
  // gives width 640. With 800 by 600, height 600 gives 800.
  ASSERT_EQ(MakeOrthoMatrixDouble(&o, 480, 0, 100, -1), 0);
  EXPECT_NEAR(o.m[0][0], 2 / (480 / 0.75), 1e-15);
  EXPECT_NEAR(o.m[1][1], 2.0 / 480, 1e-15);
  SetAspectScreenSize(800, 600);
  ASSERT_EQ(MakeOrthoMatrixDouble(&o, 600, 0, 100, -1), 0);
  EXPECT_NEAR(o.m[0][0], 2.0 / 800, 1e-15);
  // The screen size is shared state, so it is put back to unset for whatever runs next.
  SetAspectScreenSize(0, 0);
  EXPECT_EQ(MakeOrthoMatrixDouble(&o, 1, 3, 3.00001, 1), -1);

  const VECTOR3_D eye{0, 0, -10}, target{0, 0, 0}, up{0, 1, 0};
  MATRIX4_D view;
  // Looking along +z with y up, the camera axes equal the world axes, so the rotation is the
  // identity. The eye at z = -10 becomes a translation of +10.
  ASSERT_EQ(MakeLookAtMatrixDouble(&view, &eye, &target, &up), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(view.m[i][j], i == j ? 1.0 : 0.0);
  EXPECT_EQ(view.m[3][2], 10.0);
  EXPECT_EQ(view.m[3][3], 1.0);

  MATRIX4_D vp;
  // Centre 320, 240 and size 640 by 480: the clip corner (-1, 1) lands on 320 - 320 = 0 and 240 -
  // 240 = 0. Y is flipped, so the top of clip space is row 0.
  MakeViewportMatrixDouble(&vp, 320, 240, 640, 480);
  VECTOR3_D corner{-1, 1, 0}, out;
  double w;
  TransformVector4Double(&out, &w, &corner, 1, &vp);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(w, 1);
}

TEST(VectorMath, PackedFormsRoundTrip) {
  MATRIX3X4 packed;
  // Twelve different values, so any misplaced element shows. The packed form is transposed and
  // leaves out the constant last column: full.m[1][3] is 0, where a plain copy would put 8.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) packed.m[j][i] = static_cast<float>(j * 4 + i + 1);
  MATRIX4 full;
  Matrix3x4FloatToMatrix(&full, &packed);
  EXPECT_EQ(full.m[3][3], 1);
  EXPECT_EQ(full.m[1][3], 0);
  MATRIX4 viaFlag;
  Matrix3x4ToMatrix(&viaFlag, &packed);
  ExpectNear(viaFlag, full, 0);
  MATRIX4_D fullD;
  MatrixFloatToDouble(&fullD, &full);
  MATRIX3X4_D back;
  MatrixDoubleToMatrix3x4Double(&back, &fullD);
  MATRIX3X4 backF;
  Matrix3x4DoubleToFloat(&backF, &back);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(backF.m[j][i], packed.m[j][i]);
}

TEST(VectorMath, VectorsAndPlanes) {
  const VECTOR3 zero{0, 0, 0};
  // A zero vector cannot be normalised. The result is -1 in its components instead of a division
  // by zero.
  const VECTOR3 n = NormalizeVector(zero);
  EXPECT_EQ(n.x, -1);
  EXPECT_EQ(n.z, -1);
  EXPECT_EQ(VectorLength(zero), 0);
  EXPECT_FLOAT_EQ(VectorLength({3, 4, 0}), 5);
  EXPECT_FLOAT_EQ(NormalizeVector({0, 0, 2}).z, 1);
  EXPECT_FLOAT_EQ(DotProduct({1, 2, 3}, {4, 5, 6}), 32);

  VECTOR3 v{1, 2, 3};
  const MATRIX4 m = Sample();
  // Output and input are the same vector, so x, y and z must all be read before any is written.
  // With the translation x is 2 + 2 + 0 + 5 = 9; without it, below, 4.
  TransformVector(&v, &v, &m);
  EXPECT_FLOAT_EQ(v.x, 1 * 2 + 2 * 1 + 3 * 0 + 5);
  EXPECT_FLOAT_EQ(v.z, 1 * 1 + 2 * 0 + 3 * 4 + 7);
  VECTOR3 r{1, 2, 3};
  TransformVectorNoTranslation(&r, &r, &m);
  EXPECT_FLOAT_EQ(r.x, 4);

  VECTOR3_D a{1, 0, 0}, b{0, 1, 0}, c;
  CrossProductDouble(&a, &a, &b);
  EXPECT_EQ(a.z, 1);
  SubtractVectorDouble(&c, &a, &b);
  EXPECT_EQ(c.y, -1);

  PLANE_D plane;
  const VECTOR3_D point{0, 0, 5}, normal{0, 0, 2}, none{0, 0, 0};
  // The normal is scaled to length 1 first, then d is minus its dot product with the point: -(1 *
  // 5) = -5.
  NormalizePlaneDouble(&plane, &point, &normal);
  EXPECT_EQ(plane.c, 1);
  EXPECT_EQ(plane.d, -5);
  NormalizePlaneDouble(&plane, &point, &none);
  EXPECT_EQ(plane.a, -1);
  // For a zero normal d is a fixed -1 as well. Computed from the point with a normal of -1, -1, -1
  // it would be 5.
  EXPECT_EQ(plane.d, -1);
}
