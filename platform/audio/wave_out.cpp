// The wave-output functions over the shared sound device (see wave_out.h).
#include "platform/audio/wave_out.h"

#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio/audio_device.h"

namespace {

// Plays caller-owned PCM blocks through one process-wide device state. waveOutWrite queues header
// pointers without copying the samples, Render reads them from the device callback, and finished
// headers return through the WOM_DONE callback. A caller opens, prepares a header, writes it, and
// keeps header and data alive until the block is marked done. The mutex guards the queue, the
// cursor and the header flags, which both sides change. Callbacks are made with the mutex
// released, so they may call back into these functions.
struct WaveOutDevice {
  std::mutex mutex;
  bool open = false;
  WAVEFORMATEX format{};
  WaveOutProc callback = nullptr;
  DWORD_PTR instance = 0;
  std::deque<WAVEHDR*> queue;  // written blocks, the playing one first
  DWORD offset = 0;            // bytes of the first block already played
  double phase = 0.0;          // between the frame at the cursor and the next, for rate changes
  std::vector<float> mix;
};

WaveOutDevice& WaveDevice() {
  static WaveOutDevice device;
  return device;
}

// The handle is the address of the one static device, so each open yields the same value; IsOurs
// therefore also checks that the device is open.
HWAVEOUT HandleOf(WaveOutDevice& d) { return reinterpret_cast<HWAVEOUT>(&d); }

bool IsOurs(HWAVEOUT handle) {
  WaveOutDevice& d = WaveDevice();
  return handle == HandleOf(d) && d.open;
}

// Scales one sample to -1.0 up to just under 1.0. 8-bit PCM is unsigned around 128, so 0 gives
// -1.0 and 128 gives 0. 16-bit PCM is signed and low byte first: bytes 0x00 0x80 make -32768,
// which gives -1.0.
float Sample(const WAVEFORMATEX& f, const char* at) {
  if (f.wBitsPerSample == 8) return (static_cast<float>(static_cast<unsigned char>(*at)) - 128.0f) / 128.0f;
  const auto low = static_cast<unsigned char>(at[0]);
  const auto high = static_cast<unsigned char>(at[1]);
  return static_cast<float>(static_cast<std::int16_t>(low | (high << 8))) / 32768.0f;
}

// The frame `ahead` frames past the cursor as left and right; false past the last written block.
bool PeekFrame(const WaveOutDevice& d, int ahead, float* lr) {
  // With 4-byte frames, a 400-byte first block and offset 396, one frame ahead is byte 400. That
  // does not fit, so 400 is taken off and the next block is read from byte 0.
  DWORD skip = d.offset + static_cast<DWORD>(ahead) * d.format.nBlockAlign;
  for (const WAVEHDR* header : d.queue) {
    if (skip + d.format.nBlockAlign <= header->dwBufferLength) {
      const char* at = header->lpData + skip;
      lr[0] = Sample(d.format, at);
      // Mono is copied to both sides.
      lr[1] = d.format.nChannels == 2 ? Sample(d.format, at + d.format.wBitsPerSample / 8) : lr[0];
      return true;
    }
    // When only part of a frame is left in a block, those bytes are passed over and the search
    // goes on at the start of the next block.
    skip = skip >= header->dwBufferLength ? skip - header->dwBufferLength : 0;
  }
  return false;
}

// Moves the cursor one frame on; a block whose last frame has gone is done.
void Advance(WaveOutDevice& d, std::vector<WAVEHDR*>& done) {
  d.offset += d.format.nBlockAlign;
  // Ends a block once no whole frame is left. With 4-byte frames and 10 bytes, offset 8 would need
  // 12, so the last 2 bytes go unplayed. The loop also removes following blocks too short for a
  // single frame.
  while (!d.queue.empty() && d.offset + d.format.nBlockAlign > d.queue.front()->dwBufferLength) {
    WAVEHDR* header = d.queue.front();
    d.queue.pop_front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    // Only collected here, because the caller of Advance still holds the mutex.
    done.push_back(header);
    d.offset = 0;
  }
}

void Notify(WaveOutDevice& d, const std::vector<WAVEHDR*>& done) {
  if (d.callback == nullptr) return;
  for (WAVEHDR* header : done) d.callback(HandleOf(d), WOM_DONE, d.instance, reinterpret_cast<DWORD_PTR>(header), 0);
}

// The device's renderer: plays the queued blocks in order, linearly resampled to the device
// rate, and silence once they run out. Blocks finished here go back to the caller after the
// lock is left, since its callback writes them again.
void Render(void* user, std::uint8_t* out, int frames) {
  auto& d = *static_cast<WaveOutDevice*>(user);
  std::vector<WAVEHDR*> done;
  {
    std::lock_guard lock(d.mutex);
    // Starts as silence, so frames not reached before the queue runs out need no further work.
    d.mix.assign(static_cast<size_t>(frames) * 2, 0.0f);
    const int deviceRate = ZeRad::AudioDevice_GetFormat().rate;
    // Source frames per output frame: 22050 Hz on a 44100 Hz device gives 0.5, so each source
    // frame serves two output frames.
    const double step = deviceRate > 0 ? static_cast<double>(d.format.nSamplesPerSec) / deviceRate : 1.0;
    for (int i = 0; i < frames; ++i) {
      float now[2];
      if (!PeekFrame(d, 0, now)) break;
      float next[2];
      // On an exact source frame no neighbour is needed. After the last queued frame there is
      // none, so the frame is held instead of being blended with unknown data.
      if (d.phase == 0.0 || !PeekFrame(d, 1, next)) {
        next[0] = now[0];
        next[1] = now[1];
      }
      const float t = static_cast<float>(d.phase);
      // With now 0.2, next 0.4 and phase 0.5 the result is 0.3.
      d.mix[2 * i] = now[0] + (next[0] - now[0]) * t;
      d.mix[2 * i + 1] = now[1] + (next[1] - now[1]) * t;
      d.phase += step;
      // The step can exceed 1: 88200 Hz on a 44100 Hz device moves two frames for each output
      // frame. The fraction is kept, so the pitch does not drift across blocks.
      while (d.phase >= 1.0 && !d.queue.empty()) {
        Advance(d, done);
        d.phase -= 1.0;
      }
      // A block written after a gap then begins exactly on its first frame.
      if (d.queue.empty()) d.phase = 0.0;
    }
    ZeRad::AudioDevice_StoreStereo(d.mix.data(), out, frames);
  }
  Notify(d, done);
}

// The frame size must match channels and sample width, because PeekFrame and Advance step through
// the blocks by nBlockAlign.
bool FormatPlays(const WAVEFORMATEX* f) {
  return f != nullptr && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
         (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) && f->nSamplesPerSec >= 1000 && f->nSamplesPerSec <= 384000 &&
         f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* device, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
  if (id != WAVE_MAPPER && id != 0) return MMSYSERR_BADDEVICEID;
  if (flags != CALLBACK_FUNCTION && flags != 0) return MMSYSERR_INVALFLAG;
  if (!FormatPlays(format)) return WAVERR_BADFORMAT;
  if (device == nullptr) return MMSYSERR_INVALPARAM;
  WaveOutDevice& d = WaveDevice();
  {
    std::lock_guard lock(d.mutex);
    if (d.open) return MMSYSERR_ALLOCATED;
    // Format, callback and cursor are set before the device is opened, since Render uses them from
    // its first call.
    d.format = *format;
    d.callback = flags == CALLBACK_FUNCTION ? reinterpret_cast<WaveOutProc>(callback) : nullptr;
    d.instance = instance;
    d.queue.clear();
    d.offset = 0;
    d.phase = 0.0;
  }
  if (ZeRad::AudioDevice_Open(&Render, &d) != 0) return MMSYSERR_ALLOCATED;
  d.open = true;
  *device = HandleOf(d);
  if (d.callback != nullptr) d.callback(*device, WOM_OPEN, d.instance, 0, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
  if (!IsOurs(device)) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR) || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  // The lock is needed because Render changes dwFlags of queued headers.
  std::lock_guard lock(WaveDevice().mutex);
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size) {
  if (!IsOurs(device)) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(WaveDevice().mutex);
  // A block still in the queue will be read by Render, so it must be finished or reset before it
  // is unprepared.
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size) {
  if (!IsOurs(device)) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  WaveOutDevice& d = WaveDevice();
  std::lock_guard lock(d.mutex);
  if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  // Keeps one header from standing in the queue twice. A finished block may be written again
  // without being prepared anew, as its prepared flag stays set.
  if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  // A block shorter than one frame has nothing to play and comes back at the next render.
  d.queue.push_back(header);
  return MMSYSERR_NOERROR;
}

// Returns the queued blocks as done, played or not, and reports them after the lock is left. The
// device stays open, and the next write starts from a clean cursor.
MMRESULT waveOutReset(HWAVEOUT device) {
  if (!IsOurs(device)) return MMSYSERR_INVALHANDLE;
  WaveOutDevice& d = WaveDevice();
  std::vector<WAVEHDR*> done;
  {
    std::lock_guard lock(d.mutex);
    for (WAVEHDR* header : d.queue) {
      header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      done.push_back(header);
    }
    d.queue.clear();
    d.offset = 0;
    d.phase = 0.0;
  }
  Notify(d, done);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  if (!IsOurs(device)) return MMSYSERR_INVALHANDLE;
  WaveOutDevice& d = WaveDevice();
  {
    std::lock_guard lock(d.mutex);
    // Closing is refused while blocks are queued; the caller waits for them to finish or calls
    // waveOutReset first.
    if (!d.queue.empty()) return WAVERR_STILLPLAYING;
  }
  ZeRad::AudioDevice_Close();
  d.open = false;
  // WOM_CLOSE is sent after open is cleared, so wave functions called from this callback answer
  // MMSYSERR_INVALHANDLE.
  if (d.callback != nullptr) d.callback(device, WOM_CLOSE, d.instance, 0, 0);
  d.callback = nullptr;
  return MMSYSERR_NOERROR;
}
