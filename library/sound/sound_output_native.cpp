// The platform buffer operations the sound core calls while a native-buffer back end is up:
// each goes to the back end in use, XAudio2 when its route came up and DirectSound otherwise
// (also under the DirectMusic route, which brings DirectSound up).
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {
// Looked up again on every call, never stored with the buffer. The flag g_sound.xaudio2 must
// therefore hold its value for as long as a buffer exists: were it to change in between, a buffer
// made by one back end would be handed to the functions of the other.
const SOUND_NATIVE_BUFFER_OPS& Ops() { return g_sound.xaudio2 ? kXAudio2BufferOps : kDirectSoundBufferOps; }
}  // namespace

int Sound_Output_BufferCreate(SOUNDBUFFER* b, std::uint32_t bytes, const WAVEFORMATEX* format, SOUNDBUFFER* source, int flag3D) {
  return Ops().create(b, bytes, format, source, flag3D);
}
int Sound_Output_BufferInit3D(SOUNDBUFFER* b, SOUNDBUFFER* source, int flag3D) { return Ops().init3D(b, source, flag3D); }
int Sound_Output_BufferTerminate(SOUNDBUFFER* b) { return Ops().terminate(b); }
int Sound_Output_BufferExists(SOUNDBUFFER* b) { return Ops().exists(b); }
int Sound_Output_BufferPlay(SOUNDBUFFER* b, int loop) { return Ops().play(b, loop); }
int Sound_Output_BufferStop(SOUNDBUFFER* b, int flag) { return Ops().stop(b, flag); }
int Sound_Output_BufferIsPlaying(SOUNDBUFFER* b) { return Ops().isPlaying(b); }
// Under XAudio2 this returns 2 and writes neither play nor write, so a caller has to check the
// result before it reads them.
int Sound_Output_BufferGetPosition(SOUNDBUFFER* b, int* play, int* write) { return Ops().getPosition(b, play, write); }
int Sound_Output_BufferSetPosition(SOUNDBUFFER* b, int position) { return Ops().setPosition(b, position); }
int Sound_Output_BufferGetFrequency(SOUNDBUFFER* b, int* hz) { return Ops().getFrequency(b, hz); }
int Sound_Output_BufferSetFrequency(SOUNDBUFFER* b, int hz) { return Ops().setFrequency(b, hz); }
int Sound_Output_BufferRefreshVolume(SOUNDBUFFER* b) { return Ops().refreshVolume(b); }
int Sound_Output_BufferRefresh3D(SOUNDBUFFER* b) { return Ops().refresh3D(b); }
int Sound_Output_BufferSet3DPosition(SOUNDBUFFER* b, const float* position) { return Ops().set3DPosition(b, position); }
int Sound_Output_BufferSet3DVelocity(SOUNDBUFFER* b, const float* velocity) { return Ops().set3DVelocity(b, velocity); }
int Sound_Output_BufferSet3DRadius(SOUNDBUFFER* b, float radius) { return Ops().set3DRadius(b, radius); }
// Under XAudio2 this returns 2 and hands out no region; the out arguments stay as the caller left
// them.
int Sound_Output_BufferLock(SOUNDBUFFER* b, int offset, int bytes, void** first, int* firstBytes, void** second, int* secondBytes) {
  return Ops().lock(b, offset, bytes, first, firstBytes, second, secondBytes);
}
// Still matters under XAudio2 although its lock gives nothing out: mono data written to the buffer
// reaches the stereo copy that the voice plays only through this call.
int Sound_Output_BufferUnlock(SOUNDBUFFER* b, void* first, int firstBytes, void* second, int secondBytes) {
  return Ops().unlock(b, first, firstBytes, second, secondBytes);
}
// Under XAudio2, 0 means the sound or its reverb tail still runs, and -1 that nothing is left to
// follow.
int Sound_Output_BufferCycle(SOUNDBUFFER* b) { return Ops().cycle(b); }

}  // namespace ZeRad
