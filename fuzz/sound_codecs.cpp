// Fuzz target: the compression manager's codecs over any bytes. The first bytes describe the
// source format (tag, channels, rate, block align, bits, extra bytes); the rest is the data,
// converted in blocks of varying sizes into destinations of varying room, as the library's
// converter drives them, with the size query and a reopen between passes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/audio/msacm.h"

// Builds a source format from the first bytes, lets the compression manager suggest a matching PCM
// format, and converts the remaining bytes twice through freshly opened streams. The first pass
// uses large blocks and the second uses sizes taken from the input. A conversion that reports
// using more source or destination than it was given traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const WORD kTags[] = {0x0002, 0x0006, 0x0007, 0x0011, 0x0022, 0x0031, 0x0055, 0x0001};
  if (size < 10 || size > (1u << 20)) return 0;
  const uint8_t extraBytes = data[9] % 48;
  // Guarantees that the copy of the extra bytes stays in the input and that payloadBytes cannot
  // wrap below zero.
  if (size < 10u + extraBytes) return 0;
  // The extra bytes must directly follow the header in one block, because codecs find them behind
  // the structure by cbSize.
  std::vector<uint8_t> formatBlock(sizeof(WAVEFORMATEX) + extraBytes);
  WAVEFORMATEX format{};
  format.wFormatTag = kTags[data[0] % 8];
  format.nChannels = static_cast<WORD>(data[1] % 3 + 1);
  static const DWORD kRates[] = {8000, 11025, 22050, 44100};
  format.nSamplesPerSec = kRates[data[2] % 4];
  format.nBlockAlign = static_cast<WORD>(data[3] | (data[4] << 8));
  format.wBitsPerSample = static_cast<WORD>(data[5] % 17);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = extraBytes;
  std::memcpy(formatBlock.data(), &format, sizeof format);
  std::memcpy(formatBlock.data() + sizeof format, data + 10, extraBytes);
  const auto* source = reinterpret_cast<const WAVEFORMATEX*>(formatBlock.data());
  const uint8_t* payload = data + 10 + extraBytes;
  const size_t payloadBytes = size - 10 - extraBytes;

  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  // Only the tag is fixed by the flag; the other fields of out are filled in by the manager.
  if (acmFormatSuggest(nullptr, source, &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG) != 0) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, nullptr, source, &out, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) return 0;
    DWORD total = 0;
    acmStreamSize(stream, static_cast<DWORD>(payloadBytes), &total, ACM_STREAMSIZEF_SOURCE);
    // Room for one second of output, or 4096 bytes when the suggested rate is zero or at least 1
    // MiB.
    std::vector<uint8_t> destination(out.nAvgBytesPerSec > 0 && out.nAvgBytesPerSec < (1u << 20) ? out.nAvgBytesPerSec : 4096);
    size_t at = 0;
    const size_t piece = pass == 0 ? 2048 : 1 + data[6];
    for (int blocks = 0; blocks < 4096; ++blocks) {
      ACMSTREAMHEADER header{};
      header.cbStruct = sizeof header;
      header.pbSrc = const_cast<uint8_t*>(payload + at);
      header.cbSrcLength = static_cast<DWORD>(std::min(piece, payloadBytes - at));
      header.pbDst = destination.data();
      // The second pass offers 64 to 4144 bytes, capped by the buffer: data[7] = 10 gives 224.
      header.cbDstLength = static_cast<DWORD>(pass == 0 ? destination.size() : std::min<size_t>(destination.size(), 64 + data[7] * 16));
      if (acmStreamPrepareHeader(stream, &header, 0) != 0) break;
      acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
      acmStreamUnprepareHeader(stream, &header, 0);
      // Checked before at advances, so at never passes payloadBytes and the next subtraction
      // cannot wrap.
      if (header.cbSrcLengthUsed > header.cbSrcLength || header.cbDstLengthUsed > header.cbDstLength) __builtin_trap();
      at += header.cbSrcLengthUsed;
      // Output without input consumed still counts as progress; only a block that moves neither
      // ends the pass.
      if (header.cbSrcLengthUsed == 0 && header.cbDstLengthUsed == 0) break;
    }
    acmStreamClose(stream, 0);
  }
  return 0;
}
