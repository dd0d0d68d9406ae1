// Light handles: a table of light records with their back-end light blocks, the default
// light, the material, and the walk that hands the enabled lights to the back end.
#pragma once

#include <cstdint>

namespace ZeRad {

inline constexpr int kLightSlots = 4096;
inline constexpr int kMaxEnabledLights = 256;

struct COLORVALUE_F { float r, g, b, a; };

struct LIGHT_BLOCK {
  int32_t type;  // 1 point, 2 spot, 3 directional
  COLORVALUE_F diffuse, specular, ambient;
  float position[3], direction[3];
  float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};

struct LIGHT_RECORD {
  int32_t check;
  int32_t handle;
  LIGHT_BLOCK block;
  int32_t backendIndex;  // -1 none
  int32_t enabled;
  int32_t changed;
};

struct MATERIAL_BLOCK {
  COLORVALUE_F diffuse, ambient, specular, emissive;
  float power;
};

struct MATERIAL_STATE {
  int32_t changed;
  MATERIAL_BLOCK block;
  // The four material-type words the back ends' material setters send with the material: a
  // model draw copies its material's type parameters into them and sets the flag.
  float typeParam[4];
  int32_t changedByModel;
};

struct LIGHT_SYSTEM {
  int32_t count;
  int32_t fillMark;
  int32_t nextCheck;
  int32_t lightingDisabled;
  int32_t lightsChanged;
  int32_t forceResend;
  int32_t defaultLight = -1;
  int32_t enabledList[kMaxEnabledLights];
  int32_t enabledCount;
  int32_t backendCount;
  int32_t highestBackendIndex;
};

extern LIGHT_SYSTEM LightSystem;
extern MATERIAL_STATE Material;

// The live record of a handle, or null.
LIGHT_RECORD* Graphics_Light_Get(int handle);
// The record in a slot of the table (0 .. kLightSlots - 1), or null: for a walk over every light.
const LIGHT_RECORD* Graphics_Light_AtSlot(int slot);
int Graphics_Light_Create();
int CreateDirectionalLight(float x, float y, float z);
int DeleteLight(int handle);
int DeleteAllLights();
// Deletes every light including the default one; run when the graphics system ends.
int Graphics_Light_End();
int SetLightingEnable(int flag);
int Graphics_Light_ApplySettings();
// Material defaults and a fresh default light; run by the draw-state reset.
int Graphics_Light_Reset();

// Back-end hooks; they answer -1 while there is no device.
int Graphics_Platform_SetLighting(int flag);
int Graphics_Platform_SetLight(int index, const LIGHT_BLOCK* block);
int Graphics_Platform_SetLightEnable(int index, int flag);

}  // namespace ZeRad
