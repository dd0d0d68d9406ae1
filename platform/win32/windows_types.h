// The basic Windows data types of the platform stand-in, with the sizes Windows gives them on a
// 64-bit build: DWORD and LONG are 32 bits, WCHAR is a 16-bit UTF-16 unit (char16_t, never
// wchar_t), handles are opaque pointers. Library code and the stand-ins share these so that
// records whose layout a data format fixes keep their widths.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using DWORD64 = std::uint64_t;
using QWORD = std::uint64_t;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using FLOAT = float;
using HRESULT = std::int32_t;
using ATOM = std::uint16_t;
using LANGID = std::uint16_t;
using LCID = std::uint32_t;
using COLORREF = std::uint32_t;

// Pointer-sized integers (64-bit on this platform).
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using SSIZE_T = std::ptrdiff_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPWORD = WORD*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;
using LPINT = INT*;
using LPSTR = CHAR*;
using LPCSTR = const CHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PSTR = CHAR*;
using PCSTR = const CHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;

// Handles. HANDLE is an untyped kernel-object handle; the others are distinct opaque pointer
// types so that passing one kind where another is expected does not compile.
using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;
// The struct is declared but never completed, so a handle can be passed and compared but not
// dereferenced. The closing semicolon comes from each use, and the macro is undefined after the
// last one.
#define PLAVO_WIN32_OPAQUE_HANDLE(name) \
  struct name##_Opaque;                 \
  using name = name##_Opaque*
PLAVO_WIN32_OPAQUE_HANDLE(HWND);
PLAVO_WIN32_OPAQUE_HANDLE(HINSTANCE);
PLAVO_WIN32_OPAQUE_HANDLE(HDC);
PLAVO_WIN32_OPAQUE_HANDLE(HFONT);
PLAVO_WIN32_OPAQUE_HANDLE(HBITMAP);
PLAVO_WIN32_OPAQUE_HANDLE(HBRUSH);
PLAVO_WIN32_OPAQUE_HANDLE(HPEN);
PLAVO_WIN32_OPAQUE_HANDLE(HRGN);
PLAVO_WIN32_OPAQUE_HANDLE(HPALETTE);
PLAVO_WIN32_OPAQUE_HANDLE(HMENU);
PLAVO_WIN32_OPAQUE_HANDLE(HICON);
PLAVO_WIN32_OPAQUE_HANDLE(HACCEL);
PLAVO_WIN32_OPAQUE_HANDLE(HKEY);
PLAVO_WIN32_OPAQUE_HANDLE(HMONITOR);
PLAVO_WIN32_OPAQUE_HANDLE(HRSRC);
PLAVO_WIN32_OPAQUE_HANDLE(HIMC);
PLAVO_WIN32_OPAQUE_HANDLE(HDROP);
PLAVO_WIN32_OPAQUE_HANDLE(HHOOK);
PLAVO_WIN32_OPAQUE_HANDLE(HTOUCHINPUT);
PLAVO_WIN32_OPAQUE_HANDLE(HRAWINPUT);
PLAVO_WIN32_OPAQUE_HANDLE(HWAVEOUT);
#undef PLAVO_WIN32_OPAQUE_HANDLE
using HMODULE = HINSTANCE;
using HGDIOBJ = void*;
using HCURSOR = HICON;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using PHKEY = HKEY*;

// A function looked up by name; callers cast it to the function's real type. It is a pointer
// to a function without parameters or result, the one type that converts to any other
// function pointer type without a warning.
using FARPROC = void (*)();
using PROC = FARPROC;

#ifndef TRUE
// The guards let a header included earlier bring its own TRUE and FALSE without a redefinition.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

inline constexpr DWORD MAX_PATH = 260;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
// Not constexpr, because a reinterpret_cast is not allowed in a constant expression. The value has
// all bits set and is not null, so a null test does not catch it.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

inline constexpr HRESULT S_OK = 0;
// Not negative, so SUCCEEDED(S_FALSE) is true; code that must tell it from S_OK has to compare the
// value.
inline constexpr HRESULT S_FALSE = 1;
// The failure codes have bit 31 set and do not fit a signed 32-bit literal, hence the cast:
// 0x80004005 becomes -2147467259, which FAILED recognises by its sign.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
// Error codes of GetLastError.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298;

// The cast matters when the argument is unsigned: without it 0x80004005u would compare as >= 0 and
// count as a success.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Goes through a 64-bit unsigned value, so a negative argument keeps its low bits: -2 gives
// 0xFFFE. The result is unsigned; a signed coordinate needs a further cast to SHORT.
#define LOWORD(value) static_cast<WORD>(static_cast<DWORD_PTR>(value) & 0xFFFF)
// Takes bits 16 to 31 even of a 64-bit argument and drops those above: 0x12345678 gives 0x1234.
#define HIWORD(value) static_cast<WORD>((static_cast<DWORD_PTR>(value) >> 16) & 0xFFFF)
#define LOBYTE(value) static_cast<BYTE>(static_cast<DWORD_PTR>(value) & 0xFF)
#define HIBYTE(value) static_cast<BYTE>((static_cast<DWORD_PTR>(value) >> 8) & 0xFF)
// Each part is cut to a byte first, so an oversized low part cannot spill into the high one:
// MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(low, high) static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8))
// The high half is widened to DWORD before the shift, since shifting a promoted signed int could
// overflow. A high half of 0x8000 or more makes the result negative.
#define MAKELONG(low, high) static_cast<LONG>((static_cast<WORD>(low)) | (static_cast<DWORD>(static_cast<WORD>(high)) << 16))
// Red lies in the lowest byte: RGB(0x11, 0x22, 0x33) is 0x00332211. That is the reverse of
// 0x00RRGGBB pixels, so the two cannot be exchanged without swapping red and blue.
#define RGB(r, g, b) static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 16))

// Both views cover the same eight bytes, low half first, which matches QuadPart only on a
// little-endian machine. The sign sits in HighPart: a QuadPart of -1 shows as LowPart 0xFFFFFFFF
// and HighPart -1.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// As LARGE_INTEGER but with an unsigned high half: QuadPart 0x100000000 is HighPart 1, LowPart 0.
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

// The fields pack without padding: 4 + 2 + 2 + 8 = 16 bytes. The first three are integers in
// machine byte order, Data4 is plain bytes.
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

// By Windows convention right and bottom lie just outside the area, so the width is right - left:
// 10 to 110 is 100 wide.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;

// Two DWORDs rather than one 64-bit integer, so it needs only 4-byte alignment; join the halves,
// for instance in a ULARGE_INTEGER, before doing arithmetic.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

// The weekday stands between month and day, so a positional initialiser must not skip it.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// On a 64-bit build the pointer is aligned to 8, which leaves four bytes of padding after nLength
// and makes the record 24 bytes.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// A change to an alias or a field that alters one of these sizes stops the build here instead of
// shifting the fields of stored records.
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(WCHAR) == 2 && sizeof(BOOL) == 4);
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(GUID) == 16 && sizeof(RECT) == 16);
static_assert(sizeof(FILETIME) == 8 && sizeof(SYSTEMTIME) == 16);
