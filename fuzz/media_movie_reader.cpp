// Fuzz target: any bytes as a movie file. The source reader stand-in opens them from memory and
// decodes its first video stream to 4:2:0 pictures, is sought half way and read again; then the
// library's movie player opens the same bytes as a file and plays, loops and seeks them on a
// clock of the target's, as a game's movie graph would.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/memory_byte_stream.h"
#include "library/movie/movie.h"
#include "platform/media/mfplat.h"
#include "tests/fixtures/temp_pattern.h"

namespace {

using fuzz::MemoryByteStream;

// Pictures larger than this are passed over, so that every input stays within the fuzzer's
// memory limit (the reader itself takes sizes up to 8192 on a side).
constexpr uint64_t kMaxPixels = 1024 * 1024;

void ReadSome(IMFSourceReader* reader, int count) {
  for (int i = 0; i < count; ++i) {
    DWORD flags = 0;
    int64_t time = 0;
    IMFSample* sample = nullptr;
    if (reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample) != S_OK || sample == nullptr) return;
    IMFMediaBuffer* buffer = nullptr;
    if (sample->GetBufferByIndex(0, &buffer) == S_OK) {
      BYTE* data = nullptr;
      DWORD length = 0;
      if (buffer->Lock(&data, nullptr, &length) == S_OK && length > 0) {
        volatile uint8_t last = data[length - 1];
        (void)last;
      }
      buffer->Unlock();
      buffer->Release();
    }
    sample->Release();
  }
}

// True when the bytes hold a video stream of a size the target plays.
bool ReadPictures(const uint8_t* data, size_t size) {
  MemoryByteStream stream(data, size);
  IMFSourceReader* reader = nullptr;
  if (MFCreateSourceReaderFromByteStream(&stream, nullptr, &reader) != S_OK) return false;
  bool playable = false;
  IMFMediaType* native = nullptr;
  uint64_t frameSize = 0;
  if (reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &native) == S_OK) {
    native->GetUINT64(MF_MT_FRAME_SIZE, &frameSize);
    native->Release();
  }
  if ((frameSize >> 32) * (frameSize & 0xFFFFFFFF) <= kMaxPixels && frameSize != 0) {
    IMFMediaType* type = nullptr;
    MFCreateMediaType(&type);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
    if (reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, type) == S_OK) {
      playable = true;
      PROPVARIANT duration{};
      reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration);
      ReadSome(reader, 24);
      PROPVARIANT position{};
      position.vt = VT_I8;
      position.uhVal = duration.uhVal / 2;
      reader->SetCurrentPosition(GUID_NULL, position);
      ReadSome(reader, 8);
    }
    type->Release();
  }
  reader->Release();
  return playable;
}

uint64_t g_clock = 0;
uint64_t Clock() { return g_clock; }

std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MFStartup(MF_VERSION, MFSTARTUP_FULL);
  ZeRad::Movie_Initialize();
  ZeRad::Movie_SetTimeSource(Clock);
  g_path = plavo_test::TempPath("plavo_fuzz_movie_" + std::to_string(getpid()) + ".bin");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ReadPictures(data, size)) return 0;
  std::FILE* file = std::fopen(g_path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const std::u16string wide(g_path.begin(), g_path.end());
  const int movie = ZeRad::Movie_Open(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
  if (movie != -1) {
    g_clock = 0;
    ZeRad::Movie_Play(movie, 3, 0);  // looping
    for (int i = 1; i <= 12; ++i) {
      g_clock += 40000 * static_cast<uint64_t>(i);  // steps of one frame and more at 25 frames a second
      ZeRad::UpdateMovieFrame(movie, 0);
    }
    ZeRad::Movie_Seek(movie, ZeRad::Movie_Tell(movie) / 2);
    ZeRad::UpdateMovieFrame(movie, 0);
    ZeRad::Handle_Release(movie);
  }
  std::remove(g_path.c_str());
  return 0;
}
