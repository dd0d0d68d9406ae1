// Image loading through the library's streams. A file is read whole and handed to the loaders
// as one memory stream; every loader of the chain sees the bytes from the first one.
#include "library/image/image_load.h"

#include <cstring>
#include <span>
#include <vector>

#include "library/files/memory_stream.h"
#include "library/image/block_compression.h"
#include "library/image/dds.h"
#include "library/image/image_loader_chain.h"
#include "library/image/image_memory.h"
#include "library/image/image_ops.h"
#include "library/image/jpeg.h"
#include "library/image/png_decoder.h"
#include "library/image/png_libpng.h"
#include "library/image/raw_image.h"
#include "library/image/tga.h"
#include "library/image/tiff.h"
#include "library/image/wic_slot.h"

namespace ZeRad {
namespace {

// The bytes of a stream from its start: a memory stream's own block, or the whole stream read
// into the holder. False when the stream cannot be measured or read.
bool StreamBytes(STREAM_ACCESS* s, std::vector<uint8_t>* holder, std::span<const uint8_t>* out) {
  // The Read function identifies a memory stream. Its block is used in place without a copy, so
  // the span is good only while that block lives, and the stream's current position plays no part.
  if (s->Funcs.Read == MemStream_GetFuncTable()->Read) {
    const auto* mem = reinterpret_cast<const MEM_STREAM*>(s->Stream);
    *out = std::span<const uint8_t>(static_cast<const uint8_t*>(mem->data), mem->size);
    return true;
  }
  // The length is the position after seeking to the end. The size limit is checked before the
  // holder is allocated, and the second seek returns to the start for the read.
  if (s->Funcs.Seek(s->Stream, 0, 2) != 0) return false;
  const int64_t size = s->Funcs.Tell(s->Stream);
  if (size < 0 || static_cast<uint64_t>(size) > kBaseImageMaxBytes || s->Funcs.Seek(s->Stream, 0, 0) != 0) {
    return false;
  }
  // An allocation failure becomes an ordinary refusal, so no exception leaves the loader.
  try {
    holder->assign(static_cast<size_t>(size), 0);
  } catch (...) {
    return false;
  }
  size_t done = 0;
  // Read may deliver less than was asked for, so the loop continues until the holder is full or a
  // read returns nothing. The element size of 1 makes the return value a byte count.
  while (done < holder->size()) {
    const size_t n = s->Funcs.Read(holder->data() + done, 1, holder->size() - done, s->Stream);
    if (n == 0) break;
    done += n;
  }
  // A stream that ended early is cut to the bytes that arrived, and the decoder decides whether
  // they are enough.
  holder->resize(done);
  *out = *holder;
  return true;
}

// The decoder is a template argument, so each instance can be wrapped in a plain function that
// fits the loader table. The holder stays alive across the Decode call because bytes may point
// into it. A stream that is not a memory stream is read again in full for each loader that tries
// it.
template <int (*Decode)(std::span<const uint8_t>, BASEIMAGE*, int)>
int LoadThrough(STREAM_ACCESS* stream, BASEIMAGE* image, int formatOnly) {
  std::vector<uint8_t> holder;
  std::span<const uint8_t> bytes;
  if (!StreamBytes(stream, &holder, &bytes)) return -1;
  return Decode(bytes, image, formatOnly);
}

}  // namespace

int BaseImage_Load_Bmp(STREAM_ACCESS* s, BASEIMAGE* i, int f) { return LoadThrough<BaseImage_Decode_Bmp>(s, i, f); }
int BaseImage_Load_Jpeg(STREAM_ACCESS* s, BASEIMAGE* i, int f) { return LoadThrough<BaseImage_Decode_Jpeg>(s, i, f); }
int BaseImage_Load_PngLib(STREAM_ACCESS* s, BASEIMAGE* i, int f) { return LoadThrough<BaseImage_Decode_PngLib>(s, i, f); }
int BaseImage_Load_Tga(STREAM_ACCESS* s, BASEIMAGE* i, int f) { return LoadThrough<BaseImage_Decode_Tga>(s, i, f); }
int BaseImage_Load_Dds(STREAM_ACCESS* s, BASEIMAGE* i, int f) { return LoadThrough<BaseImage_Decode_Dds>(s, i, f); }
int BaseImage_Load_Tiff(STREAM_ACCESS* s, BASEIMAGE* i, int f) { return LoadThrough<BaseImage_Decode_Tiff>(s, i, f); }
int BaseImage_Load_Bgra(STREAM_ACCESS* s, BASEIMAGE* i, int f) { return LoadThrough<BaseImage_Decode_Bgra>(s, i, f); }
int BaseImage_Load_Dbim(STREAM_ACCESS* s, BASEIMAGE* i, int f) { return LoadThrough<BaseImage_Decode_Dbim>(s, i, f); }

// The own PNG decoder answers only for memory streams.
int BaseImage_Load_PngMemory(STREAM_ACCESS* s, BASEIMAGE* i, int f) {
  if (s->Funcs.Read != MemStream_GetFuncTable()->Read) return -1;
  return LoadThrough<BaseImage_Decode_PngMemory>(s, i, f);
}

// The platform decoder refuses any stream other than a memory stream, like the own PNG decoder
// above. Files still reach both, because BaseImage_LoadFileOrMemory wraps their bytes in a memory
// stream.
int BaseImage_Load_Wic(STREAM_ACCESS* s, BASEIMAGE* i, int f) {
  if (s->Funcs.Read != MemStream_GetFuncTable()->Read) return -1;
  return LoadThrough<BaseImage_Decode_Wic>(s, i, f);
}

namespace {

// The first loader to accept wins, so the order matters: libpng gets a PNG only after the own
// decoder has refused it. The order matches kChainDefaultLoaders in image_loader_chain.cpp; keep
// the two in step, or the stream and byte chains may pick different loaders for the same data.
constexpr BASEIMAGE_LOADER kDefaultLoaders[] = {
    BaseImage_Load_Bmp, BaseImage_Load_Jpeg, BaseImage_Load_PngMemory,
    BaseImage_Load_PngLib, BaseImage_Load_Tga, BaseImage_Load_Dds,
    BaseImage_Load_Tiff, BaseImage_Load_Bgra, BaseImage_Load_Dbim,
};
constexpr BASEIMAGE_LOADER kPlatformLoaders[] = {BaseImage_Load_Wic};

int TryTable(const BASEIMAGE_LOADER* table, size_t count, STREAM_ACCESS* stream, BASEIMAGE* image,
             int formatOnly) {
  for (size_t i = 0; i < count; ++i) {
    // The previous loader may have moved the stream and filled in part of the image, so both are
    // reset before each attempt. Clearing the image frees nothing, which is why a loader that
    // refuses must already have released its pixels.
    stream->Funcs.Seek(stream->Stream, 0, 0);
    std::memset(image, 0, sizeof(*image));
    if (table[i](stream, image, formatOnly) == 0) return 0;
  }
  return -1;
}

}  // namespace

// Defined in image_loader_chain.cpp, so one switch orders the platform loader in both chains.
extern int BaseImage_PlatformLoadersLast;

// The function tables and settings are copied by value, so a request keeps what was in force when
// it was prepared. FormatOnly comes from the argument, not from the current settings.
int InitBaseImageLoadParams(BASEIMAGE_LOAD_PARAMS* params, int formatOnly) {
  std::memset(params, 0, sizeof(*params));
  params->UserLoaderCount = 0;  // nothing registers additional loaders
  params->FormatOnly = formatOnly;
  params->FileSystem = *File_Stream_GetFileSystemFuncs();
  params->FileStream = *File_Stream_GetFuncTable();
  params->MemoryStream = *MemStream_GetFuncTable();
  const BASEIMAGE_LOAD_SETTINGS s = BaseImage_GetCurrentLoadSettings();
  params->ConvertPremultipliedAlpha = s.ConvertPremultipliedAlpha;
  params->DecompressAfterLoad = s.DecompressAfterLoad;
  params->UseTransColor = s.UseTransColor;
  params->TransColor = s.TransColor;
  return 0;
}

int BaseImage_RunLoaderChain(const BASEIMAGE_LOAD_PARAMS* params, STREAM_ACCESS* stream,
                             BASEIMAGE* image) {
  std::memset(image, 0, sizeof(*image));
  // The count is held to the size of the UserLoaders array: -1 gives 0 and 12 gives 10.
  const int count = params->UserLoaderCount < 0 ? 0
                    : params->UserLoaderCount > BASEIMAGE_USER_LOADER_MAX ? BASEIMAGE_USER_LOADER_MAX
                                                                          : params->UserLoaderCount;
  for (int i = 0; i < count; ++i) {
    // Empty slots are skipped, so the registered loaders need not be contiguous.
    if (params->UserLoaders[i] == nullptr) continue;
    stream->Funcs.Seek(stream->Stream, 0, 0);
    std::memset(image, 0, sizeof(*image));
    // Additional loaders run before the built-in ones and are not told about FormatOnly, since
    // their short form has no such parameter.
    if (params->UserLoaders[i](stream, image) == 0) return 0;
  }
  const bool platformLast = BaseImage_PlatformLoadersLast != 0;
  // The platform table is tried once per run, either before or after the built-in loaders,
  // depending on the switch.
  if (!platformLast && TryTable(kPlatformLoaders, std::size(kPlatformLoaders), stream, image, params->FormatOnly) == 0) return 0;
  if (TryTable(kDefaultLoaders, std::size(kDefaultLoaders), stream, image, params->FormatOnly) == 0) return 0;
  if (platformLast && TryTable(kPlatformLoaders, std::size(kPlatformLoaders), stream, image, params->FormatOnly) == 0) return 0;
  std::memset(image, 0, sizeof(*image));
  return -1;
}

int BaseImage_LoadFileOrMemory(const BASEIMAGE_LOAD_PARAMS* params, const char16_t* path,
                               const void* fileImage, uint32_t fileImageSize, int fromMemory,
                               int bitmapOutput, int mirror, int keepTransColor,
                               BASEIMAGE* result, BMP_INFO** header, void** bits) {
  void* fileBuffer = nullptr;
  const void* data = fileImage;
  uint32_t size = fileImageSize;
  if (!fromMemory) {
    if (path == nullptr || params->FileSystem.Open == nullptr) return -1;
    const STREAM_VALUE file = params->FileSystem.Open(path, 0, 1, 0);
    if (file == 0) return -1;
    int64_t length = -1;
    if (params->FileSystem.Seek(file, 0, 2) == 0) length = params->FileSystem.Tell(file);
    params->FileSystem.Seek(file, 0, 0);
    // The limit of 256 MiB also guarantees that the length fits the 32-bit size used below.
    if (length < 0 || static_cast<uint64_t>(length) > kBaseImageMaxBytes) {
      params->FileSystem.Close(file);
      return -1;
    }
    fileBuffer = ImageMem_Alloc(static_cast<uint64_t>(length));
    if (fileBuffer == nullptr) {
      params->FileSystem.Close(file);
      return -1;
    }
    size = static_cast<uint32_t>(length);
    // The whole file is requested as a single element, so only a complete read returns 1. An empty
    // file skips the call, because a read of size zero could not report one element.
    if (size != 0 && params->FileSystem.Read(fileBuffer, size, 1, file) != 1) {
      params->FileSystem.Close(file);
      ImageMem_Free(fileBuffer);
      return -1;
    }
    params->FileSystem.Close(file);
    data = fileBuffer;
  } else if (fileImage == nullptr) {
    return -1;
  }
  // From here both sources share one path. For a caller's file image fileBuffer is null, and
  // ImageMem_Free ignores null, so the same cleanup serves both.
  MEM_STREAM* mem = MemStream_Open(data, size);
  if (mem == nullptr) {
    ImageMem_Free(fileBuffer);
    return -1;
  }
  // The functions come from params. If their Read differed from the one in MemStream_GetFuncTable,
  // the own PNG decoder and the platform loader would both refuse the stream.
  STREAM_ACCESS access{params->MemoryStream, reinterpret_cast<STREAM_VALUE>(mem)};
  BASEIMAGE image{};
  const int found = BaseImage_RunLoaderChain(params, &access, &image);
  // The stream is closed on success as well as failure, and the file buffer is freed before
  // returning, so a decoded image must not point into either.
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(mem));
  if (found != 0) {
    ImageMem_Free(fileBuffer);
    return -1;
  }
  // A format query ends here: the steps after a load and the bitmap output are skipped, and the
  // answer comes through result even when bitmapOutput is set.
  if (params->FormatOnly) {
    *result = image;
    ImageMem_Free(fileBuffer);
    return 0;
  }
  BASEIMAGE_LOAD_SETTINGS settings{};
  settings.ConvertPremultipliedAlpha = params->ConvertPremultipliedAlpha;
  settings.DecompressAfterLoad = params->DecompressAfterLoad;
  settings.UseTransColor = params->UseTransColor;
  settings.TransColor = params->TransColor;
  // BaseImage_AfterLoad has already freed the pixels when it fails, so only the file buffer is
  // left to release.
  if (BaseImage_AfterLoad(settings, mirror, keepTransColor, &image) != 0) {
    ImageMem_Free(fileBuffer);
    return -1;
  }
  if (bitmapOutput) {
    // A bitmap needs plain pixels, so block-compressed data is expanded here even when
    // DecompressAfterLoad is off.
    if ((image.ColorFormat.Format != 0 && DecompressBaseImage(&image, 1) != 0) || header == nullptr ||
        bits == nullptr) {
      FreeBaseImage(&image);
      ImageMem_Free(fileBuffer);
      return -1;
    }
    auto* info = static_cast<BMP_INFO*>(ImageMem_AllocZeroed(sizeof(BMP_INFO)));
    if (info == nullptr) {
      FreeBaseImage(&image);
      ImageMem_Free(fileBuffer);
      return -1;
    }
    const int converted = ConvertBaseImageToDIB(&image, info, bits, 0, 0);
    if (converted < 0) {
      ImageMem_Free(info);
      FreeBaseImage(&image);
      ImageMem_Free(fileBuffer);
      return -1;
    }
    // With a return of 1 the bits are a separate buffer and the image's pixels are no longer
    // needed. Freeing them after a 0 would take away the bits just handed to the caller.
    if (converted == 1) ImageMem_Free(image.Pixels);  // 0: the bits are the image's own buffer
    *header = info;
  } else {
    *result = image;
  }
  ImageMem_Free(fileBuffer);
  return 0;
}

int BaseImage_LoadWithCurrentParams(const char16_t* path, const void* fileImage,
                                    uint32_t fileImageSize, int fromMemory, int bitmapOutput,
                                    int mirror, int keepTransColor, BASEIMAGE* result,
                                    BMP_INFO** header, void** bits) {
  BASEIMAGE_LOAD_PARAMS params;
  InitBaseImageLoadParams(&params, 0);
  return BaseImage_LoadFileOrMemory(&params, path, fileImage, fileImageSize, fromMemory,
                                    bitmapOutput, mirror, keepTransColor, result, header, bits);
}

// Only the colour image decides between failure and success. Every problem with the alpha image
// gives 1, and the colour image stays with the caller.
int LoadBaseImageWithAlpha(const BASEIMAGE_LOAD_PARAMS* params, const char16_t* path,
                           const void* fileImage, uint32_t fileImageSize, int fromMemory,
                           const void* alphaFileImage, uint32_t alphaFileImageSize,
                           int alphaSource, BASEIMAGE* image, BASEIMAGE* alphaImage, int mirror,
                           int keepTransColor) {
  if (BaseImage_LoadFileOrMemory(params, path, fileImage, fileImageSize, fromMemory, 0, mirror,
                                 keepTransColor, image, nullptr, nullptr) != 0) {
    return -1;
  }
  if (alphaImage == nullptr) return 1;
  int result;
  if (alphaSource == 0) {
    if (path == nullptr) return 1;
    // The size is passed in bytes, 3,072 for these 1,536 units.
    char16_t name[1536];
    // A name that does not fit means there is no alpha file.
    if (BaseImage_MakeAlphaFileName(path, name, sizeof(name)) != 0) return 1;
    // The alpha image gets the same mirror value so that its pixels still line up with the colour
    // image, but keepTransColor is always 0 for it.
    result = BaseImage_LoadFileOrMemory(params, name, nullptr, 0, 0, 0, mirror, 0, alphaImage,
                                        nullptr, nullptr);
  } else if (alphaSource == 1) {
    result = BaseImage_LoadFileOrMemory(params, nullptr, alphaFileImage, alphaFileImageSize, 1, 0,
                                        mirror, 0, alphaImage, nullptr, nullptr);
  } else {
    return 1;
  }
  return result == 0 ? 0 : 1;
}

}  // namespace ZeRad
