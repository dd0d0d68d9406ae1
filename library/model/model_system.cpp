// The model system's handle types, start-up and shut-down, back-end hooks, built-in textures and
// the releases of model data.
#include "library/model/model_system.h"

#include <cstring>
#include <vector>

#include "library/core/memory.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"

namespace ZeRad {

// Keeps the model system's shared state and the life cycle of its two handle types, bases and the
// models made from them. MV1_Initialize registers both types, and MV1_ShutDown releases models
// before bases, because a model's release walks its frames and meshes by the counts stored in its
// base and then drops its reference to it. One draw may wait in MV1Man.pendingDraw; it is flushed
// before vertex buffers change and forgotten if its model goes. The toon fallback graphs are built
// from small in-memory images when first asked for. The cache functions free the same chains and
// buffers that a model's release sweeps up.
MV1_MODEL_MANAGE MV1Man{};

// ---- change bits ----

bool MV1_ChangeIsSet(const MV1_CHANGE_INFO& info) {
  // The bits lie in 32-bit words: bit 37 is bit 5 of word 1. A null target reads as not set.
  return info.target != nullptr && (info.target[info.bit >> 5] & (1u << (info.bit & 31))) != 0;
}

void MV1_ChangeSet(const MV1_CHANGE_INFO& info) {
  if (info.target == nullptr) return;
  // Every bit of the mask is set, over as many words as it spans, while MV1_ChangeIsSet looks at
  // one bit only.
  for (int i = 0; i < info.maskWords; ++i) info.target[i] |= info.mask[i];
}

void MV1_ChangeClear(const MV1_CHANGE_INFO& info) {
  if (info.target == nullptr) return;
  for (int i = 0; i < info.maskWords; ++i) info.target[i] &= ~info.mask[i];
}

namespace {

// ---- the built-in images: run-length TGA files (type 10), one run per row and band ----

std::vector<uint8_t> RunLengthTga(int width, int height, int bits, int bands,
                                  const std::vector<std::vector<uint8_t>>& bandPixels) {
  std::vector<uint8_t> tga(18, 0);
  tga[2] = 10;
  // The header's sizes are little-endian 16-bit values: a width of 256 gives byte 12 the value 0
  // and byte 13 the value 1.
  tga[12] = static_cast<uint8_t>(width);
  tga[13] = static_cast<uint8_t>(width >> 8);
  tga[14] = static_cast<uint8_t>(height);
  tga[15] = static_cast<uint8_t>(height >> 8);
  tga[16] = static_cast<uint8_t>(bits);
  tga[17] = static_cast<uint8_t>((bits == 32 ? 8 : 0) | 0x20);  // alpha bits, top row first
  // A run packet holds its length less one in 7 bits, so a run may be at most 128 pixels, and the
  // width must divide evenly by the bands. The toon image has 256 / 4 = 64 pixels a run, packet
  // byte 0xBF.
  const int run = width / bands;
  for (int y = 0; y < height; ++y)
    for (int b = 0; b < bands; ++b) {
      tga.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      // Each band's entry must hold exactly bits / 8 bytes, the one pixel that the packet repeats.
      tga.insert(tga.end(), bandPixels[b].begin(), bandPixels[b].end());
    }
  // The closing block: no extension or developer area, then the format's signature.
  const char signature[] = "TRUEVISION-XFILE.";
  tga.insert(tga.end(), 8, 0);
  // sizeof counts the terminating zero, which the format's 18-byte signature includes.
  tga.insert(tga.end(), signature, signature + sizeof signature);
  return tga;
}

const std::vector<uint8_t>& WhiteTga() {
  // Built at the first call and kept, so the reference stays valid for later loads.
  static const std::vector<uint8_t> tga = RunLengthTga(8, 8, 32, 1, {{0xFF, 0xFF, 0xFF, 0xFF}});
  return tga;
}
const std::vector<uint8_t>& BlackTga() {
  static const std::vector<uint8_t> tga = RunLengthTga(8, 8, 24, 1, {{0, 0, 0}});
  return tga;
}
const std::vector<uint8_t>& ToonTga() {
  static const std::vector<uint8_t> tga = RunLengthTga(
      256, 8, 24, 4, {{0, 0, 0}, {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0xFF, 0xFF, 0xFF}});
  return tga;
}

int LoadBuiltIn(const std::vector<uint8_t>& tga, bool transparentColour) {
  GRAPHLOAD_PARAM p{};
  // This fills the whole record, so it has to run before the fields below are set.
  Graphics_Image_InitLoadParam(&p);
  p.create.colorBits = 32;
  p.create.alphaChannel = 1;
  p.create.transColor = 0xFF00FF;
  p.noColorKey = transparentColour ? 0 : 1;
  return Graphics_Image_CreateGraphFromMemWithParam(&p, 0, -1, tga.data(), static_cast<uint32_t>(tga.size()),
                                                    nullptr, 0, 1, 0, 0);
}

// Has the global reset to -1 when the graph goes, and marks the graph as the library's own.
int Adopt(int graph, int32_t* global) {
  *global = graph;
  // A failed load has already put its negative value in the global, so MV1_FallbackToonGraph sees
  // no graph there and tries again at its next call.
  if (graph < 0) return -1;
  Handle_SetDeleteNotify(graph, global);
  return SetGraphInternalFlag(graph, 1);
}

// ---- releases ----

void FreeBlockChain(void*& first) {
  void* block = first;
  while (block != nullptr) {
    // The first bytes of each block hold the pointer to the next one, so it must be read before
    // the block is freed.
    void* next = *static_cast<void**>(block);
    MemFree(block);
    block = next;
  }
  first = nullptr;
}

void FreeBuffer(void*& buffer, uint8_t& valid) {
  // Pointer and valid flag are reset together, so a second call finds null and frees nothing.
  if (buffer != nullptr) MemFree(buffer);
  buffer = nullptr;
  valid = 0;
}

template <size_t N>
void FreeAllBuffers(void* (&buffers)[N][N], uint8_t (&valid)[N][N]) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < N; ++j) FreeBuffer(buffers[i][j], valid[i][j]);
}

int KeepReleasedBase(HANDLEHEAD* record) {
  // A base whose own handle went already lives on for the models that use it; they free it.
  const auto* base = reinterpret_cast<MODELBASE_HANDLE_DATA*>(record);
  // Both conditions are needed: a base whose own handle is still live must go through
  // MV1_ReleaseModelBase to drop that reference, even while models use it.
  return base->ownHandleReleased && base->refCount > 0;
}

template <class F>
void ForEachHandle(int type, F&& f) {
  HANDLETYPE* t = Handle_GetType(type);
  if (t == nullptr) return;
  // The handles are collected before the first call of f, so whatever f does to the table cannot
  // disturb the scan.
  std::vector<int> handles;
  for (int i = t->lowestIndex; t->count > 0 && i <= t->highestIndex; ++i)
    if (t->table[i] != nullptr) handles.push_back(t->table[i]->handle);
  for (int handle : handles) f(handle);
}

}  // namespace

MODELBASE_HANDLE_DATA* MV1_GetModelBase(int handle, int noWait) {
  return Handle_GetRecordOfType<MODELBASE_HANDLE_DATA>(handle, HANDLETYPE_MODELBASE, noWait);
}

MODEL_HANDLE_DATA* MV1_GetModel(int handle, int noWait) {
  return Handle_GetRecordOfType<MODEL_HANDLE_DATA>(handle, HANDLETYPE_MODEL, noWait);
}

bool MV1_VertexBytes(int count, int stride, uint32_t* bytes) {
  *bytes = 0;
  if (count < 0 || stride < 0) return false;
  // Multiplied in 64 bits so that an overflow shows: 70000 vertices of 70000 bytes make
  // 4900000000, which is refused, where a 32-bit product would wrap to 605032704. On failure
  // *bytes stays 0.
  const uint64_t product = uint64_t(count) * uint64_t(stride);
  if (product > UINT32_MAX) return false;
  *bytes = static_cast<uint32_t>(product);
  return true;
}

int MV1_Initialize() {
  if (MV1Man.initialised) return 0;
  // Software mode counts as success but registers nothing and leaves the initialised flag at 0, so
  // MV1_ShutDown then has nothing to do.
  if (!IsHardwareRendering()) return 0;
  Handle_RegisterType(HANDLETYPE_MODELBASE, sizeof(MODELBASE_HANDLE_DATA), 32768, nullptr, MV1_ReleaseModelBase,
                      nullptr, u"ModelBase");
  Handle_RegisterType(HANDLETYPE_MODEL, sizeof(MODEL_HANDLE_DATA), 32768, nullptr, MV1_ReleaseModel, nullptr,
                      u"Model");
  std::memset(MV1Man.cleared, 0, sizeof MV1Man.cleared);
  MV1Man.clearedExtra = 0;
  MV1Man.maxAngle = 1.5620697f;
  MV1Man.texNullWhiteGraph = -1;
  // A negative value makes MV1_FallbackToonGraph build the graph when it is first needed.
  MV1Man.toonDefaultGradGraph = -1;
  MV1Man.gradationGraph = -1;
  MV1Man.initialised = 1;
  return 0;
}

int MV1_ShutDown() {
  if (!MV1Man.initialised) return 0;
  // Models go first: each one reads its base's counts while it is released. A base whose own
  // handle went earlier is freed here by the release of its last model.
  Handle_ReleaseAll(HANDLETYPE_MODEL, nullptr);
  Handle_ReleaseAll(HANDLETYPE_MODELBASE, nullptr);
  if (MV1Man.drawWork != nullptr) MemFree(MV1Man.drawWork);
  MV1Man.drawWork = nullptr;
  MV1Man.drawWorkCapacity = 0;
  MV1_Platform_ReleaseWorkBuffer();
  // The types can only be unregistered once their handles are gone, since the releases above run
  // through them.
  Handle_UnregisterType(HANDLETYPE_MODEL);
  Handle_UnregisterType(HANDLETYPE_MODELBASE);
  if (MV1Man.workBuffer2 != nullptr) MemFree(MV1Man.workBuffer2);
  MV1Man.workBuffer2 = nullptr;
  MV1Man.pendingDraw = nullptr;
  // Cleared last, because MV1_ReleaseAttachmentSlot, called for each model released above, returns
  // at once when this is 0.
  MV1Man.initialised = 0;
  return 0;
}

int DeleteAllModelHandles() { return Handle_ReleaseAll(HANDLETYPE_MODEL, nullptr); }
int MV1_DeleteAllModelBases() { return Handle_ReleaseAll(HANDLETYPE_MODELBASE, KeepReleasedBase); }

int MV1_SetupAllVertexBuffers(int async) {
  // Without the type there is nothing to set up, which is an error here;
  // MV1_TerminateAllVertexBuffers treats the same case as already done.
  if (Handle_GetType(HANDLETYPE_MODELBASE) == nullptr) return -1;
  Graphics_Platform_FlushVertices(0);
  MV1_FlushPendingDraw();
  ForEachHandle(HANDLETYPE_MODELBASE, [&](int handle) { MV1_Platform_SetupVertexBuffers(handle, 1, async); });
  return 0;
}

int MV1_TerminateAllVertexBuffers() {
  if (Handle_GetType(HANDLETYPE_MODELBASE) == nullptr) return 0;
  // Queued vertices and the waiting draw go out first, as they may still need the buffers released
  // below.
  Graphics_Platform_FlushVertices(0);
  MV1_FlushPendingDraw();
  ForEachHandle(HANDLETYPE_MODELBASE, [](int handle) {
    // A load still running in the background has to finish before its buffers are taken away.
    Handle_WaitAsyncLoad(handle);
    MV1_Platform_ReleaseVertexBuffers(handle);
  });
  ForEachHandle(HANDLETYPE_MODEL, [](int handle) {
    Handle_WaitAsyncLoad(handle);
    MV1_Platform_ReleaseInstanceVertexBuffers(handle);
  });
  return 0;
}

int MV1_FlushPendingDraw() {
  MODEL_HANDLE_DATA* model = MV1Man.pendingDraw;
  if (model == nullptr) return 0;
  // Cleared before the draw, so that a flush reached from inside the draw finds nothing waiting
  // and does not start the same model again.
  MV1Man.pendingDraw = nullptr;
  return MV1_DrawModelCore(model);
}

int MV1_CreateBuiltInTextures() {
  Adopt(LoadBuiltIn(WhiteTga(), true), &MV1Man.texNullWhiteGraph);
  return Adopt(LoadBuiltIn(BlackTga(), true), &MV1Man.texNullBlackGraph);
}

int MV1_FallbackToonGraph(int index) {
  if (index == -1) {
    // Built once and then reused; when the graph is deleted the global returns to -1 and the next
    // call builds a new one.
    if (MV1Man.toonDefaultGradGraph < 0) Adopt(LoadBuiltIn(ToonTga(), false), &MV1Man.toonDefaultGradGraph);
    return MV1Man.toonDefaultGradGraph;
  }
  if (index == -2) {
    if (MV1Man.gradationGraph < 0) Adopt(MV1_MakeGradationGraph(), &MV1Man.gradationGraph);
    return MV1Man.gradationGraph;
  }
  return -1;
}

int MV1_MakeGradationGraph() {
  BASEIMAGE image{};
  if (CreateXRGB8BaseImage(256, 8, &image) != 0) return -1;
  // Column x gets the grey level x in all 8 rows, a ramp from 0 at the left to 255 at the right.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 256; ++x) SetBaseImagePixel(&image, x, y, x, x, x, 255);
  const int graph = CreateGraphFromBaseImage(&image, nullptr);
  // The image is freed whether or not the graph could be made; the result carries a failure to the
  // caller.
  FreeBaseImage(&image);
  return graph;
}

int MV1_ReleaseAttachmentSlot(int modelHandle, int slot) {
  if (!MV1Man.initialised) return -1;
  MODEL_HANDLE_DATA* model = MV1_GetModel(modelHandle);
  if (model == nullptr || slot < 0 || slot >= model->attachSlotNum) return -1;
  MV1_ATTACH_SLOT& s = model->attachSlot[slot];
  // An unused slot is a success, so a model's release can call this for every slot and attachNum
  // drops once for each used one.
  if (!s.use) return 0;
  // The frames this slot drives are marked for a new transform while the list naming them still
  // exists.
  for (int i = 0; i < s.frameNum; ++i) MV1_ChangeSet(model->frame[s.frames[i]].transformChange);
  if (s.frames != nullptr) MemFree(s.frames);
  s.frames = nullptr;
  s.frameNum = 0;
  s.use = 0;
  MODELBASE_HANDLE_DATA* base = model->baseData;
  for (int f = 0; f < base->frameNum; ++f) {
    MODEL_FRAME& frame = model->frame[f];
    if (frame.attach != nullptr) frame.attach[slot] = MV1_FRAME_ATTACH{};
    // Shapes may have been blended with this slot's share, so every frame that has shapes is
    // marked dirty, and the model's flag below announces it.
    if (frame.baseData->shapeNum > 0) frame.shapeDirty = 1;
  }
  model->shapeChangeFlag = 1;
  model->attachNum -= 1;
  return 0;
}

namespace {

// The model, frame or mesh that a pair of indexes names; false when they name nothing.
struct CacheOwner {
  // After a successful search either buffers or meshBuffers is set, never both: models and frames
  // keep a 2 by 2 set, meshes a row of two.
  void** blocks;
  void* (*buffers)[2];
  uint8_t (*valid)[2];
  void** meshBuffers;
  uint8_t* meshValid;
};

bool FindCacheOwner(MODEL_HANDLE_DATA* model, int frameIndex, int meshIndex, CacheOwner* out) {
  MODELBASE_HANDLE_DATA* base = model->baseData;
  *out = CacheOwner{};
  if (frameIndex == -1 && meshIndex == -1) {
    *out = {&model->cachedBlocks, model->cachedBuffer, model->cachedBufferValid, nullptr, nullptr};
    return true;
  }
  if (meshIndex == -1) {
    if (frameIndex < 0 || frameIndex >= base->frameNum) return false;
    MODEL_FRAME& f = model->frame[frameIndex];
    *out = {&f.cachedBlocks, f.cachedBuffer, f.cachedBufferValid, nullptr, nullptr};
    return true;
  }
  MODEL_MESH* mesh = nullptr;
  // A frame index out of range, such as -1, makes meshIndex count through the whole model; a valid
  // one makes it count within that frame. So (-1, 1) is model->mesh[1], while (2, 1) is the second
  // mesh of frame 2.
  if (frameIndex < 0 || frameIndex >= base->frameNum) {
    if (meshIndex < 0 || meshIndex >= base->meshNum) return false;
    mesh = &model->mesh[meshIndex];
  } else {
    MODEL_FRAME& f = model->frame[frameIndex];
    if (meshIndex < 0 || meshIndex >= f.meshNum) return false;
    mesh = &f.mesh[meshIndex];
  }
  *out = {&mesh->cachedBlocks, nullptr, nullptr, mesh->cachedBuffer, mesh->cachedBufferValid};
  return true;
}

}  // namespace

int MV1_FreeCachedBlocks(int modelHandle, int frameIndex, int meshIndex) {
  MODEL_HANDLE_DATA* model = MV1_GetModel(modelHandle);
  CacheOwner owner;
  // The base is checked first because the search takes its index limits from it.
  if (model == nullptr || model->baseData == nullptr || !FindCacheOwner(model, frameIndex, meshIndex, &owner))
    return -1;
  FreeBlockChain(*owner.blocks);
  return 0;
}

int MV1_FreeCachedBuffers(int modelHandle, int frameIndex, int first, int second, int meshIndex) {
  MODEL_HANDLE_DATA* model = MV1_GetModel(modelHandle);
  CacheOwner owner;
  if (model == nullptr || model->baseData == nullptr || !FindCacheOwner(model, frameIndex, meshIndex, &owner))
    return -1;
  // Any nonzero selector means index 1. For a mesh only the first selector counts and the second
  // is ignored.
  const int a = first != 0 ? 1 : 0, b = second != 0 ? 1 : 0;
  if (owner.meshBuffers != nullptr)
    FreeBuffer(owner.meshBuffers[a], owner.meshValid[a]);
  else
    FreeBuffer(owner.buffers[a][b], owner.valid[a][b]);
  return 0;
}

int MV1_ReleaseModelBase(HANDLEHEAD* record) {
  auto* base = reinterpret_cast<MODELBASE_HANDLE_DATA*>(record);
  // The base's own handle holds one reference, each model one more. The own reference drops
  // once, however often the handle is released; the models free the base when they go.
  if (!base->ownHandleReleased) {
    base->ownHandleReleased = 1;
    base->refCount -= 1;
  }
  // A base with two models starts at 3: its own release leaves 2 and returns 1 here, and the
  // models bring it to 0. The last of them releases the handle again, which finds the own
  // reference already dropped and goes on to free the data.
  if (base->refCount > 0) return 1;
  MV1_Platform_ReleaseVertexBuffers(base->head.handle);
  MV1_Platform_OnModelBaseRelease(base);
  for (int i = 0; i < base->textureNum; ++i) {
    MODELBASE_TEXTURE& t = base->texture[i];
    // Only values above 0 are handles to release, and -1 is written back so that none is released
    // twice.
    if (t.graphHandle > 0) ReleaseHandle(t.graphHandle);
    t.graphHandle = -1;
    if (t.alphaGraphHandle > 0) ReleaseHandle(t.alphaGraphHandle);
    t.alphaGraphHandle = -1;
  }
  for (int i = 0; i < base->triangleListNum; ++i) MV1_Platform_ReleaseFreeBoneVertices(&base->triangleList[i]);
  // Freed after every step above that reads the base's arrays.
  if (base->dataBlock != nullptr) MemFree(base->dataBlock);
  base->dataBlock = nullptr;
  return 0;
}

int MV1_ReleaseModel(HANDLEHEAD* record) {
  auto* model = reinterpret_cast<MODEL_HANDLE_DATA*>(record);
  // The waiting draw is dropped, not carried out; otherwise a later flush would draw a record that
  // no longer exists.
  if (MV1Man.pendingDraw == model) MV1Man.pendingDraw = nullptr;
  MODELBASE_HANDLE_DATA* base = model->baseData;
  // A model that has no base yet has no counts to walk, so only its data block is freed.
  if (base != nullptr) {
    // This must come while baseData is still set, since the slot release looks the model up by
    // handle and walks the base's frames.
    for (int i = 0; i < model->attachSlotNum; ++i) MV1_ReleaseAttachmentSlot(model->head.handle, i);
    MV1_Platform_ReleaseInstanceVertexBuffers(model->head.handle);
    FreeAllBuffers(model->cachedBuffer, model->cachedBufferValid);
    for (int f = 0; f < base->frameNum; ++f) FreeAllBuffers(model->frame[f].cachedBuffer, model->frame[f].cachedBufferValid);
    for (int m = 0; m < base->meshNum; ++m)
      for (int i = 0; i < 2; ++i) FreeBuffer(model->mesh[m].cachedBuffer[i], model->mesh[m].cachedBufferValid[i]);
    FreeBlockChain(model->cachedBlocks);
    for (int f = 0; f < base->frameNum; ++f) FreeBlockChain(model->frame[f].cachedBlocks);
    for (int m = 0; m < base->meshNum; ++m) FreeBlockChain(model->mesh[m].cachedBlocks);
    if (base->physicsNum > 0) MV1_ReleasePhysics(model);
    for (int i = 0; i < base->textureNum && model->texture != nullptr; ++i) {
      MODEL_TEXTURE& t = model->texture[i];
      // Only images the model loaded for itself are released here; the shared ones belong to the
      // base.
      if (!t.ownImageLoaded) continue;
      if (t.ownGraph > 0) ReleaseHandle(t.ownGraph);
      t.ownGraph = -1;
      t.ownImageLoaded = 0;
    }
    // Takes the model out of its base's instance list. For the only model both neighbours are
    // null, so the first and last pointers below become null too.
    if (model->previous != nullptr) model->previous->next = model->next;
    if (model->next != nullptr) model->next->previous = model->previous;
    if (base->firstInstance == model) base->firstInstance = model->next;
    if (base->lastInstance == model) base->lastInstance = model->previous;
    base->instanceNum -= 1;
    // From here the base may be freed by the release below, so nothing after that may read it.
    base->refCount -= 1;
    // The base goes with its last model once its own handle is gone.
    if (base->refCount == 0 && base->ownHandleReleased) Handle_Release(model->baseDataHandle);
    model->baseData = nullptr;
  }
  if (model->dataBlock != nullptr) MemFree(model->dataBlock);
  model->dataBlock = nullptr;
  return 0;
}

// ---- dispatchers ----

}  // namespace ZeRad
