// Graph loads: a load request runs at once on the calling thread, or as a job of the library's
// loading workers. An asynchronous request hands its handles out at once; they are marked as
// loading until the job ends, every program-facing look-up waits for that, and a fresh graph
// whose load failed is released by the job, so later calls find the handle invalid.
#include <cstring>
#include <string>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/handle_manager.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/files/file_path.h"
#include "library/files/stream_funcs.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/image/image_ops.h"

namespace ZeRad {

namespace {

// Builds graphs in three forms: without pixels, from one image (with a movie as the fall-back) and
// as pieces cut from one image. An entry point settles its handles first, then either runs the
// set-up directly or packs everything into a job block, whose function unpacks it and runs the
// same set-up with asyncContext 1. A call that is already inside a job never queues another one.
// Failures before or without a job are cleaned up by the entry point; once a job is queued, the
// job function alone ends the loads and has failed fresh handles released.
constexpr const char* kGraphLoadSource = "graph_load";
constexpr size_t kFullPathUnits = 4096;

static_assert(sizeof(GRAPHLOAD_REQUEST) < 65533, "a request must fit one packed block");
static_assert(sizeof(GRAPHCREATE_PARAM) < 65533, "create settings must fit one packed block");

// The path made full against the current directory; the path as given when that fails.
std::u16string FullPath(const char16_t* path) {
  // The buffer size is passed in bytes, not in units: 4096 char16_t make 8192 bytes.
  std::vector<char16_t> full(kFullPathUnits, 0);
  if (File_Path_MakeFull(path, full.data(), full.size() * sizeof(char16_t), nullptr) != 0)
    return path;
  return full.data();
}

// Queues the job and marks every handle as loading by it. The Graph type lock is held across
// both, so the job cannot end those loads, nor be freed, before they are marked.
int QueueGraphJob(ASYNCJOB* job, const int* handles, int count) {
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_GRAPH);
  if (type == nullptr) {
    // This function owns the job from the moment it is called: every failure path frees it, so
    // callers must not free it again and only have their handles left to release.
    MemFree(job);
    return -1;
  }
  // A worker may start the job as soon as it is added, but EndGraphLoad takes this same lock, so
  // it waits there until the loop below has marked all the handles.
  Lock_Enter(&type->lock, kGraphLoadSource, __LINE__);
  if (AsyncLoad_AddJob(job) != 0) {
    Lock_Leave(&type->lock);
    MemFree(job);
    return -1;
  }
  // Read under the lock; once the lock is left the job may finish and be freed, so it must not be
  // touched after that.
  const int index = job->index;
  for (int i = 0; i < count; ++i) Handle_BeginAsyncLoad(handles[i], index);
  Lock_Leave(&type->lock);
  return 0;
}

// Ends a job's load of one graph: stores the result and, when asked, has the handle released
// as its load ends.
void EndGraphLoad(int graph, int result, bool release) {
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_GRAPH);
  if (type == nullptr) return;
  Lock_Enter(&type->lock, kGraphLoadSource, __LINE__);
  // The record is looked up again under the lock, and the result is simply dropped when there is
  // none.
  if (HANDLEHEAD* head = Handle_GetRecord(graph); head != nullptr) {
    head->asyncLoadResult = result;
    // Must be set before Handle_EndAsyncLoad below, because the end of the load is when the flag
    // is acted on.
    if (release) head->deleteAfterLoad = 1;
  }
  Handle_EndAsyncLoad(graph);
  Lock_Leave(&type->lock);
}

// ---- packing a load request into a job ----

struct PackedLoad {
  // The pointers in request are redirected to the members below, so this object must stay in
  // place, uncopied, until the load function has returned.
  GRAPHLOAD_REQUEST request{};
  std::u16string path;
  BASEIMAGE color{};
  BASEIMAGE alpha{};
  std::vector<int> handles;
};

// The whole request, the full path, copies of the image records (not their pixels, nor the
// memory images: the caller keeps those alive until the load ends) and the piece handles.
void PackLoad(uint8_t* block, int* offset, const GRAPHLOAD_REQUEST* r, const char16_t* fullPath,
              const int* handles, int handleCount) {
  // The struct is copied with its pointers as they stand. UnpackLoad replaces path, colorImage,
  // alphaImage and handles with the block's own copies, while memImage and alphaMemImage go on
  // pointing at the caller's memory.
  AsyncParam_PutBytes(block, offset, r, static_cast<int>(sizeof(*r)));
  AsyncParam_PutWideString(block, offset, fullPath);
  for (const BASEIMAGE* image : {r->colorImage, r->alphaImage}) {
    // The 1 or 0 tells UnpackLoad whether a BASEIMAGE follows; without it the offsets of
    // everything after would be wrong for an absent image.
    AsyncParam_PutInt(block, offset, image != nullptr ? 1 : 0);
    if (image != nullptr) AsyncParam_PutBytes(block, offset, image, sizeof(BASEIMAGE));
  }
  AsyncParam_PutInt(block, offset, handleCount);
  for (int i = 0; i < handleCount; ++i) AsyncParam_PutInt(block, offset, handles[i]);
}

// Reads the fields in exactly the order PackLoad writes them. The block carries no tags, so a
// field added, removed or moved in one function needs the same change in the other.
void UnpackLoad(const uint8_t* block, PackedLoad* out) {
  int offset = 0;
  std::memcpy(&out->request, AsyncParam_GetBytes(block, &offset), sizeof(out->request));
  const char16_t* path = AsyncParam_GetWideString(block, &offset);
  if (path != nullptr) out->path = path;
  // A missing path stays null rather than becoming an empty string, since
  // Graphics_Image_LoadSourceImages picks its source by the first pointer that is not null.
  out->request.path = path != nullptr ? out->path.c_str() : nullptr;
  BASEIMAGE* images[2] = {&out->color, &out->alpha};
  const BASEIMAGE** targets[2] = {&out->request.colorImage, &out->request.alphaImage};
  for (int i = 0; i < 2; ++i) {
    *targets[i] = nullptr;
    if (AsyncParam_GetInt(block, &offset) != 0) {
      // Only the record becomes the job's own; its pixel pointer still leads to the caller's
      // pixels.
      std::memcpy(images[i], AsyncParam_GetBytes(block, &offset), sizeof(BASEIMAGE));
      *targets[i] = images[i];
    }
  }
  const int count = AsyncParam_GetInt(block, &offset);
  out->handles.resize(static_cast<size_t>(count > 0 ? count : 0));
  for (int& h : out->handles) h = AsyncParam_GetInt(block, &offset);
  // Set after the resize, because resizing may move the vector's storage. A single-graph load
  // packs no handles and gets null here.
  out->request.handles = out->handles.empty() ? nullptr : out->handles.data();
}

// A job carrying the request; null (the job logs its own line) when it cannot be had.
ASYNCJOB* MakeLoadJob(const GRAPHLOAD_REQUEST* r, const int* handles, int handleCount,
                      AsyncJobFn function) {
  // The path is resolved on the requesting thread, so a later change of the current directory
  // cannot redirect a job that is still waiting.
  const std::u16string full = r->path != nullptr ? FullPath(r->path) : std::u16string();
  const char16_t* fullPath = r->path != nullptr ? full.c_str() : nullptr;
  int size = 0;
  // The first pass has no block and only adds up the size; the second writes. Both go through
  // PackLoad with the same arguments, so the size fits what is written.
  PackLoad(nullptr, &size, r, fullPath, handles, handleCount);
  ASYNCJOB* job = AsyncLoad_AllocJob(size);
  if (job == nullptr) return nullptr;
  job->function = function;
  int offset = 0;
  PackLoad(job->Params(), &offset, r, fullPath, handles, handleCount);
  return job;
}

}  // namespace

// ---- graphs without pixels ----

void Graphics_Image_MakeGraphJob(ASYNCJOB* job) {
  // The values come out in the order of the pack lambda in Graphics_Image_MakeGraphWithParam:
  // settings, graph, width, height, flag, paletteCapable, paletteBits, alpha. The flag has to be
  // read even though it is unused, or the later values would shift by one.
  const uint8_t* block = job->Params();
  int offset = 0;
  GRAPHCREATE_PARAM p;
  std::memcpy(&p, AsyncParam_GetBytes(block, &offset), sizeof(p));
  const int graph = AsyncParam_GetInt(block, &offset);
  const int width = AsyncParam_GetInt(block, &offset);
  const int height = AsyncParam_GetInt(block, &offset);
  AsyncParam_GetInt(block, &offset);  // the flag the set-up ignores
  const int paletteCapable = AsyncParam_GetInt(block, &offset);
  const int paletteBits = AsyncParam_GetInt(block, &offset);
  const int alpha = AsyncParam_GetInt(block, &offset);
  const int result =
      Graphics_Image_SetupGraph(&p, graph, width, height, alpha, paletteCapable, paletteBits, 0, -1, 1);
  // The graph was allocated for this request, so any failure releases it.
  EndGraphLoad(graph, result, result != 0);
}

// Returns the new handle or -1. For a queued request the handle only means that the job was
// accepted; a failure of the set-up itself appears later, through EndGraphLoad.
int Graphics_Image_MakeGraphWithParam(const GRAPHCREATE_PARAM* p, int width, int height, int flag,
                                      int paletteCapable, int paletteBits, int asyncFlag,
                                      int asyncContext) {
  if (!asyncContext) WaitWhileInactive();
  const int graph = Graphics_Image_AllocateGraph(p, asyncContext);
  if (graph == -1) return -1;
  // Inside a job the set-up runs directly even when asyncFlag is set.
  if (!asyncFlag || asyncContext) {
    const int result = Graphics_Image_SetupGraph(p, graph, width, height, p->alphaChannel,
                                                 paletteCapable, paletteBits, 0, -1, asyncContext);
    // Ends the load on success and failure alike, and before the release below, so the handle is
    // not released while still marked as loading.
    if (asyncContext) Handle_EndAsyncLoad(graph);
    if (result == 0) return graph;
  } else {
    auto pack = [&](uint8_t* block, int* offset) {
      AsyncParam_PutBytes(block, offset, p, static_cast<int>(sizeof(*p)));
      for (int v : {graph, width, height, flag, paletteCapable, paletteBits, p->alphaChannel})
        AsyncParam_PutInt(block, offset, v);
    };
    int size = 0;
    pack(nullptr, &size);
    // When no job can be had, control falls through to the release at the end, as it does when
    // queueing fails.
    if (ASYNCJOB* job = AsyncLoad_AllocJob(size); job != nullptr) {
      job->function = Graphics_Image_MakeGraphJob;
      int offset = 0;
      pack(job->Params(), &offset);
      if (QueueGraphJob(job, &graph, 1) == 0) return graph;
    }
  }
  Handle_Release(graph);
  return -1;
}

// ---- the images of a load ----

int Graphics_Image_LoadSourceImages(const GRAPHLOAD_REQUEST* r, GRAPHLOAD_IMAGES* images) {
  *images = GRAPHLOAD_IMAGES{};
  const int keep = r->param.noColorKey;
  int loaded = -1;
  // Sources are tried in a fixed order: path, then memory image, then given images. A request that
  // names several uses only the first. After a return of 0 the caller must call
  // Graphics_Image_FreeSourceImages; after -1 it must not rely on the images.
  if (r->path != nullptr) {
    loaded = LoadBaseImageWithAlpha(&r->param.image, r->path, nullptr, 0, 0, nullptr, 0, 0,
                                    &images->colorStore,
                                    r->param.create.noAlphaFile ? nullptr : &images->alphaStore,
                                    0, keep);
  } else if (r->memImage != nullptr) {
    loaded = LoadBaseImageWithAlpha(&r->param.image, nullptr, r->memImage, r->memImageSize, 1,
                                    r->alphaMemImage, r->alphaMemImageSize, 1,
                                    &images->colorStore,
                                    r->alphaMemImage != nullptr ? &images->alphaStore : nullptr,
                                    0, keep);
  } else if (r->colorImage != nullptr) {
    // Given images are used in place; mirroring them is undone when the load is done.
    images->color = const_cast<BASEIMAGE*>(r->colorImage);
    // The const is cast away because mirroring writes to the caller's pixels, so the caller must
    // not use these images while the load runs.
    images->alpha = const_cast<BASEIMAGE*>(r->alphaImage);
  } else {
    return -1;
  }
  if (r->path != nullptr || r->memImage != nullptr) {
    if (loaded < 0) return -1;
    images->owned = 1;
    // color, and alpha below, point into the images struct itself, so it must not be copied or
    // moved while in use.
    images->color = &images->colorStore;
    // The alpha image counts only when the loader reported both images.
    if (loaded == 0) {
      images->alpha = &images->alphaStore;
    } else {
      FreeBaseImage(&images->alphaStore);
    }
  }
  // Done last, once it is settled whether an alpha image counts, so that colour and alpha are
  // flipped together and stay aligned.
  if (r->mirror) {
    MirrorBaseImageX(images->color);
    if (images->alpha != nullptr) MirrorBaseImageX(images->alpha);
    images->mirrored = 1;
  }
  return 0;
}

// Loaded images are just freed, mirrored or not. Given images belong to the caller, so they are
// flipped a second time, which restores them. The reset at the end leaves no pointers behind.
void Graphics_Image_FreeSourceImages(GRAPHLOAD_IMAGES* images) {
  if (images->owned) {
    FreeBaseImage(&images->colorStore);
    FreeBaseImage(&images->alphaStore);
  } else if (images->mirrored) {
    if (images->color != nullptr) MirrorBaseImageX(images->color);
    if (images->alpha != nullptr) MirrorBaseImageX(images->alpha);
  }
  *images = GRAPHLOAD_IMAGES{};
}

// ---- single graphs ----

int Graphics_Image_LoadGraphCore(GRAPHLOAD_REQUEST* r, int asyncContext) {
  GRAPHLOAD_IMAGES images;
  if (Graphics_Image_LoadSourceImages(r, &images) == 0) {
    const int result = Graphics_Image_SetupGraphFromBaseImage(
        &r->param, r->recreate, r->graph, images.color, images.alpha, r->textureFlag,
        asyncContext);
    if (result == 0) {
      // Has to come before the images are freed, as it is handed both of them. It runs only after
      // a successful set-up.
      Graphics_Image_SetReloadInfo(
          r->param.noReloadInfo, r->graph, r->path, nullptr, nullptr, nullptr, r->memImage,
          r->memImageSize, r->alphaMemImage, r->alphaMemImageSize, images.color, images.alpha,
          r->mirror, r->param.image.ConvertPremultipliedAlpha, r->param.noColorKey, -1,
          asyncContext);
    }
    Graphics_Image_FreeSourceImages(&images);
    // A failed set-up is final: the movie route below is only for sources that no image loader
    // could read.
    return result;
  }
  // No image loader took it: a file that exists may still be a movie.
  if (r->recreate || (r->path == nullptr && r->memImage == nullptr)) return -1;
  // The file is opened only to learn whether it exists, so that a missing file gets its own log
  // line. Memory images skip this step.
  if (r->path != nullptr) {
    const STREAM_VALUE stream = File_Stream_Open(r->path, 0, 1, 0);
    if (stream == 0) {
      AppendLogFormatUtf16(u"画像ファイル %s がありません", FullPath(r->path).c_str());
      return -1;
    }
    File_Stream_Close(stream);
  }
  if (Graphics_Image_SetupMovieGraph(r, r->graph, r->path, r->memImage, r->memImageSize,
                                     r->textureFlag, r->movieOption, asyncContext) != 0)
    return -1;
  // Reached only for fresh graphs, since a refill has already returned above.
  Graphics_Image_FillNewGraph(r->graph, asyncContext);
  return 0;
}

void Graphics_Image_LoadJob(ASYNCJOB* job) {
  PackedLoad load;
  UnpackLoad(job->Params(), &load);
  const int result = Graphics_Image_LoadGraphCore(&load.request, 1);
  // A graph being refilled keeps its handle when the load fails; only one allocated for this
  // request is released.
  EndGraphLoad(load.request.graph, result, result != 0 && !load.request.recreate);
}

// Returns the handle for a fresh graph, 0 for a refill and -1 on failure. For a queued request
// success means queued, not loaded.
int Graphics_Image_LoadGraph(GRAPHLOAD_REQUEST* r, int asyncFlag, int asyncContext) {
  if (!asyncContext) WaitWhileInactive();
  const bool fresh = r->recreate == 0;
  if (!fresh) {
    // A graph still loading (or no graph at all) cannot be refilled.
    if (Handle_IsAsyncLoading(r->graph) != 0) return -1;
  } else {
    // Stored in the request before it is packed, so the job's copy carries the handle to fill.
    r->graph = Graphics_Image_AllocateGraph(&r->param.create, asyncContext);
    if (r->graph == -1) return -1;
  }
  int result = -1;
  if (asyncFlag && !asyncContext) {
    if (ASYNCJOB* job = MakeLoadJob(r, nullptr, 0, Graphics_Image_LoadJob); job != nullptr)
      result = QueueGraphJob(job, &r->graph, 1);
  } else {
    result = Graphics_Image_LoadGraphCore(r, asyncContext);
    // Only a handle allocated here is ended here; a refilled graph had no load begun by this call.
    if (fresh && asyncContext) Handle_EndAsyncLoad(r->graph);
  }
  if (result == 0) return fresh ? r->graph : 0;
  // A failed refill leaves the caller's handle alone.
  if (fresh) {
    Handle_Release(r->graph);
    r->graph = -1;
  }
  return -1;
}

// ---- divided graphs ----

int Graphics_Image_LoadDivGraphCore(GRAPHLOAD_REQUEST* r, int asyncContext) {
  GRAPHLOAD_IMAGES images;
  // Unlike a single graph, a divided one has no movie fall-back, so an unreadable image ends the
  // load here.
  if (Graphics_Image_LoadSourceImages(r, &images) != 0) {
    if (r->path != nullptr)
      AppendLogFormatUtf16(u"画像ファイル %s のロードに失敗しました", FullPath(r->path).c_str());
    return -1;
  }
  const int result = CreateDivGraphFromGraphImage(
      &r->param, 0, r->baseGraph, images.color, images.alpha, r->pieceCount, r->columns,
      r->rows, r->floatPosition, r->pieceWidth, r->pieceWidthf, r->pieceHeight, r->pieceHeightf,
      r->xStep, r->xStepf, r->yStep, r->yStepf, r->handles, r->textureFlag, r->mirror,
      asyncContext);
  if (result != 0) {
    if (r->path != nullptr)
      AppendLogFormatUtf16(u"画像ファイル %s の分割読み込みに失敗しました",
                           FullPath(r->path).c_str());
  } else {
    Graphics_Image_SetReloadInfo(r->param.noReloadInfo, r->handles[0], r->path, nullptr, nullptr,
                                 nullptr, r->memImage, r->memImageSize, r->alphaMemImage,
                                 r->alphaMemImageSize, images.color, images.alpha, r->mirror,
                                 r->param.image.ConvertPremultipliedAlpha, r->param.noColorKey,
                                 -1, asyncContext);
    // The first piece holds the reload record and the others share it: with 4 pieces it is set on
    // handles[0] and shared with handles[1] to handles[3]. Graphics_Image_LoadDivGraph has refused
    // counts below 1, so handles[0] exists.
    for (int i = 1; i < r->pieceCount; ++i)
      Graphics_Image_ShareReloadInfo(r->handles[i], r->handles[0], asyncContext);
  }
  Graphics_Image_FreeSourceImages(&images);
  return result;
}

void Graphics_Image_DivLoadJob(ASYNCJOB* job) {
  PackedLoad load;
  UnpackLoad(job->Params(), &load);
  GRAPHLOAD_REQUEST& r = load.request;
  const int result = Graphics_Image_LoadDivGraphCore(&r, 1);
  // The pieces succeed or fail as a whole, so each gets the same result. The handles come from the
  // job's own copy, and the caller's array is not needed any more.
  for (int piece : load.handles) EndGraphLoad(piece, result, result != 0);
  // The base graph is released on success too, matching the direct path in
  // Graphics_Image_LoadDivGraph.
  EndGraphLoad(r.baseGraph, result, true);
}

// Returns 0 or -1 and delivers the pieces through r->handles, which holds only -1 after a failure
// past the argument check. The request is changed: baseGraph is overwritten and the handle list in
// its settings is cleared.
int Graphics_Image_LoadDivGraph(GRAPHLOAD_REQUEST* r, int asyncFlag, int asyncContext) {
  if (!asyncContext) WaitWhileInactive();
  if (r->pieceCount <= 0 || r->handles == nullptr) return -1;
  const int count = r->pieceCount;
  r->baseGraph = -1;
  // Filled with -1 first so that releaseAll can tell which handles exist. If the third of four
  // allocations fails, it releases two and skips the rest.
  for (int i = 0; i < count; ++i) r->handles[i] = -1;
  auto releaseAll = [&]() {
    for (int i = 0; i < count; ++i) {
      if (r->handles[i] != -1) Handle_Release(r->handles[i]);
      r->handles[i] = -1;
    }
    if (r->baseGraph != -1) Handle_Release(r->baseGraph);
    r->baseGraph = -1;
    return -1;
  };
  // Must run before releaseAll, which overwrites the handles with -1.
  auto endAll = [&]() {
    for (int i = 0; i < count; ++i) Handle_EndAsyncLoad(r->handles[i]);
    Handle_EndAsyncLoad(r->baseGraph);
  };
  // Pieces ask for the handles of the settings' list when it names one for every piece.
  GRAPHCREATE_PARAM& create = r->param.create;
  // A list that is too short is ignored as a whole: 3 entries for 4 pieces give every piece a
  // freely chosen handle. The pointer is kept here because the settings' own copy is cleared next,
  // which also keeps the caller's list out of the job block.
  const int32_t* wanted =
      create.handleList != nullptr && create.handleListCount >= count ? create.handleList
                                                                      : nullptr;
  create.handleList = nullptr;
  create.handleListCount = 0;
  for (int i = 0; i < count; ++i) {
    // An entry of 0 or less asks for any free handle, for that piece only.
    r->handles[i] = Handle_Allocate(HANDLETYPE_GRAPH, asyncContext,
                                    wanted != nullptr && wanted[i] > 0 ? wanted[i] : -1);
    if (r->handles[i] == -1) return releaseAll();
  }
  r->baseGraph = Handle_Allocate(HANDLETYPE_GRAPH, asyncContext, -1);
  if (r->baseGraph == -1) return releaseAll();
  if (asyncFlag && !asyncContext) {
    ASYNCJOB* job = MakeLoadJob(r, r->handles, count, Graphics_Image_DivLoadJob);
    if (job == nullptr) return releaseAll();
    std::vector<int> marked(r->handles, r->handles + count);
    // The base graph is marked too because Graphics_Image_DivLoadJob ends its load along with the
    // pieces: 4 pieces make 5 marked handles.
    marked.push_back(r->baseGraph);
    if (QueueGraphJob(job, marked.data(), static_cast<int>(marked.size())) != 0)
      return releaseAll();
    return 0;
  }
  const int result = Graphics_Image_LoadDivGraphCore(r, asyncContext);
  if (asyncContext) endAll();
  if (result != 0) return releaseAll();
  // The base graph is needed only while the pieces are built; they are what the caller keeps.
  Handle_Release(r->baseGraph);
  r->baseGraph = -1;
  return 0;
}

}  // namespace ZeRad
