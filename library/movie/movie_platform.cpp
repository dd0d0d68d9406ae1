// The platform movie players for files that are not Ogg Theora: a frame-by-frame source reader,
// driven on the main thread like the Theora path (its own clock and frame numbering, the movie's
// sound track as a sound handle of its own), and after it a self-running filter graph, which
// plays the file with its sound by itself and leaves each frame in the library's renderer.
#include <algorithm>
#include <cstring>

#include "library/core/base_functions.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/winapi_table.h"
#include "library/files/file_access.h"
#include "library/files/stream_funcs.h"
#include "library/media/media_graph_filters.h"
#include "library/movie/movie.h"
#include "library/movie/theora_decoder.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

constexpr const char* kMoviePlatformSource = "MoviePlatform";
constexpr int64_t kUnitsPerSecond = 10000000;  // 100-nanosecond units
constexpr int64_t kDefaultFrameTime = 166666;  // 1/60 s
constexpr uint32_t kCopyChunk = 1048576;
constexpr DWORD kStreamTick = 0x20;

// The reader's start-up ran (the platform counts start-ups, so the sound converter's own
// start-up and this one end separately).
int g_readerStarted = 0;

// Copies a path into the record with "/" turned into "\", as the platform players expect.
void CopyMoviePath(MOVIE_PLATFORM_PART* p, const char16_t* path) {
  size_t i = 0;
  for (; path[i] != 0 && i + 1 < sizeof p->path / sizeof p->path[0]; ++i) p->path[i] = path[i] == u'/' ? u'\\' : path[i];
  p->path[i] = 0;
}

// a * b / c in 128-bit unsigned arithmetic (c > 0).
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
  uint32_t product[4];
  Mul64To128(a, b, product);
  uint64_t quotient = 0;
  Div128By64(product, c, &quotient);
  return quotient;
}

int64_t AlignUp(int64_t v, int64_t n) { return (v + n - 1) / n * n; }

bool HasReader(const MOVIE_HANDLE_DATA* m) { return m->platform.sourceReader != nullptr; }

// The frame a movie time (microseconds) falls in under the clock's 16.16 rate.
int64_t FrameAtTime(const MOVIE_PLATFORM_PART& p, uint64_t microseconds) {
  if (p.rateDenominator == 0) return 0;
  const uint64_t rate = static_cast<uint64_t>(p.rateNumerator) * 65536 / p.rateDenominator;
  return static_cast<int64_t>(MulDiv(microseconds, rate, 65536000000ULL));
}

// The first microsecond of a frame.
uint64_t FrameStart(const MOVIE_PLATFORM_PART& p, int64_t frame) {
  if (p.rateNumerator == 0 || frame <= 0) return 0;
  return MulDiv(static_cast<uint64_t>(frame), static_cast<uint64_t>(p.rateDenominator) * 1000000, p.rateNumerator);
}

// With pixel shaders the pictures go to the Y and UV graphs, which a shader turns into colour;
// without them (or when the open forbids it) the processor converts them to the RGB frame.
bool WantYuvGraphs(const MOVIE_HANDLE_DATA* m) { return m->param.noYuvGraphs != 1 && Movie_PlaneGraphsPossible(); }

// The graphs hold the picture: filled, and not deleted since (their notification clears the fields).
bool YuvGraphsHold(const MOVIE_HANDLE_DATA* m) {
  return m->platform.yuvGraphsReady != 0 && m->yGraph != -1 && m->uvGraph != -1;
}

bool WantedUpToDate(const MOVIE_HANDLE_DATA* m) {
  return WantYuvGraphs(m) ? YuvGraphsHold(m) : m->platform.rgbReady != 0;
}

// The record's planes as the picture conversions take them.
THEORA_FRAME_STOCK PlaneView(const MOVIE_PLATFORM_PART& p) {
  THEORA_FRAME_STOCK planes{};
  planes.y = p.yPlane;
  planes.uv = p.uvPlane;
  planes.yWidth = p.frameWidth;
  planes.yHeight = p.frameHeight;
  planes.yPitch = p.yPitch;
  planes.uvWidth = p.uvWidth;
  planes.uvHeight = p.uvHeight;
  planes.uvPitch = p.uvPitch;
  return planes;
}

void ReleaseReader(MOVIE_PLATFORM_PART* p) {
  if (p->sourceReader != nullptr) p->sourceReader->Release();
  if (p->nativeType != nullptr) p->nativeType->Release();
  if (p->outputType != nullptr) p->outputType->Release();
  p->sourceReader = nullptr;
  p->nativeType = nullptr;
  p->outputType = nullptr;
  MemFree(p->rgbBuffer);
  MemFree(p->yPlane);
  MemFree(p->uvPlane);
  p->rgbBuffer = p->yPlane = p->uvPlane = nullptr;
}

void DeleteTemporaryFile(MOVIE_PLATFORM_PART* p) {
  if (!p->temporaryFile) return;
  File_Write_Delete(p->path);
  p->temporaryFile = 0;
}

// Copies a file the platform cannot open by path (one inside an archive) through the library's
// file layer into a new temporary file, whose path replaces the record's. False when the file
// cannot be read or the copy cannot be made (a partial copy is deleted).
bool CopyToTemporaryFile(MOVIE_PLATFORM_PART* p, const char16_t* path, const char16_t* extension) {
  const STREAM_VALUE in = File_Stream_Open(path, 0, 1, 0);
  if (in == 0) return false;
  File_Stream_Seek(in, 0, SEEK_END);
  int64_t left = File_Stream_Tell(in);
  File_Stream_Seek(in, 0, SEEK_SET);
  char16_t temporary[1536];
  WRITEONLY_FILE* out = File_CreateTemporaryFile(temporary, sizeof temporary, extension);
  auto* buffer = static_cast<uint8_t*>(MemAlloc(kCopyChunk, kMoviePlatformSource, __LINE__));
  bool ok = out != nullptr && buffer != nullptr && left >= 0;
  while (ok && left > 0) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(left, kCopyChunk));
    const size_t got = File_Stream_Read(buffer, 1, chunk, in);
    size_t written = 0;
    if (got > 0 && File_Write_Data(out, buffer, got, &written) != 0) written = 0;
    // A short read or write ends the copy; what was copied is what the player gets to try.
    if (got != chunk || written != got) break;
    left -= static_cast<int64_t>(got);
  }
  MemFree(buffer);
  File_Stream_Close(in);
  if (out != nullptr && File_Write_Close(out) != 0) ok = false;
  if (out == nullptr) return false;
  if (!ok) {
    File_Write_Delete(temporary);
    return false;
  }
  std::memcpy(p->path, temporary, sizeof p->path);
  p->temporaryFile = 1;
  return true;
}

// The plane layout of a three-plane 4:2:0 buffer of the given length: the padded layouts a
// decoder may hand out are tried before the tight ones, and the first that the length holds is
// taken. False when none fits.
struct PlaneLayout {
  int64_t yPitch, yRows, cPitch, cRows;
};
bool FindPlaneLayout(int width, int height, int64_t length, PlaneLayout* out) {
  const int64_t w = width, h = height;
  const PlaneLayout layouts[] = {
      {AlignUp(w, 16), AlignUp(h, 32), AlignUp(w / 2, 8), AlignUp(h / 2, 16)},
      {AlignUp(w, 16), AlignUp(h, 16), AlignUp(w / 2, 8), AlignUp(h / 2, 8)},
      {AlignUp(w, 8), AlignUp(h, 8), AlignUp(w / 2, 4), AlignUp(h / 2, 4)},
      {AlignUp(w, 4), AlignUp(h, 4), AlignUp(w / 2, 2), AlignUp(h / 2, 2)},
      {AlignUp(w, 2), AlignUp(h, 2), AlignUp(w, 2) / 2, AlignUp(h, 2) / 2},
  };
  for (const PlaneLayout& l : layouts) {
    if (l.yPitch * l.yRows + 2 * l.cPitch * l.cRows <= length) {
      *out = l;
      return true;
    }
  }
  return false;
}

// The frame number of a sample's time stamp, a quarter frame early so that a stamp rounded short
// still lands in its frame.
int64_t FrameOfTime(const MOVIE_PLATFORM_PART& p, int64_t time) {
  if (p.rateDenominator == 0) return 0;
  const uint64_t rate = static_cast<uint64_t>(p.rateNumerator) * 4096 / p.rateDenominator;
  const int64_t shifted = std::max<int64_t>(0, time + p.frameTime / 4);
  return static_cast<int64_t>(MulDiv(static_cast<uint64_t>(shifted), rate, static_cast<uint64_t>(kUnitsPerSecond) * 4096));
}

// Copies a locked picture into the record's planes: Y as it is, U and V interleaved (U first).
void SplitPlanes(MOVIE_PLATFORM_PART* p, const uint8_t* data, const PlaneLayout& l) {
  const int w = p->frameWidth, h = p->frameHeight;
  const uint8_t* y = data;
  if (l.yPitch == p->yPitch) {
    std::memcpy(p->yPlane, y, static_cast<size_t>(p->yPitch) * h);
  } else {
    for (int row = 0; row < h; ++row) std::memcpy(p->yPlane + static_cast<ptrdiff_t>(row) * p->yPitch, y + row * l.yPitch, w);
  }
  const uint8_t* u = data + l.yPitch * l.yRows;
  const uint8_t* v = u + l.cPitch * l.cRows;
  const int cw = std::min<int64_t>(p->uvWidth, l.cPitch), ch = std::min<int64_t>(p->uvHeight, l.cRows);
  for (int row = 0; row < ch; ++row) {
    const uint8_t* ur = u + row * l.cPitch;
    const uint8_t* vr = v + row * l.cPitch;
    uint8_t* o = p->uvPlane + static_cast<ptrdiff_t>(row) * p->uvPitch;
    for (int x = 0; x < cw; ++x) {
      o[2 * x] = ur[x];
      o[2 * x + 1] = vr[x];
    }
  }
}

// Reads samples up to the target frame into the planes and converts what is wanted.
int Movie_MF_ReadFrame(MOVIE_HANDLE_DATA* m, int wantRgb, int wantYuvGraphs, int) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  if ((!wantYuvGraphs || YuvGraphsHold(m)) && (!wantRgb || p->rgbReady)) return 0;
  // A movie opened for its size only has no planes to read into.
  if (p->sourceReader == nullptr || p->yPlane == nullptr || p->uvPlane == nullptr || p->rgbBuffer == nullptr) return -1;
  while (p->lastFrameRead < p->targetFrame) {
    IMFSample* sample = nullptr;
    DWORD flags = 0;
    int64_t time = 0;
    if (p->sourceReader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample) != S_OK) {
      if (sample != nullptr) sample->Release();
      return -1;
    }
    if ((flags & kStreamTick) != 0 && (flags & MF_SOURCE_READERF_ENDOFSTREAM) == 0) {
      if (sample != nullptr) sample->Release();
      continue;
    }
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0 || sample == nullptr) {
      if (sample != nullptr) sample->Release();
      return -1;
    }
    const int64_t frame = FrameOfTime(*p, time);
    p->lastSampleTime = time;
    p->lastFrameRead = static_cast<int32_t>(std::min<int64_t>(frame, 0x7FFFFFFF));
    if (frame < p->targetFrame) {
      sample->Release();
      continue;
    }
    IMFMediaBuffer* buffer = nullptr;
    if (sample->GetBufferByIndex(0, &buffer) != S_OK || buffer == nullptr) {
      sample->Release();
      return -1;
    }
    BYTE* data = nullptr;
    DWORD maxLength = 0;
    DWORD length = 0;
    PlaneLayout layout{};
    if (buffer->Lock(&data, &maxLength, &length) != S_OK) {
      buffer->Release();
      sample->Release();
      return -1;
    }
    const bool found = FindPlaneLayout(p->frameWidth, p->frameHeight, length, &layout);
    if (found) SplitPlanes(p, data, layout);
    buffer->Unlock();
    buffer->Release();
    sample->Release();
    if (!found) return -1;
  }
  if (wantYuvGraphs && !YuvGraphsHold(m)) {
    // The graphs count the chroma at half the picture rounded down, as the shader's filter
    // takes it; an odd size's last chroma column and row stay out.
    THEORA_FRAME_STOCK planes = PlaneView(*p);
    planes.uvWidth = p->frameWidth / 2;
    planes.uvHeight = p->frameHeight / 2;
    p->yuvGraphsReady = Movie_FillPlaneGraphs(&planes, 0, 0, p->frameWidth, p->frameHeight, &m->yGraph, &m->uvGraph,
                                              &m->yImage, &m->uvImage)
                            ? 1
                            : 0;
  }
  if (wantRgb && !p->rgbReady) {
    const THEORA_FRAME_STOCK planes = PlaneView(*p);
    Theora_ConvertToRgb(&planes, 0, 0, p->frameWidth, p->frameHeight, p->rgbBuffer, p->rgbPitch);
    p->rgbReady = 1;
  }
  return 0;
}

int ReadWanted(MOVIE_HANDLE_DATA* m) {
  const bool yuv = WantYuvGraphs(m);
  return Movie_MF_ReadFrame(m, yuv ? 0 : 1, yuv ? 1 : 0, 0);
}

int Movie_MF_Advance(MOVIE_HANDLE_DATA* m, int64_t n) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  if (n <= 0) return 0;
  p->targetFrame = static_cast<int32_t>(std::min<int64_t>(p->targetFrame + n, 0x7FFFFFFF));
  if (p->lastFrameRead >= p->targetFrame) return 0;
  p->rgbReady = 0;
  p->yuvGraphsReady = 0;
  return ReadWanted(m);
}

HRESULT SetReaderPosition(IMFSourceReader* reader, int64_t time) {
  PROPVARIANT position{};
  position.vt = VT_I8;
  position.uhVal = static_cast<ULONGLONG>(time);
  return reader->SetCurrentPosition(GUID_NULL, position);
}

// Moves the target, the clock and the sound track to a frame whose position the reader has
// already taken.
void ArriveAtFrame(MOVIE_HANDLE_DATA* m, int64_t frame) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  p->targetFrame = static_cast<int32_t>(frame);
  p->playTime = p->rateNumerator == 0 ? 0 : MulDiv(static_cast<uint64_t>(frame), static_cast<uint64_t>(p->rateDenominator) * 1000000, p->rateNumerator);
  p->lastSampleTime = -1;
  p->lastFrameRead = -1;
  p->rgbReady = 0;
  p->yuvGraphsReady = 0;
  if (p->sound > 0) {
    // The sound track follows the movie: started again only when the movie runs.
    const bool playing = m->stopped == 0;
    if (playing) StopSoundHandle(p->sound, 0);
    SetSoundPlayPositionTime(static_cast<int64_t>(p->playTime / 1000), p->sound);
    if (playing) PlaySoundHandle(p->sound, DX_PLAYTYPE_BACK, 0);
  }
}

int Movie_MF_SeekFrame(MOVIE_HANDLE_DATA* m, int64_t frame) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  if (frame < 0 || frame >= p->totalFrames || p->rateNumerator == 0) return -1;
  const int64_t time = static_cast<int64_t>(MulDiv(static_cast<uint64_t>(frame), static_cast<uint64_t>(p->rateDenominator) * kUnitsPerSecond, p->rateNumerator));
  if (SetReaderPosition(p->sourceReader, time) != S_OK) return -1;
  ArriveAtFrame(m, frame);
  return 0;
}

// Loads the movie's sound track from the file the reader plays, through the converter that reads
// the same containers.
void LoadSoundTrack(MOVIE_HANDLE_DATA* m, int async) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  SOUND_LOAD_PARAM param;
  Sound_InitLoadParam(&param);
  param.keepFlag = 1;
  param.dataType = 3;
  param.skipFlags = -65;  // every converter but the source reader's
  param.option2 = 1;
  const int sound = Sound_LoadFromFile(&param, p->path, 1, -1, 0, async);
  p->sound = sound > 0 ? sound : 0;
  if (p->sound == 0) return;
  p->soundLength = GetSoundHandleTotalTime(p->sound);
  p->soundFrequency = GetSoundHandleFrequency(p->sound);
}

bool ReadPair(IMFMediaType* type, const GUID& key, uint32_t* high, uint32_t* low) {
  uint64_t value = 0;
  if (type->GetUINT64(key, &value) != S_OK) return false;
  *high = static_cast<uint32_t>(value >> 32);
  *low = static_cast<uint32_t>(value);
  return true;
}

int Movie_MF_Open(MOVIE_HANDLE_DATA* m, const char16_t* path, int* width, int* height, int noSound, int async) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  std::memset(&m->frameImage, 0, sizeof m->frameImage);
  p->rgbBuffer = p->yPlane = p->uvPlane = nullptr;
  p->lastSampleTime = -1;
  p->lastFrameRead = -1;
  WinApi_EnsureLoaded();
  if (WinApiTable.Loaded.load() == 0 || WinApiTable.Module_Mfplat == nullptr || WinApiTable.Module_Mfreadwrite == nullptr ||
      WinApiTable.MFStartup == nullptr || WinApiTable.MFCreateSourceReaderFromURL == nullptr ||
      WinApiTable.MFCreateMediaType == nullptr)
    return -1;
  if (!g_readerStarted) {
    g_readerStarted = 1;
    if (WinApiTable.MFStartup(MF_VERSION, MFSTARTUP_FULL) != S_OK) {
      g_readerStarted = 0;
      AppendLogUtf16(u"MFStartup Error\n");
      return -1;
    }
  }
  CopyMoviePath(p, path);
  if (WinApiTable.MFCreateSourceReaderFromURL(p->path, nullptr, &p->sourceReader) != S_OK) {
    p->sourceReader = nullptr;
    if (!CopyToTemporaryFile(p, path, nullptr)) return -1;
    if (WinApiTable.MFCreateSourceReaderFromURL(p->path, nullptr, &p->sourceReader) != S_OK) {
      p->sourceReader = nullptr;
      DeleteTemporaryFile(p);
      return -1;
    }
  }
  const auto fail = [&] {
    ReleaseReader(p);
    DeleteTemporaryFile(p);
    return -1;
  };
  if (p->sourceReader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &p->nativeType) != S_OK) {
    p->nativeType = nullptr;
    return fail();
  }
  uint32_t w = 0;
  uint32_t h = 0;
  if (!ReadPair(p->nativeType, MF_MT_FRAME_SIZE, &w, &h) || w == 0 || h == 0 || w > 16384 || h > 16384) return fail();
  p->frameWidth = static_cast<int32_t>(w);
  p->frameHeight = static_cast<int32_t>(h);
  if (noSound) {
    // Only the size was asked for.
    if (width != nullptr) *width = p->frameWidth;
    if (height != nullptr) *height = p->frameHeight;
    return 0;
  }
  if (!ReadPair(p->nativeType, MF_MT_FRAME_RATE, &p->rateNumerator, &p->rateDenominator)) return fail();
  if (!ReadPair(p->nativeType, MF_MT_PIXEL_ASPECT_RATIO, &p->aspectNumerator, &p->aspectDenominator)) {
    p->aspectNumerator = p->aspectDenominator = 1;
  }
  PROPVARIANT duration{};
  if (p->sourceReader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration) != S_OK) return fail();
  p->duration = static_cast<int64_t>(duration.uhVal);
  if (p->rateDenominator == 0) {
    // No frame rate at all: the frames are counted as the platform's default 60 per second.
    p->rateNumerator = 0;
    p->rateDenominator = 1;
  }
  p->totalFrames = static_cast<int32_t>(std::min<uint64_t>(
      MulDiv(static_cast<uint64_t>(std::max<int64_t>(0, p->duration)), p->rateNumerator, static_cast<uint64_t>(p->rateDenominator) * kUnitsPerSecond),
      0x7FFFFFFF));
  if (WinApiTable.MFCreateMediaType(&p->outputType) != S_OK) {
    p->outputType = nullptr;
    return fail();
  }
  p->outputType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  p->outputType->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
  p->outputType->SetUINT32(MF_MT_DEFAULT_STRIDE, w);
  p->outputType->SetUINT64(MF_MT_FRAME_RATE, (static_cast<uint64_t>(p->rateNumerator) << 32) | p->rateDenominator);
  p->outputType->SetUINT64(MF_MT_FRAME_SIZE, (static_cast<uint64_t>(w) << 32) | h);
  p->outputType->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, (static_cast<uint64_t>(p->aspectNumerator) << 32) | p->aspectDenominator);
  p->outputType->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  if (p->sourceReader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, p->outputType) != S_OK) return fail();
  p->frameTime = p->rateNumerator == 0 ? kDefaultFrameTime
                                       : static_cast<int64_t>(MulDiv(p->rateDenominator, kUnitsPerSecond, p->rateNumerator));
  // The planes: Y at the picture's size, U,V pairs covering every chroma sample (an odd size has
  // one more than its half).
  p->rgbPitch = static_cast<int32_t>(AlignUp(static_cast<int64_t>(w) * 4, 16));
  p->yPitch = static_cast<int32_t>(AlignUp(w, 16));
  p->uvWidth = static_cast<int32_t>((w + 1) / 2);
  p->uvHeight = static_cast<int32_t>((h + 1) / 2);
  p->uvPitch = static_cast<int32_t>(AlignUp(static_cast<int64_t>(p->uvWidth) * 2, 16));
  p->rgbBuffer = static_cast<uint8_t*>(MemAllocZeroed(static_cast<size_t>(p->rgbPitch) * h, kMoviePlatformSource, __LINE__));
  p->yPlane = static_cast<uint8_t*>(MemAllocZeroed(static_cast<size_t>(p->yPitch) * h, kMoviePlatformSource, __LINE__));
  p->uvPlane = static_cast<uint8_t*>(MemAllocZeroed(static_cast<size_t>(p->uvPitch) * p->uvHeight, kMoviePlatformSource, __LINE__));
  if (p->rgbBuffer == nullptr || p->yPlane == nullptr || p->uvPlane == nullptr) return fail();
  SetupXRGB8ColorFormat(&m->frameImage.ColorFormat);
  m->frameImage.Width = p->frameWidth;
  m->frameImage.Height = p->frameHeight;
  m->frameImage.Pitch = p->rgbPitch;
  m->frameImage.Pixels = p->rgbBuffer;
  m->imageNotOwned = 1;
  p->playSpeed = 1.0;
  if (width != nullptr) *width = p->frameWidth;
  if (height != nullptr) *height = p->frameHeight;
  p->sound = 0;
  LoadSoundTrack(m, async);
  p->rgbReady = 0;
  p->yuvGraphsReady = 0;
  p->targetFrame = 0;
  // A movie whose first picture cannot be read still opens; it shows black until one can. An
  // open on a loading worker leaves the graphs to the main thread's first frame copy.
  const bool yuv = WantYuvGraphs(m) && !async;
  Movie_MF_ReadFrame(m, yuv ? 0 : 1, yuv ? 1 : 0, async);
  return 0;
}

// The renderer of a movie that forbids the shader conversion is told of no pixel shader, so it
// keeps no Y and UV planes and converts every picture on the processor.
int ProcessorConversion() { return 0; }

bool HasGraph(const MOVIE_HANDLE_DATA* m) { return m->platform.graphBuilder != nullptr; }

void ReleaseGraph(MOVIE_PLATFORM_PART* p) {
  if (p->basicAudio != nullptr) p->basicAudio->Release();
  if (p->mediaSeeking != nullptr) p->mediaSeeking->Release();
  if (p->mediaControl != nullptr) p->mediaControl->Release();
  if (p->graphBuilder != nullptr) p->graphBuilder->Release();
  if (p->renderer != nullptr) p->renderer->Release();
  p->basicAudio = nullptr;
  p->mediaSeeking = nullptr;
  p->mediaControl = nullptr;
  p->graphBuilder = nullptr;
  p->renderer = nullptr;
}

// Points the frame image at the renderer's frame (the record does not own the pixels). Under the
// renderer's frame lock.
void DescribeRendererFrame(MOVIE_HANDLE_DATA* m) {
  D_CMovieRender* r = m->platform.renderer;
  BASEIMAGE& image = m->frameImage;
  image.Width = r->Width();
  image.Height = r->Height();
  image.Pitch = r->Pitch();
  image.Pixels = r->FrameBuffer();
  switch (r->Format()) {
    case kMovieRenderRgb24: SetupFullColorFormat(&image.ColorFormat); break;
    case kMovieRenderRgb32:
      if (m->param.useAlpha) {
        SetupARGB8ColorFormat(&image.ColorFormat);
      } else {
        SetupXRGB8ColorFormat(&image.ColorFormat);
      }
      break;
    case kMovieRenderRgb565: SetupR5G6B5ColorFormat(&image.ColorFormat); break;
    case kMovieRenderRgb555: SetupX1R5G5B5ColorFormat(&image.ColorFormat); break;
    case kMovieRenderRgb8:
      SetupPAL8ColorFormat(&image.ColorFormat, 0);
      for (int i = 0; i < 256; ++i) {
        std::memcpy(image.ColorFormat.Palette[i], r->Palette()[i], 3);
        image.ColorFormat.Palette[i][3] = 255;
      }
      break;
    default: SetupXRGB8ColorFormat(&image.ColorFormat); break;
  }
  m->imageNotOwned = 1;
}

// The extension of a path ("mpg" of "movie/a.mpg"), null without one.
const char16_t* ExtensionOf(const char16_t* path) {
  const char16_t* dot = nullptr;
  for (const char16_t* c = path; *c != 0; ++c) {
    if (*c == u'.') dot = c;
    if (*c == u'/' || *c == u'\\') dot = nullptr;
  }
  return dot != nullptr && dot[1] != 0 ? dot + 1 : nullptr;
}

template <typename T>
bool Query(IUnknown* from, REFIID iid, T** out) {
  void* object = nullptr;
  if (from->QueryInterface(iid, &object) != S_OK || object == nullptr) return false;
  *out = static_cast<T*>(object);
  return true;
}

int Movie_DShow_Open(MOVIE_HANDLE_DATA* m, const char16_t* path, int* width, int* height) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  std::memset(&m->frameImage, 0, sizeof m->frameImage);
  const auto fail = [&](const char16_t* message) {
    ReleaseGraph(p);
    if (message != nullptr) AppendLogUtf16(message);
    return -1;
  };
  void* made = nullptr;
  if (Media_CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &made) != S_OK || made == nullptr) {
    return fail(u"CoCreateInstance Error : CLSID_FilterGraph\n");
  }
  p->graphBuilder = static_cast<IGraphBuilder*>(made);
  HRESULT made_renderer = S_OK;
  p->renderer = new (std::nothrow)
      D_CMovieRender(nullptr, &made_renderer, m->param.noYuvGraphs == 1 ? ProcessorConversion : Movie_PlaneShaderModel);
  if (p->renderer == nullptr || made_renderer != S_OK || p->graphBuilder->AddFilter(p->renderer, u"MovieRenderer") != S_OK) {
    return fail(u"Could not add renderer filter to graph!\n");
  }
  if (!Query(p->graphBuilder, IID_IBasicAudio, &p->basicAudio)) return fail(u"QueryInterface Error : IID_IBasicAudio\n");
  if (!Query(p->graphBuilder, IID_IMediaControl, &p->mediaControl)) return fail(u"QueryInterface Error : IID_IMediaControl\n");
  if (!Query(p->graphBuilder, IID_IMediaSeeking, &p->mediaSeeking)) return fail(u"QueryInterface Error : IID_IMediaSeeking\n");
  CopyMoviePath(p, path);
  std::u16string message = u"Movie File Open Error : ";
  message += p->path;
  message += u"\n";
  if (message.size() > 255) message.resize(255);
  // The platform reads only files on disk: a movie inside an archive is copied out first, keeping
  // its extension, which decides how the graph reads it.
  const STREAM_VALUE file = File_Stream_Open(path, 0, 1, 0);
  if (file == 0) return fail(message.c_str());
  File_Stream_Close(file);
  const STREAM_VALUE disk = DiskFile_Open(path, 0, 1, 0);
  HRESULT rendered = S_OK;
  if (disk != 0) {
    DiskFile_Close(disk);
    rendered = p->graphBuilder->RenderFile(p->path, nullptr);
  } else {
    if (!CopyToTemporaryFile(p, path, ExtensionOf(path))) return fail(message.c_str());
    rendered = p->graphBuilder->RenderFile(p->path, nullptr);
    if (FAILED(rendered)) DeleteTemporaryFile(p);
  }
  // A file whose pictures the renderer did not take has nothing to show.
  p->renderer->LockFrame();
  const bool pictures = p->renderer->FrameBuffer() != nullptr;
  p->renderer->UnlockFrame();
  if (FAILED(rendered) || !pictures) {
    DeleteTemporaryFile(p);
    return fail(message.c_str());
  }
  p->stopPosition = 0;
  p->mediaSeeking->GetStopPosition(&p->stopPosition);
  int64_t frames = 0;
  if (p->mediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME) == S_OK) {
    p->mediaSeeking->GetStopPosition(&frames);
    p->mediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  }
  p->totalFrames = static_cast<int32_t>(std::clamp<int64_t>(frames, 0, 0x7FFFFFFF));
  int64_t duration = 0;
  p->mediaSeeking->GetDuration(&duration);
  // A graph that counts no frames keeps the default frame time rather than dividing by zero.
  p->frameTime = duration != 0 && p->totalFrames > 0 ? p->stopPosition / p->totalFrames : kDefaultFrameTime;
  p->renderer->LockFrame();
  DescribeRendererFrame(m);
  p->renderer->UnlockFrame();
  if (width != nullptr) *width = m->frameImage.Width;
  if (height != nullptr) *height = m->frameImage.Height;
  return 0;
}

// The renderer's planes as the picture conversions take them. Under the renderer's frame lock.
THEORA_FRAME_STOCK RendererPlanes(const D_CMovieRender* r) {
  THEORA_FRAME_STOCK planes{};
  planes.y = r->YPlane();
  planes.uv = r->UVPlane();
  planes.yWidth = r->YWidth();
  planes.yHeight = r->YHeight();
  planes.yPitch = r->YPitch();
  planes.uvWidth = r->UVWidth();
  planes.uvHeight = r->UVHeight();
  planes.uvPitch = r->UVPitch();
  return planes;
}

// The renderer keeps only planes after its first picture: when they cannot reach their graphs,
// the processor converts them into the record's own frame buffer, which the frame image then
// shows. Under the renderer's frame lock.
void ConvertRendererPlanes(MOVIE_HANDLE_DATA* m) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  const D_CMovieRender* r = p->renderer;
  const int32_t pitch = static_cast<int32_t>(AlignUp(static_cast<int64_t>(r->YWidth()) * 4, 16));
  if (p->rgbBuffer == nullptr || p->frameWidth != r->YWidth() || p->frameHeight != r->YHeight()) {
    MemFree(p->rgbBuffer);
    p->rgbBuffer = static_cast<uint8_t*>(MemAllocZeroed(static_cast<size_t>(pitch) * r->YHeight(), kMoviePlatformSource, __LINE__));
    p->frameWidth = p->rgbBuffer != nullptr ? r->YWidth() : 0;
    p->frameHeight = p->rgbBuffer != nullptr ? r->YHeight() : 0;
    if (p->rgbBuffer == nullptr) return;
  }
  const THEORA_FRAME_STOCK planes = RendererPlanes(r);
  Theora_ConvertToRgb(&planes, 0, 0, r->YWidth(), r->YHeight(), p->rgbBuffer, pitch);
  SetupXRGB8ColorFormat(&m->frameImage.ColorFormat);
  m->frameImage.Width = r->YWidth();
  m->frameImage.Height = r->YHeight();
  m->frameImage.Pitch = pitch;
  m->frameImage.Pixels = p->rgbBuffer;
  m->imageNotOwned = 1;
}

// The graph's frames and its end: a new frame in the renderer goes to the frame callback, as the
// renderer's RGB frame or, with pixel shaders, as its planes in the Y and UV graphs; at the stop
// position the movie starts over with the loop bit, else it pauses and stops.
void UpdateGraph(MOVIE_HANDLE_DATA* m) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  D_CMovieRender* r = p->renderer;
  if (r != nullptr && r->newFrame.exchange(0) != 0) {
    m->newFrame = 1;
    if (m->callback != nullptr) {
      r->LockFrame();
      if (r->FrameBuffer() != nullptr && (r->YPlane() == nullptr || r->AlwaysRgb())) {
        p->yuvGraphsReady = 0;
        DescribeRendererFrame(m);
        m->currentImage = &m->frameImage;
        m->callback(m, m->callbackData);
        m->callbackRan = 1;
      }
      if (r->YPlane() != nullptr) {
        const THEORA_FRAME_STOCK planes = RendererPlanes(r);
        p->yuvGraphsReady = Movie_FillPlaneGraphs(&planes, 0, 0, r->YWidth(), r->YHeight(), &m->yGraph, &m->uvGraph,
                                                  &m->yImage, &m->uvImage)
                                ? 1
                                : 0;
        if (!p->yuvGraphsReady) ConvertRendererPlanes(m);
        m->currentImage = &m->frameImage;
        m->callback(m, m->callbackData);
        m->callbackRan = 1;
      }
      r->UnlockFrame();
    }
  }
  if (m->stopped || p->mediaSeeking == nullptr || p->mediaControl == nullptr) return;
  int64_t current = 0;
  if (p->mediaSeeking->GetCurrentPosition(&current) != S_OK || current < p->stopPosition) return;
  if ((m->playType & 2) != 0) {
    int64_t start = 0;
    p->mediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    p->mediaControl->Run();
  } else {
    p->mediaControl->Pause();
    m->playing = 0;
    m->stopped = 1;
  }
}

// The source reader's clock: the movie time runs from the clock, and the frame it reaches is
// read; past the end the movie loops or stops on its last frame.
void UpdateReaderClock(MOVIE_HANDLE_DATA* m) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  if (m->stopped) {
    if (!WantedUpToDate(m)) ReadWanted(m);
    return;
  }
  const uint64_t now = Movie_Now();
  uint64_t elapsed = now - p->clockStamp;
  if (p->playSpeed < 0.999999999 || p->playSpeed > 1.0000000001) {
    elapsed = MulDiv(elapsed, static_cast<uint32_t>(static_cast<int>(p->playSpeed * 65536.0)), 65536);
  }
  p->playTime += elapsed;
  p->clockStamp = now;
  if (p->totalFrames <= 0) return;
  int64_t frame = FrameAtTime(*p, p->playTime);
  const bool loop = (m->playType & 2) != 0;
  if (frame >= p->totalFrames) frame = loop ? frame % p->totalFrames : p->totalFrames - 1;
  if (frame != p->targetFrame) {
    m->newFrame = 1;
    if (frame < p->targetFrame) {
      Movie_MF_SeekFrame(m, frame);
      ReadWanted(m);
    } else {
      const int64_t distance = frame - p->targetFrame;
      Movie_MF_Advance(m, distance == 2 ? 1 : distance);
    }
    m->lastFrameChange = now;
  }
  if (frame == p->targetFrame && frame >= p->totalFrames - 1 && !loop) {
    if (p->sound <= 0 || IsSoundHandlePlaying(p->sound) != 1) {
      m->playing = 0;
      m->stopped = 1;
    }
  }
}

}  // namespace

int Movie_Open_PF(MOVIE_HANDLE_DATA* m, const MOVIE_OPEN_PARAM*, const char16_t* path, int* width, int* height, int, int noSound,
                  int async) {
  m->platform.temporaryFile = 0;
  if (Movie_MF_Open(m, path, width, height, noSound, async) != -1) return 0;
  m->platform.temporaryFile = 0;
  return Movie_DShow_Open(m, path, width, height) == -1 ? -1 : 0;
}

int Movie_Play_PF(MOVIE_HANDLE_DATA* m, int, int) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  if (HasGraph(m)) return p->mediaControl != nullptr && p->mediaControl->Run() == S_OK ? 0 : -1;
  if (!HasReader(m)) return -1;
  if (!WantedUpToDate(m)) ReadWanted(m);
  if (p->sound > 0) PlaySoundHandle(p->sound, DX_PLAYTYPE_BACK, 0);
  p->clockStamp = Movie_Now();
  p->playTime = FrameStart(*p, p->targetFrame);
  return 0;
}

int Movie_Pause_PF(MOVIE_HANDLE_DATA* m, int) {
  if (HasGraph(m)) return m->platform.mediaControl != nullptr && m->platform.mediaControl->Pause() == S_OK ? 0 : -1;
  if (!HasReader(m)) return -1;
  if (m->platform.sound > 0) StopSoundHandle(m->platform.sound, 0);
  UpdateReaderClock(m);
  return 0;
}

int Movie_Seek_PF(MOVIE_HANDLE_DATA* m, int milliseconds) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  if (HasGraph(m)) {
    if (p->mediaSeeking == nullptr) return -1;
    int64_t position = static_cast<int64_t>(milliseconds) * 10000;
    return p->mediaSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning) == S_OK ? 0 : -1;
  }
  if (!HasReader(m) || milliseconds < 0 || p->rateDenominator == 0) return -1;
  const int64_t frame = FrameAtTime(*p, static_cast<uint64_t>(milliseconds) * 1000);
  if (frame >= p->totalFrames) return -1;
  if (SetReaderPosition(p->sourceReader, static_cast<int64_t>(milliseconds) * 10000) != S_OK) return -1;
  ArriveAtFrame(m, frame);
  ReadWanted(m);
  return 0;
}

int Movie_Tell_PF(MOVIE_HANDLE_DATA* m) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  if (HasGraph(m)) {
    int64_t current = 0;
    if (p->mediaSeeking == nullptr || p->mediaSeeking->GetCurrentPosition(&current) != S_OK) return -1;
    return static_cast<int>(current / 10000);
  }
  if (!HasReader(m)) return -1;
  UpdateReaderClock(m);
  if (p->rateNumerator == 0) return 0;
  return static_cast<int>(MulDiv(static_cast<uint64_t>(p->targetFrame), static_cast<uint64_t>(p->rateDenominator) * 1000, p->rateNumerator));
}

int Movie_SetVolume_PF(MOVIE_HANDLE_DATA* m, int volume) {
  volume = std::clamp(volume, 0, 10000);
  if (HasGraph(m)) {
    // Hundredths of a decibel below full.
    if (m->platform.basicAudio == nullptr) return -1;
    m->platform.basicAudio->put_Volume(volume - 10000);
    return 0;
  }
  if (!HasReader(m)) return -1;
  if (m->platform.sound > 0) SetSoundHandleVolumeDb(volume, m->platform.sound);
  return 0;
}

int Movie_SetPlaySpeed_PF(MOVIE_HANDLE_DATA* m, double rate) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  if (HasGraph(m)) return p->mediaSeeking != nullptr && p->mediaSeeking->SetRate(rate) == S_OK ? 0 : -1;
  if (!HasReader(m)) return -1;
  p->playSpeed = rate;
  if (p->sound > 0) SetSoundHandleFrequency(static_cast<int>(p->soundFrequency * rate), p->sound);
  return 0;
}

int Movie_GetState_PF(MOVIE_HANDLE_DATA* m) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  long state = 0;
  if (HasGraph(m) && p->mediaControl != nullptr && p->mediaSeeking != nullptr && p->mediaControl->GetState(1000, &state) == S_OK &&
      (m->playType & 2) == 0) {
    int64_t current = 0;
    if (p->mediaSeeking->GetCurrentPosition(&current) == S_OK && current >= p->stopPosition && state == State_Stopped) {
      m->playing = 0;
      m->stopped = 1;
    }
  }
  return m->playing;
}

int Movie_GetTotalFrames_PF(MOVIE_HANDLE_DATA* m) {
  if (m->platform.sourceReader != nullptr || m->platform.graphBuilder != nullptr) return m->platform.totalFrames;
  return -1;
}

int64_t Movie_GetFrameTime_PF(MOVIE_HANDLE_DATA* m) { return m->platform.frameTime / 10; }

int Movie_Update_PF(MOVIE_HANDLE_DATA* m) {
  if (HasGraph(m)) {
    UpdateGraph(m);
    return 0;
  }
  if (HasReader(m)) UpdateReaderClock(m);
  Movie_CallFrameCallback(m);
  return 0;
}

int Movie_Release_PF(MOVIE_HANDLE_DATA* m) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  // The sound track first: it reads the temporary file.
  if (p->sound > 0) DeleteSoundHandle(p->sound);
  p->sound = 0;
  // The graph reads the temporary file until it is released.
  ReleaseGraph(p);
  DeleteTemporaryFile(p);
  ReleaseReader(p);
  if (m->imageNotOwned) std::memset(&m->frameImage, 0, sizeof m->frameImage);
  return 0;
}

bool Movie_PreparePicture_PF(MOVIE_HANDLE_DATA* m, bool planes) {
  if (!HasReader(m)) return planes && YuvGraphsHold(m);
  if (planes && WantYuvGraphs(m)) {
    Movie_MF_ReadFrame(m, 0, 1, 0);
    if (YuvGraphsHold(m)) return true;
  }
  Movie_MF_ReadFrame(m, 1, 0, 0);
  return false;
}

void Movie_MarkImageLost_PF(MOVIE_HANDLE_DATA* m) {
  MOVIE_PLATFORM_PART* p = &m->platform;
  p->yuvGraphsReady = 0;
  // The filter graph's renderer holds its last picture: it goes to the frame callback again.
  if (p->renderer != nullptr) p->renderer->newFrame = 1;
}

int Movie_Terminate_PF() {
  if (g_readerStarted && WinApiTable.MFShutdown != nullptr) WinApiTable.MFShutdown();
  g_readerStarted = 0;
  return 0;
}

}  // namespace ZeRad
