// The platform side of input: the platform start and end, pad registration (XInput pads when
// the XInput library loads, then multimedia joysticks when DirectInput is not used), the pad
// refresh from each source, the vibration motors and the re-acquire after activation changes.
#pragma once

#include "library/core/input.h"

namespace ZeRad {

int SetUseDirectInput(int flag);
int Input_PlatformInitialize();
int Input_PlatformTerminate();
int Pad_EnumerateAll();
int Pad_EnumerateAllLogged();
int Pad_Refresh(int index);
int Pad_IsMotorUsable(const PAD_RECORD* pad, int motor);
int Pad_ApplyDeadZone(PAD_RECORD* pad);
int Pad_UpdateVibrationTimers();
int StopPadVibration(int padNumber, int motor);
int Pad_ApplyVibration();
int Pad_SendVibration();
int Input_ReacquireDevices();
int Input_ReleasePads();
int Pad_ReleaseDevices();
// Drops the pad-button presses no read has taken, those the pads' records and XInput's queues
// hold (DirectInput's buffers go with the re-acquire of an activation change).
void Pad_DropUnreadPresses();
// 1 when WMI names the product as an XInput controller.
int Pad_IsXInputDeviceByWmi(const GUID* productGuid);
// Installs the default dead zone (22937, 0.35) once.
void Pad_EnsureDeadZoneDefault();
// Gives a pad registered at `index` its dead zone: the one the program set for that pad number,
// else the default.
void Pad_TakeDeadZone(PAD_RECORD& pad, int index);

}  // namespace ZeRad
