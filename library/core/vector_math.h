// The library's small linear-algebra kit: 3-component vectors and 4x4 matrices in float and
// double, with their packed 3x4 forms. Row vectors multiply from the left (v' = v x M), the
// translation lives in row 3, coordinates are left-handed and projections map depth to 0..1.
#pragma once

namespace ZeRad {

struct VECTOR3 { float x, y, z; };
struct VECTOR3_D { double x, y, z; };
struct MATRIX4 { float m[4][4]; };
struct MATRIX4_D { double m[4][4]; };
// Row j holds column j of a 4x4 (m[0][j], m[1][j], m[2][j], m[3][j]); the fourth column is
// implied as (0, 0, 0, 1). This is the transposed form handed to shader constants.
struct MATRIX3X4 { float m[3][4]; };
struct MATRIX3X4_D { double m[3][4]; };
// a·x + b·y + c·z + d = 0 for points on the plane.
struct PLANE_D { double a, b, c, d; };

extern const MATRIX4 kIdentityMatrix;
extern const MATRIX4_D kIdentityMatrixDouble;

int SetIdentityMatrix(MATRIX4* out);
int SetIdentityMatrixDouble(MATRIX4_D* out);
int MatrixDoubleToFloat(MATRIX4* out, const MATRIX4_D* in);
int MatrixFloatToDouble(MATRIX4_D* out, const MATRIX4* in);
// out := a x b (a applied first); out may be a or b; a null out writes nothing.
int MultiplyMatrix(MATRIX4* out, const MATRIX4* a, const MATRIX4* b);
int MultiplyMatrixDouble(MATRIX4_D* out, const MATRIX4_D* a, const MATRIX4_D* b);
int TransposeMatrix(MATRIX4* out, const MATRIX4* in);
// -1 with out untouched when |determinant| < 1e-7.
int InvertMatrix(MATRIX4* out, const MATRIX4* in);
int InvertMatrixDouble(MATRIX4_D* out, const MATRIX4_D* in);
int MakeLookAtMatrixDouble(MATRIX4_D* out, const VECTOR3_D* eye, const VECTOR3_D* target, const VECTOR3_D* up);
// A negative aspect (height / width) takes the stored screen size, else 0.75.
int MakeOrthoMatrixDouble(MATRIX4_D* out, double size, double nearZ, double farZ, double aspect);
int MakePerspectiveFovMatrixDouble(MATRIX4_D* out, double fov, double nearZ, double farZ, double aspect);
int MakeViewportMatrixDouble(MATRIX4_D* out, double centerX, double centerY, double width, double height);
void SetAspectScreenSize(int width, int height);
// These conversions write while reading: out and in must not overlap.
void Matrix3x4DoubleToFloat(MATRIX3X4* out, const MATRIX3X4_D* in);
void Matrix3x4FloatToMatrix(MATRIX4* out, const MATRIX3X4* in);
void MatrixDoubleToMatrix3x4Double(MATRIX3X4_D* out, const MATRIX4_D* in);

// (-1, -1, -1) when the squared length is below 1e-7.
VECTOR3 NormalizeVector(VECTOR3 v);
// 0 when the squared length is below 1e-7.
float VectorLength(VECTOR3 v);
float DotProduct(const VECTOR3& a, const VECTOR3& b);
void NormalizeVectorDouble(VECTOR3_D* out, const VECTOR3_D* in);
void CrossProductDouble(VECTOR3_D* out, const VECTOR3_D* a, const VECTOR3_D* b);
void SubtractVectorDouble(VECTOR3_D* out, const VECTOR3_D* a, const VECTOR3_D* b);
void TransformVector(VECTOR3* out, const VECTOR3* in, const MATRIX4* m);
void TransformVectorNoTranslation(VECTOR3* out, const VECTOR3* in, const MATRIX4* m);
void TransformVector4Double(VECTOR3_D* outXyz, double* outW, const VECTOR3_D* inXyz, double inW, const MATRIX4_D* m);
// (-1, -1, -1, -1) when the normal's squared length is below 1e-9.
void NormalizePlaneDouble(PLANE_D* out, const VECTOR3_D* point, const VECTOR3_D* normal);

}  // namespace ZeRad
