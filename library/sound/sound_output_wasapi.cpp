// The WASAPI output back end: opens the default render endpoint in shared mode (exclusive
// mode when requested), settles the device format, and feeds the device from its play thread
// with the software mixer. Its notification client flags changes of the default device, on
// which the message pump restarts it.
#include <atomic>
#include <cstring>
#include <iterator>

#include "library/core/log.h"
#include "library/core/winapi_table.h"
#include "library/sound/sound_internal.h"
#include "library/sound/sound_output.h"
#include "platform/audio/wasapi.h"

namespace ZeRad {

// The library's endpoint notification client: it only flags a new default render device.
class D_CMMNotificationClient final : public IMMNotificationClient {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMMNotificationClient)) {
      AddRef();
      *object = static_cast<IMMNotificationClient*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      if (held_ != nullptr) held_->Release();
      delete this;
    }
    return left;
  }
  HRESULT OnDeviceStateChanged(const char16_t*, DWORD) override { return S_OK; }
  HRESULT OnDeviceAdded(const char16_t*) override { return S_OK; }
  HRESULT OnDeviceRemoved(const char16_t*) override { return S_OK; }
  HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, const char16_t*) override {
    if (flow == eRender && role == eConsole) g_soundOutput.deviceChanged.store(1);
    return S_OK;
  }
  HRESULT OnPropertyValueChanged(const char16_t*, const PROPERTYKEY) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
  IUnknown* held_ = nullptr;
};

namespace {

constexpr const char* kWasapiSource = "SoundOutputWASAPI";

template <typename T>
void ReleaseAndClear(T*& pointer) {
  if (pointer != nullptr) pointer->Release();
  pointer = nullptr;
}

// The audio clock changes under the mixer's lock: the play-position reads of the sound thread
// use it under that lock while the main thread restarts the output.
void SetAudioClock(IAudioClock* clock) {
  const bool locked = g_sound.locksMade != 0;
  if (locked) Lock_Enter(&g_sound.lockSelfMix, kWasapiSource, __LINE__);
  ReleaseAndClear(g_soundOutput.audioClock);
  g_soundOutput.audioClock = clock;
  if (locked) Lock_Leave(&g_sound.lockSelfMix);
}

void ReleaseEverything() {
  SOUNDOUTPUT& o = g_soundOutput;
  ReleaseAndClear(o.renderClient);
  SetAudioClock(nullptr);
  if (o.event != nullptr) {
    WinApiTable.CloseHandle(o.event);
    o.event = nullptr;
  }
  ReleaseAndClear(o.audioClient);
  ReleaseAndClear(o.device);
  auto* client = static_cast<D_CMMNotificationClient*>(o.notificationClient);
  if (o.enumerator != nullptr && client != nullptr) o.enumerator->UnregisterEndpointNotificationCallback(client);
  ReleaseAndClear(o.enumerator);
  if (client != nullptr) client->Release();
  o.notificationClient = nullptr;
}

int FailForGood(const char16_t* text) {
  ReleaseEverything();
  UnindentLog();
  AppendLogUtf16(text);
  g_soundOutput.wasapiUnusable = 1;
  g_sound.selfMixing = 0;
  return -1;
}

void LogFormat() {
  const WAVEFORMATEXTENSIBLE& f = g_soundOutput.deviceFormat;
  AppendLogFormatUtf16(u"チャンネル数  　   : %d ch", f.Format.nChannels);
  AppendLogFormatUtf16(u"量子化ビット深度   : %d bit", f.Format.wBitsPerSample);
  AppendLogFormatUtf16(u"有効ビット深度　   : %d bit", f.Samples.wValidBitsPerSample);
  AppendLogFormatUtf16(u"サンプリングレート : %d Hz", static_cast<int>(f.Format.nSamplesPerSec));
  AppendLogUtf16(g_sound.output.isFloat ? u"データ形式         : 浮動小数点型" : u"データ形式         : 整数型");
}

// The exclusive-mode formats tried in turn, rates first: {bits, valid bits, float}.
constexpr int kExclusiveRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr int kExclusiveSampleFormats[][3] = {{16, 16, 0}, {24, 24, 0}, {32, 24, 0}, {32, 32, 0}, {32, 32, 1}};
constexpr int kExclusiveFormatCount =
    static_cast<int>(std::size(kExclusiveRates) * std::size(kExclusiveSampleFormats));

// Entry `index` of the exclusive-mode format table as the stereo format the client is given.
WAVEFORMATEXTENSIBLE ExclusiveFormat(int index) {
  const int rate = kExclusiveRates[index / static_cast<int>(std::size(kExclusiveSampleFormats))];
  const auto& f = kExclusiveSampleFormats[index % static_cast<int>(std::size(kExclusiveSampleFormats))];
  WAVEFORMATEXTENSIBLE x{};
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x.Format.nChannels = 2;
  x.Format.nSamplesPerSec = static_cast<DWORD>(rate);
  x.Format.wBitsPerSample = static_cast<WORD>(f[0]);
  x.Format.nBlockAlign = static_cast<WORD>(f[0] * 2 / 8);
  x.Format.nAvgBytesPerSec = x.Format.nBlockAlign * x.Format.nSamplesPerSec;
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = static_cast<WORD>(f[1]);
  x.dwChannelMask = 3;
  x.SubFormat = f[2] ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return x;
}

void TakeDeviceFormat(const WAVEFORMATEXTENSIBLE& format) {
  g_soundOutput.deviceFormat = format;
  std::memcpy(&g_sound.output.format, &format.Format, 16);
  g_sound.output.format.cbSize = format.Format.cbSize;
  g_sound.output.validBits = format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? format.Samples.wValidBitsPerSample
                                                                              : format.Format.wBitsPerSample;
  g_sound.output.bigEndian = 0;
  g_sound.output.isFloat = format.Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                           (format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                            IsEqualGUID(format.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));
}

void PlayThread(SYSTHREAD*, void*) {
  SOUNDOUTPUT& o = g_soundOutput;
  const int block = o.deviceFormat.Format.nBlockAlign;
  const int sampleBytes = o.deviceFormat.Format.wBitsPerSample / 8;
  const bool exclusive = o.wasapiExclusive != 0;
  // The mixer writes the first two channels of each frame; a device with more gets silence in
  // the others rather than whatever its buffer held.
  const bool extraChannels = o.deviceFormat.Format.nChannels > 2;
  DWORD sleepMs = static_cast<DWORD>(o.devicePeriod / 20000);
  if (sleepMs < 1) sleepMs = 1;
  while (o.playThreadRun.load() == 1) {
    if (exclusive) {
      if (WinApiTable.WaitForSingleObject(o.event, 2000) != 0) continue;
      UINT32 frames = 0;
      if (o.audioClient->GetBufferSize(&frames) != S_OK) continue;
      BYTE* data = nullptr;
      if (o.renderClient->GetBuffer(frames, &data) == S_OK) {
        if (extraChannels) std::memset(data, 0, static_cast<size_t>(frames) * block);
        Sound_MixBuffers(data, data + sampleBytes, block, static_cast<int>(frames));
        o.renderClient->ReleaseBuffer(frames, 0);
      }
    } else {
      SysThread_Sleep(sleepMs);
      UINT32 padding = 0;
      if (o.audioClient->GetCurrentPadding(&padding) != S_OK) continue;
      const UINT32 free = o.bufferFrames - padding;
      if (free == 0) continue;
      BYTE* data = nullptr;
      if (o.renderClient->GetBuffer(free, &data) == S_OK) {
        if (extraChannels) std::memset(data, 0, static_cast<size_t>(free) * block);
        Sound_MixBuffers(data, data + sampleBytes, block, static_cast<int>(free));
        o.renderClient->ReleaseBuffer(free, 0);
      }
    }
  }
}

}  // namespace

int Sound_WASAPI_Initialize() {
  SOUNDOUTPUT& o = g_soundOutput;
  const int exclusive = o.wasapiExclusive;
  AppendLogUtf16(u"WASAPI の初期化を行います\n");
  IndentLog();
  g_sound.selfMixing = 1;
  void* object = nullptr;
  if (Audio_CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &object) != S_OK ||
      object == nullptr) {
    return FailForGood(u"IMMDeviceEnumerator の取得に失敗しました\n");
  }
  o.enumerator = static_cast<IMMDeviceEnumerator*>(object);
  auto* client = new D_CMMNotificationClient();
  o.notificationClient = client;
  o.enumerator->RegisterEndpointNotificationCallback(client);
  if (o.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &o.device) != S_OK || o.device == nullptr) {
    return FailForGood(u"IMMDevice の取得に失敗しました\n");
  }
  IPropertyStore* store = nullptr;
  if (o.device->OpenPropertyStore(STGM_READ, &store) == S_OK && store != nullptr) {
    PROPVARIANT name{};
    if (store->GetValue(PKEY_Device_FriendlyName, &name) == S_OK) {
      if (name.vt == VT_LPWSTR && name.pwszVal != nullptr) AppendLogFormatUtf16(u"デバイス名 : %s", name.pwszVal);
      Audio_PropVariantClear(&name);
    }
    store->Release();
  }
  void* clientObject = nullptr;
  if (o.device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &clientObject) != S_OK || clientObject == nullptr) {
    return FailForGood(u"オーディオクライアントの取得に失敗しました\n");
  }
  o.audioClient = static_cast<IAudioClient*>(clientObject);
  o.audioClient->GetDevicePeriod(&o.defaultPeriod, &o.minimumPeriod);
  AppendLogFormatUtf16(u"デフォルト遅延時間 : %.3f ms", o.defaultPeriod / 10000.0);
  AppendLogFormatUtf16(u"最小遅延時間       : %.3f ms", o.minimumPeriod / 10000.0);
  if (o.wasapiUserParam && o.wasapiPeriod >= 0) {
    o.devicePeriod = o.wasapiPeriod > o.minimumPeriod ? o.wasapiPeriod : o.minimumPeriod;
  } else {
    o.devicePeriod = o.defaultPeriod;
  }
  AppendLogFormatUtf16(u"遅延時間           : %.3f ms", o.devicePeriod / 10000.0);

  WAVEFORMATEX* mix = nullptr;
  if (exclusive) {
    WAVEFORMATEXTENSIBLE x{};
    const int rate = o.wasapiUserParam ? o.wasapiRate : 44100;
    x.Format = {WAVE_FORMAT_EXTENSIBLE, 2, static_cast<DWORD>(rate), static_cast<DWORD>(rate * 4), 4, 16, 22};
    x.Samples.wValidBitsPerSample = 16;
    x.dwChannelMask = 3;
    x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    if (o.audioClient->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &x.Format, nullptr) != S_OK) {
      AppendLogUtf16(u"デバイスが指定のフォーマットに非対応だったため他のフォーマットでの初期化を試みます");
      bool found = false;
      for (int i = 0; i < kExclusiveFormatCount && !found; ++i) {
        x = ExclusiveFormat(i);
        found = o.audioClient->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &x.Format, nullptr) == S_OK;
      }
      if (!found) {
        ReleaseEverything();
        UnindentLog();
        AppendLogUtf16(u"WASAPI の排他モードがサポートするフォーマットが見つかりませんでした\n");
        AppendLogUtf16(u"排他モードの初期化に失敗したので共有モードの初期化を試行します\n");
        o.wasapiExclusive = 0;
        return -1;
      }
    }
    TakeDeviceFormat(x);
  } else {
    if (o.audioClient->GetMixFormat(&mix) != S_OK || mix == nullptr) {
      return FailForGood(u"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n");
    }
    WAVEFORMATEXTENSIBLE x{};
    std::memcpy(&x, mix, mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof x : sizeof(WAVEFORMATEX));
    TakeDeviceFormat(x);
  }
  LogFormat();

  // Frees the shared mode's mix format and the objects and closes this step of the log; then
  // the caller logs why, and falls back from exclusive to shared mode, or from shared mode to
  // playing without WASAPI.
  const auto release = [&] {
    if (mix != nullptr) Audio_CoTaskMemFree(mix);
    ReleaseEverything();
    UnindentLog();
  };
  const auto fallBack = [&] {
    if (exclusive) {
      AppendLogUtf16(u"排他モードでの初期化に失敗したので共有モードでの初期化を試行します\n");
      o.wasapiExclusive = 0;
    } else {
      o.wasapiUnusable = 1;
      g_sound.selfMixing = 0;
    }
    return -1;
  };

  const AUDCLNT_SHAREMODE mode = exclusive ? AUDCLNT_SHAREMODE_EXCLUSIVE : AUDCLNT_SHAREMODE_SHARED;
  const DWORD flags = exclusive ? AUDCLNT_STREAMFLAGS_EVENTCALLBACK : 0;
  // A new audio client in place of the one whose initialisation was refused; false (after the
  // release and the log) when the device gives none.
  const auto reactivate = [&] {
    ReleaseAndClear(o.audioClient);
    void* fresh = nullptr;
    if (o.device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, &fresh) == S_OK && fresh != nullptr) {
      o.audioClient = static_cast<IAudioClient*>(fresh);
      return true;
    }
    release();
    AppendLogUtf16(u"オーディオクライアントの再取得に失敗しました\n");
    return false;
  };
  const auto initialise = [&] {
    return o.audioClient->Initialize(mode, flags, o.devicePeriod, exclusive ? o.devicePeriod : 0, &o.deviceFormat.Format,
                                     nullptr);
  };
  HRESULT hr = initialise();
  bool realigned = false;
  bool formatChanged = false;
  int nextFormat = 0;
  while (hr != S_OK) {
    if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED && !realigned) {
      realigned = true;
      AppendLogUtf16(u"オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します");
      UINT32 frames = 0;
      o.audioClient->GetBufferSize(&frames);
      AppendLogFormatUtf16(u"オーディオクライアントのバッファサンプル数 : %d sample", static_cast<int>(frames));
      const DWORD rate = o.deviceFormat.Format.nSamplesPerSec == 0 ? 1 : o.deviceFormat.Format.nSamplesPerSec;
      o.devicePeriod = static_cast<REFERENCE_TIME>(static_cast<unsigned __int128>(10000000) * frames / rate);
      AppendLogFormatUtf16(u"調整後の遅延時間   : %.1f μs ( %.3f ms )", o.devicePeriod / 10.0, o.devicePeriod / 10000.0);
      if (!reactivate()) return fallBack();
      hr = initialise();
      // A failure of the realigned initialisation is final.
      break;
    }
    // In exclusive mode each other refusal tries the next entry of the format table.
    if (!exclusive || nextFormat >= kExclusiveFormatCount) break;
    if (!reactivate()) return fallBack();
    TakeDeviceFormat(ExclusiveFormat(nextFormat++));
    formatChanged = true;
    hr = initialise();
  }
  if (hr != S_OK) {
    release();
    AppendLogFormatUtf16(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", static_cast<unsigned>(hr));
    return fallBack();
  }
  void* service = nullptr;
  if (o.audioClient->GetService(IID_IAudioClock, &service) != S_OK || service == nullptr) {
    if (mix != nullptr) Audio_CoTaskMemFree(mix);
    return FailForGood(u"オーディオクロックの取得に失敗しました\n");
  }
  SetAudioClock(static_cast<IAudioClock*>(service));
  if (formatChanged) {
    AppendLogUtf16(u"フォーマットに変更があったためフォーマット情報を再出力");
    LogFormat();
  }
  if (exclusive) {
    o.event = WinApiTable.CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (o.event == nullptr || o.audioClient->SetEventHandle(o.event) != S_OK) {
      const bool made = o.event != nullptr;
      release();
      AppendLogUtf16(made ? u"イベントオブジェクトの設定に失敗しました\n" : u"イベントオブジェクトの作成に失敗しました\n");
      return fallBack();
    }
  }
  service = nullptr;
  if (o.audioClient->GetService(IID_IAudioRenderClient, &service) != S_OK || service == nullptr) {
    release();
    AppendLogUtf16(u"オーディオレンダラーの取得に失敗しました\n");
    return fallBack();
  }
  o.renderClient = static_cast<IAudioRenderClient*>(service);
  o.audioClient->GetBufferSize(&o.bufferFrames);
  BYTE* data = nullptr;
  if (o.renderClient->GetBuffer(o.bufferFrames, &data) == S_OK) {
    std::memset(data, 0, static_cast<size_t>(o.bufferFrames) * o.deviceFormat.Format.nBlockAlign);
    o.renderClient->ReleaseBuffer(o.bufferFrames, 0);
  }
  if (Sound_SelfMix_AllocWorkBuffer(g_sound.output.isFloat, static_cast<int>(o.bufferFrames)) != 0) {
    if (mix != nullptr) Audio_CoTaskMemFree(mix);
    return FailForGood(u"自前ミキシング作業用バッファの確保に失敗しました\n");
  }
  Sound_SelfMix_SetOutputRate(static_cast<int>(o.deviceFormat.Format.nSamplesPerSec));
  o.playThreadRun.store(1);
  o.playThread = SYSTHREAD{};
  if (SysThread_Create(&o.playThread, &PlayThread, nullptr) != 0) {
    if (mix != nullptr) Audio_CoTaskMemFree(mix);
    return FailForGood(u"オーディオ再生用スレッドの作成に失敗しました\n");
  }
  // Time-critical, above the four levels SysThread_SetPriority offers: the device must not run
  // dry while the game's own threads work.
  WinApiTable.SetThreadPriority(o.playThread.ThreadHandle, THREAD_PRIORITY_TIME_CRITICAL);
  // The new thread stops itself first; wake it once it has.
  while (SysThread_Resume(&o.playThread) == 0) SysThread_Sleep(0);
  if (mix != nullptr) Audio_CoTaskMemFree(mix);
  o.audioClient->Start();
  AppendLogUtf16(exclusive ? u"動作モード         : 排他モード" : u"動作モード         : 共有モード");
  UnindentLog();
  AppendLogUtf16(u"WASAPI の初期化は正常に終了しました\n");
  return 0;
}

int Sound_WASAPI_Terminate() {
  SOUNDOUTPUT& o = g_soundOutput;
  if (SysThread_IsValid(&o.playThread)) {
    o.playThreadRun.store(0);
    WinApiTable.WaitForSingleObject(o.playThread.ThreadHandle, 0xFFFFFFFF);
    SysThread_Close(&o.playThread);
  }
  if (o.audioClient != nullptr) o.audioClient->Stop();
  // The clock goes with the client, so that a restart takes a fresh one. That one counts from
  // 0 at the mixer's clock as it stands now: every frame mixed so far has been played or went
  // with this client, and the next one mixed is the first the next client plays.
  ReleaseEverything();
  if (g_sound.locksMade) Lock_Enter(&g_sound.lockSelfMix, kWasapiSource, __LINE__);
  g_sound.deviceClockStart = g_sound.selfMixClock;
  if (g_sound.locksMade) Lock_Leave(&g_sound.lockSelfMix);
  return 0;
}

int Sound_Output_GetTotalPlaySamples(std::uint64_t* position, std::uint64_t* frequency) {
  IAudioClock* clock = g_soundOutput.audioClock;
  if (clock == nullptr) return -1;
  if (clock->GetFrequency(frequency) != S_OK) return -1;
  if (clock->GetPosition(position, nullptr) != S_OK) return -1;
  return 0;
}

}  // namespace ZeRad
