// Every Windows function and type the Win32 stand-in declares, in one include. The library's
// run-time table of Windows functions (library/core/winapi_table.h) takes its slot types from
// here; a new stand-in header goes in this list.
#pragma once

#include "platform/win32/comctl32.h"
#include "platform/win32/file_api.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/gdi32_font.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/imm32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/module_loader.h"
#include "platform/win32/ntdll.h"
#include "platform/win32/shell32.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_records.h"
#include "platform/win32/usp10.h"
#include "platform/win32/windows_types.h"
#include "platform/win32/winmm.h"
#include "platform/win32/winmm_joystick.h"
