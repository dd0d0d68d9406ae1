// The DirectSound output back end: every sound buffer owns a secondary buffer and the platform
// mixes. Brought up when WASAPI cannot start; its completion adds the looping silent buffer and
// logs the device's capabilities.
#include <cmath>
#include <cstring>

#include "library/core/log.h"
#include "library/core/winapi_table.h"
#include "library/sound/sound_internal.h"
#include "library/sound/sound_output.h"
#include "platform/audio/dsound.h"

namespace ZeRad {

namespace {

// Drives DirectSound: bring-up makes the interface and the primary buffer, completion starts a
// silent loop, and a table of operations serves the individual sound buffers. They share
// g_soundOutput.directSound, which the DirectMusic bring-up can fill instead, so the operations
// depend on that pointer and not on who made it. Volume, pan and 3D placement all end in one
// volume and one pan value per buffer: the 3D refresh stores its results in the sound buffer, then
// the volume refresh folds them in and sets the device buffer. An operation on a sound without a
// device buffer mostly answers -1.
constexpr DWORD kBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                               DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;

DWORD LocationFlag(DWORD flags) {
  // The static flag asks for hardware memory, which contradicts a software location, so it is
  // taken out before the software flag goes in.
  if (g_soundOutput.softwareLocation) return (flags & ~DSBCAPS_STATIC) | DSBCAPS_LOCSOFTWARE;
  return flags;
}

// Needs a live DirectSound interface. The caller owns the returned buffer; null means both
// attempts failed.
IDirectSoundBuffer* CreateSecondary(DWORD bytes, const WAVEFORMATEX* format) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = LocationFlag(kBufferFlags);
  desc.dwBufferBytes = bytes;
  // The descriptor wants a pointer to a non-const format, so it gets a local copy that lives
  // through both attempts.
  WAVEFORMATEX copy = *format;
  desc.lpwfxFormat = &copy;
  IDirectSoundBuffer* buffer = nullptr;
  if (g_soundOutput.directSound->CreateSoundBuffer(&desc, &buffer, nullptr) == S_OK) return buffer;
  // The second attempt asks for less: pan and volume only. A buffer made this way has no frequency
  // control, so reading or setting its frequency fails, and without the global focus flag it falls
  // silent when the application loses focus.
  desc.dwFlags = (g_soundOutput.softwareLocation ? DSBCAPS_LOCSOFTWARE : 0) | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  buffer = nullptr;
  if (g_soundOutput.directSound->CreateSoundBuffer(&desc, &buffer, nullptr) == S_OK) return buffer;
  return nullptr;
}

BOOL LogDevice(GUID*, const char16_t* description, const char16_t* module, void*) {
  AppendLogFormatUtf16(u"Module Name : %15s   Description : %s ", module, description);
  // A nonzero result keeps the enumeration going; 0 would end it at this device.
  return 1;
}

}  // namespace

float Sound_LevelToDecibel(float level) {
  // The logarithm of 0 is minus infinity; the lowest finite float stands in for it. Otherwise 1.0
  // gives 0 dB and 0.5 about -6.02 dB. The level must not be negative.
  if (level == 0.0f) return -3.4028235e38f;
  return 20.0f * std::log10(level);
}

int Sound_DirectSound_Initialize() {
  SOUNDOUTPUT& o = g_soundOutput;
  AppendLogUtf16(u"DirectSound の初期化を行います\n");
  AppendLogUtf16(u"DirectSound インターフェースの取得を行います....  ");
  void* object = nullptr;
  if (Audio_CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, &object) != S_OK || object == nullptr) {
    AppendLogUtf16(u"DirectSoundインターフェースの取得に失敗しました\n");
    o.deviceObject = nullptr;
    return -1;
  }
  o.directSound = static_cast<IDirectSound*>(object);
  AppendLogUtf16(u"成功\n");
  AppendLogUtf16(u"引き続きインターフェースの初期化処理...  ");
  // An object made through CoCreateInstance must be initialised before any other call; null picks
  // the default device.
  const HRESULT hr = o.directSound->Initialize(nullptr);
  if (hr != S_OK) {
    AppendLogUtf16(u"初期化に失敗しました\n");
    AppendLogFormatUtf16(u"エラーコード %x", static_cast<unsigned>(hr));
    o.directSound->Release();
    o.directSound = nullptr;
    o.deviceObject = nullptr;
    return -1;
  }
  AppendLogUtf16(u"成功\n");
  // Priority level is what allows the primary buffer's format to be set further down.
  if (o.directSound->SetCooperativeLevel(WinApiTable.GetDesktopWindow ? WinApiTable.GetDesktopWindow() : nullptr, DSSCL_PRIORITY) != S_OK) {
    AppendLogUtf16(u"DirectSoundの協調レベルの設定に失敗しました\n");
    o.directSound->Release();
    o.directSound = nullptr;
    return -1;
  }
  // A primary buffer must be described with no size and no format, so those fields stay zero.
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | (o.softwareLocation ? DSBCAPS_LOCSOFTWARE : 0);
  if (o.directSound->CreateSoundBuffer(&desc, &o.primaryBuffer, nullptr) != S_OK) {
    AppendLogUtf16(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    o.directSound->Release();
    o.directSound = nullptr;
    return -1;
  }
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  o.directSound->GetCaps(&caps);
  WAVEFORMATEX primary{};
  primary.wFormatTag = WAVE_FORMAT_PCM;
  primary.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) != 0 ? 2 : 1;
  primary.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) != 0 ? 16 : 8;
  // At most 44100 Hz, lower if the device's limit is lower. For 16-bit stereo at that rate the
  // block is 4 bytes and the byte rate 176400.
  primary.nSamplesPerSec = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100;
  primary.nBlockAlign = static_cast<WORD>(primary.nChannels * primary.wBitsPerSample / 8);
  primary.nAvgBytesPerSec = primary.nBlockAlign * primary.nSamplesPerSec;
  // A refused format is only logged: the primary buffer keeps the format it has, and DirectSound
  // converts what it mixes.
  if (o.primaryBuffer->SetFormat(&primary) != S_OK) {
    AppendLogUtf16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
  }
  o.deviceObject = o.directSound;
  // With self mixing off, the 3D refresh passes its results on to the device buffers.
  g_sound.selfMixing = 0;
  return 0;
}

// Does nothing, successfully, when DirectSound is not the route in use. A missing silent buffer is
// logged and left null, and the rest goes on.
int Sound_DirectSound_Complete() {
  SOUNDOUTPUT& o = g_soundOutput;
  if (o.directSound == nullptr) return 0;
  // Mono, 16-bit, 22050 Hz: 44100 bytes per second, so the 18000 bytes below hold 9000 samples,
  // about 0.41 seconds per loop.
  const WAVEFORMATEX silentFormat = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  o.silentBuffer = CreateSecondary(18000, &silentFormat);
  if (o.silentBuffer == nullptr) {
    AppendLogUtf16(u"無音バッファの作成に失敗しました");
  } else {
    void* first = nullptr;
    DWORD firstBytes = 0;
    void* second = nullptr;
    DWORD secondBytes = 0;
    if (o.silentBuffer->Lock(0, 18000, &first, &firstBytes, &second, &secondBytes, 0) != S_OK) {
      AppendLogUtf16(u"無音バッファのロックに失敗しました");
      o.silentBuffer->Release();
      o.silentBuffer = nullptr;
    } else {
      // Silence is zero for 16-bit samples. The lock starts at 0 and spans the buffer, so a second
      // region is not expected, but it is cleared if given.
      std::memset(first, 0, firstBytes);
      if (second != nullptr) std::memset(second, 0, secondBytes);
      o.silentBuffer->Unlock(first, firstBytes, second, secondBytes);
      o.silentBuffer->Play(0, 0, DSBPLAY_LOOPING);
    }
  }
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  o.directSound->GetCaps(&caps);
  AppendLogUtf16(u"DirectSound デバイスを列挙します\n");
  IndentLog();
  DirectSoundEnumerateW(&LogDevice, nullptr);
  UnindentLog();
  AppendLogFormatUtf16(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ", caps.dwMaxSecondarySampleRate / 1000.0,
                       caps.dwMinSecondarySampleRate / 1000.0);
  AppendLogFormatUtf16(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB ", caps.dwTotalHwMemBytes / 1024.0,
                       caps.dwFreeHwMemBytes / 1024.0);
  auto ok = [&](DWORD flag) { return (caps.dwFlags & flag) != 0 ? u"OK" : u"NO"; };
  AppendLogUtf16(u"利用可能サンプリング精度\n");
  AppendLogFormatUtf16(u"  Primary    16bit = %s  8bit = %s ", ok(DSCAPS_PRIMARY16BIT), ok(DSCAPS_PRIMARY8BIT));
  AppendLogFormatUtf16(u"  Secondary  16bit = %s  8bit = %s ", ok(DSCAPS_SECONDARY16BIT), ok(DSCAPS_SECONDARY8BIT));
  AppendLogUtf16(u"利用可能チャンネル\n");
  AppendLogFormatUtf16(u"  Primary    MONO = %s   STEREO = %s ", ok(DSCAPS_PRIMARYMONO), ok(DSCAPS_PRIMARYSTEREO));
  AppendLogFormatUtf16(u"  Secondary  MONO = %s   STEREO = %s ", ok(DSCAPS_SECONDARYMONO), ok(DSCAPS_SECONDARYSTEREO));
  return 0;
}

int Sound_DirectSound_Terminate() {
  SOUNDOUTPUT& o = g_soundOutput;
  if (o.primaryBuffer != nullptr) {
    o.primaryBuffer->Stop();
    o.primaryBuffer->Release();
    o.primaryBuffer = nullptr;
  }
  // Both buffers were made by the interface, so they are stopped and released before it is. The
  // null tests let this run after a partial bring-up.
  if (o.silentBuffer != nullptr) {
    o.silentBuffer->Stop();
    o.silentBuffer->Release();
    o.silentBuffer = nullptr;
  }
  if (o.directSound != nullptr) o.directSound->Release();
  o.directSound = nullptr;
  AppendLogUtf16(u"DirectSound の終了処理は正常に終了しました\n");
  o.deviceObject = nullptr;
  return 0;
}

namespace {

// With a source, the byte count and format passed in are ignored and the source's own are used, so
// format may then be null; without a source it must be valid.
int Sound_DirectSound_BufferCreate(SOUNDBUFFER* b, std::uint32_t bytes, const WAVEFORMATEX* format, SOUNDBUFFER* source, int) {
  b->dsBuffer = nullptr;
  if (g_soundOutput.directSound == nullptr) return -1;
  WAVEFORMATEX f;
  if (source != nullptr) {
    f = source->format;
    // Length counts sample frames: 44100 frames of 4 bytes make 176400 bytes.
    bytes = static_cast<std::uint32_t>(source->format.nBlockAlign) * static_cast<std::uint32_t>(source->length);
  } else {
    f = *format;
  }
  b->dsBuffer = CreateSecondary(bytes, &f);
  if (b->dsBuffer == nullptr) return -1;
  // A duplicate starts with its source's samples, as the platform's duplicate would.
  if (source != nullptr && source->dsBuffer != nullptr) {
    void* from = nullptr;
    DWORD fromBytes = 0;
    void* to = nullptr;
    DWORD toBytes = 0;
    if (source->dsBuffer->Lock(0, bytes, &from, &fromBytes, nullptr, nullptr, 0) == S_OK &&
        b->dsBuffer->Lock(0, bytes, &to, &toBytes, nullptr, nullptr, 0) == S_OK) {
      std::memcpy(to, from, fromBytes < toBytes ? fromBytes : toBytes);
    }
  }
  return 0;
}

int Sound_DirectSound_BufferInit3D(SOUNDBUFFER* b, SOUNDBUFFER* source, int flag3D) {
  if (!flag3D) return 0;
  if (source != nullptr) {
    std::memcpy(b->emitterCone, source->emitterCone, sizeof b->emitterCone);
  } else {
    b->emitterCone[0] = 0.0f;
    b->emitterCone[1] = 0.0f;
    b->emitterCone[2] = 0.0f;
    b->emitterCone[3] = 1.0f;
    // The 3D refresh fades the level in a straight line to nothing over this distance: at 7 away
    // from the listener, 1 - 7 / 14 = 0.5.
    b->radius = 14.0f;
    b->innerRadius = 2.0f;
  }
  return 0;
}

int Sound_DirectSound_BufferTerminate(SOUNDBUFFER* b) {
  if (b->dsBuffer != nullptr) b->dsBuffer->Release();
  // The null pointer makes BufferExists answer 0 and a second terminate harmless.
  b->dsBuffer = nullptr;
  return 0;
}

int Sound_DirectSound_BufferExists(SOUNDBUFFER* b) { return b->dsBuffer != nullptr ? 1 : 0; }

int Sound_DirectSound_BufferPlay(SOUNDBUFFER* b, int loop) {
  if (b->dsBuffer == nullptr) return -1;
  // Playing starts from the buffer's current position; nothing is rewound here.
  return b->dsBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0) == S_OK ? 0 : -1;
}

int Sound_DirectSound_BufferStop(SOUNDBUFFER* b, int) {
  if (b->dsBuffer == nullptr) return -1;
  return b->dsBuffer->Stop() == S_OK ? 0 : -1;
}

// Three answers: 1 playing, 0 not playing, -1 for no buffer or a failed query. Test for 1, since
// -1 also counts as true.
int Sound_DirectSound_BufferIsPlaying(SOUNDBUFFER* b) {
  if (b->dsBuffer == nullptr) return -1;
  DWORD status = 0;
  if (b->dsBuffer->GetStatus(&status) != S_OK) return -1;
  return (status & DSBSTATUS_PLAYING) != 0 ? 1 : 0;
}

// Both positions are byte offsets, and either pointer may be null when the caller does not want
// it.
int Sound_DirectSound_BufferGetPosition(SOUNDBUFFER* b, int* play, int* write) {
  if (b->dsBuffer == nullptr) return -1;
  DWORD p = 0;
  DWORD w = 0;
  if (b->dsBuffer->GetCurrentPosition(&p, &w) != S_OK) return -1;
  if (play != nullptr) *play = static_cast<int>(p);
  if (write != nullptr) *write = static_cast<int>(w);
  return 0;
}

int Sound_DirectSound_BufferSetPosition(SOUNDBUFFER* b, int position) {
  if (b->dsBuffer == nullptr) return -1;
  return b->dsBuffer->SetCurrentPosition(static_cast<DWORD>(position)) == S_OK ? 0 : -1;
}

int Sound_DirectSound_BufferGetFrequency(SOUNDBUFFER* b, int* hz) {
  if (b->dsBuffer == nullptr) return -1;
  DWORD f = 0;
  if (b->dsBuffer->GetFrequency(&f) != S_OK) return -1;
  if (hz != nullptr) *hz = static_cast<int>(f);
  return 0;
}

int Sound_DirectSound_BufferSetFrequency(SOUNDBUFFER* b, int hz) {
  if (b->dsBuffer == nullptr) return -1;
  // DirectSound takes 0 as the rate of the buffer's own format, so zero or a negative value
  // restores the original speed.
  return b->dsBuffer->SetFrequency(hz <= 0 ? 0 : static_cast<DWORD>(hz)) == S_OK ? 0 : -1;
}

// DirectSound has one volume and one pan per buffer, so the level and pan are turned into a left
// and a right level, then back into the louder side's volume plus a pan that lowers the other.
// Volumes are hundredths of a decibel from -10000 to 0.
int Sound_DirectSound_BufferRefreshVolume(SOUNDBUFFER* b) {
  if (b->dsBuffer == nullptr) return -1;
  // More than two channels cannot be split into left and right here, so volume and pan go through
  // directly.
  if (b->format.nChannels > 2) {
    int v = b->volume[0];
    if (v > 0) v = 0;
    if (v < -10000) v = -10000;
    b->dsBuffer->SetVolume(v);
    b->dsBuffer->SetPan(b->pan);
    return 0;
  }
  int level = b->volume[0];
  if (b->is3D) {
    // From hundredths of a decibel to a linear factor: -600 gives 10 to the power -0.3, about
    // 0.501, which can then be multiplied by the 3D level.
    float l = static_cast<float>(std::pow(10.0, b->volume[0] / 2000.0));
    if (b->pan3D < 0) l *= (1.0f + b->pan3D);
    // A silent place (beyond the radius) is -3.4e38 dB, whose hundredths overflow an int: the
    // level is bounded to the volume range below before it is truncated, which changes nothing
    // the range limit further down would not.
    const float hundredths = Sound_LevelToDecibel(l * b->volume3D) * 100.0f;
    level = hundredths < -10000.0f ? -10000 : hundredths > 0.0f ? 0 : static_cast<int>(hundredths);
  }
  const int p = b->pan;
  // Pan lowers only the far side: -2500 leaves the left share at 10000 and makes the right 7500.
  // The pan must lie within -10000 to 10000, or a share turns negative.
  const int leftShare = p < 0 ? 10000 : 10000 - p;
  const int rightShare = p < 0 ? 10000 + p : 10000;
  int a = level;
  if (a > 0) a = 0;
  if (a < -10000) a = -10000;
  // Shifted to 0..10000 so that the shares can scale it. A level of -2000 becomes 8000; with the
  // shares above, left is 8000 and right 6000.
  a += 10000;
  const int lv = a * leftShare / 10000;
  const int rv = a * rightShare / 10000;
  int pan;
  int volume;
  if (lv > rv) {
    // Division is possible because lv is the larger of two values that are not negative. For 8000
    // and 6000 the ratio is 7500, so pan is -2500 and volume 8000 - 10000 = -2000, the values that
    // went in.
    pan = -(10000 - static_cast<int>(10000.0 * rv / lv));
    volume = lv - 10000;
  } else if (rv > lv) {
    pan = 10000 - static_cast<int>(10000.0 * lv / rv);
    volume = rv - 10000;
  } else {
    // Equal sides need no pan. This also takes the case of both at 0, where the ratio would divide
    // by zero, and gives -10000.
    pan = 0;
    volume = lv - 10000;
  }
  b->dsBuffer->SetPan(pan);
  b->dsBuffer->SetVolume(volume);
  return 0;
}

// Works from the stored emitter position and the listener state in g_sound, so it has to run again
// when either one changes.
int Sound_DirectSound_BufferRefresh3D(SOUNDBUFFER* b) {
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = b->emitterPosition[i] - g_sound.listenerPosition[i];
  float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // An emitter exactly at the listener would give a zero length; the floor keeps the divisions
  // below defined. The direction is then zero, which leaves the pan at 0.
  if (d < 1e-13f) d = 1e-13f;
  // A radius of 0 is never divided by: d is at least the floor, so it exceeds the radius and the
  // level is 0.
  const float distance = d > b->radius ? 0.0f : 1.0f - d / b->radius;
  float u[3] = {v[0] / d, v[1] / d, v[2] / d};
  float dot = u[0] * g_sound.listenerFront[0] + u[1] * g_sound.listenerFront[1] + u[2] * g_sound.listenerFront[2];
  // Rounding can push the product of two unit vectors just past 1, where acos has no result.
  if (dot > 1.0f) dot = 1.0f;
  if (dot < -1.0f) dot = -1.0f;
  // Doubled to a full opening angle for comparison with the cone limits: an emitter 45 degrees off
  // the front counts as 90.
  const float angle = 2.0f * std::acos(dot);
  float cone;
  if (angle < g_sound.listenerConeInner) {
    cone = g_sound.listenerInnerVolume;
  } else if (angle > g_sound.listenerConeOuter) {
    cone = g_sound.listenerOuterVolume;
  } else {
    // Between the cones the volume moves in a straight line: halfway from an inner volume of 1.0
    // to an outer one of 0.5 gives 0.75.
    const float t = (angle - g_sound.listenerConeInner) / (g_sound.listenerConeOuter - g_sound.listenerConeInner);
    cone = g_sound.listenerInnerVolume + (g_sound.listenerOuterVolume - g_sound.listenerInnerVolume) * t;
  }
  b->volume3D = cone * distance;
  // The listener's right is the front turned a quarter about the up axis (0, 1, 0).
  const float right[3] = {g_sound.listenerFront[2], 0.0f, -g_sound.listenerFront[0]};
  // The share of the direction that points right. With the front at (0, 0, 1), right is (1, 0, 0);
  // an emitter straight to the right gives 1.0, which is cut to 0.8, so neither side is ever fully
  // reached.
  float pan = u[0] * right[0] + u[1] * right[1] + u[2] * right[2];
  if (pan > 0.8f) pan = 0.8f;
  if (pan < -0.8f) pan = -0.8f;
  b->pan3D = pan;
  if (!g_sound.selfMixing) Sound_DirectSound_BufferRefreshVolume(b);
  return 0;
}

// These three only report success: the 3D refresh reads position and radius from the sound buffer
// itself, so the device has nothing to be told.
int Sound_DirectSound_BufferSet3DPosition(SOUNDBUFFER*, const float*) { return 0; }
int Sound_DirectSound_BufferSet3DVelocity(SOUNDBUFFER*, const float*) { return 0; }
int Sound_DirectSound_BufferSet3DRadius(SOUNDBUFFER*, float) { return 0; }

// The buffer is circular, so a range past the end comes back in two parts: 4000 bytes from offset
// 16000 of an 18000-byte buffer give 2000 and 2000. Without a wrap the second pointer is null and
// its count 0. On failure the counts are not written, and each success needs a matching unlock.
int Sound_DirectSound_BufferLock(SOUNDBUFFER* b, int offset, int bytes, void** first, int* firstBytes, void** second, int* secondBytes) {
  if (b->dsBuffer == nullptr) return -1;
  DWORD a = 0;
  DWORD c = 0;
  if (b->dsBuffer->Lock(static_cast<DWORD>(offset), static_cast<DWORD>(bytes), first, &a, second, &c, 0) != S_OK) return -1;
  *firstBytes = static_cast<int>(a);
  *secondBytes = static_cast<int>(c);
  return 0;
}

// Takes the same pointers the lock returned, with the number of bytes written to each part.
int Sound_DirectSound_BufferUnlock(SOUNDBUFFER* b, void* first, int firstBytes, void* second, int secondBytes) {
  if (b->dsBuffer == nullptr) return -1;
  return b->dsBuffer->Unlock(first, static_cast<DWORD>(firstBytes), second, static_cast<DWORD>(secondBytes)) == S_OK ? 0 : -1;
}

// No periodic work is done on this route; the answer is always -1.
int Sound_DirectSound_BufferCycle(SOUNDBUFFER*) { return -1; }

}  // namespace

// Filled by position, so the order must match the struct. Several entries share one signature, and
// swapping those would still compile.
const SOUND_NATIVE_BUFFER_OPS kDirectSoundBufferOps = {
    &Sound_DirectSound_BufferCreate,       &Sound_DirectSound_BufferInit3D,      &Sound_DirectSound_BufferTerminate,
    &Sound_DirectSound_BufferExists,       &Sound_DirectSound_BufferPlay,        &Sound_DirectSound_BufferStop,
    &Sound_DirectSound_BufferIsPlaying,    &Sound_DirectSound_BufferGetPosition, &Sound_DirectSound_BufferSetPosition,
    &Sound_DirectSound_BufferGetFrequency, &Sound_DirectSound_BufferSetFrequency, &Sound_DirectSound_BufferRefreshVolume,
    &Sound_DirectSound_BufferRefresh3D,    &Sound_DirectSound_BufferSet3DPosition, &Sound_DirectSound_BufferSet3DVelocity,
    &Sound_DirectSound_BufferSet3DRadius,  &Sound_DirectSound_BufferLock,        &Sound_DirectSound_BufferUnlock,
    &Sound_DirectSound_BufferCycle,
};

}  // namespace ZeRad
