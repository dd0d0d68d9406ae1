// Reload records, the restore after a device loss, the built-in reloader, the load and refill
// entry points and the narrow-path conversion (see graph_reload.h).
#include "library/graphics/graph_reload.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/string_functions.h"
#include "library/files/file_path.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/image/image_load.h"

namespace ZeRad {

namespace {

constexpr const char* kGraphReloadSource = "graph_reload";
constexpr size_t kReloadPathUnits = 4096;

// Null until SetGraphRestoreCallback first runs and never null again, because a null callback is
// stored as RunBuiltInReloader. Both states reload through Graphics_Image_ReloadAllGraphs unless
// the program gave its own function.
void (*g_restoreFunction)() = nullptr;

void RunBuiltInReloader() { Graphics_Image_ReloadAllGraphs(); }

constexpr uint64_t AlignUpReload(uint64_t n) { return (n + 15) / 16 * 16; }

bool IsPlainImage(const BASEIMAGE* image) {
  return image->ColorFormat.Format == 0 && image->MipCount <= 1 && image->ImageCount <= 1;
}

// Bytes the private copy of an image's pixels takes; -1 when the image cannot be copied.
int64_t CopyBytes(const BASEIMAGE* image) {
  // The -1 makes MakeImageBlock give up before it allocates. A width or height of 0 passes and
  // simply takes no pixel bytes.
  if (image->Pixels == nullptr || image->Width < 0 || image->Height < 0) return -1;
  // The size follows from the image's own width, not from its Pitch, so a narrow view into a wide
  // image takes room for its own rows only.
  if (IsPlainImage(image))
    return BaseImagePitch(image->Width, image->ColorFormat.BytesPerPixel) * image->Height;
  return GetBaseImageDataSize(image);
}

// Copies the record and its pixels to the given places. A plain image is copied row by row, so
// a view into a larger image (whose pitch runs past its own last row) is read only where it lies.
void CopyImage(const BASEIMAGE* source, BASEIMAGE* record, uint8_t* pixels) {
  *record = *source;
  record->Pixels = pixels;
  if (!IsPlainImage(source)) {
    std::memcpy(pixels, source->Pixels, static_cast<size_t>(CopyBytes(source)));
    return;
  }
  const int64_t rowBytes = int64_t{source->Width} * source->ColorFormat.BytesPerPixel;
  const int64_t pitch = BaseImagePitch(source->Width, source->ColorFormat.BytesPerPixel);
  // The record still has the source's pitch from the struct copy. The rows are packed anew below,
  // so it must get the new one: row 2 of a view with pitch 4096 is read at byte 8192 but written
  // at 2 * pitch.
  record->Pitch = static_cast<int32_t>(pitch);
  const auto* from = static_cast<const uint8_t*>(source->Pixels);
  for (int y = 0; y < source->Height; ++y)
    std::memcpy(pixels + y * pitch, from + int64_t{y} * source->Pitch, static_cast<size_t>(rowBytes));
}

// The header and everything it points to share one block, so a single MemFree releases a record
// whatever its kind. Only the header is zeroed, which leaves the pointers of the other kinds null;
// the reloader tells the kinds apart by that. The callers fill the rest.
GRAPHRELOADINFO* AllocateBlock(uint64_t bytes) {
  // MemAlloc takes a 32-bit size. The callers add up in 64 bits, so a total that is too large is
  // refused here instead of being cut by the cast.
  if (bytes > 0xFFFFFFFFull) return nullptr;
  void* block = MemAlloc(static_cast<uint32_t>(bytes), kGraphReloadSource, __LINE__);
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(GRAPHRELOADINFO));
  return static_cast<GRAPHRELOADINFO*>(block);
}

uint8_t* After(GRAPHRELOADINFO* info, uint64_t offset) {
  return reinterpret_cast<uint8_t*>(info) + offset;
}

GRAPHRELOADINFO* MakeFileBlock(const char16_t* path) {
  std::vector<char16_t> full(kReloadPathUnits, 0);
  // The size is given in bytes, 8192 for the 4096 units. The full path is what gets stored, and
  // the reloader compares these stored texts to see whether two graphs came from one file.
  if (File_Path_MakeFull(path, full.data(), full.size() * sizeof(char16_t), nullptr) != 0)
    return nullptr;
  size_t units = 0;
  while (full[units] != 0) ++units;
  const uint64_t head = AlignUpReload(sizeof(GRAPHRELOADINFO));
  // The extra unit is the terminating zero: a path of 9 units takes 20 bytes behind the header.
  GRAPHRELOADINFO* info = AllocateBlock(head + (units + 1) * sizeof(char16_t));
  if (info == nullptr) return nullptr;
  info->fileName = reinterpret_cast<char16_t*>(After(info, head));
  std::memcpy(info->fileName, full.data(), (units + 1) * sizeof(char16_t));
  return info;
}

// Lays out the header, the image bytes and then the alpha bytes. The bytes are copied, so the
// record does not depend on the caller's memory afterwards.
GRAPHRELOADINFO* MakeMemoryBlock(const void* image, uint32_t size, const void* alpha,
                                 uint32_t alphaSize) {
  if (alpha == nullptr) alphaSize = 0;
  const uint64_t head = AlignUpReload(sizeof(GRAPHRELOADINFO));
  // With an image of 100 bytes the alpha part starts 112 bytes after the image part does.
  const uint64_t alphaAt = head + AlignUpReload(size);
  GRAPHRELOADINFO* info = AllocateBlock(alphaAt + alphaSize);
  if (info == nullptr) return nullptr;
  info->memImage = After(info, head);
  info->memImageSize = size;
  std::memcpy(info->memImage, image, size);
  if (alpha != nullptr) {
    info->alphaMemImage = After(info, alphaAt);
    info->alphaMemImageSize = alphaSize;
    std::memcpy(info->alphaMemImage, alpha, alphaSize);
  }
  return info;
}

// Lays out the header, the colour record with its pixels and, if given, the alpha record with its
// pixels. For 1000 colour bytes the alpha record starts 1008 bytes after the colour pixels do.
GRAPHRELOADINFO* MakeImageBlock(const BASEIMAGE* color, const BASEIMAGE* alpha) {
  const int64_t colorBytes = CopyBytes(color);
  const int64_t alphaBytes = alpha != nullptr ? CopyBytes(alpha) : 0;
  if (colorBytes < 0 || alphaBytes < 0) return nullptr;
  const uint64_t record = AlignUpReload(sizeof(BASEIMAGE));
  const uint64_t colorAt = AlignUpReload(sizeof(GRAPHRELOADINFO));
  const uint64_t alphaAt = colorAt + record + AlignUpReload(static_cast<uint64_t>(colorBytes));
  const uint64_t total = alpha != nullptr ? alphaAt + record + static_cast<uint64_t>(alphaBytes)
                                          : alphaAt;
  GRAPHRELOADINFO* info = AllocateBlock(total);
  if (info == nullptr) return nullptr;
  info->colorImage = reinterpret_cast<BASEIMAGE*>(After(info, colorAt));
  CopyImage(color, info->colorImage, After(info, colorAt + record));
  if (alpha != nullptr) {
    info->alphaImage = reinterpret_cast<BASEIMAGE*>(After(info, alphaAt));
    CopyImage(alpha, info->alphaImage, After(info, alphaAt + record));
  }
  return info;
}

// Stops at the first difference or at the end of a, then compares the units it stopped on: "ab"
// against "abc" ends on 0 and 'c', so it is false. Case counts, so two spellings of one path are
// read separately.
bool SameText(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The images the reloader read last for one kind of source, with what they were read from, so
// that the next graph of the same source is refilled without reading it again.
struct HeldImages {
  // Borrowed from a graph's reload record, so that record must outlive its use here.
  const GRAPHRELOADINFO* from = nullptr;
  BASEIMAGE color{};
  BASEIMAGE alpha{};
  bool held = false;
  bool hasAlpha = false;

  ~HeldImages() { Free(); }
  void Free() {
    if (held) {
      FreeBaseImage(&color);
      FreeBaseImage(&alpha);
    }
    held = hasAlpha = false;
  }
  // Loads for info unless the images held already came from the same source; false on failure.
  template <typename Same, typename Load>
  bool Get(const GRAPHRELOADINFO* info, Same same, Load load) {
    // held is tested first because from is also set by a load that failed and so does not prove
    // that images are there. The mirror and premultiplied settings must match too, since they
    // shape the pixels during the load.
    if (held && from != nullptr && from->mirror == info->mirror &&
        from->premultiplied == info->premultiplied && same(from, info)) {
      from = info;
      return true;
    }
    // The old pair goes before the new load, so one holder never keeps more than one pair of
    // images.
    Free();
    from = info;
    BASEIMAGE_LOAD_PARAMS params;
    InitBaseImageLoadParams(&params, 0);
    params.ConvertPremultipliedAlpha = info->premultiplied;
    const int result = load(params, &color, &alpha);
    if (result < 0) return false;
    held = true;
    // The loader's result has three cases: negative is a failure, 0 is colour with alpha, and a
    // positive value is colour alone.
    hasAlpha = result == 0;
    return true;
  }
};

void RefillGraph(int handle, GRAPHINFO* g, const BASEIMAGE* color, const BASEIMAGE* alpha) {
  GRAPHSOURCE* src = g->source;
  if (src->formatCode >= 12 && src->formatCode <= 18) {
    // Block-compressed textures are refilled whole, once per source.
    const RECT whole{0, 0, color->Width, color->Height};
    Graphics_Image_TransferBaseImageToGraph(&whole, 0, 0, handle, color, alpha,
                                            src->format.blendImage, 0, 1, 0);
    // The mark sits on the source, so the reloader skips the other graphs that share it.
    src->restoredMark = 1;
    return;
  }
  // Other graphs take only their own part, starting at loadX and loadY, so several graphs cut from
  // one picture are each refilled in turn. The record stores the colour key setting negated, hence
  // the swap.
  Graphics_Image_TransferBaseImageFromPos(color, alpha, g->loadX, g->loadY, handle,
                                          g->reload->noColorKey ? 0 : 1, 0);
}

void WaitForAllGraphLoads() {
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_GRAPH);
  if (type == nullptr) return;
  for (int i = type->lowestIndex; i <= type->highestIndex && i < type->maxCount; ++i) {
    HANDLEHEAD* head = type->table[i];
    // The record itself is not used: the lookup is made because, without the asynchronous
    // argument, it waits for the graph's load.
    if (head != nullptr && head->asyncLoadCount != 0) Graphics_Image_GetGraphInfo(head->handle);
  }
}

}  // namespace

// ---- reload records ----

void Graphics_Image_AttachReloadInfo(GRAPHINFO* graph, GRAPHRELOADINFO* info) {
  // The old record is let go first, so a graph counts as a user of one record at most. A null info
  // therefore just removes the record.
  Graphics_Image_DropReloadInfo(graph);
  if (info == nullptr) return;
  ++info->userCount;
  graph->reload = info;
}

void Graphics_Image_DropReloadInfo(GRAPHINFO* graph) {
  GRAPHRELOADINFO* info = graph->reload;
  graph->reload = nullptr;
  // The last user frees the block: with two graphs on one record the first drop takes the count
  // from 2 to 1, the second to 0.
  if (info != nullptr && --info->userCount <= 0) MemFree(info);
}

// Gives the graph a new record from the first source present, in the order path, memory file,
// image, or shares the record of shareFrom. A valid shareFrom wins over all the sources, and a
// negative one means no sharing.
int Graphics_Image_SetReloadInfo(int noRecord, int graph, const char16_t* path,
                                 const COLORFORMAT* bitmapFormat, HBITMAP colorBitmap,
                                 HBITMAP alphaBitmap, const void* memImage, uint32_t memImageSize,
                                 const void* alphaMemImage, uint32_t alphaMemImageSize,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int mirror,
                                 int premultiplied, int noColorKey, int shareFrom,
                                 int asyncContext) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, asyncContext);
  if (g == nullptr) return -1;
  GRAPHINFO* from = shareFrom >= 0 ? Graphics_Image_GetGraphInfo(shareFrom, asyncContext) : nullptr;
  // The share-from lookup may have waited: look the graph up again.
  g = Graphics_Image_GetGraphInfo(graph, 1);
  if (g == nullptr) return -1;
  // The old record goes before anything can fail, so after an error, or with noRecord set, the
  // graph has none and is not refilled from a picture it no longer shows.
  Graphics_Image_DropReloadInfo(g);
  BASEIMAGE colorView{}, alphaView{};
  // On success color and alpha point at the wrapped views, so bitmaps take the same path as images
  // below. The views are locals, but MakeImageBlock copies their pixels into the record.
  if (colorBitmap != nullptr && Graphics_Image_WrapBitmaps(bitmapFormat, colorBitmap, alphaBitmap,
                                                           &colorView, &alphaView, &color,
                                                           &alpha) != 0)
    return -1;
  if (noRecord) return 0;
  if (from == nullptr && (path != nullptr || memImage != nullptr || color != nullptr)) {
    GRAPHRELOADINFO* info = nullptr;
    if (path != nullptr) {
      info = MakeFileBlock(path);
      if (info == nullptr) {
        AppendLogUtf16(u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
        return -1;
      }
    } else if (memImage != nullptr) {
      info = MakeMemoryBlock(memImage, memImageSize, alphaMemImage, alphaMemImageSize);
      if (info == nullptr) {
        AppendLogUtf16(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
        return -1;
      }
    } else {
      info = MakeImageBlock(color, alpha);
      if (info == nullptr) {
        AppendLogUtf16(u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
        return -1;
      }
    }
    // Brought to 0 or 1 because HeldImages compares the values: 1 and 2 both mean mirrored and
    // must match.
    info->mirror = mirror ? 1 : 0;
    info->premultiplied = premultiplied;
    info->noColorKey = noColorKey;
    // The graph itself is the first user, as the record is set directly and not through
    // Graphics_Image_AttachReloadInfo.
    info->userCount = 1;
    g->reload = info;
    return 0;
  }
  if (from != nullptr) Graphics_Image_AttachReloadInfo(g, from->reload);
  return 0;
}

// Passes no source at all, so only the sharing branch of Graphics_Image_SetReloadInfo can give the
// graph a record. If shareFrom has none, the graph ends without one and the result is still 0.
int Graphics_Image_ShareReloadInfo(int graph, int shareFrom, int asyncContext) {
  return Graphics_Image_SetReloadInfo(0, graph, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                      nullptr, 0, nullptr, nullptr, 0, 0, 0, shareFrom,
                                      asyncContext);
}

// ---- restoring ----

int SetGraphRestoreCallback(void (*callback)()) {
  g_restoreFunction = callback != nullptr ? callback : RunBuiltInReloader;
  GraphSystem.HasRestoreCallback = 1;
  return 0;
}

int HasGraphRestoreCallback() { return g_restoreFunction != nullptr ? 1 : 0; }

int Graphics_RestoreAllGraphs() {
  // The restore reads every source again right now, whatever the program set for its loads.
  const int asyncFlag = GetAsyncLoadFlag();
  // The flag is global, so it is put back at the end, after the fonts are rebuilt; otherwise the
  // program's later loads would stay synchronous.
  SetAsyncLoadFlag(0);
  if (g_restoreFunction != nullptr) {
    g_restoreFunction();
  } else {
    Graphics_Image_ReloadAllGraphs();
  }
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::rebuildFonts);
  SetAsyncLoadFlag(asyncFlag);
  return 0;
}

int Graphics_Screen_RestoreSystem() {
  // The software renderer runs its set-up again too (DirectDraw 7, the full-screen resolution
  // mode, the display mode); its reset refills no graph, so what the program drew stays.
  if (!GraphSystem.Initialized) return 0;
  // Must come before the reset, so that no graph found loading here is still being filled while
  // the back end resets.
  WaitForAllGraphLoads();
  Graphics_Platform_Reset(0, -1, -1, -1, -1);
  return 0;
}

int Graphics_Image_ReloadAllGraphs() {
  AppendLogUtf16(u"グラフィックを復帰します\n");
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_GRAPH);
  if (type != nullptr && type->count > 0) {
    const int last = std::min(type->highestIndex, type->maxCount - 1);
    for (int i = type->lowestIndex; i <= last; ++i) {
      auto* g = reinterpret_cast<GRAPHINFO*>(type->table[i]);
      // All marks are cleared before the first refill. Clearing them in the second loop would undo
      // a mark just set: if graphs 3 and 5 share a block-compressed source, graph 5 would fill it
      // again.
      if (g != nullptr && g->source != nullptr) g->source->restoredMark = 0;
    }
    // Files and memory images are held apart, so graphs that alternate between the two kinds do
    // not push each other's images out. Both pairs are freed when this scope ends.
    HeldImages file, memory;
    for (int i = type->lowestIndex; i <= last; ++i) {
      auto* g = reinterpret_cast<GRAPHINFO*>(type->table[i]);
      // A graph still loading is filled by its own load.
      if (g == nullptr || g->reload == nullptr || g->source == nullptr ||
          g->head.asyncLoadCount != 0 || g->source->restoredMark)
        continue;
      const GRAPHRELOADINFO* info = g->reload;
      // These stand for records made from an image, whose pixels lie in the record itself. The
      // file and memory branches replace them with what they load.
      const BASEIMAGE* color = info->colorImage;
      const BASEIMAGE* alpha = info->alphaImage;
      if (info->fileName != nullptr) {
        const bool ok = file.Get(
            info, [](auto* a, auto* b) { return a->fileName != nullptr && SameText(a->fileName, b->fileName); },
            [info](const BASEIMAGE_LOAD_PARAMS& p, BASEIMAGE* c, BASEIMAGE* a) {
              return LoadBaseImageWithAlpha(&p, info->fileName, nullptr, 0, 0, nullptr, 0, 0, c,
                                            a, info->mirror, info->noColorKey);
            });
        if (!ok) {
          AppendLogFormatUtf16(u"Image File Load Error : %s", info->fileName);
          // A failed load costs only this graph: the loop goes on and the function still returns
          // 0.
          continue;
        }
        color = &file.color;
        alpha = file.hasAlpha ? &file.alpha : nullptr;
      } else if (info->memImage != nullptr) {
        const bool ok = memory.Get(
            info,
            [](auto* a, auto* b) {
              // Comparing addresses is enough for graphs that share a record. Equal bytes in two
              // separate records lie at different addresses and are decoded twice.
              return a->memImage == b->memImage && a->alphaMemImage == b->alphaMemImage;
            },
            [info](const BASEIMAGE_LOAD_PARAMS& p, BASEIMAGE* c, BASEIMAGE* a) {
              return LoadBaseImageWithAlpha(&p, nullptr, info->memImage, info->memImageSize, 1,
                                            info->alphaMemImage, info->alphaMemImageSize, 1, c,
                                            info->alphaMemImage != nullptr ? a : nullptr,
                                            info->mirror, info->noColorKey);
            });
        if (!ok) {
          AppendLogUtf16(u"メモリからの画像データのローができませんでした");
          continue;
        }
        color = &memory.color;
        alpha = memory.hasAlpha ? &memory.alpha : nullptr;
      }
      if (color != nullptr) RefillGraph(g->head.handle, g, color, alpha);
    }
  }
  AppendLogUtf16(u"グラフィックの復帰が完了しました\n");
  return 0;
}

// ---- loads and refills ----

NarrowPathToWide::~NarrowPathToWide() {
  if (heap_ != nullptr) MemFree(heap_);
}

int NarrowPathToWide::Convert(const char* narrow) {
  // Cleared first, so a failed conversion does not leave the path of an earlier call behind.
  path_ = nullptr;
  if (narrow == nullptr) return -1;
  const CharCodeId from = GetNarrowCharCode(), to = GetWideCharCode();
  if (from == to) {
    // Nothing is copied here: the path points into the caller's string, which must stay in place
    // while the path is used.
    path_ = reinterpret_cast<const char16_t*>(narrow);
    return 0;
  }
  // A narrow unit never gives more than one wide unit, so n + 1 units always hold the result.
  const int units = Str_Length(from, narrow);
  char16_t* out = inline_;
  uint64_t bytes = sizeof(inline_);
  if (units + 16 > kInlineUnits) {
    // Two bytes for each unit plus room for 16 more, the same margin the test above keeps for the
    // inline buffer: 2000 units give 4032 bytes.
    bytes = uint64_t{static_cast<uint32_t>(units)} * 2 + 32;
    // A converter may be used again, so the buffer of an earlier long path is released first. That
    // ends the life of the path it held.
    if (heap_ != nullptr) MemFree(heap_);
    heap_ = bytes <= 0xFFFFFFFFull
                ? static_cast<char16_t*>(MemAlloc(static_cast<uint32_t>(bytes), kGraphReloadSource, __LINE__))
                : nullptr;
    if (heap_ == nullptr) return -1;
    out = heap_;
  }
  CharCode_ConvertString(narrow, -1, from, out, static_cast<int>(bytes), to);
  path_ = out;
  return 0;
}

int LoadGraphFile(const char16_t* path, int flag) {
  if (!GraphSystem.Initialized || path == nullptr) return -1;
  GRAPHLOAD_REQUEST r;
  // The 0 and -1 ask for a new graph, where ReloadGraphFile passes 1 and an existing handle. The
  // flag goes in reversed: 0 becomes 1 and anything else 0.
  Graphics_Image_InitLoadRequest(&r, nullptr, 0, -1, flag ? 0 : 1, 0);
  r.path = path;
  return Graphics_Image_LoadGraph(&r, GetAsyncLoadFlag(), 0);
}

int LoadGraphFile(const char* path, int flag) {
  // The converter owns the wide text, so it has to live until the load call has returned.
  NarrowPathToWide wide;
  if (wide.Convert(path) != 0) return -1;
  return LoadGraphFile(wide.path(), flag);
}

int LoadBlendImageGraph(const char16_t* path) {
  const int32_t previous = GraphCreate.BlendImage;
  // The setting is global, so it is switched on for this one call and then returned to its
  // previous value, whether or not the load succeeded.
  GraphCreate.BlendImage = 1;
  const int graph = LoadGraphFile(path, 0);
  GraphCreate.BlendImage = previous;
  return graph;
}

int LoadBlendImageGraph(const char* path) {
  NarrowPathToWide wide;
  if (wide.Convert(path) != 0) return -1;
  return LoadBlendImageGraph(wide.path());
}

int ReloadGraphFile(const char16_t* path, int graph, int mirror) {
  if (!GraphSystem.Initialized || path == nullptr) return -1;
  GRAPHLOAD_REQUEST r;
  Graphics_Image_InitLoadRequest(&r, nullptr, 1, graph, 1, mirror);
  r.path = path;
  return Graphics_Image_LoadGraph(&r, GetAsyncLoadFlag(), 0);
}

int ReloadGraphFile(const char* path, int graph, int mirror) {
  NarrowPathToWide wide;
  if (wide.Convert(path) != 0) return -1;
  return ReloadGraphFile(wide.path(), graph, mirror);
}

int RecreateGraphFromImageMem(const void* bytes, uint32_t size, int graph, const void* alphaBytes,
                              uint32_t alphaSize, int textureFlag, int mirror) {
  // Starts from the values Graphics_Image_InitLoadParam sets; the 1 and the handle in the call
  // below direct the picture into the existing graph.
  GRAPHLOAD_PARAM p;
  Graphics_Image_InitLoadParam(&p);
  return Graphics_Image_CreateGraphFromMemWithParam(&p, 1, graph, bytes, size, alphaBytes,
                                                    alphaSize, textureFlag, mirror,
                                                    GetAsyncLoadFlag());
}

}  // namespace ZeRad
