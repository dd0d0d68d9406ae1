// The registry calls the library makes directly (see advapi32.h).
#include "platform/win32/advapi32.h"

LONG RegCloseKey(HKEY) { return static_cast<LONG>(ERROR_SUCCESS); }
