// The DirectMusic stand-in (see dmusic.h).
#include "platform/audio/dmusic.h"

#include <atomic>
#include <vector>

#include "platform/audio/dsound.h"
#include "platform/audio/midi_synth.h"

namespace ZeRad {

namespace {

// Turns MIDI files into music through four reference-counted COM classes. The loader reads a file,
// checks that it is MIDI and wraps its bytes in a segment; the performance hands those bytes and
// the repeat count to its own MidiSynth and keeps a reference to the segment until it is stopped,
// replaced or closed down. InitAudio must succeed before a segment can play, since it brings up
// DirectSound and opens the synthesizer. DirectMusic_CreateObject is the way in from outside,
// while segments come from the loader.
template <typename Interface>
class Counted : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Answers IUnknown and the listed interface identifiers with this object.
  HRESULT Answer(REFIID iid, void** object, std::initializer_list<GUID> ids) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(this);
    } else {
      for (const GUID& id : ids) {
        if (IsEqualGUID(iid, id)) *object = static_cast<Interface*>(this);
      }
    }
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 private:
  // Starts at 1 for the creator, who must Release once after handing out other references.
  std::atomic<ULONG> refs_{1};
};

class Segment final : public Counted<IDirectMusicSegment8> {
 public:
  explicit Segment(std::vector<std::uint8_t> image) : image_(std::move(image)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override { return Answer(iid, object, {IID_IDirectMusicSegment8}); }
  HRESULT Unload(IUnknown* performance) override { return performance != nullptr ? S_OK : E_POINTER; }
  HRESULT SetRepeats(DWORD repeats) override {
    repeats_ = repeats;
    return S_OK;
  }
  const std::vector<std::uint8_t>& Image() const { return image_; }
  // The infinite value becomes -1 and other counts stop at 0x7FFFFFFF, since 0x80000000 would turn
  // negative as an int. PlaySegmentEx reads this once, so a later SetRepeats counts from the next
  // play.
  int Repeats() const { return repeats_ == DMUS_SEG_REPEAT_INFINITE ? -1 : static_cast<int>(std::min<DWORD>(repeats_, 0x7FFFFFFF)); }

 private:
  std::vector<std::uint8_t> image_;
  DWORD repeats_ = 0;
};

class Loader final : public Counted<IDirectMusicLoader8> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override { return Answer(iid, object, {IID_IDirectMusicLoader8}); }
  // The loader keeps no cache of its own, so there is nothing to let go of.
  HRESULT ReleaseObjectByUnknown(IUnknown* object) override { return object != nullptr ? S_OK : E_POINTER; }
  HRESULT LoadObjectFromFile(REFGUID classId, REFIID interfaceId, const char16_t* path, void** object) override {
    if (object == nullptr || path == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(classId, CLSID_DirectMusicSegment)) return REGDB_E_CLASSNOTREG;
    std::vector<std::uint8_t> image;
    if (!MidiSynth_ReadFile(path, &image)) return DMUS_E_LOADER_FAILEDOPEN;
    if (!MidiSynth_IsMidiImage(image)) return DMUS_E_UNSUPPORTED_STREAM;
    // The segment starts with one reference; QueryInterface adds the caller's and the Release
    // drops the first. If the interface is refused, that Release destroys the segment.
    auto* segment = new Segment(std::move(image));
    const HRESULT result = segment->QueryInterface(interfaceId, object);
    segment->Release();
    return result;
  }
};

class Music final : public Counted<IDirectMusic> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override { return Answer(iid, object, {IID_IDirectMusic, IID_IDirectMusic8}); }
  HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) override {
    if (caps == nullptr) return E_POINTER;
    if (index > 0) return S_FALSE;
    const DWORD size = caps->dwSize;
    *caps = DMUS_PORTCAPS{};
    caps->dwSize = size;
    caps->dwClass = DMUS_PC_OUTPUTCLASS;
    caps->dwMaxChannelGroups = 1000;
    caps->dwMaxVoices = 256;
    caps->dwMaxAudioChannels = 2;
    const char16_t* name = u"Software Synthesizer (General MIDI)";
    // Copies at most 127 characters, so the last of the 128 keeps the zero from the reset and ends
    // the string.
    for (int i = 0; name[i] != 0 && i < 127; ++i) caps->wszDescription[i] = name[i];
    return S_OK;
  }
};

class Performance final : public Counted<IDirectMusicPerformance8> {
 public:
  ~Performance() override { CloseDown(); }
  HRESULT QueryInterface(REFIID iid, void** object) override { return Answer(iid, object, {IID_IDirectMusicPerformance8}); }
  HRESULT InitAudio(IDirectMusic** music, IDirectSound** sound, HWND, DWORD defaultPathType, DWORD, DWORD,
                    DMUS_AUDIOPARAMS*) override {
    // sound_ doubles as the initialised flag: a second call fails until CloseDown clears it, and a
    // failure below leaves it null so that the call can be repeated.
    if (sound_ != nullptr) return E_FAIL;
    if (defaultPathType != DMUS_APATH_SHARED_STEREOPLUSREVERB && defaultPathType != DMUS_APATH_DYNAMIC_STEREO) return E_INVALIDARG;
    if (music != nullptr) *music = nullptr;
    IDirectSound* made = sound != nullptr ? *sound : nullptr;
    if (made != nullptr) {
      // A DirectSound passed in is used as it is, without Initialize; this reference is the one
      // CloseDown gives back.
      made->AddRef();
    } else {
      void* object = nullptr;
      if (Audio_CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, &object) != S_OK) return E_FAIL;
      made = static_cast<IDirectSound*>(object);
      if (made->Initialize(nullptr) != S_OK) {
        made->Release();
        return E_FAIL;
      }
    }
    if (!synth_.Open(defaultPathType == DMUS_APATH_SHARED_STEREOPLUSREVERB, nullptr, nullptr)) {
      made->Release();
      return E_FAIL;
    }
    // Applies a level that SetGlobalParam may have stored before InitAudio.
    synth_.SetVolume(volume_);
    sound_ = made;
    if (sound != nullptr && *sound == nullptr) {
      // The caller's reference, separate from the one sound_ keeps.
      sound_->AddRef();
      *sound = sound_;
    }
    return S_OK;
  }
  HRESULT SetGlobalParam(REFGUID type, void* data, DWORD bytes) override {
    if (!IsEqualGUID(type, GUID_PerfMasterVolume)) return E_INVALIDARG;
    if (data == nullptr || bytes < 4) return E_POINTER;
    std::int32_t level;
    std::memcpy(&level, data, 4);
    volume_ = level;
    synth_.SetVolume(level);
    return S_OK;
  }
  HRESULT PlaySegmentEx(IUnknown* source, const char16_t*, IUnknown*, DWORD, std::int64_t, IUnknown** state, IUnknown*,
                        IUnknown*) override {
    if (state != nullptr) *state = nullptr;
    // Only a Segment has an image to play: a null source or an object of another class gives null
    // here and is refused.
    auto* segment = dynamic_cast<Segment*>(source);
    if (segment == nullptr) return E_INVALIDARG;
    if (sound_ == nullptr) return DMUS_E_NOT_INIT;
    if (!synth_.Play(segment->Image(), segment->Repeats())) return DMUS_E_UNSUPPORTED_STREAM;
    // Taken before the old reference is dropped: if the same segment is played again and current_
    // holds its last reference, the other order would delete it. A failed Play has already
    // returned and leaves current_ as it was.
    segment->AddRef();
    if (current_ != nullptr) current_->Release();
    current_ = segment;
    return S_OK;
  }
  HRESULT Stop(IUnknown* segment, IUnknown*, std::int32_t, DWORD) override { return StopSegment(segment); }
  HRESULT StopEx(IUnknown* object, std::int64_t, DWORD) override { return StopSegment(object); }
  HRESULT IsPlaying(IUnknown* segment, IUnknown*) override {
    // A null segment asks about whichever is current. current_ stays set when the music ends by
    // itself, so the synthesizer has the last word.
    if (current_ == nullptr || (segment != nullptr && segment != static_cast<IUnknown*>(current_))) return S_FALSE;
    return synth_.IsPlaying() ? S_OK : S_FALSE;
  }
  HRESULT CloseDown() override {
    // The synthesizer closes before the segment and the DirectSound are let go. Both pointers are
    // then cleared, so the destructor's call after an explicit CloseDown releases nothing twice.
    synth_.Close();
    if (current_ != nullptr) current_->Release();
    current_ = nullptr;
    if (sound_ != nullptr) sound_->Release();
    sound_ = nullptr;
    return S_OK;
  }

 private:
  HRESULT StopSegment(IUnknown* segment) {
    // Stopping a segment that is not the current one succeeds and leaves the music playing.
    if (current_ == nullptr || (segment != nullptr && segment != static_cast<IUnknown*>(current_))) return S_OK;
    synth_.Stop();
    current_->Release();
    current_ = nullptr;
    return S_OK;
  }

  MidiSynth synth_;
  IDirectSound* sound_ = nullptr;
  Segment* current_ = nullptr;
  std::int32_t volume_ = 0;
};

}  // namespace

HRESULT DirectMusic_CreateObject(REFCLSID classId, REFIID interfaceId, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IUnknown* made = nullptr;
  if (IsEqualGUID(classId, CLSID_DirectMusicLoader)) {
    made = static_cast<IDirectMusicLoader8*>(new Loader());
  } else if (IsEqualGUID(classId, CLSID_DirectMusic)) {
    made = static_cast<IDirectMusic*>(new Music());
  } else if (IsEqualGUID(classId, CLSID_DirectMusicPerformance)) {
    // Without a sound font nothing could play: the class is as good as missing.
    if (MidiSynth_SoundFont().empty()) return REGDB_E_CLASSNOTREG;
    made = static_cast<IDirectMusicPerformance8*>(new Performance());
  } else {
    return REGDB_E_CLASSNOTREG;
  }
  const HRESULT result = made->QueryInterface(interfaceId, object);
  made->Release();
  return result;
}

}  // namespace ZeRad
