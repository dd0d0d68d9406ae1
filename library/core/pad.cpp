// The platform side of input (see pad.h). XInput comes from the library loaded by name,
// DirectInput 8 from the input COM class; without DirectInput the multimedia joysticks are the
// pads. The keyboard and the mouse are read from the Windows key state whenever their
// DirectInput devices cannot be made.
#include "library/core/pad.h"

#include <cstddef>
#include <cstring>

#include "library/core/clock.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/core/pad_convert.h"
#include "library/core/string_wrappers.h"
#include "library/core/winapi_table.h"
#include "library/core/winapi_wrappers.h"
#include "library/core/window_state.h"
#include "platform/win32/dinput.h"
#include "platform/win32/xinput.h"

namespace ZeRad {

namespace {

// Keeps one shared INPUT_SYSTEM filled with up to 16 pad records, whatever interface each pad came
// through, and reads them into one common layout of axes, buttons and hats.
// Input_PlatformInitialize loads the interfaces and enumerates the pads, Pad_Refresh then reads
// one pad by picking the reader that fits its record, and Input_PlatformTerminate undoes the
// start. Vibration runs the other way: callers change the motor fields, and Pad_SendVibration
// compares them with what was last sent and passes on the difference. The start, the enumeration
// and a failed read can pump window messages, so the shared state may change in the middle of a
// call.
int g_platformStarting = 0;

// Default keyboard-to-pad mapping of pad index 0: bit -> DirectInput key codes.
struct DefaultMapping {
  int bit;
  // A key of -1 leaves the place empty, so a bit can have one or two keys.
  int keys[2];
};
constexpr DefaultMapping kDefaultMapping[] = {
    {0, {0x50, 0xD0}}, {1, {0x4B, 0xCB}}, {2, {0x4D, 0xCD}}, {3, {0x48, 0xC8}}, {4, {0x2C, -1}},
    {5, {0x2D, -1}},   {6, {0x2E, -1}},   {7, {0x1E, -1}},   {8, {0x1F, -1}},   {9, {0x20, -1}},
    {10, {0x10, -1}},  {11, {0x11, -1}},  {12, {0x01, -1}},  {13, {0x39, -1}},
};

// Empties the mapping tables of all pads (-1 for both keys, 0 for the other two values) and then
// fills only table 0. Bit 0, for example, ends as {0x50, 0xD0, 0, 0}. Setting mappingSet last
// makes later starts keep whatever mapping is there instead of coming back here.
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

// All-zero bytes are not a neutral record: 0 is a valid XInput user and a hat angle of 0 is a real
// direction. Both therefore get -1 after the clearing, and every registration begins with this
// call.
void ClearPadRecord(PAD_RECORD& pad) {
  std::memset(&pad, 0, sizeof pad);
  pad.xinputUser = -1;
  for (int& pov : pad.dinput.pov) pov = -1;
}

// Registers the multimedia joysticks after the pads already registered.
void RegisterJoysticks(INPUT_SYSTEM& input) {
  // The table entry may be null, in which case there are no joysticks to register.
  if (WinApiTable.joyGetDevCapsW == nullptr) return;
  for (UINT id = 0; id < 16 && input.padCount < 16; ++id) {
    JOYCAPSW caps{};
    // Stops at the first id that does not answer instead of skipping it. RefreshJoystick works the
    // id out from the pad index, so the registered ids have to run 0, 1, 2 without a gap.
    if (WinApiTable.joyGetDevCapsW(id, &caps, sizeof caps) != JOYERR_NOERROR) break;
    PAD_RECORD& pad = input.pads[input.padCount];
    ClearPadRecord(pad);
    pad.joyCaps = caps.wCaps;
    // Called before padCount is raised, so the count is still this record's own index.
    Pad_TakeDeadZone(pad, input.padCount);
    pad.buttonCount = static_cast<int>(caps.wNumButtons);
    ++input.padCount;
  }
}

// Reads a multimedia joystick into the DirectInput layout. The joystick id is the pad index less
// the number of XInput pads in front: with two XInput pads, pad 2 is joystick 0. A joystick that
// does not answer reads as neutral, and the result is still 0.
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
  // An axis whose capability bit is missing is held at 0, since its position field means nothing.
  // The R, U and V positions go to Rz, Rx and Ry in that order.
  s.Z = (pad.joyCaps & 0x1) ? Pad_JoyPositionToAxis(info.dwZpos, dz) : 0;
  s.Rz = (pad.joyCaps & 0x2) ? Pad_JoyPositionToAxis(info.dwRpos, dz) : 0;
  s.Rx = (pad.joyCaps & 0x4) ? Pad_JoyPositionToAxis(info.dwUpos, dz) : 0;
  s.Ry = (pad.joyCaps & 0x8) ? Pad_JoyPositionToAxis(info.dwVpos, dz) : 0;
  // A pressed button is stored as 0x80, the way DirectInput reports it, so that readers of the
  // record need not know where the pad came from.
  for (int k = 0; k < 24; ++k) s.buttons[k] = (info.dwButtons & (1u << k)) ? 0x80 : 0;
  // The centred value 0xFFFF becomes -1, the same mark that the other readers use for a hat at
  // rest.
  s.pov[0] = (pad.joyCaps & 0x10) ? (info.dwPOV == 0xFFFF ? -1 : static_cast<int>(info.dwPOV)) : -1;
  s.pov[1] = s.pov[2] = s.pov[3] = -1;
  return 0;
}


using XInputGetStateFn = DWORD (*)(DWORD, XINPUT_STATE*);
using XInputSetStateFn = DWORD (*)(DWORD, XINPUT_VIBRATION*);
using XInputGetKeystrokeFn = DWORD (*)(DWORD, DWORD, XINPUT_KEYSTROKE*);

// The button of the DirectInput layout (as RefreshXInput fills it) of an XInput pad key, or -1
// for the keys read as directions and triggers.
int ButtonOfPadKey(WORD key) {
  static constexpr WORD kKeys[10] = {VK_PAD_A,         VK_PAD_B,         VK_PAD_X,    VK_PAD_Y,
                                     VK_PAD_LSHOULDER, VK_PAD_RSHOULDER, VK_PAD_BACK, VK_PAD_START,
                                     VK_PAD_LTHUMB_PRESS, VK_PAD_RTHUMB_PRESS};
  // The place in the table is the button number, so its order must stay that of kButtons in
  // RefreshXInput. VK_PAD_X, at place 2, gives button 2. A different order would record a short
  // press under another button than the held one.
  for (int k = 0; k < 10; ++k) {
    if (kKeys[k] == key) return k;
  }
  return -1;
}

// Takes the keystrokes XInput queued for a pad; the presses among them mark its buttons when
// `keep`. A bounded number: a queue that keeps filling does not hold the read.
void TakeXInputKeystrokes(PAD_RECORD& pad, bool keep) {
  // The entry point is null when the loaded XInput library does not export it; short presses are
  // then not gathered, and the normal state read still works.
  auto getKeystroke = reinterpret_cast<XInputGetKeystrokeFn>(GetInputSystem().xinputGetKeystroke);
  if (getKeystroke == nullptr || pad.xinputUser < 0) return;
  XINPUT_KEYSTROKE keystroke{};
  for (int taken = 0; taken < 256 && getKeystroke(static_cast<DWORD>(pad.xinputUser), 0, &keystroke) == ERROR_SUCCESS; ++taken) {
    const int button = ButtonOfPadKey(keystroke.VirtualKey);
    if (keep && button >= 0 && (keystroke.Flags & XINPUT_KEYSTROKE_KEYDOWN) != 0) pad.buttonsPressedSinceRead |= 1u << button;
  }
}

// Takes the button changes a DirectInput device kept since the last read into the pad's
// buttons pressed since a read.
void TakeDirectInputChanges(PAD_RECORD& pad, IDirectInputDevice8W* device) {
  DIDEVICEOBJECTDATA changes[32];
  for (int pass = 0; pass < 8; ++pass) {
    // GetDeviceData uses count both ways: the room in the array going in, the number of changes
    // coming out. It must be set again for each pass. A full batch of 32 means there may be more,
    // and eight passes bound the work at 256 changes.
    DWORD count = 32;
    if (FAILED(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), changes, &count, 0))) return;
    for (DWORD i = 0; i < count; ++i) {
      // The subtraction is unsigned on purpose. Buttons start at offset 48, so offset 51 gives
      // button 3, while an axis at offset 0 wraps to a huge number and fails the test below 32.
      // One comparison thus rejects axes, sliders and hats.
      const DWORD button = changes[i].dwOfs - static_cast<DWORD>(offsetof(DIJOYSTATE, rgbButtons));
      if (button < 32 && (changes[i].dwData & 0x80) != 0) pad.buttonsPressedSinceRead |= 1u << button;
    }
    if (count < 32) return;
  }
}

// The directInput field has three meanings: 0 before a start, -1 after a start without
// DirectInput, and otherwise the interface pointer. Code that wants the interface goes through
// here, so that -1 is never used as a pointer.
IDirectInput8W* DirectInputOf(const INPUT_SYSTEM& input) {
  return (input.directInput == 0 || input.directInput == -1) ? nullptr
                                                              : reinterpret_cast<IDirectInput8W*>(input.directInput);
}
IDirectInputDevice8W* DeviceOf(const PAD_RECORD& pad) { return static_cast<IDirectInputDevice8W*>(pad.device); }
IDirectInputEffect* EffectOf(const PAD_MOTOR& motor) { return static_cast<IDirectInputEffect*>(motor.effect); }

// ---- the DirectInput objects the library builds ----
constexpr GUID GUID_XAxis = {0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID GUID_YAxis = {0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID GUID_ZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID GUID_RxAxis = {0xA36D02F4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID GUID_RyAxis = {0xA36D02F5, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID GUID_RzAxis = {0xA36D02E3, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID GUID_Slider = {0xA36D02E4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID GUID_POV = {0xA36D02F2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID GUID_Key = {0x55728220, 0xD33C, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// Formats combines these bits into the type word of each object: which instance may fill it,
// whether it may be absent, and its kind. Key 0x10 of the keyboard, for example, gets 0x80000000 |
// 0x1000 | 0xC = 0x8000100C.
constexpr DWORD kAnyInstance = 0x00FFFF00;
constexpr DWORD kOptional = 0x80000000;
constexpr DWORD kAxisType = 0x3;
constexpr DWORD kButtonType = 0xC;
constexpr DWORD kPovType = 0x10;
constexpr DWORD kAspectPosition = 0x100;

struct DataFormats {
  DIOBJECTDATAFORMAT joystick[44];
  DIOBJECTDATAFORMAT mouse[11];
  DIOBJECTDATAFORMAT keyboard[256];
  DIDATAFORMAT joystickFormat;
  DIDATAFORMAT mouseFormat;
  DIDATAFORMAT keyboardFormat;
};

// Builds the three data formats once, on first use. The joystick offsets follow DIJOYSTATE: six
// axes at 0 to 20, two sliders at 24 and 28, four hats at 32 to 44 and 32 buttons from 48, which
// makes 44 objects. RefreshDirectInput copies the state as raw bytes, so these offsets and the
// record's layout have to change together.
const DataFormats& Formats() {
  static const DataFormats formats = [] {
    DataFormats f{};
    const GUID* axes[6] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};
    int n = 0;
    for (int i = 0; i < 6; ++i) {
      // Marked optional, so that a controller with fewer axes than the format describes is still
      // accepted by SetDataFormat.
      f.joystick[n++] = {axes[i], static_cast<DWORD>(4 * i), kOptional | kAxisType | kAnyInstance, kAspectPosition};
    }
    for (int i = 0; i < 2; ++i) f.joystick[n++] = {&GUID_Slider, static_cast<DWORD>(24 + 4 * i), kOptional | kAxisType | kAnyInstance, kAspectPosition};
    for (int i = 0; i < 4; ++i) f.joystick[n++] = {&GUID_POV, static_cast<DWORD>(32 + 4 * i), kOptional | kPovType | kAnyInstance, 0};
    for (int i = 0; i < 32; ++i) f.joystick[n++] = {nullptr, static_cast<DWORD>(48 + i), kOptional | kButtonType | kAnyInstance, 0};
    f.mouse[0] = {&GUID_XAxis, 0, kAxisType | kAnyInstance, 0};
    f.mouse[1] = {&GUID_YAxis, 4, kAxisType | kAnyInstance, 0};
    f.mouse[2] = {&GUID_ZAxis, 8, kOptional | kAxisType | kAnyInstance, 0};
    // The first two buttons are required and the other six optional. The buttons follow three
    // 4-byte axes, hence offset 12 and a total size of 20 bytes.
    for (int i = 0; i < 8; ++i) f.mouse[3 + i] = {nullptr, static_cast<DWORD>(12 + i), (i < 2 ? 0 : kOptional) | kButtonType | kAnyInstance, 0};
    // Here the instance is fixed instead of open: the key code is put in the instance bits, so key
    // i always lands in byte i of the 256-byte state.
    for (int i = 0; i < 256; ++i) f.keyboard[i] = {&GUID_Key, static_cast<DWORD>(i), kOptional | kButtonType | (static_cast<DWORD>(i) << 8), 0};
    f.joystickFormat = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, sizeof(DIJOYSTATE), 44, f.joystick};
    f.mouseFormat = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 20, 11, f.mouse};
    f.keyboardFormat = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 256, f.keyboard};
    return f;
  }();
  return formats;
}

// The update block sent to both effects: the constant-force layout, one magnitude.
struct UpdateBlock {
  DICONSTANTFORCE force{};
  DIEFFECT effect{};
};

// Offsets of the six axes in the joystick format, in the same order as kAxisNames. Properties are
// set by offset, which DirectInput can only resolve once the data format has been set.
constexpr DWORD kAxisOffsets[6] = {0, 4, 8, 12, 16, 20};
constexpr const char16_t* kAxisNames[6] = {u"X軸", u"Y軸", u"Z軸", u"Rx軸", u"Ry軸", u"Rz軸"};

void LogResult(HRESULT result) {
  if (SUCCEEDED(result)) AppendLogUtf16(u"成功\n");
  else AppendLogFormatUtf16(u"失敗 Error Code :0x%08x", static_cast<unsigned>(result));
}

// Gives back all that a record holds of a DirectInput pad. The device is unacquired first because
// its event cannot be changed while it is acquired, the effects go before the device that made
// them, and the event is closed once nothing can signal it. Records of XInput pads and joysticks
// hold none of these and pass through unchanged.
void ReleaseDevicePad(PAD_RECORD& pad) {
  IDirectInputDevice8W* device = DeviceOf(pad);
  if (device != nullptr) {
    device->Unacquire();
    device->SetEventNotification(nullptr);
  }
  for (PAD_MOTOR& motor : pad.motors) {
    if (IDirectInputEffect* effect = EffectOf(motor)) {
      effect->Stop();
      effect->Unload();
      effect->Release();
      motor.effect = nullptr;
    }
  }
  if (device != nullptr) device->Release();
  pad.device = nullptr;
  if (pad.event != nullptr) WinApiTable.CloseHandle(pad.event);
  pad.event = nullptr;
}

// Gives up on the controller being registered but lets the enumeration go on. As padCount has not
// been raised yet, the next controller reuses the same record. The device is put into the record
// first so that ReleaseDevicePad also frees an event or effects made so far; the unindent matches
// the one level still open in RegisterDirectInputPad.
int AbortRegistration(PAD_RECORD& pad, IDirectInputDevice8W* device) {
  UnindentLog();
  AppendLogUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します");
  pad.device = device;
  ReleaseDevicePad(pad);
  return DIENUM_CONTINUE;
}

// A DirectInput device that the library builds for the system mouse or keyboard; null when
// any step fails.
IDirectInputDevice8W* MakeSystemDevice(IDirectInput8W* directInput, const GUID& kind, const DIDATAFORMAT& format) {
  IDirectInputDevice8W* device = nullptr;
  if (directInput->CreateDevice(kind, &device, nullptr) != S_OK || device == nullptr) return nullptr;
  // Background and non-exclusive, so that the system and other programs keep their mouse and
  // keyboard. The device is returned unacquired and belongs to the caller.
  if (device->SetDataFormat(&format) != S_OK || device->SetCooperativeLevel(GetWindowHandle(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE) != S_OK) {
    device->Release();
    return nullptr;
  }
  return device;
}

// Makes the pads, the mouse and the keyboard, in that order. A device that cannot be made leaves
// its field null, and the start goes on. The log level closed at the end was opened by
// Input_PlatformInitialize.
void StartDirectInputDevices(INPUT_SYSTEM& input, IDirectInput8W* directInput) {
  Window_ProcessMessages();
  Pad_EnumerateAllLogged();

  AppendLogUtf16(u"マウスデバイスの初期化... ");
  input.mouseDevice = MakeSystemDevice(directInput, GUID_SysMouse, Formats().mouseFormat);
  AppendLogUtf16(input.mouseDevice != nullptr ? u"初期化成功\n" : u"マウスデバイスの取得に失敗しました\n");

  input.lastKeyboardRefresh = WinApiTable.timeGetTime();
  AppendLogUtf16(u"キーボードデバイスの初期化... ");
  IDirectInputDevice8W* keyboard = MakeSystemDevice(directInput, GUID_SysKeyboard, Formats().keyboardFormat);
  if (keyboard != nullptr) {
    // Both the buffer size and the event have to be set before Acquire, because DirectInput
    // refuses to change them on an acquired device.
    DIPROPDWORD buffer{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 100};
    if (keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph) != S_OK) AppendLogUtf16(u"キーボードのプロパティ設定に失敗しました\n");
    HANDLE event = WinApiTable.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HRESULT notify = event != nullptr ? keyboard->SetEventNotification(event) : E_FAIL;
    // DI_POLLEDDEVICE is a success code that says the device signals no events by itself, so it
    // counts as good here.
    bool ok = notify == S_OK || notify == DI_POLLEDDEVICE;
    if (!ok) AppendLogUtf16(u"キーボードイベントのセットアップが失敗しました\n");
    // Acquire is tried a second time before the keyboard is given up.
    if (ok && keyboard->Acquire() != S_OK && keyboard->Acquire() != S_OK) ok = false;
    if (ok) {
      input.keyboardDevice = keyboard;
      input.keyboardEvent = event;
      AppendLogUtf16(u"初期化成功\n");
    } else {
      keyboard->SetEventNotification(nullptr);
      keyboard->Release();
      if (event != nullptr) WinApiTable.CloseHandle(event);
    }
  }
  if (input.keyboardDevice == nullptr) AppendLogUtf16(u"キーボードデバイスの取得に失敗しました\n");
  input.lastKeyboardRefresh = WinApiTable.timeGetTime();
  UnindentLog();
  AppendLogUtf16(u"DirectInput 関連の初期化は正常に終了しました\n");
}

// The DirectInput enumeration callback: registers one game controller in the next record.
BOOL RegisterDirectInputPad(const DIDEVICEINSTANCEW* instance, void*) {
  INPUT_SYSTEM& input = GetInputSystem();
  IDirectInput8W* directInput = DirectInputOf(input);
  if (instance == nullptr || directInput == nullptr) return DIENUM_CONTINUE;
  // A full table ends the enumeration; the record below must not be taken with index 16.
  if (input.padCount >= 16) return DIENUM_STOP;
  PAD_RECORD& pad = input.pads[input.padCount];
  ClearPadRecord(pad);
  const GUID& product = instance->guidProduct;
  const GUID& id = instance->guidInstance;
  AppendLogUtf16(u"DirectInput 対応入力装置を検出しました");
  IndentLog();
  IndentLog();
  AppendLogFormatUtf16(u"Device Product GUID  : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", product.Data1, product.Data2,
                       product.Data3, product.Data4[0], product.Data4[1], product.Data4[2], product.Data4[3], product.Data4[4],
                       product.Data4[5], product.Data4[6], product.Data4[7]);
  AppendLogFormatUtf16(u"Device Instance GUID : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", id.Data1, id.Data2, id.Data3,
                       id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  UnindentLog();

  pad.xinputUser = -1;
  AppendLogUtf16(u"DirectInputDevice8 の作成... ");
  IDirectInputDevice8W* device = nullptr;
  HRESULT result = directInput->CreateDevice(id, &device, nullptr);
  LogResult(result);
  if (result != S_OK || device == nullptr) return AbortRegistration(pad, nullptr);

  pad.instanceGuid = id;
  pad.productGuid = product;
  AppendLogUtf16(u"DirectInputDevice の情報を取得します... ");
  DIDEVICEINSTANCEW info{};
  info.dwSize = sizeof info;
  result = device->GetDeviceInfo(&info);
  if (result != S_OK) {
    AppendLogFormatUtf16(u"失敗 ErrorCode :%08x", static_cast<unsigned>(result));
    return AbortRegistration(pad, device);
  }
  AppendLogUtf16(u"成功\n");
  WideStr_CopySafe(pad.instanceName, 520, info.tszInstanceName);
  WideStr_CopySafe(pad.productName, 520, info.tszProductName);
  IndentLog();
  AppendLogFormatUtf16(u"Device Product Name  : %s", pad.productName);
  AppendLogFormatUtf16(u"Device Instance Name : %s", pad.instanceName);
  UnindentLog();

  // A controller that XInput serves is left to XInput.
  char16_t upper[260];
  WideStr_CopySafe(upper, sizeof upper, pad.instanceName);
  WideStr_ToUpper(upper);
  // The name was made upper case, so "Controller (XBOX 360 For Windows)" is found whatever its
  // letter case. The checks go from the name to the device query, and the query runs only when
  // neither name matches.
  bool xinput = false;
  AppendLogUtf16(u"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ");
  if (WideStr_FindString(upper, u"XBOX 360 FOR WINDOWS") != nullptr) {
    xinput = true;
  } else {
    AppendLogUtf16(u"不一致\n");
    AppendLogUtf16(u"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ");
    if (WideStr_FindString(upper, u"XBOX ONE FOR WINDOWS") != nullptr) {
      xinput = true;
    } else {
      AppendLogUtf16(u"不一致\n");
      if (GetOsVersionCode() >= 268) {
        AppendLogUtf16(u"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
        xinput = Pad_IsXInputDeviceByWmi(&product) != 0;
        if (!xinput) AppendLogUtf16(u"不一致\n");
      }
    }
  }
  if (xinput) {
    AppendLogUtf16(u"一致\n");
    // The controller is dropped only if at least one pad was registered through XInput. If none
    // was, for instance because the library did not load, it goes on as a plain DirectInput pad
    // instead of being lost to both interfaces.
    for (int i = 0; i < input.padCount; ++i) {
      if (input.pads[i].xinputUser >= 0) return AbortRegistration(pad, device);
    }
  }

  AppendLogUtf16(u"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ");
  result = device->SetDataFormat(&Formats().joystickFormat);
  LogResult(result);
  if (result != S_OK) return AbortRegistration(pad, device);

  const HWND window = GetWindowHandle();
  AppendLogUtf16(u"DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... ");
  // Exclusive access comes first because DirectInput plays force-feedback effects only on a device
  // held exclusively. The shared level is the fallback, and its failure is only logged.
  result = device->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_EXCLUSIVE);
  LogResult(result);
  if (result != S_OK) {
    AppendLogUtf16(u"DirectInputDevice の協調レベルに DISCL_BACKGROUND | DISCL_NONEXCLUSIVE を設定... ");
    LogResult(device->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE));
  }

  for (int i = 0; i < 6; ++i) {
    AppendLogFormatUtf16(u"DirectInputDevice から取得する %s の値の範囲を設定... ", kAxisNames[i]);
    // Gives the axes the range -1000 to 1000, the scale that the XInput reader also produces.
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), kAxisOffsets[i], DIPH_BYOFFSET}, -1000, 1000};
    LogResult(device->SetProperty(DIPROP_RANGE, &range.diph));
  }

  Pad_TakeDeadZone(pad, input.padCount);
  AppendLogUtf16(u"DirectInputDevice のボタンの数を取得... ");
  DIDEVCAPS caps{};
  caps.dwSize = sizeof caps;
  result = device->GetCapabilities(&caps);
  if (result != S_OK) {
    LogResult(result);
    return AbortRegistration(pad, device);
  }
  pad.buttonCount = static_cast<int>(caps.dwButtons);
  AppendLogFormatUtf16(u"成功　ボタンの数は %d 個です", pad.buttonCount);
  for (int i = 0; i < 6; ++i) {
    AppendLogFormatUtf16(u"DirectInputDevice の %s のデッドゾーンを設定... ", kAxisNames[i]);
    // Turns the 16.16 fixed-point dead zone into DirectInput's scale of 0 to 10000. The default
    // 22937 gives 229370000 >> 16 = 3499, just under 35 percent. The product is taken in 64 bits,
    // as 65536 * 10000 would overflow an int.
    DIPROPDWORD zone{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), kAxisOffsets[i], DIPH_BYOFFSET},
                     static_cast<DWORD>(static_cast<std::int64_t>(pad.deadZone) * 10000 >> 16)};
    LogResult(device->SetProperty(DIPROP_DEADZONE, &zone.diph));
  }

  // Effect No.0 (sine) into motor 1, effect No.1 (constant force) into motor 0.
  pad.motors[0].effect = pad.motors[1].effect = nullptr;
  {
    // The axes are given as data offsets: 0 is X and 4 is Y.
    DWORD axes[2] = {0, 4};
    LONG directions[2] = {0, 0};
    DIENVELOPE envelope{sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
    DIPERIODIC periodic{10000, 0, 0, 1500000};
    DIEFFECT sine{sizeof(DIEFFECT), DIEFF_OBJECTOFFSETS | DIEFF_POLAR, INFINITE_DURATION, 0, 10000, 0xFFFFFFFF, 0, 2, axes,
                  directions, &envelope, sizeof periodic, &periodic, 0};
    AppendLogUtf16(u"DirectInputDevice の DirectInputEffect No.0 を作成... ");
    IDirectInputEffect* effect = nullptr;
    result = device->CreateEffect(GUID_Sine, &sine, &effect, nullptr);
    LogResult(result);
    // A controller without force feedback fails here and is registered all the same. The null
    // effect makes Pad_IsMotorUsable answer 0 for that motor.
    if (result == S_OK) pad.motors[1].effect = effect;
    DICONSTANTFORCE force{10000};
    DIEFFECT constant{sizeof(DIEFFECT), DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN, INFINITE_DURATION, 0, 10000, 0xFFFFFFFF, 0, 2, axes,
                      directions, nullptr, sizeof force, &force, 0};
    AppendLogUtf16(u"DirectInputDevice の DirectInputEffect No.1 を作成... ");
    effect = nullptr;
    result = device->CreateEffect(GUID_ConstantForce, &constant, &effect, nullptr);
    LogResult(result);
    if (result == S_OK) pad.motors[0].effect = effect;
  }
  for (PAD_MOTOR& motor : pad.motors) {
    motor.playing = 0;
    motor.power = 10000;
    motor.sentState = 0;
    motor.sentPower = 0;
  }

  // The device keeps its buttons' changes between two reads, so that a press let go before the
  // next read is not lost.
  DIPROPDWORD buffer{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 64};
  device->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);

  AppendLogUtf16(u"DirectInputDevice の通知処理用の Event を作成... ");
  // A manual-reset event: it stays signalled until RefreshDirectInput resets it, so that
  // Pad_Refresh can look at it without using it up.
  pad.event = WinApiTable.CreateEventA(nullptr, TRUE, FALSE, nullptr);
  LogResult(pad.event != nullptr ? S_OK : E_FAIL);
  if (pad.event == nullptr) return AbortRegistration(pad, device);
  AppendLogUtf16(u"DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... ");
  result = device->SetEventNotification(pad.event);
  LogResult(result);
  // A device that must be polled is accepted, since RefreshDirectInput calls Poll before each
  // read.
  if (result != S_OK && result != DI_POLLEDDEVICE) return AbortRegistration(pad, device);

  AppendLogUtf16(u"DirectInputDevice のアクセス権を取得... ");
  result = device->Acquire();
  LogResult(result);
  // The exclusive foreground level cannot be acquired while the window is not in front. The shared
  // background level gives such a pad a second chance.
  if (FAILED(result)) {
    AppendLogUtf16(u"DirectInputDevice の協調レベルを DISCL_BACKGROUND | DISCL_NONEXCLUSIVE に変更... ");
    device->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    result = device->Acquire();
    LogResult(result);
    if (FAILED(result)) return AbortRegistration(pad, device);
  }

  pad.device = device;
  std::memset(&pad.dinput, 0, sizeof pad.dinput);
  for (int& pov : pad.dinput.pov) pov = -1;
  AppendLogFormatUtf16(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", input.padCount);
  // Only now does the record count as a pad. Each exit above leaves padCount alone, which is what
  // keeps the table free of gaps.
  ++input.padCount;
  UnindentLog();
  AppendLogUtf16(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
  return input.padCount < 16 ? DIENUM_CONTINUE : DIENUM_STOP;
}

// Registers the XInput controllers that answer, in user-index order.
void RegisterXInputPads(INPUT_SYSTEM& input) {
  // The pad index and the XInput user index can differ: with users 0 and 2 connected, pads 0 and 1
  // hold xinputUser 0 and 2. Calls into XInput must therefore use xinputUser.
  auto getState = reinterpret_cast<XInputGetStateFn>(input.xinputGetState);
  if (input.xinputModule == nullptr || getState == nullptr) return;
  for (int i = 0; i < 4 && input.padCount < 16; ++i) {
    AppendLogFormatUtf16(u"XInput 対応コントローラー No.%d をチェック", i);
    XINPUT_STATE state{};
    if (getState(static_cast<DWORD>(i), &state) != ERROR_SUCCESS) {
      AppendLogFormatUtf16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", i);
      continue;
    }
    AppendLogFormatUtf16(u"XInput 対応コントローラー No.%d の接続を確認しました", i);
    PAD_RECORD& pad = input.pads[input.padCount];
    ClearPadRecord(pad);
    pad.xinputUser = i;
    Pad_TakeDeadZone(pad, input.padCount);
    pad.buttonCount = 16;
    std::memset(&pad.dinput, 0, sizeof pad.dinput);
    std::memset(&pad.xinput, 0, sizeof pad.xinput);
    WideStr_CopySafe(pad.instanceName, 520, u"Controller (XBOX 360 For Windows)");
    WideStr_CopySafe(pad.productName, 520, u"Controller (XBOX 360 For Windows)");
    AppendLogFormatUtf16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", i, input.padCount);
    ++input.padCount;
  }
  // XInput pads are always registered first, so this count is also the index of the first pad of
  // another kind. RefreshJoystick relies on that.
  input.xinputPadCount = input.padCount;
}

// Fills two views from one XInput read: pad.xinput with the values as XInput gives them, and
// pad.dinput with the same controls in the DirectInput layout. Keystrokes queued since the last
// read are taken too, so that a press let go between two reads still marks its button.
int RefreshXInput(PAD_RECORD& pad) {
  const INPUT_SYSTEM& input = GetInputSystem();
  auto getState = reinterpret_cast<XInputGetStateFn>(input.xinputGetState);
  XINPUT_STATE state{};
  if (getState == nullptr || getState(static_cast<DWORD>(pad.xinputUser), &state) != ERROR_SUCCESS) {
    std::memset(&pad.xinput, 0, sizeof pad.xinput);
    for (int& pov : pad.dinput.pov) pov = -1;
    return 0;
  }
  TakeXInputKeystrokes(pad, true);
  const XINPUT_GAMEPAD& g = state.Gamepad;
  // This view keeps XInput's own bit order, while the DirectInput view below is reordered through
  // kButtons. Button A, bit 12 in XInput, is buttons[12] here and s.buttons[0] there.
  for (int k = 0; k < 16; ++k) pad.xinput.buttons[k] = static_cast<std::uint8_t>((g.wButtons >> k) & 1);
  pad.xinput.leftTrigger = g.bLeftTrigger;
  pad.xinput.rightTrigger = g.bRightTrigger;
  pad.xinput.thumbLX = g.sThumbLX;
  pad.xinput.thumbLY = g.sThumbLY;
  pad.xinput.thumbRX = g.sThumbRX;
  pad.xinput.thumbRY = g.sThumbRY;

  PAD_DINPUT_STATE& s = pad.dinput;
  const int band = Pad_ThumbDeadBand(pad.deadZone);
  // Y grows downwards in the DirectInput layout: the negated value (-32768 gives 1000).
  const auto down = [band](int v) { return -Pad_ThumbToAxis(v, band); };
  s.X = Pad_ThumbToAxis(g.sThumbLX, band);
  s.Y = down(g.sThumbLY);
  s.Rx = Pad_ThumbToAxis(g.sThumbRX, band);
  s.Ry = down(g.sThumbRY);
  s.Z = Pad_TriggersToZ(g.bLeftTrigger, g.bRightTrigger, pad.deadZone);
  static constexpr WORD kButtons[10] = {XINPUT_GAMEPAD_A,          XINPUT_GAMEPAD_B,    XINPUT_GAMEPAD_X,
                                        XINPUT_GAMEPAD_Y,          XINPUT_GAMEPAD_LEFT_SHOULDER,
                                        XINPUT_GAMEPAD_RIGHT_SHOULDER, XINPUT_GAMEPAD_BACK, XINPUT_GAMEPAD_START,
                                        XINPUT_GAMEPAD_LEFT_THUMB, XINPUT_GAMEPAD_RIGHT_THUMB};
  for (int k = 0; k < 10; ++k) s.buttons[k] = (g.wButtons & kButtons[k]) ? 0x80 : 0;
  s.pov[0] = Pad_DpadToPov(g.wButtons & 0xF);
  s.pov[1] = s.pov[2] = s.pov[3] = -1;
  return 0;
}

// The wait time of 0 makes this a test that never blocks.
bool EventSignalled(HANDLE event) { return event != nullptr && WinApiTable.WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Pumps once during a failed read; false when the read must end (the program ends, DirectInput
// went away or the pad table shrank under the pump).
bool PumpStillValid(int index) {
  if (Window_ProcessMessages() != 0) return false;
  const INPUT_SYSTEM& input = GetInputSystem();
  return DirectInputOf(input) != nullptr && index < input.padCount;
}

// Reads a DirectInput pad, taking the device back if it was lost. A failed read is followed by
// Acquire and one more read; if Acquire fails, the device is moved to the shared background level
// and tried once more. When all of this fails the record keeps its previous values and the result
// is 0, while -1 means that the read was broken off by the message pump.
int RefreshDirectInput(PAD_RECORD& pad, int index) {
  IDirectInputDevice8W* device = DeviceOf(pad);
  DIJOYSTATE state{};
  device->Poll();
  HRESULT result = device->GetDeviceState(sizeof state, &state);
  if (FAILED(result)) {
    // The pump runs program and window code, so the pad table is checked again before the device
    // is touched.
    if (!PumpStillValid(index)) return -1;
    if (SUCCEEDED(device->Acquire())) {
      if (!PumpStillValid(index)) return -1;
      result = device->GetDeviceState(sizeof state, &state);
    } else {
      device->SetCooperativeLevel(GetWindowHandle(), DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
      if (SUCCEEDED(device->Acquire())) {
        if (!PumpStillValid(index)) return -1;
        result = device->GetDeviceState(sizeof state, &state);
      }
    }
  }
  if (SUCCEEDED(result)) {
    // A raw copy: PAD_DINPUT_STATE must have the same layout as DIJOYSTATE.
    std::memcpy(&pad.dinput, &state, sizeof state);
    TakeDirectInputChanges(pad, device);
  }
  // The event does not reset itself. Left signalled, it would defeat the once-per-tick limit in
  // Pad_Refresh.
  if (EventSignalled(pad.event)) WinApiTable.ResetEvent(pad.event);
  return 0;
}

}  // namespace

// Sets the default once and leaves a value set earlier alone. The two fields hold the same ratio
// in two forms: 0.35 * 65536 = 22937.6, cut to 22937.
void Pad_EnsureDeadZoneDefault() {
  INPUT_SYSTEM& input = GetInputSystem();
  if (input.deadZoneDefaultSet) return;
  input.deadZoneDefaultSet = 1;
  input.deadZoneDefault = 22937;
  input.deadZoneDefaultValue = 0.35;
}

// A dead zone set by the program belongs to the pad index, not to the controller, so it is applied
// again to whichever device gets that index after an enumeration. An index outside 0 to 15 gets
// the default.
void Pad_TakeDeadZone(PAD_RECORD& pad, int index) {
  INPUT_SYSTEM& input = GetInputSystem();
  Pad_EnsureDeadZoneDefault();
  if (index >= 0 && index < 16 && input.programDeadZones[index].set) {
    pad.deadZone = input.programDeadZones[index].fixed;
    pad.deadZoneValue = input.programDeadZones[index].value;
    return;
  }
  pad.deadZone = input.deadZoneDefault;
  pad.deadZoneValue = input.deadZoneDefaultValue;
}

// Only records the choice; no device is made or released here. useDirectInput keeps what was asked
// for, while noDirectInput can also be raised later by a start that fails to get DirectInput, and
// the next start carries it over.
int SetUseDirectInput(int flag) {
  INPUT_SYSTEM& input = GetInputSystem();
  input.useDirectInput = flag;
  input.noDirectInput = flag == 0 ? 1 : 0;
  return 0;
}

// Starts the interfaces and fills the pad table; a second call without a termination in between
// does nothing. The initialised flag must already be set, because Pad_EnumerateAllLogged refuses
// to work without it. A missing XInput or DirectInput is not an error: the start falls back and
// still returns 0.
int Input_PlatformInitialize() {
  WinApi_EnsureLoaded();
  INPUT_SYSTEM& input = GetInputSystem();
  if (input.directInput != 0 || g_platformStarting) return 0;
  // The steps below pump window messages while directInput may still be 0, so that field alone
  // could not stop a nested start. The flag also protects the static buffers used here.
  g_platformStarting = 1;

  // Keep the settings, the flag, the dead zones and the mapping; clear the rest. What the window
  // fed in and no read has taken yet stays too: the clicks let go before a read and the contacts
  // on the touch screen, which a restart in the middle of the game's frame (a device rebuild)
  // would otherwise lose, and the keys pressed since a read likewise.
  const int pressedSinceRead = input.pressedSinceRead;
  std::uint8_t keysPressedSinceRead[256];
  std::memcpy(keysPressedSinceRead, input.keysPressedSinceRead, sizeof keysPressedSinceRead);
  static TOUCH_RECORD touching;
  touching = input.current;
  const int primary[3] = {input.primaryDevice, input.primaryId, input.primaryIndex};
  const int useDirectInput = input.useDirectInput;
  const int noDirectInput = input.noDirectInput;
  const int initialised = input.initialised;
  const int deadZoneSet = input.deadZoneDefaultSet;
  const int deadZone = input.deadZoneDefault;
  const double deadZoneValue = input.deadZoneDefaultValue;
  PAD_DEAD_ZONE programDeadZones[16];
  std::memcpy(programDeadZones, input.programDeadZones, sizeof programDeadZones);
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
  std::memcpy(input.programDeadZones, programDeadZones, sizeof programDeadZones);
  input.mappingSet = mappingSet;
  std::memcpy(input.mapping, mapping, sizeof mapping);
  input.refreshInProgress = refreshing;
  input.pressedSinceRead = pressedSinceRead;
  std::memcpy(input.keysPressedSinceRead, keysPressedSinceRead, sizeof keysPressedSinceRead);
  input.current = touching;
  // The primary contact is meaningful only while something touches the screen. Without contacts
  // its three fields go to -1, since the 0 left by the clearing would name a real device and
  // index.
  const bool touched = touching.pointCount > 0;
  input.primaryDevice = touched ? primary[0] : -1;
  input.primaryId = touched ? primary[1] : -1;
  input.primaryIndex = touched ? primary[2] : -1;

  AppendLogUtf16(u"XInput DLL の読み込み中... ");
  for (const char16_t* name : {u"xinput1_4.dll", u"xinput1_3.dll", u"xinput9_1_0.dll"}) {
    // The names are tried in order and the first library that loads is used. The entry points are
    // looked up afterwards and may be null, which their callers test.
    input.xinputModule = LoadLibraryW(name);
    if (input.xinputModule != nullptr) break;
  }
  if (input.xinputModule != nullptr) {
    AppendLogUtf16(u"成功\n");
    input.xinputGetState = GetProcAddress(input.xinputModule, "XInputGetState");
    input.xinputSetState = GetProcAddress(input.xinputModule, "XInputSetState");
    input.xinputGetKeystroke = GetProcAddress(input.xinputModule, "XInputGetKeystroke");
  } else {
    AppendLogUtf16(u"失敗、XInputは使用しません\n");
  }

  IDirectInput8W* directInput = nullptr;
  if (!input.noDirectInput) {
    AppendLogUtf16(u"DirectInput関係初期化処理\n");
    IndentLog();
    AppendLogUtf16(u"DirectInput8 の取得を試みます...");
    void* made = nullptr;
    if (Input_CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8W, &made) != S_OK || made == nullptr) {
      AppendLogUtf16(u"取得に失敗。");
    } else {
      directInput = static_cast<IDirectInput8W*>(made);
      AppendLogUtf16(u"成功\n");
      IndentLog();
      AppendLogUtf16(u"引き続き初期化処理... ");
      // An object made through COM has to be initialised before any other use. One that refuses is
      // released, and the start continues without DirectInput.
      if (directInput->Initialize(WinApi_GetModuleHandle(nullptr), DIRECTINPUT_VERSION_8) != S_OK) {
        AppendLogUtf16(u"初期化に失敗。");
        directInput->Release();
        directInput = nullptr;
      } else {
        AppendLogUtf16(u"初期化成功\n");
      }
      UnindentLog();
    }
    if (directInput == nullptr) {
      AppendLogUtf16(u"DirectInput を使用しません。\n");
      UnindentLog();
      // Must be set before the enumeration: Pad_EnumerateAll returns -1 when DirectInput is wanted
      // but not there, and the XInput pads would then be left out.
      input.noDirectInput = 1;
    }
  }

  if (directInput != nullptr) {
    // Stored before the devices are started, because the enumeration and its callback fetch the
    // interface from the shared state.
    input.directInput = reinterpret_cast<std::intptr_t>(directInput);
    StartDirectInputDevices(input, directInput);
  } else {
    IndentLog();
    Window_ProcessMessages();
    Pad_EnumerateAllLogged();
    // During this first enumeration directInput is still 0, so Pad_EnumerateAll has not added the
    // joysticks itself. Setting -1 before that call would register them twice.
    RegisterJoysticks(input);
    AppendLogFormatUtf16(u"パッドの数は %d 個です\n", input.padCount);
    UnindentLog();
    input.directInput = -1;
    AppendLogUtf16(u"入力関連の初期化をしました\n");
  }

  if (!input.mappingSet) InstallDefaultMapping(input);
  g_platformStarting = 0;
  return 0;
}

// Releases the pads, the keyboard and the mouse before the DirectInput object that made them.
// Setting directInput back to 0 is what allows a new start.
int Input_PlatformTerminate() {
  INPUT_SYSTEM& input = GetInputSystem();
  if (input.directInput == 0) return 0;
  if (input.directInput == -1) {
    AppendLogUtf16(u"入力関連の終了処理... 完了\n");
    input.directInput = 0;
    return 0;
  }
  AppendLogUtf16(u"DirectInput 関連の終了処理... 完了\n");
  Input_ReleasePads();
  // Input_ReleasePads does nothing when the initialised flag is already down, so the release is
  // also called directly. A second run finds padCount at 0 and has nothing left to free.
  Pad_ReleaseDevices();
  if (auto* keyboard = static_cast<IDirectInputDevice8W*>(input.keyboardDevice)) {
    keyboard->SetEventNotification(nullptr);
    keyboard->Unacquire();
    keyboard->Release();
    input.keyboardDevice = nullptr;
  }
  if (input.keyboardEvent != nullptr) WinApiTable.CloseHandle(input.keyboardEvent);
  input.keyboardEvent = nullptr;
  if (auto* mouse = static_cast<IDirectInputDevice8W*>(input.mouseDevice)) {
    mouse->Unacquire();
    mouse->Release();
    input.mouseDevice = nullptr;
  }
  DirectInputOf(input)->Release();
  input.directInput = 0;
  if (input.xinputModule != nullptr) FreeLibrary(input.xinputModule);
  input.xinputModule = nullptr;
  // The entry points lie in the library just freed, so they are cleared together with it.
  input.xinputGetState = input.xinputSetState = input.xinputGetKeystroke = nullptr;
  return 0;
}

// The XInput queues have to be emptied as well as the marks: keystrokes left in a queue would come
// back as presses at the next read.
void Pad_DropUnreadPresses() {
  INPUT_SYSTEM& input = GetInputSystem();
  for (int i = 0; i < input.padCount && i < 16; ++i) {
    TakeXInputKeystrokes(input.pads[i], false);
    input.pads[i].buttonsPressedSinceRead = 0;
  }
}

// Frees the devices of the registered pads and puts all 16 records back to neutral. With padCount
// at 0, Pad_Refresh answers -1 until the next enumeration.
int Pad_ReleaseDevices() {
  INPUT_SYSTEM& input = GetInputSystem();
  for (int i = 0; i < input.padCount && i < 16; ++i) ReleaseDevicePad(input.pads[i]);
  for (PAD_RECORD& pad : input.pads) ClearPadRecord(pad);
  input.padCount = 0;
  return 0;
}

int Input_ReleasePads() {
  if (!GetInputSystem().initialised) return -1;
  return Pad_ReleaseDevices();
}

// Builds the pad table anew, so pad indexes may change and pointers kept to the old devices are
// dead afterwards. XInput goes first because RegisterDirectInputPad looks at the XInput pads
// already in the table to avoid entering one controller twice. Returns -1 and leaves the table
// alone when DirectInput is wanted but not available.
int Pad_EnumerateAll() {
  WinApi_EnsureLoaded();
  INPUT_SYSTEM& input = GetInputSystem();
  IDirectInput8W* directInput = DirectInputOf(input);
  if (!input.noDirectInput && directInput == nullptr) return -1;
  Input_ReleasePads();
  AppendLogUtf16(u"ジョイパッドの初期化... \n");
  IndentLog();
  input.padCount = 0;
  input.xinputPadCount = 0;
  AppendLogUtf16(u"XInput 対応コントローラーのチェックを開始します");
  IndentLog();
  RegisterXInputPads(input);
  UnindentLog();
  AppendLogUtf16(u"XInput 対応コントローラーのチェック完了");
  if (directInput == nullptr) {
    UnindentLog();
    // Without DirectInput the multimedia joysticks follow the XInput pads; a re-enumeration
    // registers them again instead of leaving them out until the next input start.
    if (input.directInput == -1) RegisterJoysticks(input);
    return 0;
  }
  AppendLogUtf16(u"DirectInput 対応ジョイパッドの列挙を開始します");
  IndentLog();
  // Calls RegisterDirectInputPad for the attached game controllers one after another, before it
  // returns.
  directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, RegisterDirectInputPad, nullptr, DIEDFL_ATTACHEDONLY);
  UnindentLog();
  AppendLogUtf16(u"DirectInput 対応ジョイパッドの列挙終了");
  UnindentLog();
  return 0;
}

int Pad_EnumerateAllLogged() {
  INPUT_SYSTEM& input = GetInputSystem();
  if (!input.initialised) return -1;
  if (Pad_EnumerateAll() != 0) return -1;
  AppendLogUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
  return 0;
}

// Brings one pad up to date, at most once per timeGetTime tick, so that a program asking for many
// values in a row causes one device read. Returns -1 for an index outside the table or a read
// broken off by the pump, and 0 otherwise, also when the stored values were fresh enough.
int Pad_Refresh(int index) {
  WinApi_EnsureLoaded();
  INPUT_SYSTEM& input = GetInputSystem();
  if (index < 0 || index >= input.padCount || index >= 16) return -1;
  PAD_RECORD& pad = input.pads[index];
  const std::uint32_t now = WinApiTable.timeGetTime();
  if (pad.xinputUser >= 0) {
    if (now == pad.lastRefreshTime) return 0;
    pad.lastRefreshTime = now;
    return RefreshXInput(pad);
  }
  if (DirectInputOf(input) != nullptr) {
    if (pad.device == nullptr) return 0;
    // A DirectInput pad is read again within the same tick if its event says that something
    // changed.
    if (now == pad.lastRefreshTime && !EventSignalled(pad.event)) return 0;
    pad.lastRefreshTime = now;
    return RefreshDirectInput(pad, index);
  }
  if (now == pad.lastRefreshTime) return 0;
  pad.lastRefreshTime = now;
  return RefreshJoystick(pad, index);
}

// An XInput pad counts as having both motors. A DirectInput pad has a motor only where its effect
// could be created.
int Pad_IsMotorUsable(const PAD_RECORD* pad, int motor) {
  if (pad == nullptr || motor < 0 || motor > 1) return 0;
  return (pad->xinputUser >= 0 || (pad->device != nullptr && pad->motors[motor].effect != nullptr)) ? 1 : 0;
}

// Hands a changed dead zone to the DirectInput device, which applies it itself. XInput pads and
// joysticks need nothing here, since their readers use pad.deadZone at each refresh.
int Pad_ApplyDeadZone(PAD_RECORD* pad) {
  if (pad == nullptr || pad->device == nullptr) return 0;
  IDirectInputDevice8W* device = DeviceOf(*pad);
  for (DWORD offset : kAxisOffsets) {
    DIPROPDWORD zone{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET},
                     static_cast<DWORD>(static_cast<std::int64_t>(pad->deadZone) * 10000 >> 16)};
    device->SetProperty(DIPROP_DEADZONE, &zone.diph);
  }
  return 0;
}

namespace {

// Stops one motor (motor below 0: both) of a valid pad index.
void StopMotors(int index, int motor) {
  INPUT_SYSTEM& input = GetInputSystem();
  if (motor < 0) {
    StopMotors(index, 0);
    StopMotors(index, 1);
    return;
  }
  if (motor >= 2) return;
  PAD_MOTOR& m = input.pads[index].motors[motor];
  // A motor that is not playing is left alone, so stopping twice sends nothing. The power goes
  // back to its full value of 10000 for the next start.
  if (Pad_IsMotorUsable(&input.pads[index], motor) && m.playing) {
    m.playing = 0;
    m.power = 10000;
    Pad_ApplyVibration();
  }
}

}  // namespace

// Adds up the playing time of each motor and stops those that reach their limit; a negative limit
// plays on until stopped. With a limit of 500, elapsed at 480 and 16 ms per pump, the motor goes
// to 496, then 512, and stops. The actual length is therefore rounded up to the next pump.
int Pad_UpdateVibrationTimers() {
  INPUT_SYSTEM& input = GetInputSystem();
  if (!input.initialised) return 0;
  const int now = GetTimeMilliseconds();
  for (int i = 0; i < input.padCount; ++i) {
    for (int j = 0; j < 2; ++j) {
      PAD_MOTOR& motor = input.pads[i].motors[j];
      if (!Pad_IsMotorUsable(&input.pads[i], j) || !motor.playing || motor.timeLimit < 0 || now == motor.lastTick) continue;
      // If the clock has gone back, this step counts as 0 ms instead of taking time off the
      // elapsed sum.
      if (now < motor.lastTick) motor.lastTick = now;
      motor.elapsed += now - motor.lastTick;
      motor.lastTick = now;
      // Stopped without the pad operations' wait for the window: the timers run at the end of a
      // pump, and one that let the window go would wait there in a nested pump; one that ends
      // early (a close is on its way) would run these timers again and nest without end.
      if (motor.elapsed >= motor.timeLimit) StopMotors(i, j);
    }
  }
  // Runs on each pump even when no timer ended, so that a change of the window's active state and
  // the once-a-second repeat reach the pads.
  if (input.initialised) Pad_SendVibration();
  return 0;
}

int StopPadVibration(int padNumber, int motor) {
  int result = 0;
  // When the prologue refuses, it has already set the result to return. A negative motor number
  // passes through to StopMotors and stops both.
  if (!Input_Prologue(&result)) return result;
  INPUT_SYSTEM& input = GetInputSystem();
  const int index = Input_PadIndex(padNumber);
  if (index < 0 || index >= input.padCount) return 0;
  StopMotors(index, motor);
  return 0;
}

int Pad_ApplyVibration() {
  if (GetInputSystem().initialised) Pad_SendVibration();
  return 0;
}

namespace {

// Sends both motor speeds of an XInput pad in one call, but only if something changed or more than
// a second has passed. While the window is inactive the motors are sent as 0, unless the program
// runs while inactive. The playing and power fields stay untouched, so the vibration comes back
// with the window.
void SendXInput(PAD_RECORD& pad, bool active, bool inactiveRun, int now) {
  auto setState = reinterpret_cast<XInputSetStateFn>(GetInputSystem().xinputSetState);
  bool changed = false;
  // One call carries both motors, so motor 0's send time stands for the pair.
  const bool refreshDue = now - pad.motors[0].lastSendTime > 1000;
  XINPUT_VIBRATION speeds{0, 0};
  if (!active && !inactiveRun) {
    for (PAD_MOTOR& motor : pad.motors) {
      if (motor.sentPower != 0 || refreshDue) changed = true;
      motor.sentPower = 0;
      motor.sentState = 0;
    }
  } else {
    for (int j = 0; j < 2; ++j) {
      PAD_MOTOR& motor = pad.motors[j];
      const int power = motor.playing ? motor.power : 0;
      // Scales 0 to 10000 to the full 16-bit range: 10000 gives 65535 and 5000 gives 32767. The
      // product would overflow 32 bits, hence the 64-bit step.
      const auto speed = static_cast<WORD>(static_cast<std::int64_t>(power) * 65535 / 10000);
      (j == 0 ? speeds.wLeftMotorSpeed : speeds.wRightMotorSpeed) = speed;
      if (motor.sentPower != power || refreshDue) changed = true;
      motor.sentPower = power;
      motor.sentState = motor.playing;
    }
    changed = changed || inactiveRun;
  }
  if (setState != nullptr && changed) {
    setState(static_cast<DWORD>(pad.xinputUser), &speeds);
    pad.motors[0].lastSendTime = now;
  }
}

// Sends only the difference between the wanted and the last sent state of each effect, and repeats
// it after a second without a send. An inactive window stops the effects here whatever the
// run-while-inactive setting says, unlike SendXInput.
void SendDirectInput(PAD_RECORD& pad, bool active, int now) {
  UpdateBlock block;
  block.effect.dwSize = sizeof(DIEFFECT);
  block.effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN;
  block.effect.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
  // The effect points at the magnitude inside the same block, so writing block.force.lMagnitude is
  // enough to change what the next SetParameters sends.
  block.effect.lpvTypeSpecificParams = &block.force;
  for (PAD_MOTOR& motor : pad.motors) {
    IDirectInputEffect* effect = EffectOf(motor);
    if (effect == nullptr) continue;
    const bool stale = now - motor.lastSendTime > 1000;
    if (!active) {
      if (motor.sentPower == 0 && motor.sentState == 0 && !stale) continue;
      block.force.lMagnitude = 0;
      if (motor.sentState != 0 || stale) effect->Stop();
      if (motor.sentPower != 0 || stale) effect->SetParameters(&block.effect, DIEP_TYPESPECIFICPARAMS);
      motor.sentPower = 0;
      motor.sentState = 0;
      motor.lastSendTime = now;
      continue;
    }
    const int power = motor.playing ? motor.power : 0;
    if (motor.sentPower == power && motor.sentState == (power > 0 ? 1 : 0) && !stale) continue;
    block.force.lMagnitude = power;
    const bool powerChanged = motor.sentPower != power || stale;
    if (power > 0 && motor.sentState == 1) {
      // DIEP_NORESTART changes the strength of a running effect without playing it from the
      // beginning again.
      if (powerChanged) effect->SetParameters(&block.effect, DIEP_TYPESPECIFICPARAMS | DIEP_NORESTART);
    } else if (power > 0) {
      if (powerChanged) effect->SetParameters(&block.effect, DIEP_TYPESPECIFICPARAMS);
      effect->Start(INFINITE_DURATION, 0);
    } else {
      if (motor.sentState != 0 || stale) effect->Stop();
      if (motor.sentPower != 0 || stale) effect->SetParameters(&block.effect, DIEP_TYPESPECIFICPARAMS);
    }
    motor.sentPower = power;
    motor.sentState = motor.playing;
    motor.lastSendTime = now;
  }
}

}  // namespace

int Pad_SendVibration() {
  INPUT_SYSTEM& input = GetInputSystem();
  // Nothing is sent, not even to XInput pads, while DirectInput is wanted but its object is not
  // there.
  if (!input.noDirectInput && DirectInputOf(input) == nullptr) return 0;
  const bool inactiveRun = GetRunWhileInactive() != 0;
  const bool active = IsWindowActive() != 0;
  const int now = GetTimeMilliseconds();
  for (int i = 0; i < input.padCount && i < 16; ++i) {
    PAD_RECORD& pad = input.pads[i];
    if (pad.xinputUser >= 0) SendXInput(pad, active, inactiveRun, now);
    else if (pad.device != nullptr) SendDirectInput(pad, active, now);
  }
  return 0;
}

// Takes the DirectInput devices again to suit the window's active state: exclusive in front for an
// active window, shared in the background otherwise. Unacquire has to come first, because the
// cooperative level of an acquired device cannot be changed.
int Input_ReacquireDevices() {
  INPUT_SYSTEM& input = GetInputSystem();
  if (DirectInputOf(input) == nullptr) return 0;
  const HWND window = GetWindowHandle();
  const bool active = IsWindowActive() != 0;
  for (int i = 0; i < input.padCount && i < 16; ++i) {
    IDirectInputDevice8W* device = DeviceOf(input.pads[i]);
    if (device == nullptr) continue;
    device->Unacquire();
    if (!active || device->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_EXCLUSIVE) != S_OK) {
      device->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
    }
    // The exclusive level may be accepted and still not be acquired if the window is not really in
    // front; the pad then falls back to shared access.
    if (FAILED(device->Acquire())) {
      device->SetCooperativeLevel(window, DISCL_BACKGROUND | DISCL_NONEXCLUSIVE);
      device->Acquire();
    }
  }
  if (auto* keyboard = static_cast<IDirectInputDevice8W*>(input.keyboardDevice)) {
    keyboard->Unacquire();
    keyboard->Acquire();
  }
  return 0;
}

int Pad_IsXInputDeviceByWmi(const GUID* productGuid) {
  if (productGuid == nullptr) return 0;
  // The WMI locator: a system without it answers "not an XInput controller".
  void* locator = nullptr;
  if (Input_CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &locator) != S_OK ||
      locator == nullptr) {
    return 0;
  }
  static_cast<IUnknown*>(locator)->Release();
  return 0;
}

}  // namespace ZeRad
