// The light table: handles of type 11 built from slot and check value, creation and deletion,
// and the walk that numbers the enabled lights for the back end, directional lights first.
#include "library/graphics/light.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "library/core/log.h"
#include "library/graphics/graphics_backend.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {

// Keeps lights in a fixed table of owned records and passes the enabled ones to the graphics back
// end. A handle is checked against its slot at each lookup, which is how a handle left over from a
// deleted light is told from a live one. Creating and deleting lights only marks the shared
// LightSystem as changed. Graphics_Light_ApplySettings later walks the table, gives the enabled
// lights consecutive back-end indices and sends those that differ from the last walk.
LIGHT_SYSTEM LightSystem;
MATERIAL_STATE Material;

namespace {

constexpr int kLightType = 11;

// Lights reach a back end only while a hardware one renders; the software renderer has none.
bool LightHardware() { return GraphSystem.HardwareActive != 0; }
std::unique_ptr<LIGHT_RECORD> g_slots[kLightSlots];

// Bits 0-17 hold the slot, 18-25 the check value and 26-30 the type. Slot 5 with check 2 is (0xB02
// << 18) | 5 = 0x2C080005. A handle whose slot now holds a light with another check gives -1.
int SlotOf(int handle) {
  if (handle < 0 || ((handle >> 26) & 0x1F) != kLightType) return -1;
  const int index = handle & 0x3FFFF;
  if (index >= kLightSlots || g_slots[index] == nullptr) return -1;
  if (g_slots[index]->check != ((handle >> 18) & 0xFF)) return -1;
  return index;
}

// Without lightsChanged the next Graphics_Light_ApplySettings returns before its walk, unless
// forceResend is set.
void MarkChanged() {
  LightSystem.lightsChanged = 1;
  DrawSettings_Changed = 1;
}

}  // namespace

LIGHT_RECORD* Graphics_Light_Get(int handle) {
  const int slot = SlotOf(handle);
  return slot < 0 ? nullptr : g_slots[slot].get();
}

const LIGHT_RECORD* Graphics_Light_AtSlot(int slot) {
  return slot >= 0 && slot < kLightSlots ? g_slots[slot].get() : nullptr;
}

int Graphics_Light_Create() {
  // fillMark is one past the highest used slot. Holes below it are searched only once it has
  // reached kLightSlots.
  int slot = LightSystem.fillMark;
  if (slot >= kLightSlots) {
    slot = 0;
    while (slot < kLightSlots && g_slots[slot] != nullptr) ++slot;
    if (slot == kLightSlots) return -1;
  }
  std::unique_ptr<LIGHT_RECORD> light(new (std::nothrow) LIGHT_RECORD{});
  if (light == nullptr) {
    AppendLogUtf16(u"ライト用のメモリの確保に失敗しました\n");
    return -1;
  }
  LIGHT_BLOCK& b = light->block;
  b.diffuse = b.specular = COLORVALUE_F{1, 1, 1, 1};
  b.ambient = COLORVALUE_F{0.33f, 0.33f, 0.33f, 0.33f};
  b.range = 2000.0f;
  b.falloff = 1.0f;
  b.attenuation0 = 0.1f;
  b.theta = b.phi = 2.0f;
  light->check = LightSystem.nextCheck;
  // The check runs from 0 to 254 and starts again, so it fits the handle's eight bits.
  LightSystem.nextCheck = LightSystem.nextCheck >= 254 ? 0 : LightSystem.nextCheck + 1;
  light->handle = slot | ((light->check | 0xB00) << 18);
  // No walk counter equals -1, so the first walk that finds the light enabled sends it.
  light->backendIndex = -1;
  light->enabled = 1;
  light->changed = 1;
  const int handle = light->handle;
  g_slots[slot] = std::move(light);
  ++LightSystem.count;
  if (slot >= LightSystem.fillMark) LightSystem.fillMark = slot + 1;
  MarkChanged();
  return handle;
}

int CreateDirectionalLight(float x, float y, float z) {
  const int handle = Graphics_Light_Create();
  LIGHT_RECORD* light = Graphics_Light_Get(handle);
  if (light == nullptr) return -1;
  // A new record has type 0, which the walk over types 3, 2 and 1 passes by; the light counts only
  // from here on.
  light->block.type = 3;
  const float length = std::sqrt(x * x + y * y + z * z);
  // A zero vector is stored as it is, since dividing by its length would give NaN.
  if (length > 0) {
    x /= length;
    y /= length;
    z /= length;
  }
  light->block.direction[0] = x;
  light->block.direction[1] = y;
  light->block.direction[2] = z;
  return handle;
}

int DeleteLight(int handle) {
  const int slot = SlotOf(handle);
  if (slot < 0) return -1;
  g_slots[slot].reset();
  // With slots 0, 1 and 4 in use the mark is 5; deleting slot 4 brings it down to 2.
  while (LightSystem.fillMark > 0 && g_slots[LightSystem.fillMark - 1] == nullptr)
    --LightSystem.fillMark;
  --LightSystem.count;
  if (handle == LightSystem.defaultLight) LightSystem.defaultLight = -1;
  MarkChanged();
  return 0;
}

// The default light survives. DeleteLight may lower fillMark during the loop, but never below a
// slot still in use, so no light is missed.
int DeleteAllLights() {
  for (int i = 0; i < LightSystem.fillMark; ++i)
    if (g_slots[i] != nullptr && g_slots[i]->handle != LightSystem.defaultLight)
      DeleteLight(g_slots[i]->handle);
  return 0;
}

int Graphics_Light_End() {
  DeleteAllLights();
  if (LightSystem.defaultLight != -1) DeleteLight(LightSystem.defaultLight);
  return 0;
}

int SetLightingEnable(int flag) {
  // Stored inverted, so a zeroed LightSystem means lighting is on.
  LightSystem.lightingDisabled = flag ? 0 : 1;
  if (LightHardware()) Graphics_Platform_SetLighting(flag ? 1 : 0);
  MarkChanged();
  return 0;
}

int Graphics_Light_ApplySettings() {
  if (LightHardware()) Graphics_Platform_SetLighting(!LightSystem.lightingDisabled);
  if (!LightSystem.lightsChanged && !LightSystem.forceResend) return 0;
  // Taken before the walk, because the indices used last time must be compared with this walk's
  // count.
  const int highest = LightSystem.highestBackendIndex;
  int counter = 0;
  LightSystem.enabledCount = 0;
  for (int type : {3, 2, 1}) {
    for (int i = 0; i < LightSystem.fillMark; ++i) {
      LIGHT_RECORD* light = g_slots[i].get();
      if (light == nullptr || !light->enabled || light->block.type != type) continue;
      // Lights past kMaxEnabledLights are left out of enabledList but still get an index and are
      // sent.
      if (LightSystem.enabledCount < kMaxEnabledLights)
        LightSystem.enabledList[LightSystem.enabledCount++] = i;
      // A light that moved to another index is sent again even if its own values are unchanged, as
      // when an earlier light was deleted.
      if (light->backendIndex != counter || light->changed || LightSystem.forceResend) {
        light->backendIndex = counter;
        light->changed = 0;
        if (LightHardware()) {
          Graphics_Platform_SetLight(counter, &light->block);
          Graphics_Platform_SetLightEnable(counter, 1);
        }
      }
      ++counter;
    }
  }
  // Turns off indices left over from the last walk: with three lights before and one now, counter
  // is 1 and highest is 2, so 1 and 2 go off.
  if (LightHardware())
    for (int i = counter; i <= highest; ++i) Graphics_Platform_SetLightEnable(i, 0);
  LightSystem.backendCount = counter;
  LightSystem.highestBackendIndex = counter > 0 ? counter - 1 : 0;
  LightSystem.lightsChanged = 0;
  LightSystem.forceResend = 0;
  DrawSettings_Changed = 1;
  if (LightHardware()) Graphics_Platform_SetLighting(!LightSystem.lightingDisabled);
  Graphics_Platform_ApplyShadowMapParams();
  return 0;
}

int Graphics_Light_Reset() {
  Material.changed = 1;
  Material.block.diffuse = COLORVALUE_F{0.8f, 0.8f, 0.8f, 1.0f};
  Material.block.ambient = COLORVALUE_F{0, 0, 0, 0};
  Material.block.specular = COLORVALUE_F{0.8f, 0.8f, 0.8f, 0};
  Material.block.emissive = COLORVALUE_F{0, 0, 0, 0};
  Material.block.power = 20.0f;
  // The old default light goes first, or each reset would leave another one in the table.
  if (LightSystem.defaultLight > 0) DeleteLight(LightSystem.defaultLight);
  LightSystem.defaultLight = CreateDirectionalLight(1.0f, -1.0f, 1.0f);
  return 0;
}

int Graphics_Platform_SetLighting(int flag) { return Graphics_Backend().setLighting(flag); }
int Graphics_Platform_SetLight(int index, const LIGHT_BLOCK* block) {
  if (block == nullptr) return -1;
  return Graphics_Backend().setLight(index, block);
}
int Graphics_Platform_SetLightEnable(int index, int flag) {
  return Graphics_Backend().setLightEnable(index, flag);
}

}  // namespace ZeRad
