// The system values the screen state keeps in fields of its own: the event language reads and
// writes them there, so the record's save section carries what the game set.
#include "engine/core/game_screen_state.h"

#include <type_traits>

namespace {

// One switch over the mapped values; `Visit` receives a reference to the field.
template <typename Visit>
bool WithSystemValueField(Game_ScreenState& s, int index, Visit visit) {
  // Each case hands the visitor the field itself, and the fields differ in type, so a visitor must
  // be generic. Numbers in the gaps, such as 12, 13 or 15, fall to the default: the visitor isn't
  // called and false is returned. A new mapping added here becomes readable and writable at once,
  // since both directions go through this switch.
  switch (index) {
    case 0: visit(s.sysValue0); return true;
    case 1: visit(s.messagePosX); return true;
    case 2: visit(s.messagePosY); return true;
    case 3: visit(s.choicePosX); return true;
    case 4: visit(s.choicePosY); return true;
    case 5: visit(s.messageWindowSetting5); return true;
    case 6: visit(s.messageWindowSetting6); return true;
    case 7: visit(s.choiceSetting7); return true;
    case 8: visit(s.baseFontSize); return true;
    case 9: visit(s.messageSetting9); return true;
    case 10: visit(s.messageSetting10); return true;
    case 11: visit(s.stringPictureProgress); return true;
    case 14: visit(s.choiceFade); return true;
    case 17: visit(s.choiceSetting17); return true;
    case 18: visit(s.choiceSetting18); return true;
    case 19: visit(s.choiceSetting19); return true;
    case 21: visit(s.rendererSetting21); return true;
    case 22: visit(s.choiceSetting22); return true;
    case 23: visit(s.rendererSetting23); return true;
    case 24: visit(s.sysValue24); return true;
    case 25: visit(s.lastSaveSlot); return true;
    case 26: visit(s.choiceOffset26); return true;
    case 27: visit(s.choiceOffset27); return true;
    case 28: visit(s.mapFrameCounter); return true;
    case 29: visit(s.playSeconds); return true;
    case 31: visit(s.measuredFps); return true;
    case 32: visit(s.titleBarValue32); return true;
    case 37: visit(s.followerSpacing); return true;
    case 39: visit(s.runnerSetting39); return true;
    case 40: visit(s.keyInputBoxSetting40); return true;
    case 41: visit(s.keyInputBoxSetting41); return true;
    case 42: visit(s.keyInputBoxSetting42); return true;
    case 49: visit(s.spriteSetting49); return true;
    case 50: visit(s.moveRouteSetting50); return true;
    case 59: visit(s.keyInputSetting59); return true;
    case 60: visit(s.keyInputSetting60); return true;
    case 61: visit(s.fogSetting61); return true;
    case 62: visit(s.fogSetting62); return true;
    case 63: visit(s.fogSetting63); return true;
    case 64: visit(s.fogSetting64); return true;
    case 65: visit(s.fogSetting65); return true;
    case 66: visit(s.panoramaSetting66); return true;
    case 67: visit(s.panoramaSetting67); return true;
    case 68: visit(s.panoramaSetting68); return true;
    case 73: visit(s.windowsSetting73); return true;
    case 121: visit(s.mapDrawSetting121); return true;
    case 122: visit(s.mapDrawSetting122); return true;
    case 123: visit(s.pictureSampling); return true;
    case 125: visit(s.rendererSetting125); return true;
    case 127: visit(s.mapSaveSetting127); return true;
    case 129: visit(s.zoomSetting129); return true;
    case 130: visit(s.zoomSetting130); return true;
    case 131: visit(s.cameraSetting131); return true;
    case 132: visit(s.cameraSetting132); return true;
    case 134: visit(s.inputFlag134); return true;
    case 135: visit(s.inputFlag135); return true;
    case 139: visit(s.mapDrawSetting139); return true;
    default: return false;
  }
}

}  // namespace

// Copies the mapped field into value, converted to 32 bits. For an unmapped index it returns false
// and leaves value as the caller set it, which ScreenSystemValue relies on for its -1.
bool ReadSystemValueField(const Game_ScreenState& s, int index, int32_t& value) {
  // The cast drops const so that reading can share the switch with writing. The visitor takes its
  // field as const auto&, so the record isn't changed here.
  const bool mapped = WithSystemValueField(const_cast<Game_ScreenState&>(s), index,
                                           [&](const auto& field) { value = static_cast<int32_t>(field); });
  // The choice fade byte reads back signed, as the event language stores it.
  if (index == 14) value = static_cast<int8_t>(value);
  // For index 14 the low eight bits have been sign-extended by now: a stored 255 comes back as -1,
  // and 200 as -56.
  return mapped;
}

// Stores value through the same switch. It returns false, with nothing written, when the index has
// no field, so the caller can tell that the value still needs another home.
bool WriteSystemValueField(Game_ScreenState& s, int index, int32_t value) {
  return WithSystemValueField(s, index, [&](auto& field) {
    // decltype(field) is a reference type here. Without stripping the reference, the cast would
    // not compile for fields of a type other than int32_t. The value is converted to the field's
    // own type, so a narrower field may not give back the number written.
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);
  });
}

// Reads from the global record and answers -1 for an unmapped index such as 12. A field that
// really holds -1 looks the same, so code that must tell them apart needs ReadSystemValueField and
// its result.
int32_t ScreenSystemValue(int index) {
  int32_t value = -1;
  ReadSystemValueField(g_ScreenState, index, value);
  return value;
}
