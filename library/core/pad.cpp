// The platform side of input (see pad.h). DirectInput needs COM, which this system does not
// have, and no XInput library loads, so the start falls back as designed: the key table comes
// from the Windows keyboard state and pads are the multimedia joysticks.
#include "library/core/pad.h"

#include <cstring>

#include "library/core/clock.h"
#include "library/core/library_init.h"
#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/core/pad_convert.h"
#include "library/core/winapi_table.h"
#include "library/core/window.h"

namespace ZeRad {

namespace {

int g_platformStarting = 0;

// Default keyboard-to-pad mapping of pad index 0: bit -> DirectInput key codes.
struct DefaultMapping {
  int bit;
  int keys[2];
};
constexpr DefaultMapping kDefaultMapping[] = {
    {0, {0x50, 0xD0}}, {1, {0x4B, 0xCB}}, {2, {0x4D, 0xCD}}, {3, {0x48, 0xC8}}, {4, {0x2C, -1}},
    {5, {0x2D, -1}},   {6, {0x2E, -1}},   {7, {0x1E, -1}},   {8, {0x1F, -1}},   {9, {0x20, -1}},
    {10, {0x10, -1}},  {11, {0x11, -1}},  {12, {0x01, -1}},  {13, {0x39, -1}},
};

void InstallDefaultMapping(INPUT_SYSTEM& input) {
  for (auto& table : input.mapping) {
    for (auto& entry : table) {
      entry[0] = -1;
      entry[1] = -1;
      entry[2] = 0;
      entry[3] = 0;
    }
  }
  for (const DefaultMapping& m : kDefaultMapping) {
    input.mapping[0][m.bit][0] = m.keys[0];
    input.mapping[0][m.bit][1] = m.keys[1];
  }
  input.mappingSet = 1;
}

void ClearPadRecord(PAD_RECORD& pad) {
  std::memset(&pad, 0, sizeof pad);
  pad.xinputUser = -1;
  for (int& pov : pad.dinput.pov) pov = -1;
}

// Registers the multimedia joysticks after the pads already registered.
void RegisterJoysticks(INPUT_SYSTEM& input) {
  if (WinApiTable.joyGetDevCapsW == nullptr) return;
  for (UINT id = 0; id < 16 && input.padCount < 16; ++id) {
    JOYCAPSW caps{};
    if (WinApiTable.joyGetDevCapsW(id, &caps, sizeof caps) != JOYERR_NOERROR) break;
    PAD_RECORD& pad = input.pads[input.padCount];
    ClearPadRecord(pad);
    pad.joyCaps = caps.wCaps;
    pad.deadZone = input.deadZoneDefault;
    pad.deadZoneValue = input.deadZoneDefaultValue;
    pad.buttonCount = static_cast<int>(caps.wNumButtons);
    ++input.padCount;
  }
}

int RefreshJoystick(PAD_RECORD& pad, int index) {
  INPUT_SYSTEM& input = GetInputSystem();
  JOYINFOEX info{};
  info.dwSize = sizeof info;
  info.dwFlags = 0xFF;
  PAD_DINPUT_STATE& s = pad.dinput;
  if (WinApiTable.joyGetPosEx == nullptr ||
      WinApiTable.joyGetPosEx(static_cast<UINT>(index - input.xinputPadCount), &info) != JOYERR_NOERROR) {
    std::memset(&s, 0, sizeof s);
    for (int& pov : s.pov) pov = -1;
    return 0;
  }
  const int dz = pad.deadZone;
  s.X = Pad_JoyPositionToAxis(info.dwXpos, dz);
  s.Y = Pad_JoyPositionToAxis(info.dwYpos, dz);
  s.Z = (pad.joyCaps & 0x1) ? Pad_JoyPositionToAxis(info.dwZpos, dz) : 0;
  s.Rz = (pad.joyCaps & 0x2) ? Pad_JoyPositionToAxis(info.dwRpos, dz) : 0;
  s.Rx = (pad.joyCaps & 0x4) ? Pad_JoyPositionToAxis(info.dwUpos, dz) : 0;
  s.Ry = (pad.joyCaps & 0x8) ? Pad_JoyPositionToAxis(info.dwVpos, dz) : 0;
  for (int k = 0; k < 24; ++k) s.buttons[k] = (info.dwButtons & (1u << k)) ? 0x80 : 0;
  s.pov[0] = (pad.joyCaps & 0x10) ? (info.dwPOV == 0xFFFF ? -1 : static_cast<int>(info.dwPOV)) : -1;
  s.pov[1] = s.pov[2] = s.pov[3] = -1;
  return 0;
}

}  // namespace

void Pad_EnsureDeadZoneDefault() {
  INPUT_SYSTEM& input = GetInputSystem();
  if (input.deadZoneDefaultSet) return;
  input.deadZoneDefaultSet = 1;
  input.deadZoneDefault = 22937;
  input.deadZoneDefaultValue = 0.35;
}

int SetUseDirectInput(int flag) {
  INPUT_SYSTEM& input = GetInputSystem();
  input.useDirectInput = flag;
  input.noDirectInput = flag == 0 ? 1 : 0;
  return 0;
}

int Input_PlatformInitialize() {
  WinApi_EnsureLoaded();
  INPUT_SYSTEM& input = GetInputSystem();
  if (input.directInput != 0 || g_platformStarting) return 0;
  g_platformStarting = 1;

  // Keep the settings, the flag, the dead-zone default and the mapping; clear the rest.
  const int useDirectInput = input.useDirectInput;
  const int noDirectInput = input.noDirectInput;
  const int initialised = input.initialised;
  const int deadZoneSet = input.deadZoneDefaultSet;
  const int deadZone = input.deadZoneDefault;
  const double deadZoneValue = input.deadZoneDefaultValue;
  const int mappingSet = input.mappingSet;
  static int mapping[16][32][4];
  std::memcpy(mapping, input.mapping, sizeof mapping);
  const int refreshing = input.refreshInProgress;
  std::memset(&input, 0, sizeof input);
  input.useDirectInput = useDirectInput;
  input.noDirectInput = noDirectInput;
  input.initialised = initialised;
  input.deadZoneDefaultSet = deadZoneSet;
  input.deadZoneDefault = deadZone;
  input.deadZoneDefaultValue = deadZoneValue;
  input.mappingSet = mappingSet;
  std::memcpy(input.mapping, mapping, sizeof mapping);
  input.refreshInProgress = refreshing;
  input.primaryDevice = input.primaryId = input.primaryIndex = -1;

  AppendLogUtf16(u"XInput DLL の読み込み中... ");
  for (const char16_t* name : {u"xinput1_4.dll", u"xinput1_3.dll", u"xinput9_1_0.dll"}) {
    input.xinputModule = LoadLibraryW(name);
    if (input.xinputModule != nullptr) break;
  }
  if (input.xinputModule != nullptr) {
    AppendLogUtf16(u"成功\n");
    input.xinputGetState = GetProcAddress(input.xinputModule, "XInputGetState");
    input.xinputSetState = GetProcAddress(input.xinputModule, "XInputSetState");
  } else {
    AppendLogUtf16(u"失敗、XInputは使用しません\n");
  }

  if (!input.noDirectInput) {
    AppendLogUtf16(u"DirectInput関係初期化処理\n");
    IndentLog();
    AppendLogUtf16(u"DirectInput8 の取得を試みます...");
    AppendLogUtf16(u"取得に失敗。");
    AppendLogUtf16(u"DirectInput を使用しません。\n");
    UnindentLog();
    input.noDirectInput = 1;
  }

  IndentLog();
  Window_ProcessMessages();
  Pad_EnumerateAllLogged();
  if (input.padCount == input.xinputPadCount) RegisterJoysticks(input);
  AppendLogFormatUtf16(u"パッドの数は %d 個です\n", input.padCount);
  UnindentLog();
  input.directInput = -1;
  AppendLogUtf16(u"入力関連の初期化をしました\n");

  if (!input.mappingSet) InstallDefaultMapping(input);
  g_platformStarting = 0;
  return 0;
}

int Input_PlatformTerminate() {
  INPUT_SYSTEM& input = GetInputSystem();
  if (input.directInput == 0) return 0;
  AppendLogUtf16(u"入力関連の終了処理... 完了\n");
  input.directInput = 0;
  return 0;
}

int Input_ReleasePads() {
  INPUT_SYSTEM& input = GetInputSystem();
  if (!input.initialised) return -1;
  for (PAD_RECORD& pad : input.pads) ClearPadRecord(pad);
  input.padCount = 0;
  return 0;
}

int Pad_EnumerateAll() {
  WinApi_EnsureLoaded();
  INPUT_SYSTEM& input = GetInputSystem();
  Input_ReleasePads();
  AppendLogUtf16(u"ジョイパッドの初期化... \n");
  IndentLog();
  input.padCount = 0;
  input.xinputPadCount = 0;
  AppendLogUtf16(u"XInput 対応コントローラーのチェックを開始します");
  IndentLog();
  // No XInput library loads on this system, so no XInput pad is registered here.
  UnindentLog();
  AppendLogUtf16(u"XInput 対応コントローラーのチェック完了");
  UnindentLog();
  // Without DirectInput the multimedia joysticks are the pads; a re-enumeration registers them
  // again instead of leaving the pad list empty until the next input start.
  if (input.directInput == -1) RegisterJoysticks(input);
  return 0;
}

int Pad_EnumerateAllLogged() {
  INPUT_SYSTEM& input = GetInputSystem();
  if (!input.initialised) return -1;
  if (Pad_EnumerateAll() != 0) return -1;
  AppendLogUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
  return 0;
}

int Pad_Refresh(int index) {
  WinApi_EnsureLoaded();
  INPUT_SYSTEM& input = GetInputSystem();
  if (index < 0 || index >= input.padCount || index >= 16) return -1;
  PAD_RECORD& pad = input.pads[index];
  const std::uint32_t now = WinApiTable.timeGetTime();
  if (now == pad.lastRefreshTime) return 0;
  pad.lastRefreshTime = now;
  if (pad.xinputUser >= 0) {
    std::memset(&pad.xinput, 0, sizeof pad.xinput);
    for (int& pov : pad.dinput.pov) pov = -1;
    return 0;
  }
  return RefreshJoystick(pad, index);
}

int Pad_IsMotorUsable(const PAD_RECORD* pad, int motor) {
  if (pad == nullptr || motor < 0 || motor > 1) return 0;
  return (pad->xinputUser >= 0 || (pad->device != nullptr && pad->motors[motor].effect != nullptr)) ? 1 : 0;
}

int Pad_ApplyDeadZone(PAD_RECORD*) { return 0; }  // only DirectInput devices take the property

int Pad_UpdateVibrationTimers() {
  INPUT_SYSTEM& input = GetInputSystem();
  if (!input.initialised) return 0;
  const int now = GetTimeMilliseconds();
  for (int i = 0; i < input.padCount; ++i) {
    for (int j = 0; j < 2; ++j) {
      PAD_MOTOR& motor = input.pads[i].motors[j];
      if (!Pad_IsMotorUsable(&input.pads[i], j) || !motor.playing || motor.timeLimit < 0 || now == motor.lastTick) continue;
      if (now < motor.lastTick) motor.lastTick = now;
      motor.elapsed += now - motor.lastTick;
      motor.lastTick = now;
      if (motor.elapsed >= motor.timeLimit) StopPadVibration(i + 1, j);
    }
  }
  if (input.initialised) Pad_SendVibration();
  return 0;
}

int StopPadVibration(int padNumber, int motor) {
  INPUT_SYSTEM& input = GetInputSystem();
  if (!input.initialised) return Input_InitializeUnlessClosing();
  const int index = (padNumber & ~0x1000) - 1;
  if (index < 0 || index >= input.padCount) return 0;
  if (motor < 0) {
    StopPadVibration(padNumber, 0);
    return StopPadVibration(padNumber, 1);
  }
  if (motor >= 2) return 0;
  PAD_MOTOR& m = input.pads[index].motors[motor];
  if (Pad_IsMotorUsable(&input.pads[index], motor) && m.playing) {
    m.playing = 0;
    m.power = 10000;
    Pad_ApplyVibration();
  }
  return 0;
}

int Pad_ApplyVibration() {
  if (GetInputSystem().initialised) Pad_SendVibration();
  return 0;
}

// Only XInput pads and DirectInput devices have motors, and neither exists on this system.
int Pad_SendVibration() { return 0; }

int Input_ReacquireDevices() { return 0; }  // nothing to re-acquire without DirectInput

}  // namespace ZeRad
