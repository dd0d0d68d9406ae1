// The DirectInput 8 stand-in, over SDL2 joysticks: every attached SDL joystick is a game
// controller device with up to six absolute axes (X, Y, Z, Rx, Ry, Rz), 32 buttons and one
// point of view, read in the standard joystick format. A joystick that SDL knows as a game
// controller is also served by the XInput stand-in and carries the instance name XInput
// controllers carry, so the library can leave it to XInput; read through DirectInput it reports
// its left stick as X and Y, its triggers as Z (the left raising it), its right stick as Rx and
// Ry, ten buttons (A, B, X, Y, shoulders, back, start, stick presses) and the d-pad as the POV.
// A device with rumble makes the constant-force and sine effects, which drive its low- and
// high-frequency motors. The system keyboard and mouse are not offered as devices: the library
// then reads them from the Windows key state. The object is made through the one COM creation
// call input makes (Input_CoCreateInstance), which knows this class only.
#pragma once

#include <cstdint>

#include "platform/win32/com_base.h"
#include "platform/win32/windows_types.h"

inline constexpr GUID CLSID_DirectInput8 = {0x25E609E4, 0xB259, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID IID_IDirectInput8W = {0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
inline constexpr GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr GUID GUID_ConstantForce = {0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID GUID_Sine = {0x13541C23, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
inline constexpr GUID CLSID_WbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
inline constexpr GUID IID_IWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

inline constexpr DWORD DIRECTINPUT_VERSION_8 = 0x0800;
inline constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
inline constexpr DWORD DIEDFL_ATTACHEDONLY = 0x1;
inline constexpr BOOL DIENUM_STOP = 0;
inline constexpr BOOL DIENUM_CONTINUE = 1;
inline constexpr DWORD DISCL_EXCLUSIVE = 0x1;
inline constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
inline constexpr DWORD DISCL_FOREGROUND = 0x4;
inline constexpr DWORD DISCL_BACKGROUND = 0x8;
inline constexpr DWORD DIPH_DEVICE = 0;
inline constexpr DWORD DIPH_BYOFFSET = 1;
inline constexpr DWORD DIDF_ABSAXIS = 0x1;
inline constexpr DWORD DIDF_RELAXIS = 0x2;
inline constexpr DWORD DIEFF_CARTESIAN = 0x10;
inline constexpr DWORD DIEFF_POLAR = 0x20;
inline constexpr DWORD DIEFF_OBJECTOFFSETS = 0x2;
inline constexpr DWORD DIEP_TYPESPECIFICPARAMS = 0x100;
inline constexpr DWORD DIEP_NORESTART = 0x40000000;
inline constexpr DWORD DIDC_ATTACHED = 0x1;
inline constexpr DWORD DIDC_FORCEFEEDBACK = 0x100;
inline constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
inline constexpr DWORD DI8DEVTYPE_GAMEPAD = 0x15;
inline constexpr DWORD INFINITE_DURATION = 0xFFFFFFFF;
inline constexpr LONG DI_DEGREES = 100;

inline constexpr HRESULT DI_POLLEDDEVICE = 2;
inline constexpr HRESULT DI_BUFFEROVERFLOW = 1;
inline constexpr DWORD DIGDD_PEEK = 0x1;
inline constexpr HRESULT DI_NOEFFECT = 1;
inline constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
inline constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
inline constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
inline constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
inline constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT DIERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DIERR_NOTBUFFERED = static_cast<HRESULT>(0x80040207u);
inline constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;

// The property ids are small numbers standing where a GUID pointer goes.
using DIPROPID = const GUID*;
inline DIPROPID DiPropId(std::uintptr_t n) { return reinterpret_cast<DIPROPID>(n); }
inline const DIPROPID DIPROP_BUFFERSIZE = DiPropId(1);
inline const DIPROPID DIPROP_RANGE = DiPropId(4);
inline const DIPROPID DIPROP_DEADZONE = DiPropId(5);

struct DIOBJECTDATAFORMAT {
  const GUID* pguid;
  DWORD dwOfs;
  DWORD dwType;
  DWORD dwFlags;
};

struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;
  DWORD dwNumObjs;
  const DIOBJECTDATAFORMAT* rgodf;
};

struct DIJOYSTATE {
  LONG lX, lY, lZ, lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];
  BYTE rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80);

struct DIDEVCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
  DWORD dwFFSamplePeriod;
  DWORD dwFFMinTimeResolution;
  DWORD dwFirmwareRevision;
  DWORD dwHardwareRevision;
  DWORD dwFFDriverVersion;
};
static_assert(sizeof(DIDEVCAPS) == 44);

#pragma pack(push, 4)
struct DIDEVICEINSTANCEW {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  WCHAR tszInstanceName[260];
  WCHAR tszProductName[260];
  GUID guidFFDriver;
  WORD wUsagePage;
  WORD wUsage;
};
#pragma pack(pop)
static_assert(sizeof(DIDEVICEINSTANCEW) == 1100);

struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};

// One change of a device's object from its buffer: the object's offset in the data format
// (a joystick's button k is offsetof(DIJOYSTATE, rgbButtons) + k), its new value (a button's
// 0x80 pressed, 0 let go), the time in milliseconds and the order of the changes.
struct DIDEVICEOBJECTDATA {
  DWORD dwOfs;
  DWORD dwData;
  DWORD dwTimeStamp;
  DWORD dwSequence;
  UINT_PTR uAppData;
};

struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};

struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

struct DIENVELOPE {
  DWORD dwSize;
  DWORD dwAttackLevel;
  DWORD dwAttackTime;
  DWORD dwFadeLevel;
  DWORD dwFadeTime;
};

struct DICONSTANTFORCE {
  LONG lMagnitude;
};

struct DIPERIODIC {
  DWORD dwMagnitude;
  LONG lOffset;
  DWORD dwPhase;
  DWORD dwPeriod;
};

struct DIEFFECT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDuration;
  DWORD dwSamplePeriod;
  DWORD dwGain;
  DWORD dwTriggerButton;
  DWORD dwTriggerRepeatInterval;
  DWORD cAxes;
  DWORD* rgdwAxes;
  LONG* rglDirection;
  DIENVELOPE* lpEnvelope;
  DWORD cbTypeSpecificParams;
  void* lpvTypeSpecificParams;
  DWORD dwStartDelay;
};

struct IDirectInputEffect : IUnknown {
  virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;
  virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unload() = 0;
};

struct IDirectInputDevice8W : IUnknown {
  virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
  virtual HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  virtual HRESULT SetEventNotification(HANDLE event) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* info) = 0;
  virtual HRESULT CreateEffect(REFGUID kind, const DIEFFECT* effect, IDirectInputEffect** made, IUnknown* outer) = 0;
  virtual HRESULT Poll() = 0;
  // The buffered changes (DIPROP_BUFFERSIZE sets the buffer's size, 0 by default: none kept):
  // at most *count of them, oldest first, taken from the buffer unless flags hold DIGDD_PEEK;
  // *count becomes the number given. DI_BUFFEROVERFLOW when changes were lost to a full buffer.
  virtual HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) = 0;
};

using LPDIENUMDEVICESCALLBACKW = BOOL (*)(const DIDEVICEINSTANCEW* instance, void* context);

struct IDirectInput8W : IUnknown {
  virtual HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8W** device, IUnknown* outer) = 0;
  virtual HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKW callback, void* context, DWORD flags) = 0;
  virtual HRESULT Initialize(HINSTANCE instance, DWORD version) = 0;
};

// Creates the DirectInput 8 object; every other class (the WMI locator among them) is not
// registered.
HRESULT Input_CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** object);

// ---- settings and reports for tests ----
// Plays a system without DirectInput: the class is not registered while hidden.
void DirectInputStandIn_SetHidden(bool hidden);
// The cooperative level and acquisition of the newest live device of an SDL joystick instance;
// false when there is none.
bool DirectInputStandIn_DeviceState(int sdlInstance, DWORD* cooperativeLevel, bool* acquired);
// Takes the device from the library as another program would: it is unacquired.
void DirectInputStandIn_Unacquire(int sdlInstance);
