// Builds models in memory from the input, as the model tests build them (one to three meshes of
// any vertex kind, with bone weights, a material type, UV sets, a shape and bone poses all taken
// from the bytes), and runs the Direct3D 9 renderer's CPU paths over them without a device: the
// CPU vertex arrays, CPU skinning of every kind, the toon vertex colours, the outline vertices
// and the shape blend. The sanitizers catch any access outside the records and arrays.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/core/handle_manager.h"
#include "library/model/model_d3d9.h"
#include "library/model/model_system.h"
#include "tests/fixtures/model/model_builder.h"

using namespace ZeRad;
using plavo_test::TestMesh;
using plavo_test::TestModel;
using plavo_test::TestModelRecipe;
using plavo_test::TestShape;

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int Below(int limit) { return Byte() % limit; }
  // Mostly modest values, sometimes any bit pattern (infinities and NaNs among them).
  float Float() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    if ((v & 0xF0000000u) == 0xF0000000u) {
      float f;
      std::memcpy(&f, &v, 4);
      return f;
    }
    return float(int32_t(v % 4001) - 2000) / 16.0f;
  }
  VECTOR3 Vector() { return VECTOR3{Float(), Float(), Float()}; }
};

bool RegisterTypes() {
  Handle_RegisterType(HANDLETYPE_MODELBASE, sizeof(MODELBASE_HANDLE_DATA), 32768, nullptr, MV1_ReleaseModelBase,
                      nullptr, u"ModelBase");
  Handle_RegisterType(HANDLETYPE_MODEL, sizeof(MODEL_HANDLE_DATA), 32768, nullptr, MV1_ReleaseModel, nullptr,
                      u"Model");
  MV1Man.initialised = 1;
  return true;
}

TestMesh MakeMesh(Reader& in, int modelBones) {
  TestMesh m;
  m.kind = in.Below(4);
  m.materialType = in.Below(3);
  m.diffuse = {in.Float(), in.Float(), in.Float(), in.Float()};
  const int vertices = 3 + in.Below(30);
  for (int v = 0; v < vertices; ++v) {
    m.positions.push_back(in.Vector());
    m.normals.push_back(in.Vector());
  }
  const int triangles = 1 + in.Below(10);
  for (int k = 0; k < triangles * 3; ++k) m.indices.push_back(static_cast<uint16_t>(in.Below(vertices)));
  if (m.kind != kMV1VertexRigid) {
    m.boneCount = 1 + in.Below(modelBones);
    const int most = m.kind == kMV1VertexSkin4 ? 4 : m.kind == kMV1VertexSkin8 ? 8 : 6;
    for (int v = 0; v < vertices; ++v) {
      std::vector<std::pair<int, float>> pairs;
      const int count = 1 + in.Below(most);
      for (int k = 0; k < count; ++k) pairs.emplace_back(in.Below(m.boneCount), in.Float());
      m.weights.push_back(pairs);
    }
  }
  m.outlineWidth = in.Float();
  m.outlineColor = {in.Float(), in.Float(), in.Float(), 1.0f};
  return m;
}

MV1_D3D9_TOON_INPUTS ToonInputs(Reader& in) {
  MV1_D3D9_TOON_INPUTS t{};
  for (float& f : t.globalAmbient) f = in.Float();
  for (float& f : t.diffuse) f = in.Float();
  for (float& f : t.specular) f = in.Float();
  t.power = in.Float();
  t.lightCount = in.Below(5);
  for (int i = 0; i < t.lightCount; ++i) {
    MV1_D3D9_TOON_LIGHT& l = t.lights[i];
    l.type = static_cast<D3DLIGHTTYPE>(1 + in.Below(3));
    for (float& f : l.position) f = in.Float();
    for (float& f : l.direction) f = in.Float();
    l.cosHalfPhi = in.Float();
    l.cosHalfTheta = in.Float();
    for (float& f : l.diffuse) f = in.Float();
    for (float& f : l.specular) f = in.Float();
    for (float& f : l.ambient) f = in.Float();
    for (float& f : l.attenuation) f = in.Float();
  }
  for (auto& row : t.view)
    for (float& f : row) f = in.Float();
  t.sphereMap = in.Below(2);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterTypes();
  (void)registered;
  Reader in{data, size};
  TestModelRecipe recipe;
  recipe.boneCount = 1 + in.Below(4);
  const int meshes = 1 + in.Below(3);
  for (int i = 0; i < meshes; ++i) recipe.meshes.push_back(MakeMesh(in, recipe.boneCount));
  TestModel t;
  if (!t.Build(recipe)) return 0;
  for (auto& bone : t.bones) {
    MATRIX3X4& m = TestModel::Float(bone);
    for (auto& row : m.m)
      for (float& f : row) f = in.Float();
  }
  // Up to eight UV sets a mesh, the vertex records sized for them as a model's are: the builder's
  // records hold one set, and the sets past it take fixed coordinates.
  std::vector<std::vector<uint8_t>> vertexRecords(static_cast<size_t>(meshes));
  for (int i = 0; i < meshes; ++i) {
    MODELBASE_MESH& mesh = t.base->mesh[i];
    const int sets = in.Below(9);
    const int uvAt = static_cast<int>(offsetof(MV1_MESH_VERTEX, uvs));
    const int size = uvAt + 8 * std::max(sets, 1);
    std::vector<uint8_t>& records = vertexRecords[static_cast<size_t>(i)];
    records.assign(static_cast<size_t>(size) * static_cast<size_t>(mesh.vertexNum), 0);
    for (int v = 0; v < mesh.vertexNum; ++v) {
      uint8_t* record = records.data() + static_cast<size_t>(v) * static_cast<size_t>(size);
      std::memcpy(record, mesh.vertex + static_cast<size_t>(v) * static_cast<size_t>(mesh.vertUnitSize),
                  static_cast<size_t>(std::min(mesh.vertUnitSize, size)));
      for (int k = 1; k < sets; ++k) {
        const float uv[2] = {0.125f * static_cast<float>(k), 1.0f - 0.125f * static_cast<float>(k)};
        std::memcpy(record + uvAt + 8 * k, uv, sizeof(uv));
      }
    }
    mesh.uvSetUnitNum = sets;
    mesh.vertUnitSize = size;
    mesh.vertex = records.data();
  }
  // A shape on mesh 0 moving some of its vertices, at a rate from the input.
  std::vector<MV1_SHAPE_VERTEX> moves;
  const int moved = in.Below(4);
  for (int k = 0; k < moved; ++k)
    moves.push_back(MV1_SHAPE_VERTEX{in.Below(static_cast<int>(recipe.meshes[0].positions.size())), in.Vector(),
                                     in.Vector()});
  TestShape shape(t, moves);
  shape.SetRate(in.Float());
  MV1_D3D9_UpdateShapes(t.modelHandle);
  const MV1_D3D9_TOON_INPUTS toon = ToonInputs(in);
  for (int i = 0; i < meshes; ++i) {
    MODELBASE_TRIANGLELIST& list = t.base->triangleList[i];
    if (!MV1_D3D9_SetupMeshVertexArray(&list)) continue;
    MV1_D3D9_UpdateCpuPositions(&list, &t.model->frame[i], i == 0 ? t.model->triangleList[0].d3d9ShapeSource : nullptr,
                                in.Below(2));
    // As the renderer does: the toon colours only for toon materials, whose arrays hold their sets.
    if (recipe.meshes[i].materialType != 0) MV1_D3D9_ComputeVertexColors(&list, in.Below(2), nullptr, toon);
    if (MV1_D3D9_SetupOutlineVertexArray(&list))
      MV1_D3D9_WriteOutlineVertices(&list, recipe.meshes[i].outlineWidth, recipe.meshes[i].outlineColor);
    MV1_D3D9_ReleaseCPUVertexArrays(&list);
  }
  int32_t count = 0;
  for (int i = 0; i < 4; ++i) count = int32_t(uint32_t(count) << 8 | in.Byte());
  uint32_t bytes = 0;
  if (MV1_VertexBytes(count, in.Below(256), &bytes) && count > 0 && bytes / uint32_t(count) > 255) __builtin_trap();
  return 0;
}
