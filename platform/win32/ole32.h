// Of COM's base library only the parser of class identifiers: the ASIO output turns the text
// its driver's registry key holds into the identifier it creates the driver by. The rest of COM
// lives with the stand-ins that hand out objects (audio_com.h and the graphics ones).
#pragma once

#include "platform/win32/windows_types.h"

inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

// Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal digits of either case) into
// `classId`; CO_E_CLASSSTRING for any other text (program identifiers are not looked up).
HRESULT CLSIDFromString(const char16_t* text, GUID* classId);
