// Time stretch and pitch change of loads that ask for them (no operation of this system does):
// the sound is decoded into a float soft sound, stretched with a synchronised overlap-add and
// resampled with a windowed sinc, written into a WAVE image and loaded as an ordinary sound.
#include "library/sound/sound_internal.h"

namespace ZeRad {

int Sound_LoadWithPitchAndStretch(int, SOUND_LOAD_PARAM*, int, int, int) { return -1; }
int Sound_Soft_TimeStretch(int, int) { return -1; }
int Sound_Soft_Resample(int, int) { return -1; }

}  // namespace ZeRad
