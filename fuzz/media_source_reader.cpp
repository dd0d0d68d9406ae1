// Fuzz target: any bytes as a media file through the source reader stand-in: opened from a byte
// stream in memory, its first audio stream decoded to PCM to the end, sought and read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/memory_byte_stream.h"
#include "platform/media/mfplat.h"

namespace {

using fuzz::MemoryByteStream;

// Reads samples until the end, at most a bounded number so every input stays quick.
void ReadSome(IMFSourceReader* reader) {
  for (int i = 0; i < 256; ++i) {
    DWORD flags = 0;
    int64_t time = 0;
    IMFSample* sample = nullptr;
    if (reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample) != S_OK) return;
    if (sample == nullptr) return;
    IMFMediaBuffer* buffer = nullptr;
    if (sample->ConvertToContiguousBuffer(&buffer) == S_OK) {
      BYTE* data = nullptr;
      DWORD length = 0;
      buffer->Lock(&data, nullptr, &length);
      buffer->Unlock();
      buffer->Release();
    }
    sample->Release();
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MFStartup(MF_VERSION, MFSTARTUP_FULL);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryByteStream stream(data, size);
  IMFSourceReader* reader = nullptr;
  if (MFCreateSourceReaderFromByteStream(&stream, nullptr, &reader) != S_OK) return 0;
  IMFMediaType* type = nullptr;
  MFCreateMediaType(&type);
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
  if (reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, type) == S_OK &&
      reader->SetStreamSelection(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 1) == S_OK) {
    IMFMediaType* current = nullptr;
    if (reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &current) == S_OK) {
      WAVEFORMATEX* format = nullptr;
      if (MFCreateWaveFormatExFromMFMediaType(current, &format, nullptr, 0) == S_OK) Audio_CoTaskMemFree(format);
      current->Release();
    }
    PROPVARIANT duration{};
    reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration);
    ReadSome(reader);
    PROPVARIANT position{};
    position.vt = VT_I8;
    position.uhVal = duration.uhVal / 2;
    reader->SetCurrentPosition(GUID_NULL, position);
    ReadSome(reader);
  }
  type->Release();
  reader->Release();
  return 0;
}
