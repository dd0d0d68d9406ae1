// Where each graph's pixels came from (GRAPHRELOADINFO), and what that record is for: loading a
// graph from an image file, refilling an existing graph from a file or a file image in memory,
// and restoring every graph after the device lost its textures, through the program's restore
// function or the built-in reloader. Also the conversion that the narrow-path entry points share.
#pragma once

#include <cstdint>

#include "library/graphics/graph_handle.h"
#include "library/image/base_image.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

// One block from the library allocator: this head, then what it points at. Exactly one of file
// name, colour image and memory image is set. Shared by every graph that refers to it (sub-graphs
// and divided pieces share their parent's) and freed when the last user drops it.
struct GRAPHRELOADINFO {
  char16_t* fileName;     // full path of the image file
  BASEIMAGE* colorImage;  // private copy of the colour image (record and pixels)
  BASEIMAGE* alphaImage;  // private copy of its alpha image
  void* memImage;         // private copy of an image file held in memory
  uint32_t memImageSize;
  void* alphaMemImage;  // private copy of its alpha image file
  uint32_t alphaMemImageSize;
  int32_t mirror;
  int32_t premultiplied;  // the premultiplied-alpha load setting at the time of the load
  int32_t noColorKey;
  int32_t userCount;
};

// Replaces the graph's record by a new one made from the first of path, memory image and colour
// image that is given (bitmaps are wrapped into the colour and alpha images first), or by the
// record of shareFrom when that is a valid graph. noRecord drops the record and keeps none.
int Graphics_Image_SetReloadInfo(int noRecord, int graph, const char16_t* path,
                                 const COLORFORMAT* bitmapFormat, HBITMAP colorBitmap,
                                 HBITMAP alphaBitmap, const void* memImage, uint32_t memImageSize,
                                 const void* alphaMemImage, uint32_t alphaMemImageSize,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int mirror,
                                 int premultiplied, int noColorKey, int shareFrom,
                                 int asyncContext);
int Graphics_Image_ShareReloadInfo(int graph, int shareFrom, int asyncContext);
// Record-level helpers for the graph records: take a share of a record, drop the graph's share.
void Graphics_Image_AttachReloadInfo(GRAPHINFO* graph, GRAPHRELOADINFO* info);
void Graphics_Image_DropReloadInfo(GRAPHINFO* graph);

// The restore function: null installs the built-in reloader.
int SetGraphRestoreCallback(void (*callback)());
int HasGraphRestoreCallback();
int Graphics_RestoreAllGraphs();
int Graphics_Image_ReloadAllGraphs();
int Graphics_Screen_RestoreSystem();

// Program-facing loads. The narrow forms take a path in the narrow character code.
int LoadGraphFile(const char* path, int flag = 0);
int LoadGraphFile(const char16_t* path, int flag = 0);
int LoadBlendImageGraph(const char* path);
int LoadBlendImageGraph(const char16_t* path);
int ReloadGraphFile(const char* path, int graph, int mirror = 0);
int ReloadGraphFile(const char16_t* path, int graph, int mirror = 0);
int RecreateGraphFromImageMem(const void* bytes, uint32_t size, int graph,
                              const void* alphaBytes = nullptr, uint32_t alphaSize = 0,
                              int textureFlag = 1, int mirror = 0);

// A narrow path in the wide character code: short paths convert into the inline buffer, long
// ones into a heap buffer that goes with the object.
class NarrowPathToWide {
 public:
  NarrowPathToWide() = default;
  NarrowPathToWide(const NarrowPathToWide&) = delete;
  NarrowPathToWide& operator=(const NarrowPathToWide&) = delete;
  ~NarrowPathToWide();
  // 0 and path() set; -1 for a null path or when the heap buffer cannot be had.
  int Convert(const char* narrow);
  const char16_t* path() const { return path_; }
  bool onHeap() const { return heap_ != nullptr; }

  static constexpr int kInlineUnits = 512;

 private:
  char16_t inline_[kInlineUnits] = {};
  char16_t* heap_ = nullptr;
  const char16_t* path_ = nullptr;
};

}  // namespace ZeRad
