// The dump of the sound state. Each record's fields are listed once, in SoundStateFields; the
// dump writes a record with a line per field (a record inside it, or an array of records, with
// a line per field of each). Addresses mean nothing from one run to the next, so a pointer is
// written as what it leads to: a record of the dump as that record's lines, sample memory and
// other data as its length and a hash of its bytes, a list node as the handle of its neighbour,
// anything else as "set" or "null".
#include "library/sound/sound_state_dump.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "library/core/state_dump.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

using SoundStreamState = decltype(SOUND_HANDLE_DATA::stream);
using SoundBeep = std::remove_extent_t<decltype(SOUND_SYSTEM::beep)>;

// Bytes written as their count and a hash.
struct DumpBytes {
  // The pointer is never printed: OwnText writes "null" for a null pointer and otherwise the size
  // and a hash of the memory behind it.
  const void* data;
  // Signed, so that a count of zero or below can be told apart before it is turned into a size_t
  // for hashing.
  std::int64_t size;
};
// A pointer or a stream value whose address is all it holds.
struct DumpOpaque {
  // Only this flag reaches the output, so two runs that hold different addresses still give the
  // same line.
  bool set;
};
// A list of handles, from its head sentinel to its tail sentinel.
struct DumpHandleList {
  // The sentinel itself is not an entry: the walk begins at head->next and ends on reaching tail.
  const HANDLELINK* head;
  const HANDLELINK* tail;
};
// The self-mix list of playing buffers.
struct DumpMixList {
  const DATALINK* head;
  const DATALINK* tail;
};
// One of the sound system's locks: nothing of it belongs to the sound's state.
struct DumpLock {};

// Compares with a value-initialised T, so the same helper serves pointers (null) and integer
// stream values (0).
template <class T>
DumpOpaque Opaque(const T& value) {
  return DumpOpaque{value != T{}};
}

// A neighbour in a handle list: its handle (the sentinels hold -1), or null.
std::string Neighbour(const HANDLELINK* node) { return node == nullptr ? "null" : std::to_string(node->handle); }
// A neighbour in the self-mix list: a buffer, a sentinel (no data), or null.
std::string Neighbour(const DATALINK* node) {
  // The null test has to come first, since the next line reads the node. A sentinel is recognised
  // by its null data pointer, as these nodes carry no handle to print.
  if (node == nullptr) return "null";
  return node->data == nullptr ? "end" : "buffer";
}

}  // namespace

// Every field of every record the dump lists, by name.
struct SoundStateFields {
// Both macros rely on the parameter names v and r of the Visit functions. The member's own name
// becomes the key in the dump, so renaming a member also changes its line.
#define DUMP_FIELD(field) v(#field, r.field);
// For a field whose plain value would be an address or is not wanted. A braced value with commas
// needs parentheses round it, as in (DumpBytes{a, b}), because the preprocessor would otherwise
// split it into several arguments.
#define DUMP_FIELD_AS(field, value) v(#field, value);
// A list's head sentinel (listHead) as the entries it leads to, its tail sentinel as the last one.
#define DUMP_LIST(list, Kind) \
  DUMP_FIELD_AS(list##Head, (Kind{&r.list##Head, &r.list##Tail})) DUMP_FIELD_AS(list##Tail, Neighbour(r.list##Tail.prev))
  template <class V>
  static void Visit(V& v, const HANDLELINK& r) {
    // The neighbours are named by handle and not followed. The style follows pointers to listed
    // records, and next->prev leads straight back to this node, so following the links would run
    // round the list.
    DUMP_FIELD(handle) DUMP_FIELD_AS(data, Opaque(r.data)) DUMP_FIELD_AS(prev, Neighbour(r.prev))
    DUMP_FIELD_AS(next, Neighbour(r.next))
  }
  template <class V>
  static void Visit(V& v, const DATALINK& r) {
    // The same rule as for the handle list, but a neighbour here can only be told as "buffer",
    // "end" or "null".
    DUMP_FIELD_AS(data, Opaque(r.data)) DUMP_FIELD_AS(prev, Neighbour(r.prev)) DUMP_FIELD_AS(next, Neighbour(r.next))
  }
  template <class V>
  static void Visit(V& v, const HANDLEHEAD& r) {
    DUMP_FIELD(checkValue) DUMP_FIELD(handle) DUMP_FIELD(recordSize) DUMP_FIELD_AS(deleteNotify, Opaque(r.deleteNotify))
    DUMP_FIELD(asyncLoadCount) DUMP_FIELD(asyncLoadResult) DUMP_FIELD(asyncJobIndex) DUMP_FIELD(deleteAfterLoad)
    DUMP_FIELD(completionCallback) DUMP_FIELD(callbackData) DUMP_FIELD(link)
  }
  template <class V>
  static void Visit(V& v, const WAVEFORMATEX& r) {
    DUMP_FIELD(wFormatTag) DUMP_FIELD(nChannels) DUMP_FIELD(nSamplesPerSec) DUMP_FIELD(nAvgBytesPerSec)
    DUMP_FIELD(nBlockAlign) DUMP_FIELD(wBitsPerSample) DUMP_FIELD(cbSize)
  }
  template <class V>
  static void Visit(V& v, const SOUND_PCM_BLOCK& r) {
    // The block's own byte count gives the length to hash. The second pointer is written as its
    // distance from data, which stays the same wherever the block is allocated: 4096 elements
    // further on gives "data+4096".
    DUMP_FIELD_AS(data, (DumpBytes{r.data, r.bytes}))
    DUMP_FIELD_AS(second, r.second == nullptr ? std::string("null") : "data+" + std::to_string(r.second - r.data))
    DUMP_FIELD(bytes) DUMP_FIELD(refCount)
  }
  template <class V>
  static void Visit(V& v, const X3DAUDIO_VECTOR& r) {
    DUMP_FIELD(x) DUMP_FIELD(y) DUMP_FIELD(z)
  }
  template <class V>
  static void Visit(V& v, const X3DAUDIO_CONE& r) {
    DUMP_FIELD(InnerAngle) DUMP_FIELD(OuterAngle) DUMP_FIELD(InnerVolume) DUMP_FIELD(OuterVolume) DUMP_FIELD(InnerLPF)
    DUMP_FIELD(OuterLPF) DUMP_FIELD(InnerReverb) DUMP_FIELD(OuterReverb)
  }
  template <class V>
  static void Visit(V& v, const X3DAUDIO_EMITTER& r) {
    // The cone and curve pointers are passed as they are, so the writer can follow them. The
    // azimuth pointer leads to an array whose length lies in another field, so it only shows
    // whether it is set; SOUNDBUFFER lists its azimuths member itself.
    DUMP_FIELD(pCone) DUMP_FIELD(OrientFront) DUMP_FIELD(OrientTop) DUMP_FIELD(Position) DUMP_FIELD(Velocity)
    DUMP_FIELD(InnerRadius) DUMP_FIELD(InnerRadiusAngle) DUMP_FIELD(ChannelCount) DUMP_FIELD(ChannelRadius)
    DUMP_FIELD_AS(pChannelAzimuths, Opaque(r.pChannelAzimuths)) DUMP_FIELD(pVolumeCurve) DUMP_FIELD(pLFECurve)
    DUMP_FIELD(pLPFDirectCurve) DUMP_FIELD(pLPFReverbCurve) DUMP_FIELD(pReverbCurve) DUMP_FIELD(CurveDistanceScaler)
    DUMP_FIELD(DopplerScaler)
  }
  template <class V>
  static void Visit(V& v, const X3DAUDIO_LISTENER& r) {
    DUMP_FIELD(OrientFront) DUMP_FIELD(OrientTop) DUMP_FIELD(Position) DUMP_FIELD(Velocity) DUMP_FIELD(pCone)
  }
  template <class V>
  static void Visit(V& v, const SOUNDBUFFER& r) {
    // The nested records here (format, the vectors, the emitter and so on) are passed whole and
    // expand through their own Visit overloads, so a field added to one of them is listed there
    // and not here.
    DUMP_FIELD(valid) DUMP_FIELD(pan) DUMP_FIELD(volume) DUMP_FIELD(frequency) DUMP_FIELD(frequencySet)
    DUMP_FIELD(length) DUMP_FIELD(format) DUMP_FIELD(pcm) DUMP_FIELD(playing) DUMP_FIELD(position)
    DUMP_FIELD(compPosition) DUMP_FIELD(fracPosition) DUMP_FIELD(rateConversion) DUMP_FIELD(loop)
    DUMP_FIELD(panFactor) DUMP_FIELD(volumeFactor) DUMP_FIELD(cycleState) DUMP_FIELD(cycleTime)
    DUMP_FIELD(clockStartValid) DUMP_FIELD(startSample) DUMP_FIELD(inSelfMixList) DUMP_FIELD(selfMixNode)
    DUMP_FIELD(startDelay) DUMP_FIELD(is3D) DUMP_FIELD(emitterPosition) DUMP_FIELD(emitterFront)
    DUMP_FIELD(emitterUp) DUMP_FIELD(emitterVelocity) DUMP_FIELD(emitterCone) DUMP_FIELD(radius)
    DUMP_FIELD(innerRadius) DUMP_FIELD(dirty3D) DUMP_FIELD(volume3D) DUMP_FIELD(pan3D) DUMP_FIELD(dsBuffer)
    DUMP_FIELD(nativePlaying) DUMP_FIELD(playedPosition) DUMP_FIELD(submitPosition) DUMP_FIELD(reverbState)
    DUMP_FIELD(reverbStopTime) DUMP_FIELD(voice) DUMP_FIELD(submixVoice) DUMP_FIELD(reverbEffect)
    DUMP_FIELD(voiceCallback) DUMP_FIELD(reverbParams) DUMP_FIELD(voiceChannels) DUMP_FIELD(emitter)
    DUMP_FIELD(cone) DUMP_FIELD(azimuths)
  }
  template <class V>
  static void Visit(V& v, const STREAM_FUNCS& r) {
    DUMP_FIELD(Tell) DUMP_FIELD(Seek) DUMP_FIELD(Read) DUMP_FIELD(Eof) DUMP_FIELD(IdleCheck) DUMP_FIELD(Close)
  }
  template <class V>
  static void Visit(V& v, const SOUNDCONV& r) {
    // The state of the decoder kind is hashed as raw bytes over the size of the member: a
    // difference shows that something in it changed, not what. For convBuffer just the valid part
    // counts, as the bytes behind it are leftovers; with 3000 valid bytes in a buffer of 4096,
    // 3000 are hashed. The min keeps the hash inside the buffer.
    DUMP_FIELD(ready) DUMP_FIELD(end) DUMP_FIELD(kind) DUMP_FIELD(stream) DUMP_FIELD_AS(streamValue, Opaque(r.streamValue))
    DUMP_FIELD(formatChunkPosition) DUMP_FIELD(formatChunkSize) DUMP_FIELD(dataStart) DUMP_FIELD(dataSize)
    DUMP_FIELD(outFormat) DUMP_FIELD_AS(kindState, (DumpBytes{r.kindState, sizeof r.kindState}))
    DUMP_FIELD_AS(convBuffer, (DumpBytes{r.convBuffer, std::min(r.validBytes, r.convBufferSize)}))
    DUMP_FIELD(convBufferSize) DUMP_FIELD(validBytes) DUMP_FIELD(consumedBytes) DUMP_FIELD(deliveredPosition)
    DUMP_FIELD(loopBytePosition) DUMP_FIELD(option1) DUMP_FIELD(option2)
  }
  template <class V>
  static void Visit(V& v, const STREAMSOUND_SOURCE& r) {
    // A source that streams from a file has no image, so its image line reads "null" and its
    // imageSize is 0. For the other kinds the hash covers the whole copy in memory.
    DUMP_FIELD(repeatMark) DUMP_FIELD(kind) DUMP_FIELD_AS(image, (DumpBytes{r.image, r.imageSize})) DUMP_FIELD(imageSize)
    DUMP_FIELD(memFuncs) DUMP_FIELD_AS(memStream, Opaque(r.memStream)) DUMP_FIELD(loopPoint) DUMP_FIELD(loopEnd)
    DUMP_FIELD(conv) DUMP_FIELD_AS(fileStream, Opaque(r.fileStream))
  }
  template <class V>
  static void Visit(V& v, const SoundStreamState& r) {
    // The ring offsets and flags here are those that the refill in sound_stream.cpp works with.
    // Plain numbers such as writePosition are offsets into the ring and not addresses, so they can
    // be compared between runs directly.
    DUMP_FIELD(playType) DUMP_FIELD(shareHandle) DUMP_FIELD(sharerCount) DUMP_FIELD(currentUser)
    DUMP_FIELD(deletePending) DUMP_FIELD(ringSize) DUMP_FIELD(writePosition) DUMP_FIELD(validUntil)
    DUMP_FIELD(ownsStream) DUMP_FIELD(source) DUMP_FIELD(sourceCount) DUMP_FIELD(currentSource) DUMP_FIELD(repeatCount)
    DUMP_FIELD(bytesRead) DUMP_FIELD(fromFile) DUMP_FIELD(totalSamples) DUMP_FIELD(playPosition)
    DUMP_FIELD(lastRingPosition) DUMP_FIELD(active) DUMP_FIELD(endReached) DUMP_FIELD(wrapPending)
    DUMP_FIELD(lastSourceFinished) DUMP_FIELD(loopStartOffset) DUMP_FIELD(stopAtEnd) DUMP_FIELD(endDataPosition)
    DUMP_FIELD(endDetectPosition) DUMP_FIELD(wrapPosition) DUMP_FIELD(inStreamList) DUMP_FIELD(streamNode)
  }
  template <class V>
  static void Visit(V& v, const SOUND_HANDLE_DATA& r) {
    // The samples are hashed over pcmBytes, which is also listed on its own, so a changed length
    // and changed contents can be told apart. The reference count lives behind a pointer, so the
    // number it points to is written, or "null" where there is none.
    DUMP_FIELD(head) DUMP_FIELD(node3D) DUMP_FIELD(is3D) DUMP_FIELD(inUpdateList) DUMP_FIELD(updateNode)
    DUMP_FIELD(inPlayList) DUMP_FIELD(playNode) DUMP_FIELD(inAutoDeleteList) DUMP_FIELD(autoDeleteNode) DUMP_FIELD(keep)
    DUMP_FIELD(bufferCount) DUMP_FIELD(pauseRecorded) DUMP_FIELD(pauseWasPlaying) DUMP_FIELD(buffers) DUMP_FIELD(format)
    DUMP_FIELD(kind) DUMP_FIELD(stream) DUMP_FIELD(pcmBytes) DUMP_FIELD_AS(pcmData, (DumpBytes{r.pcmData, r.pcmBytes}))
    DUMP_FIELD_AS(pcmRefCount, r.pcmRefCount == nullptr ? std::string("null") : std::to_string(*r.pcmRefCount))
    DUMP_FIELD(currentBuffer) DUMP_FIELD(reverb3D) DUMP_FIELD(reverbParam) DUMP_FIELD(channelVolumeDb)
    DUMP_FIELD(channelVolume255) DUMP_FIELD(pan) DUMP_FIELD(frequency) DUMP_FIELD(position3D) DUMP_FIELD(radius3D)
    DUMP_FIELD(velocity3D)
  }
  template <class V>
  static void Visit(V& v, const RINGBUFFER& r) {
    // The whole capacity is hashed and not just the stored bytes, so a change in already consumed
    // data shows as well.
    DUMP_FIELD_AS(data, (DumpBytes{r.data, r.data == nullptr ? 0 : r.capacity})) DUMP_FIELD(readPosition)
    DUMP_FIELD(writePosition) DUMP_FIELD(stored) DUMP_FIELD(capacity)
  }
  template <class V>
  static void Visit(V& v, const SOFTSOUND_HANDLE_DATA& r) {
    // The length comes from the sample count times the size of one sample block: 1000 samples of
    // 16-bit stereo, 4 bytes each, are hashed as 4000 bytes.
    DUMP_FIELD(head) DUMP_FIELD(isPlayer) DUMP_FIELD(format) DUMP_FIELD(sampleCount)
    DUMP_FIELD_AS(data, (DumpBytes{r.data, r.sampleCount * r.format.nBlockAlign})) DUMP_FIELD(playerNode)
    DUMP_FIELD(queuedFrames) DUMP_FIELD(queue) DUMP_FIELD(pauseRecorded) DUMP_FIELD(pauseWasPlaying) DUMP_FIELD(ring)
    DUMP_FIELD(ringSize) DUMP_FIELD(writePosition) DUMP_FIELD(endMarker) DUMP_FIELD(lastPlayPosition)
    DUMP_FIELD(endPassed) DUMP_FIELD(distance32) DUMP_FIELD(started) DUMP_FIELD(written)
  }
  template <class V>
  static void Visit(V& v, const SOUND_OUTPUT_DESC& r) {
    DUMP_FIELD(format) DUMP_FIELD(validBits) DUMP_FIELD(isFloat) DUMP_FIELD(bigEndian)
  }
  template <class V>
  static void Visit(V& v, const SoundBeep& r) {
    // sourceLength counts units of two bytes, so 800 of them are hashed as 1600 bytes. The
    // widening comes before the multiplication, which keeps the product from overflowing an int.
    DUMP_FIELD(buffer) DUMP_FIELD(writePosition) DUMP_FIELD(readPosition) DUMP_FIELD(sourceLength)
    DUMP_FIELD_AS(source, (DumpBytes{r.source, static_cast<std::int64_t>(r.sourceLength) * 2}))
    DUMP_FIELD(volumeResetPending) DUMP_FIELD(volumeResetTime) DUMP_FIELD(stopPending) DUMP_FIELD(stopTime)
    DUMP_FIELD(playing)
  }
  template <class V>
  static void Visit(V& v, const SOUND_SYSTEM& r) {
    // Each lock is replaced by an empty DumpLock, so its name still appears among the fields while
    // its contents are not read. DUMP_LIST(play, ...) lists two members, playHead with all the
    // entries and playTail with the last one. The work buffer is just "set" or "null"; its
    // contents do not enter the dump.
    DUMP_FIELD(initialised) DUMP_FIELD(outputRate) DUMP_FIELD(selfMixing) DUMP_FIELD(xaudio2) DUMP_FIELD(oldVolumeCurve)
    DUMP_FIELD(loadDataType) DUMP_FIELD(ignoreLoopTags) DUMP_FIELD(pitchLoadFlag) DUMP_FIELD(pitchLoadRate)
    DUMP_FIELD(stretchLoadFlag) DUMP_FIELD(stretchLoadRate) DUMP_FIELD(convOption) DUMP_FIELD(flag3D)
    DUMP_FIELD(listenerPosition) DUMP_FIELD(listenerFront) DUMP_FIELD(listenerVelocity) DUMP_FIELD(listenerConeInner)
    DUMP_FIELD(listenerConeOuter) DUMP_FIELD(listenerInnerVolume) DUMP_FIELD(listenerOuterVolume)
    DUMP_FIELD(selfMixClock) DUMP_FIELD(deviceClockStart) DUMP_FIELD(startDelayStep) DUMP_FIELD(startDelayAccumulator)
    DUMP_FIELD(halfOutputRate) DUMP_FIELD(globalMusicHandle) DUMP_FIELD_AS(lock3D, DumpLock{})
    DUMP_FIELD_AS(lockUpdate, DumpLock{}) DUMP_FIELD_AS(lockSelfMix, DumpLock{}) DUMP_FIELD_AS(lockPlay, DumpLock{})
    DUMP_FIELD_AS(lockStream, DumpLock{}) DUMP_FIELD(locksMade)
    DUMP_LIST(list3D, DumpHandleList) DUMP_LIST(stream, DumpHandleList) DUMP_LIST(player, DumpHandleList)
    DUMP_LIST(autoDelete, DumpHandleList) DUMP_LIST(play, DumpHandleList) DUMP_LIST(update, DumpHandleList)
    DUMP_LIST(selfMix, DumpMixList)
    DUMP_FIELD_AS(workBuffer, Opaque(r.workBuffer)) DUMP_FIELD(workCapacity) DUMP_FIELD(floatAccumulation)
    DUMP_FIELD(limiterActive) DUMP_FIELD(limiterCount) DUMP_FIELD(limiterStartGain) DUMP_FIELD(output) DUMP_FIELD(beep)
  }
#undef DUMP_LIST
#undef DUMP_FIELD_AS
#undef DUMP_FIELD
};

namespace {

// The sound's way with its values: bytes as hex, a float with the digits a float holds, and the
// dump's own stand-ins for what a pointer leads to and for the lists of the system.
struct SoundDumpStyle : StateDumpStyle<SoundStateFields> {
  // The types that OwnText turns into text itself. A type added here needs its own branch there as
  // well, because the last branch takes whatever is left and treats it as a mix list.
  template <class T>
  static constexpr bool kOwnText = std::is_same_v<T, std::string> || std::is_same_v<T, float> ||
                                   std::is_same_v<T, DumpBytes> || std::is_same_v<T, DumpOpaque> ||
                                   std::is_same_v<T, DumpLock> || std::is_same_v<T, DumpHandleList> ||
                                   std::is_same_v<T, DumpMixList>;
  template <class T>
  static std::string OwnText(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      return value;
    } else if constexpr (std::is_same_v<T, float>) {
      // Nine significant digits are enough to tell any two different floats apart, so equal text
      // means equal values: 0.1f comes out as 0.100000001. The longest such text, with sign and
      // exponent, is far below 40 characters.
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
      return buffer;
    } else if constexpr (std::is_same_v<T, DumpBytes>) {
      // Null is tested before the size, so a null pointer reads "null" whatever length goes with
      // it, and StateHash is never given one.
      if (value.data == nullptr) return "null";
      // Must precede the cast below, which would turn a negative count into a huge length.
      if (value.size <= 0) return "<0 bytes>";
      // The longest text is 50 characters: a count of up to 19 digits, 16 hash digits and 15 of
      // fixed text.
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "<%lld bytes, hash %016llx>", static_cast<long long>(value.size),
                    static_cast<unsigned long long>(StateHash(value.data, static_cast<size_t>(value.size))));
      return buffer;
    } else if constexpr (std::is_same_v<T, DumpOpaque>) {
      return value.set ? "set" : "null";
    } else if constexpr (std::is_same_v<T, DumpLock>) {
      return "lock";
    } else if constexpr (std::is_same_v<T, DumpHandleList>) {
      // Gives "[12,15]" for two entries and "[]" for an empty list.
      std::string out = "[";
      // The null test ends the walk in a list whose sentinels have not been linked to each other
      // yet.
      for (const HANDLELINK* node = value.head->next; node != nullptr && node != value.tail; node = node->next) {
        // The opening bracket already makes the size 1, so a comma is put only before the second
        // and later handles.
        if (out.size() > 1) out += ',';
        out += std::to_string(node->handle);
      }
      return out + "]";
    } else {
      // These nodes carry nothing but a data pointer, so their number is all that can be compared.
      int count = 0;
      for (const DATALINK* node = value.head->next; node != nullptr && node != value.tail; node = node->next) ++count;
      return "<" + std::to_string(count) + " buffers>";
    }
  }
  // A pointer to a listed record is written as that record's lines. This is why a Visit has to
  // wrap a pointer that must not be followed, in Opaque, Neighbour or DumpBytes.
  static constexpr bool kFollowPointers = true;
  static constexpr bool kBytesAsHex = true;
};

using LineWriter = StateDumpWriter<SoundDumpStyle>;

// A handle's record under `key`; none for a handle that has no such record.
template <class T>
std::vector<std::string> SoundRecordLines(const char* key, const T* record) {
  // The writer appends to this vector, so with a null record nothing is written and the caller
  // gets an empty one.
  std::vector<std::string> lines;
  if (record != nullptr) LineWriter(lines).Put(key, *record);
  return lines;
}

}  // namespace

std::vector<std::string> Sound_DumpHandleState(int handle) {
  return SoundRecordLines("sound", Sound_GetRecord(handle, 1));
}

std::vector<std::string> Sound_DumpSoftSoundState(int handle) {
  return SoundRecordLines("softSound", Sound_GetSoftRecord(handle, 1));
}

std::vector<std::string> Sound_DumpSystemState() {
  std::vector<std::string> lines;
  // Both records go through one writer into one vector; their keys "system" and "listener3D" keep
  // them apart.
  LineWriter out(lines);
  out.Put("system", g_sound);
  out.Put("listener3D", Sound_XAudio2_Listener());
  return lines;
}

std::vector<std::pair<std::string, std::vector<std::string>>> Sound_DumpedRecordFields() {
  StateRecordFields out;
// The name is the text between the parentheses, so the two types known here by an alias are
// reported as SoundStreamState and SoundBeep.
#define DUMP_RECORD(T) AddStateRecordFields<SoundStateFields, T>(out, #T);
  // Matches the Visit overloads of SoundStateFields one for one. A new overload needs an entry
  // here too, or its record is missing from the result.
  DUMP_RECORD(HANDLELINK) DUMP_RECORD(DATALINK) DUMP_RECORD(HANDLEHEAD) DUMP_RECORD(WAVEFORMATEX)
  DUMP_RECORD(SOUND_PCM_BLOCK) DUMP_RECORD(X3DAUDIO_VECTOR) DUMP_RECORD(X3DAUDIO_CONE) DUMP_RECORD(X3DAUDIO_EMITTER)
  DUMP_RECORD(X3DAUDIO_LISTENER) DUMP_RECORD(SOUNDBUFFER) DUMP_RECORD(STREAM_FUNCS) DUMP_RECORD(SOUNDCONV)
  DUMP_RECORD(STREAMSOUND_SOURCE) DUMP_RECORD(SoundStreamState) DUMP_RECORD(SOUND_HANDLE_DATA) DUMP_RECORD(RINGBUFFER)
  DUMP_RECORD(SOFTSOUND_HANDLE_DATA) DUMP_RECORD(SOUND_OUTPUT_DESC) DUMP_RECORD(SoundBeep) DUMP_RECORD(SOUND_SYSTEM)
#undef DUMP_RECORD
  return out;
}

}  // namespace ZeRad
