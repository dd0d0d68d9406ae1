// The narrow/wide wrappers of Windows functions: pass-through when the wide forms work, else
// text converted to the narrow char code for the A form and results converted back.
#include "library/core/winapi_wrappers.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <atomic>

#include "library/core/char_code.h"
#include "library/core/memory.h"
#include "library/core/string_functions.h"

namespace ZeRad {

namespace {

// Reinterprets a table slot, whether a FARPROC or a typed pointer, as the signature Function. The
// address stays the same and nothing checks that the signature fits the slot, so each caller must
// name the type of the very form it picks. A null slot stays null, and calling the result would
// then crash.
template <class Function, class Slot>
Function As(Slot slot) {
  return reinterpret_cast<Function>(slot);
}

// Set through WinApi_SetConversionAllocator; null means MemAlloc. Its blocks are given back with
// MemFree by ~NarrowText, so a replacement must return memory that MemFree accepts. Returning null
// makes the wrapper take its conversion-failed path.
std::atomic<WinApiConversionAllocator> g_conversionAllocator{nullptr};

// line is the __LINE__ of the wrapper that builds the NarrowText, so an allocation is reported at
// that wrapper, while __FILE__ names this source.
void* AllocateConversion(std::uint32_t size, int line) {
  // Loaded once into a local: the test and the call then use the same pointer even if another
  // thread resets the allocator in between.
  const WinApiConversionAllocator allocator = g_conversionAllocator.load();
  return allocator ? allocator(size, __FILE__, line) : MemAlloc(size, __FILE__, line);
}

// The flag is decided by the table load, and no wrapper here starts that load. Before the first
// load it reads 0 and the slots are null, so the caller must have run WinApi_EnsureLoaded before
// it calls a wrapper.
bool WideWorks() { return WinApiTable.WideWorks != 0; }

// Calls the W or the A slot with the same arguments.
template <class Function, class WideSlot, class NarrowSlot, class... Args>
auto Switch(WideSlot wide, NarrowSlot narrow, Args... args) {
  // Only the chosen slot is called, so the other one may be null. Both slots are cast to the same
  // Function, which limits this helper to functions whose A and W forms share one signature.
  return WideWorks() ? As<Function>(wide)(args...) : As<Function>(narrow)(args...);
}

// A class or resource name given as a number rather than as text.
bool IsIntegerName(const void* name) {
  // Windows takes a pointer value that fits in 16 bits as a number: an id of 101 or a class atom
  // comes through here as "text" at address 101. Reading characters from it would crash. Null is
  // excluded because it means that no name was given.
  return name != nullptr && reinterpret_cast<std::uintptr_t>(name) < 0x10000;
}

// Counts 16-bit units, not characters, so a surrogate pair counts as 2. The text must not be null
// and must end in a zero unit.
std::size_t WideLength(const char16_t* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// One text argument of a narrow call: the text in the narrow char code, in its own stack
// buffer or, when it may need more than 512 bytes, in a block of the allocator.
class NarrowText {
 public:
  // After construction the caller must test ok() before it uses get(). A failed allocation or an
  // oversized text leaves ok() false and get() null, while a null input leaves ok() true with
  // get() null, so the two cases can be told apart.
  NarrowText(const char16_t* wide, int line) {
    // Null and integer names pass through with their value unchanged and length 0, because Windows
    // gives them a meaning of their own and there is no text to convert.
    if (wide == nullptr || IsIntegerName(wide)) {
      text_ = reinterpret_cast<const char*>(wide);
      return;
    }
    const std::size_t units = WideLength(wide);
    // Room for 6 bytes per unit and 16 more. A text of 82 units needs 82 * 6 + 16 = 508 bytes and
    // stays in the stack buffer; one of 83 units needs 514 and goes to the allocator.
    const std::size_t size = units * 6 + 16;
    char* buffer = stack_;
    if (size > sizeof(stack_)) {
      // The converter takes its sizes as int, so a larger buffer could not be described to it. The
      // check also keeps the cast to 32 bits below from cutting the size short.
      if (size > static_cast<std::size_t>(INT_MAX)) {
        ok_ = false;
        return;
      }
      block_ = static_cast<char*>(AllocateConversion(static_cast<std::uint32_t>(size), line));
      if (block_ == nullptr) {
        ok_ = false;
        return;
      }
      buffer = block_;
    }
    // The input length is passed without the terminator, and the returned count is taken to
    // include the one written to the output.
    length_ = CharCode_ConvertString(wide, static_cast<int>(units), GetWideCharCode(), buffer, static_cast<int>(size),
                                     GetNarrowCharCode());
    length_ = length_ > 0 ? length_ - 1 : 0;  // bytes before the terminator
    text_ = buffer;
  }
  // The block lives as long as the object. The wrappers keep their NarrowText as a local, so the
  // pointer from get() stays valid through the Windows call and is gone once the wrapper returns.
  ~NarrowText() {
    if (block_) MemFree(block_);
  }
  // A copy would free block_ a second time, and its text_ could still point into the stack buffer
  // of the object it was copied from.
  NarrowText(const NarrowText&) = delete;
  NarrowText& operator=(const NarrowText&) = delete;

  // False only when the converted text could not be stored. It says nothing about whether each
  // character had a narrow equivalent.
  bool ok() const { return ok_; }
  const char* get() const { return text_; }
  // Bytes of the converted text before its terminator.
  int length() const { return length_; }

 private:
  // Left uninitialized, as the constructor fills it only when the text fits; pass-through names
  // and allocated blocks do not touch it.
  char stack_[512];
  char* block_ = nullptr;
  const char* text_ = nullptr;
  int length_ = 0;
  bool ok_ = true;
};

// Narrow text from Windows into the caller's wide buffer, terminated within boundBytes.
void ToWide(const char* narrow, void* out, long long boundBytes) {
  // With no buffer or no room nothing is written, not even a terminator. This lets wrappers hand
  // over the caller's pointer and count unchecked.
  if (out == nullptr || boundBytes <= 0) return;
  // boundBytes counts bytes, two per wide unit, and is 64 bits wide so that doubling a 32-bit
  // count cannot wrap: a count of 0x80000000 gives 0x100000000, which is then cut to INT_MAX.
  const int bound = static_cast<int>(std::min<long long>(boundBytes, INT_MAX));
  CharCode_ConvertString(narrow, -1, GetNarrowCharCode(), out, bound, GetWideCharCode());
}

// Wide text into a narrow record field of fieldBytes bytes, terminated.
void ToNarrowField(const WCHAR* wide, void* field, int fieldBytes) {
  // field is untyped because some narrow records declare their text as BYTE arrays and others as
  // char. The input has to be terminated, since -1 is passed in place of a length.
  CharCode_ConvertString(wide, -1, GetWideCharCode(), field, fieldBytes, GetNarrowCharCode());
}

// Counts the narrow forms receive into their own 1024-byte buffers never exceed them.
constexpr UINT kNarrowBufferBytes = 1024;
// A caller's count of 4096 becomes 1024 and one of 260 stays 260. Used wherever the caller's count
// is passed on to a narrow form that writes into such a buffer.
UINT ClampCount(UINT count) { return std::min(count, kNarrowBufferBytes); }

// The fields of a display mode that hold no text, from the narrow layout into the wide one or
// back.
template <class To, class From>
void CopyDisplayModeFields(To& to, const From& from) {
  // The two names, dmSize and dmDriverExtra are left out on purpose: the names need a character
  // conversion, and the sizes differ between the layouts. Both callers, WinApi_CreateDC and
  // WinApi_EnumDisplaySettings, deal with those themselves.
  to.dmSpecVersion = from.dmSpecVersion;
  to.dmDriverVersion = from.dmDriverVersion;
  to.dmFields = from.dmFields;
  // Copied as raw bytes, so the union must have the same size and layout in both records.
  std::memcpy(&to.u, &from.u, sizeof(to.u));
  to.dmColor = from.dmColor;
  to.dmDuplex = from.dmDuplex;
  to.dmYResolution = from.dmYResolution;
  to.dmTTOption = from.dmTTOption;
  to.dmCollate = from.dmCollate;
  to.dmLogPixels = from.dmLogPixels;
  to.dmBitsPerPel = from.dmBitsPerPel;
  to.dmPelsWidth = from.dmPelsWidth;
  to.dmPelsHeight = from.dmPelsHeight;
  to.dmDisplayFlags = from.dmDisplayFlags;
  to.dmDisplayFrequency = from.dmDisplayFrequency;
  to.dmICMMethod = from.dmICMMethod;
  to.dmICMIntent = from.dmICMIntent;
  to.dmMediaType = from.dmMediaType;
  to.dmDitherType = from.dmDitherType;
  to.dmReserved1 = from.dmReserved1;
  to.dmReserved2 = from.dmReserved2;
  to.dmPanningWidth = from.dmPanningWidth;
  to.dmPanningHeight = from.dmPanningHeight;
}

// Function types of the A and W forms whose slots are still untyped in the table.
using DefWindowProcFn = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DispatchMessageFn = LRESULT (*)(const MSG*);
using GetWindowLongFn = LONG (*)(HWND, int);
using IsDialogMessageFn = BOOL (*)(HWND, MSG*);
using LoadCursorWFn = HCURSOR (*)(HINSTANCE, LPCWSTR);
using LoadCursorAFn = HCURSOR (*)(HINSTANCE, LPCSTR);
using LoadIconWFn = HICON (*)(HINSTANCE, LPCWSTR);
using LoadIconAFn = HICON (*)(HINSTANCE, LPCSTR);
using PeekMessageFn = BOOL (*)(MSG*, HWND, UINT, UINT, UINT);
using PostMessageFn = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using SetClassLongFn = DWORD (*)(HWND, int, LONG);
using SetWindowLongFn = LONG (*)(HWND, int, LONG);
using SystemParametersInfoFn = BOOL (*)(UINT, UINT, PVOID, UINT);
using TranslateAcceleratorFn = int (*)(HWND, HACCEL, MSG*);
using EnumFontFamiliesExWFn = int (*)(HDC, LPLOGFONTW, FONTENUMPROCW, LPARAM, DWORD);
using GetCharacterPlacementWFn = DWORD (*)(HDC, LPCWSTR, int, int, LPGCP_RESULTSW, DWORD);
// From here on Char selects the form: WCHAR gives the signature of the W slot and char that of the
// A slot. The template argument and the slot in a call must name the same form, as the cast would
// hide a mismatch.
template <class Char>
using CreateDCFn = HDC (*)(const Char*, const Char*, const Char*, const void*);
template <class Char>
using CreateFileFn = HANDLE (*)(const Char*, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
template <class Char>
using CreateFontFn = HFONT (*)(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                               const Char*);
template <class Char>
using CreateWindowExFn = HWND (*)(DWORD, const Char*, const Char*, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                                  LPVOID);
template <class Char>
using DeleteFileFn = BOOL (*)(const Char*);
template <class Char>
using FindWindowFn = HWND (*)(const Char*, const Char*);
template <class Char>
using GetTextExtentPoint32Fn = BOOL (*)(HDC, const Char*, int, LPSIZE);
template <class Char>
using MessageBoxFn = int (*)(HWND, const Char*, const Char*, UINT);
template <class Char>
using RegOpenKeyFn = LONG (*)(HKEY, const Char*, PHKEY);
template <class Char>
using RegOpenKeyExFn = LONG (*)(HKEY, const Char*, DWORD, REGSAM, PHKEY);
template <class Char>
using RegQueryValueExFn = LONG (*)(HKEY, const Char*, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
template <class Char>
using SetWindowTextFn = BOOL (*)(HWND, const Char*);
template <class Char>
using TextOutFn = BOOL (*)(HDC, int, int, const Char*, int);
template <class Char>
using UnregisterClassFn = BOOL (*)(const Char*, HINSTANCE);
using GetGlyphOutlineFn = DWORD (*)(HDC, UINT, UINT, LPGLYPHMETRICS, DWORD, LPVOID, const MAT2*);
template <class Char>
using DragQueryFileFn = UINT (*)(HDROP, UINT, Char*, UINT);
// Text and record types vary separately here, because the record has its own narrow and wide
// layout. A call has to switch both together.
template <class Char, class Record>
using EnumDisplayDevicesFn = BOOL (*)(const Char*, DWORD, Record*, DWORD);
template <class Char, class Record>
using EnumDisplaySettingsFn = BOOL (*)(const Char*, DWORD, Record*);
template <class Char>
using GetTempPathFn = DWORD (*)(DWORD, Char*);
template <class Char>
using GetTempFileNameFn = UINT (*)(const Char*, const Char*, UINT, Char*);
template <class Char>
using RegEnumKeyFn = LONG (*)(HKEY, DWORD, Char*, DWORD);
template <class Record>
using GetMenuItemInfoFn = BOOL (*)(HMENU, UINT, BOOL, Record*);
template <class Record>
using GetTextMetricsFn = BOOL (*)(HDC, Record*);
template <class Record>
using RegisterClassExFn = ATOM (*)(const Record*);
// Instantiated with void for the narrow form, so that one pointer accepts both the plain
// MONITORINFO and the extended narrow record.
template <class Record>
using GetMonitorInfoFn = BOOL (*)(HMONITOR, Record*);
using CharLowerBuffWFn = DWORD (*)(LPWSTR, DWORD);
using CoCreateInstanceFn = HRESULT (*)(const GUID&, void*, DWORD, const GUID&, void**);

// Copies a narrow find record into the caller's wide one.
void ToWideFindData(const WIN32_FIND_DATAA& narrow, WIN32_FIND_DATAW& wide) {
  // Sizes, times and attributes are the same in both layouts and are copied as they are; only the
  // two names are converted. Callers use this after a successful find only, since narrow holds no
  // entry otherwise.
  wide.dwFileAttributes = narrow.dwFileAttributes;
  wide.ftCreationTime = narrow.ftCreationTime;
  wide.ftLastAccessTime = narrow.ftLastAccessTime;
  wide.ftLastWriteTime = narrow.ftLastWriteTime;
  wide.nFileSizeHigh = narrow.nFileSizeHigh;
  wide.nFileSizeLow = narrow.nFileSizeLow;
  wide.dwReserved0 = narrow.dwReserved0;
  wide.dwReserved1 = narrow.dwReserved1;
  // The bound is the wide array's size in bytes, which is what ToWide expects, not its number of
  // characters.
  ToWide(narrow.cFileName, wide.cFileName, sizeof(wide.cFileName));
  ToWide(narrow.cAlternateFileName, wide.cAlternateFileName, sizeof(wide.cAlternateFileName));
}

// A CoCreateInstance call packed for the main thread: the request head, then the arguments,
// the two identifiers copied.
struct CoCreateRequest {
  // Must stay the first member: WinApi_CoCreateInstance_OnMainThread gets a pointer to the head
  // and casts it back to the whole request.
  MAINTHREAD_REQUEST head;
  GUID classId;
  void* outer;
  DWORD context;
  GUID interfaceId;
  // The caller's own result pointer, not a copy. The main thread writes the created object
  // straight through it, so it must stay valid until the callback has run.
  void** object;
};

}  // namespace

// ---- W or A with the arguments unchanged ----

LRESULT WinApi_DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // wParam and lParam are not converted. For a message that carries a text pointer, the text must
  // already be in the form that is in use.
  return Switch<DefWindowProcFn>(WinApiTable.DefWindowProcW, WinApiTable.DefWindowProcA, window, message, wParam, lParam);
}

LRESULT WinApi_DispatchMessage(const MSG* message) {
  // WinApi_PeekMessage picks its form by the same flag, so a message is fetched and dispatched in
  // the same form as long as the table is not reloaded in between.
  return Switch<DispatchMessageFn>(WinApiTable.DispatchMessageW, WinApiTable.DispatchMessageA, message);
}

LONG WinApi_GetWindowLong(HWND window, int index) {
  // The result is a 32-bit LONG. Pointer-sized window data does not fit on 64-bit Windows; the
  // table has separate GetWindowLongPtr slots for that.
  return Switch<GetWindowLongFn>(WinApiTable.GetWindowLongW, WinApiTable.GetWindowLongA, window, index);
}

BOOL WinApi_IsDialogMessage(HWND dialog, MSG* message) {
  // MSG has one layout for both forms, so a single function type serves both slots and the record
  // needs no copying.
  return Switch<IsDialogMessageFn>(WinApiTable.IsDialogMessageW, WinApiTable.IsDialogMessageA, dialog, message);
}

HCURSOR WinApi_LoadCursor(HINSTANCE instance, LPCWSTR name) {
  if (WideWorks()) return As<LoadCursorWFn>(WinApiTable.LoadCursorW)(instance, name);
  // The name is only cast, not converted, so without the wide forms it has to be an integer id,
  // such as 32512 for the standard arrow. A real text would be read as narrow bytes.
  return As<LoadCursorAFn>(WinApiTable.LoadCursorA)(instance, reinterpret_cast<LPCSTR>(name));
}

HICON WinApi_LoadIcon(HINSTANCE instance, LPCWSTR name) {
  if (WideWorks()) return As<LoadIconWFn>(WinApiTable.LoadIconW)(instance, name);
  // As in WinApi_LoadCursor, this path suits integer ids only.
  return As<LoadIconAFn>(WinApiTable.LoadIconA)(instance, reinterpret_cast<LPCSTR>(name));
}

BOOL WinApi_PeekMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  return Switch<PeekMessageFn>(WinApiTable.PeekMessageW, WinApiTable.PeekMessageA, message, window, filterMin, filterMax, removeFlags);
}

BOOL WinApi_PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The message is handled after this returns, so anything lParam points to must outlive the call.
  return Switch<PostMessageFn>(WinApiTable.PostMessageW, WinApiTable.PostMessageA, window, message, wParam, lParam);
}

LRESULT WinApi_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Borrows DefWindowProcFn, because SendMessage takes and returns the same types. Unlike
  // WinApi_PostMessage, it returns only after the window has handled the message.
  return Switch<DefWindowProcFn>(WinApiTable.SendMessageW, WinApiTable.SendMessageA, window, message, wParam, lParam);
}

DWORD WinApi_SetClassLong(HWND window, int index, LONG value) {
  // value and the returned previous value are 32 bits wide; handles and pointers go through the
  // SetClassLongPtr slots on 64-bit Windows.
  return Switch<SetClassLongFn>(WinApiTable.SetClassLongW, WinApiTable.SetClassLongA, window, index, value);
}

LONG WinApi_SetWindowLong(HWND window, int index, LONG value) {
  return Switch<SetWindowLongFn>(WinApiTable.SetWindowLongW, WinApiTable.SetWindowLongA, window, index, value);
}

BOOL WinApi_SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
  // pvParam is handed on untouched. An action that fills a plain RECT or BOOL works alike in both
  // forms, but one whose record contains text, such as a font description, uses a different layout
  // in each form.
  return Switch<SystemParametersInfoFn>(WinApiTable.SystemParametersInfoW, WinApiTable.SystemParametersInfoA, action, uiParam, pvParam, winIni);
}

int WinApi_TranslateAccelerator(HWND window, HACCEL table, MSG* message) {
  return Switch<TranslateAcceleratorFn>(WinApiTable.TranslateAcceleratorW, WinApiTable.TranslateAcceleratorA, window, table, message);
}

// ---- wide form only ----

int WinApi_EnumFontFamiliesEx(HDC dc, LPLOGFONTW font, FONTENUMPROCW callback, LPARAM data, DWORD flags) {
  // The callback expects wide records, which the A form does not deliver, so there is no narrow
  // path. On -1 the callback has not run at all.
  if (!WideWorks()) return -1;
  return As<EnumFontFamiliesExWFn>(WinApiTable.EnumFontFamiliesExW)(dc, font, callback, data, flags);
}

DWORD WinApi_GetCharacterPlacement(HDC dc, LPCWSTR text, int count, int maxExtent, LPGCP_RESULTSW results,
                                   DWORD flags) {
  // The result record has wide text in it, so there is no narrow path. 0 is also what the Windows
  // function returns on failure, and callers need only one test.
  if (!WideWorks()) return 0;
  return As<GetCharacterPlacementWFn>(WinApiTable.GetCharacterPlacementW)(dc, text, count, maxExtent, results, flags);
}

// ---- text into Windows ----

HDC WinApi_CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* mode) {
  if (WideWorks()) return As<CreateDCFn<WCHAR>>(WinApiTable.CreateDCW)(driver, device, output, mode);
  // Each text is converted and checked before the next one. On an early return the destructors
  // free whatever was already converted, and Windows is not called.
  NarrowText narrowDriver(driver, __LINE__);
  if (!narrowDriver.ok()) return nullptr;
  NarrowText narrowDevice(device, __LINE__);
  if (!narrowDevice.ok()) return nullptr;
  NarrowText narrowOutput(output, __LINE__);
  if (!narrowOutput.ok()) return nullptr;
  // Stays zeroed and unused when the caller gives no mode: the call below then passes null, so
  // that Windows uses the device's own settings rather than an all-zero mode.
  DEVMODEA narrowMode{};
  if (mode != nullptr) {
    CopyDisplayModeFields(narrowMode, *mode);
    ToNarrowField(mode->dmDeviceName, narrowMode.dmDeviceName, sizeof(narrowMode.dmDeviceName));
    ToNarrowField(mode->dmFormName, narrowMode.dmFormName, sizeof(narrowMode.dmFormName));
    // The narrow record has its own size and no driver data behind it.
    narrowMode.dmSize = sizeof(DEVMODEA);
    narrowMode.dmDriverExtra = 0;
  }
  return As<CreateDCFn<char>>(WinApiTable.CreateDCA)(narrowDriver.get(), narrowDevice.get(), narrowOutput.get(),
                                                     mode ? &narrowMode : nullptr);
}

HANDLE WinApi_CreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                         DWORD flags, HANDLE templateFile) {
  if (WideWorks()) {
    return As<CreateFileFn<WCHAR>>(WinApiTable.CreateFileW)(name, access, share, security, creation, flags,
                                                            templateFile);
  }
  // Only the name differs between the two forms. The security record and the template handle hold
  // no text and go to the A form unchanged.
  NarrowText narrowName(name, __LINE__);
  if (!narrowName.ok()) return nullptr;
  return As<CreateFileFn<char>>(WinApiTable.CreateFileA)(narrowName.get(), access, share, security, creation, flags,
                                                         templateFile);
}

HFONT WinApi_CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                        DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
  if (WideWorks()) {
    return As<CreateFontFn<WCHAR>>(WinApiTable.CreateFontW)(height, width, escapement, orientation, weight, italic,
                                                            underline, strikeOut, charSet, outPrecision, clipPrecision,
                                                            quality, pitchAndFamily, faceName);
  }
  // A null face name stays null, which leaves the choice of font to the other attributes; an empty
  // converted text is not put in its place.
  NarrowText narrowFace(faceName, __LINE__);
  if (!narrowFace.ok()) return nullptr;
  return As<CreateFontFn<char>>(WinApiTable.CreateFontA)(height, width, escapement, orientation, weight, italic,
                                                         underline, strikeOut, charSet, outPrecision, clipPrecision,
                                                         quality, pitchAndFamily, narrowFace.get());
}

HWND WinApi_CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  if (WideWorks()) {
    return As<CreateWindowExFn<WCHAR>>(WinApiTable.CreateWindowExW)(exStyle, className, windowName, style, x, y, width,
                                                                    height, parent, menu, instance, parameter);
  }
  // className may be the atom that WinApi_RegisterClassEx returned instead of a text. NarrowText
  // then passes the number through, and the A form finds the class by it.
  NarrowText narrowClass(className, __LINE__);
  if (!narrowClass.ok()) return nullptr;
  NarrowText narrowName(windowName, __LINE__);
  if (!narrowName.ok()) return nullptr;
  return As<CreateWindowExFn<char>>(WinApiTable.CreateWindowExA)(exStyle, narrowClass.get(), narrowName.get(), style,
                                                                 x, y, width, height, parent, menu, instance,
                                                                 parameter);
}

BOOL WinApi_DeleteFile(LPCWSTR name) {
  if (WideWorks()) return As<DeleteFileFn<WCHAR>>(WinApiTable.DeleteFileW)(name);
  NarrowText narrowName(name, __LINE__);
  // FALSE here means that Windows was not called, so its last-error value does not describe this
  // file.
  if (!narrowName.ok()) return FALSE;
  return As<DeleteFileFn<char>>(WinApiTable.DeleteFileA)(narrowName.get());
}

HWND WinApi_FindWindow(LPCWSTR className, LPCWSTR windowName) {
  if (WideWorks()) return As<FindWindowFn<WCHAR>>(WinApiTable.FindWindowW)(className, windowName);
  // Null for either argument means "match any" and must reach the A form as null, which NarrowText
  // ensures. A null result covers both "no such window" and a failed conversion.
  NarrowText narrowClass(className, __LINE__);
  if (!narrowClass.ok()) return nullptr;
  NarrowText narrowName(windowName, __LINE__);
  if (!narrowName.ok()) return nullptr;
  return As<FindWindowFn<char>>(WinApiTable.FindWindowA)(narrowClass.get(), narrowName.get());
}

HMODULE WinApi_GetModuleHandle(LPCWSTR name) {
  // Both slots are typed in the table, so they are called without a cast. A null name asks for the
  // program's own module and stays null on the narrow path as well.
  if (WideWorks()) return WinApiTable.GetModuleHandleW(name);
  NarrowText narrowName(name, __LINE__);
  if (!narrowName.ok()) return nullptr;
  return WinApiTable.GetModuleHandleA(narrowName.get());
}

// The caller's count is passed on, but never beyond the converted text: characters the narrow
// code lacks are left out, and the narrow form must not read past the terminator.
BOOL WinApi_GetTextExtentPoint32(HDC dc, LPCWSTR text, int count, LPSIZE size) {
  if (WideWorks()) return As<GetTextExtentPoint32Fn<WCHAR>>(WinApiTable.GetTextExtentPoint32W)(dc, text, count, size);
  // The text must end in a zero unit even though a count is given, since NarrowText measures and
  // converts the whole of it.
  NarrowText narrowText(text, __LINE__);
  if (!narrowText.ok()) return FALSE;
  // For five characters of which one has no narrow code, the text converts to 4 bytes; min(5, 4)
  // passes 4 and the terminator is not measured.
  return As<GetTextExtentPoint32Fn<char>>(WinApiTable.GetTextExtentPoint32A)(
      dc, narrowText.get(), std::min(count, narrowText.length()), size);
}

int WinApi_MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (WideWorks()) return As<MessageBoxFn<WCHAR>>(WinApiTable.MessageBoxW)(owner, text, caption, type);
  NarrowText narrowText(text, __LINE__);
  // 0 is also MessageBox's own failure value and no button's id, so a caller that tests for a
  // button treats a failed conversion as no answer.
  if (!narrowText.ok()) return 0;
  NarrowText narrowCaption(caption, __LINE__);
  if (!narrowCaption.ok()) return 0;
  return As<MessageBoxFn<char>>(WinApiTable.MessageBoxA)(owner, narrowText.get(), narrowCaption.get(), type);
}

void WinApi_OutputDebugString(LPCWSTR text) {
  if (WideWorks()) {
    WinApiTable.OutputDebugStringW(text);
    return;
  }
  NarrowText narrowText(text, __LINE__);
  // There is no result to report through, so a text that cannot be converted is dropped silently.
  if (narrowText.ok()) WinApiTable.OutputDebugStringA(narrowText.get());
}

LONG WinApi_RegOpenKey(HKEY key, LPCWSTR subKey, PHKEY result) {
  if (WideWorks()) return As<RegOpenKeyFn<WCHAR>>(WinApiTable.RegOpenKeyW)(key, subKey, result);
  NarrowText narrowKey(subKey, __LINE__);
  // Registry functions return 0 for success and an error code otherwise. -1 counts as a failure
  // for a caller that tests against 0, and result has not been written then.
  if (!narrowKey.ok()) return -1;
  return As<RegOpenKeyFn<char>>(WinApiTable.RegOpenKeyA)(key, narrowKey.get(), result);
}

LONG WinApi_RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (WideWorks()) return As<RegOpenKeyExFn<WCHAR>>(WinApiTable.RegOpenKeyExW)(key, subKey, options, access, result);
  NarrowText narrowKey(subKey, __LINE__);
  // Same rule as in WinApi_RegOpenKey: nonzero means failure, and result is left as the caller set
  // it.
  if (!narrowKey.ok()) return -1;
  return As<RegOpenKeyExFn<char>>(WinApiTable.RegOpenKeyExA)(key, narrowKey.get(), options, access, result);
}

LONG WinApi_RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                            LPDWORD dataBytes) {
  if (WideWorks()) {
    return As<RegQueryValueExFn<WCHAR>>(WinApiTable.RegQueryValueExW)(key, valueName, reserved, type, data, dataBytes);
  }
  // A null valueName asks for the key's default value, so it must arrive as null; the pass-through
  // in NarrowText keeps it that way.
  NarrowText narrowName(valueName, __LINE__);
  if (!narrowName.ok()) return -1;
  return As<RegQueryValueExFn<char>>(WinApiTable.RegQueryValueExA)(key, narrowName.get(), reserved, type, data,
                                                                   dataBytes);
}

BOOL WinApi_SetCurrentDirectory(LPCWSTR path) {
  // The current directory belongs to the whole process: a change here also affects how other
  // threads resolve relative paths.
  if (WideWorks()) return WinApiTable.SetCurrentDirectoryW(path);
  NarrowText narrowPath(path, __LINE__);
  if (!narrowPath.ok()) return FALSE;
  return WinApiTable.SetCurrentDirectoryA(narrowPath.get());
}

BOOL WinApi_SetWindowText(HWND window, LPCWSTR text) {
  if (WideWorks()) return As<SetWindowTextFn<WCHAR>>(WinApiTable.SetWindowTextW)(window, text);
  // The narrow copy is freed when this returns. That is early enough to be harmless, because the
  // call does not return before the window has handled the text.
  NarrowText narrowText(text, __LINE__);
  if (!narrowText.ok()) return FALSE;
  return As<SetWindowTextFn<char>>(WinApiTable.SetWindowTextA)(window, narrowText.get());
}

BOOL WinApi_TextOut(HDC dc, int x, int y, LPCWSTR text, int count) {
  if (WideWorks()) return As<TextOutFn<WCHAR>>(WinApiTable.TextOutW)(dc, x, y, text, count);
  NarrowText narrowText(text, __LINE__);
  if (!narrowText.ok()) return FALSE;
  // count is limited as in WinApi_GetTextExtentPoint32, so the text drawn and the text measured
  // are cut at the same byte. The two limits must change together.
  return As<TextOutFn<char>>(WinApiTable.TextOutA)(dc, x, y, narrowText.get(), std::min(count, narrowText.length()));
}

BOOL WinApi_UnregisterClass(LPCWSTR className, HINSTANCE instance) {
  if (WideWorks()) return As<UnregisterClassFn<WCHAR>>(WinApiTable.UnregisterClassW)(className, instance);
  // As with window creation, className may be a class atom, which is passed on as a number.
  NarrowText narrowClass(className, __LINE__);
  if (!narrowClass.ok()) return FALSE;
  return As<UnregisterClassFn<char>>(WinApiTable.UnregisterClassA)(narrowClass.get(), instance);
}

ATOM WinApi_RegisterClassEx(const WNDCLASSEXW* windowClass) {
  if (WideWorks()) return As<RegisterClassExFn<WNDCLASSEXW>>(WinApiTable.RegisterClassExW)(windowClass);
  // The menu name may be an integer resource id and then passes through unconverted. windowClass
  // itself is read without a test on this path and must not be null.
  NarrowText narrowMenu(windowClass->lpszMenuName, __LINE__);
  if (!narrowMenu.ok()) return 0;
  NarrowText narrowClass(windowClass->lpszClassName, __LINE__);
  if (!narrowClass.ok()) return 0;
  // Filled by position, so the values must follow the declared order of WNDCLASSEXA. cbSize can be
  // taken over because the two records differ only in what their text pointers point to, not in
  // size.
  const WNDCLASSEXA narrow{windowClass->cbSize,     windowClass->style,        windowClass->lpfnWndProc,
                           windowClass->cbClsExtra, windowClass->cbWndExtra,   windowClass->hInstance,
                           windowClass->hIcon,      windowClass->hCursor,      windowClass->hbrBackground,
                           narrowMenu.get(),        narrowClass.get(),         windowClass->hIconSm};
  return As<RegisterClassExFn<WNDCLASSEXA>>(WinApiTable.RegisterClassExA)(&narrow);
}

DWORD WinApi_GetGlyphOutline(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD bufferBytes,
                             LPVOID buffer, const MAT2* matrix) {
  if (WideWorks()) {
    return As<GetGlyphOutlineFn>(WinApiTable.GetGlyphOutlineW)(dc, character, format, metrics, bufferBytes, buffer,
                                                               matrix);
  }
  // The character is a single code and not a text, so it is converted by value. Without this step
  // the A form would look up the wide code in the narrow character set and return another glyph.
  const UINT narrowCharacter = CharCode_ConvertChar(character, GetWideCharCode(), GetNarrowCharCode());
  return As<GetGlyphOutlineFn>(WinApiTable.GetGlyphOutlineA)(dc, narrowCharacter, format, metrics, bufferBytes, buffer,
                                                             matrix);
}

BOOL WinApi_VerifyVersionInfo(LPOSVERSIONINFOEXW info, DWORD typeMask, ULONGLONG conditionMask) {
  if (WideWorks()) return WinApiTable.VerifyVersionInfoW(info, typeMask, conditionMask);
  // A separate narrow record is needed because the service-pack text sits inside the structure, so
  // the fields after it lie at other offsets in the wide layout. info must not be null here.
  OSVERSIONINFOEXA narrow{};
  narrow.dwOSVersionInfoSize = info->dwOSVersionInfoSize;
  narrow.dwMajorVersion = info->dwMajorVersion;
  narrow.dwMinorVersion = info->dwMinorVersion;
  narrow.dwBuildNumber = info->dwBuildNumber;
  narrow.dwPlatformId = info->dwPlatformId;
  ToNarrowField(info->szCSDVersion, narrow.szCSDVersion, sizeof(narrow.szCSDVersion));
  narrow.wServicePackMajor = info->wServicePackMajor;
  narrow.wServicePackMinor = info->wServicePackMinor;
  narrow.wSuiteMask = info->wSuiteMask;
  narrow.wProductType = info->wProductType;
  narrow.wReserved = info->wReserved;
  return WinApiTable.VerifyVersionInfoA(&narrow, typeMask, conditionMask);
}

// ---- text and records from Windows ----

UINT WinApi_DragQueryFile(HDROP drop, UINT index, LPWSTR buffer, UINT count) {
  if (WideWorks()) return As<DragQueryFileFn<WCHAR>>(WinApiTable.DragQueryFileW)(drop, index, buffer, count);
  const auto narrowForm = As<DragQueryFileFn<char>>(WinApiTable.DragQueryFileA);
  // A null buffer asks for the length of the name alone. It has to stay null, since giving the
  // local buffer instead would turn the question into a copy.
  if (buffer == nullptr) return narrowForm(drop, index, nullptr, count);
  char narrow[kNarrowBufferBytes];
  // Windows may write nothing, for instance when the index asks for the number of files. The zero
  // makes the buffer a valid empty text for ToWide in that case.
  narrow[0] = 0;
  const UINT result = narrowForm(drop, index, narrow, ClampCount(count));
  // count is in characters and the bound in bytes: 260 characters give 520 bytes. A name longer
  // than the caller's room is cut by the conversion.
  ToWide(narrow, buffer, static_cast<long long>(count) * 2);
  return result;
}

BOOL WinApi_EnumDisplayDevices(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW info, DWORD flags) {
  if (WideWorks()) {
    return As<EnumDisplayDevicesFn<WCHAR, DISPLAY_DEVICEW>>(WinApiTable.EnumDisplayDevicesW)(device, index, info, flags);
  }
  NarrowText narrowDevice(device, __LINE__);
  if (!narrowDevice.ok()) return FALSE;
  DISPLAY_DEVICEA narrow{};
  // Windows reads cb to learn which version of the record it has been given, so it must be set
  // before the call. The rest starts as zero.
  narrow.cb = sizeof(DISPLAY_DEVICEA);
  const BOOL result = As<EnumDisplayDevicesFn<char, DISPLAY_DEVICEA>>(WinApiTable.EnumDisplayDevicesA)(
      narrowDevice.get(), index, &narrow, flags);
  // Written whatever the result is. When the call fails and fills nothing in, the caller gets the
  // zeroed record, with empty texts, rather than its old contents.
  if (info != nullptr) {
    info->cb = narrow.cb;
    info->StateFlags = narrow.StateFlags;
    ToWide(narrow.DeviceName, info->DeviceName, sizeof(info->DeviceName));
    ToWide(narrow.DeviceString, info->DeviceString, sizeof(info->DeviceString));
    ToWide(narrow.DeviceID, info->DeviceID, sizeof(info->DeviceID));
    ToWide(narrow.DeviceKey, info->DeviceKey, sizeof(info->DeviceKey));
  }
  return result;
}

BOOL WinApi_EnumDisplaySettings(LPCWSTR device, DWORD modeIndex, DEVMODEW* mode) {
  if (WideWorks()) {
    return As<EnumDisplaySettingsFn<WCHAR, DEVMODEW>>(WinApiTable.EnumDisplaySettingsW)(device, modeIndex, mode);
  }
  NarrowText narrowDevice(device, __LINE__);
  if (!narrowDevice.ok()) return FALSE;
  DEVMODEA narrow{};
  // Like cb in WinApi_EnumDisplayDevices, the size must describe the narrow record before the
  // call, because that is the one Windows fills.
  narrow.dmSize = sizeof(DEVMODEA);
  const BOOL result = As<EnumDisplaySettingsFn<char, DEVMODEA>>(WinApiTable.EnumDisplaySettingsA)(narrowDevice.get(),
                                                                                                  modeIndex, &narrow);
  if (mode != nullptr) {
    mode->dmSize = narrow.dmSize;
    mode->dmDriverExtra = narrow.dmDriverExtra;
    // Brings over all fields without text; the two sizes above and the two names below are the
    // part this helper leaves to its callers.
    CopyDisplayModeFields(*mode, narrow);
    // The cast is needed because the narrow record declares its names as BYTE arrays, while ToWide
    // takes char.
    ToWide(reinterpret_cast<const char*>(narrow.dmDeviceName), mode->dmDeviceName, sizeof(mode->dmDeviceName));
    ToWide(reinterpret_cast<const char*>(narrow.dmFormName), mode->dmFormName, sizeof(mode->dmFormName));
  }
  return result;
}

DWORD WinApi_GetCurrentDirectory(DWORD bufferLength, LPWSTR buffer) {
  if (WideWorks()) return WinApiTable.GetCurrentDirectoryW(bufferLength, buffer);
  char narrow[kNarrowBufferBytes];
  narrow[0] = 0;
  // The A form is told the size of the local buffer and not the caller's, so the whole path is
  // fetched first and cut to bufferLength only by ToWide. The result is the narrow form's count in
  // bytes.
  const DWORD result = WinApiTable.GetCurrentDirectoryA(kNarrowBufferBytes, narrow);
  ToWide(narrow, buffer, static_cast<long long>(bufferLength) * 2);
  return result;
}

DWORD WinApi_GetTempPath(DWORD bufferLength, LPWSTR buffer) {
  if (WideWorks()) return As<GetTempPathFn<WCHAR>>(WinApiTable.GetTempPathW)(bufferLength, buffer);
  char narrow[264];
  narrow[0] = 0;
  // The buffer is 264 bytes and Windows is told 261, so the terminator stays inside it. As in
  // WinApi_GetCurrentDirectory, the caller's bufferLength matters only for the conversion back.
  const DWORD result = As<GetTempPathFn<char>>(WinApiTable.GetTempPathA)(261, narrow);
  ToWide(narrow, buffer, static_cast<long long>(bufferLength) * 2);
  return result;
}

UINT WinApi_GetTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (WideWorks()) return As<GetTempFileNameFn<WCHAR>>(WinApiTable.GetTempFileNameW)(path, prefix, unique, tempFileName);
  // Both inputs are converted before the call. If either fails, 0 is returned, the function's own
  // failure value, and no file has been created.
  NarrowText narrowPath(path, __LINE__);
  if (!narrowPath.ok()) return 0;
  NarrowText narrowPrefix(prefix, __LINE__);
  if (!narrowPrefix.ok()) return 0;
  char narrow[264];
  narrow[0] = 0;
  const UINT result = As<GetTempFileNameFn<char>>(WinApiTable.GetTempFileNameA)(narrowPath.get(), narrowPrefix.get(),
                                                                                unique, narrow);
  // The function takes no buffer size, so the caller must supply room for MAX_PATH wide
  // characters: 260 * 2 = 520 bytes.
  ToWide(narrow, tempFileName, MAX_PATH * 2);
  return result;
}

LONG WinApi_RegEnumKey(HKEY key, DWORD index, LPWSTR name, DWORD count) {
  if (WideWorks()) return As<RegEnumKeyFn<WCHAR>>(WinApiTable.RegEnumKeyW)(key, index, name, count);
  char narrow[kNarrowBufferBytes];
  narrow[0] = 0;
  // count limits the narrow name in bytes and, doubled, the wide name below. At the end of the
  // keys Windows returns an error and writes no name, and the caller then gets an empty text.
  const LONG result = As<RegEnumKeyFn<char>>(WinApiTable.RegEnumKeyA)(key, index, narrow, ClampCount(count));
  ToWide(narrow, name, static_cast<long long>(count) * 2);
  return result;
}

BOOL WinApi_GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
  if (WideWorks()) {
    return As<GetMenuItemInfoFn<MENUITEMINFOW>>(WinApiTable.GetMenuItemInfoW)(menu, item, byPosition, info);
  }
  // Only the main thread's menu code asks, for texts of at most 128 characters.
  static char sharedText[kNarrowBufferBytes];
  // Filled by position in the declared order. dwTypeData starts as null because its meaning
  // depends on the item type; the branch below sets it.
  MENUITEMINFOA narrow{info->cbSize,        info->fMask,         info->fType,      info->fState,
                       info->wID,           info->hSubMenu,      info->hbmpChecked, info->hbmpUnchecked,
                       info->dwItemData,    nullptr,             info->cch,        info->hbmpItem};
  // MFT_STRING is 0, so it cannot be tested as a bit: the type field has to equal it. The type is
  // the one the caller set before the call, not the one Windows reports.
  const bool stringItem = (info->fMask & MIIM_TYPE) != 0 && info->fType == MFT_STRING;
  if (stringItem) {
    sharedText[0] = 0;
    narrow.dwTypeData = sharedText;
    narrow.cch = ClampCount(info->cch);
  } else {
    // For other item types the field may hold a handle or a value instead of a text pointer, so
    // its bits are carried over and nothing is converted.
    narrow.dwTypeData = reinterpret_cast<LPSTR>(info->dwTypeData);
  }
  const BOOL result = As<GetMenuItemInfoFn<MENUITEMINFOA>>(WinApiTable.GetMenuItemInfoA)(menu, item, byPosition,
                                                                                         &narrow);
  // Read before the copy-back below overwrites info->cch with the narrow count; the conversion
  // must be bounded by the room the caller really has.
  const UINT callerCount = info->cch;
  // For a text the caller keeps its own pointer and only the characters are written. Copying
  // narrow.dwTypeData back would leave the caller pointing into the shared static buffer, in
  // narrow code.
  if (stringItem) {
    ToWide(sharedText, info->dwTypeData, static_cast<long long>(callerCount) * 2);
  } else {
    info->dwTypeData = reinterpret_cast<LPWSTR>(narrow.dwTypeData);
  }
  info->cbSize = narrow.cbSize;
  info->fMask = narrow.fMask;
  info->fType = narrow.fType;
  info->fState = narrow.fState;
  info->wID = narrow.wID;
  info->hSubMenu = narrow.hSubMenu;
  info->hbmpChecked = narrow.hbmpChecked;
  info->hbmpUnchecked = narrow.hbmpUnchecked;
  info->dwItemData = narrow.dwItemData;
  info->cch = narrow.cch;
  info->hbmpItem = narrow.hbmpItem;
  return result;
}

BOOL WinApi_GetTextMetrics(HDC dc, LPTEXTMETRICW metrics) {
  if (WideWorks()) return As<GetTextMetricsFn<TEXTMETRICW>>(WinApiTable.GetTextMetricsW)(dc, metrics);
  // Zeroed first, and copied out below whatever the result is, so a failed call gives the caller
  // zeros. metrics must not be null on this path.
  TEXTMETRICA narrow{};
  const BOOL result = As<GetTextMetricsFn<TEXTMETRICA>>(WinApiTable.GetTextMetricsA)(dc, &narrow);
  metrics->tmHeight = narrow.tmHeight;
  metrics->tmAscent = narrow.tmAscent;
  metrics->tmDescent = narrow.tmDescent;
  metrics->tmInternalLeading = narrow.tmInternalLeading;
  metrics->tmExternalLeading = narrow.tmExternalLeading;
  metrics->tmAveCharWidth = narrow.tmAveCharWidth;
  metrics->tmMaxCharWidth = narrow.tmMaxCharWidth;
  metrics->tmWeight = narrow.tmWeight;
  metrics->tmOverhang = narrow.tmOverhang;
  metrics->tmDigitizedAspectX = narrow.tmDigitizedAspectX;
  metrics->tmDigitizedAspectY = narrow.tmDigitizedAspectY;
  // The character fields widen as the bytes stand, without a character conversion.
  metrics->tmFirstChar = narrow.tmFirstChar;
  metrics->tmLastChar = narrow.tmLastChar;
  metrics->tmDefaultChar = narrow.tmDefaultChar;
  metrics->tmBreakChar = narrow.tmBreakChar;
  metrics->tmItalic = narrow.tmItalic;
  metrics->tmUnderlined = narrow.tmUnderlined;
  metrics->tmStruckOut = narrow.tmStruckOut;
  metrics->tmPitchAndFamily = narrow.tmPitchAndFamily;
  metrics->tmCharSet = narrow.tmCharSet;
  return result;
}

BOOL WinApi_GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info) {
  if (WideWorks()) return As<GetMonitorInfoFn<MONITORINFO>>(WinApiTable.GetMonitorInfoW)(monitor, info);
  const auto narrowForm = As<GetMonitorInfoFn<void>>(WinApiTable.GetMonitorInfoA);
  // The plain MONITORINFO has no text and is the same in both forms, so the caller's record goes
  // straight to the A form. Only a record large enough for the wide device name needs the detour
  // below.
  if (info->cbSize < sizeof(MONITORINFOEXW)) return narrowForm(monitor, info);
  MONITORINFOEXA narrow{};
  narrow.cbSize = sizeof(MONITORINFOEXA);
  const BOOL result = narrowForm(monitor, &narrow);
  // Valid because of the size test above: cbSize states that the caller's record really is the
  // extended one. That cbSize is left as the caller set it.
  auto* extended = reinterpret_cast<MONITORINFOEXW*>(info);
  extended->rcMonitor = narrow.rcMonitor;
  extended->rcWork = narrow.rcWork;
  extended->dwFlags = narrow.dwFlags;
  ToWide(narrow.szDevice, extended->szDevice, sizeof(extended->szDevice));
  return result;
}

HANDLE WinApi_FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (WideWorks()) return WinApiTable.FindFirstFileW(pattern, data);
  NarrowText narrowPattern(pattern, __LINE__);
  if (!narrowPattern.ok()) return nullptr;
  WIN32_FIND_DATAA narrow{};
  const HANDLE find = WinApiTable.FindFirstFileA(narrowPattern.get(), &narrow);
  // data is written only when a file was found; otherwise the caller's record keeps its old
  // contents.
  if (find != INVALID_HANDLE_VALUE && data != nullptr) ToWideFindData(narrow, *data);
  return find;
}

BOOL WinApi_FindNextFile(HANDLE find, LPWIN32_FIND_DATAW data) {
  // The handle must come from WinApi_FindFirstFile. Both follow the same flag, so a search goes on
  // in the form in which it was started.
  if (WideWorks()) return WinApiTable.FindNextFileW(find, data);
  WIN32_FIND_DATAA narrow{};
  const BOOL result = WinApiTable.FindNextFileA(find, &narrow);
  // At the end of the search the result is 0 and data still holds the previous entry, so callers
  // must test the result before they read it.
  if (result && data != nullptr) ToWideFindData(narrow, *data);
  return result;
}

BOOL WinApi_GetVersionEx(LPOSVERSIONINFOW info) {
  if (info == nullptr) return FALSE;
  if (WideWorks()) return WinApiTable.GetVersionExW(info);
  OSVERSIONINFOA narrow{};
  // Required before the call, since Windows uses the size to recognize the record. It is the
  // narrow size because the narrow record is the one being filled.
  narrow.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  const BOOL result = WinApiTable.GetVersionExA(&narrow);
  // On failure info is left untouched, unlike in WinApi_GetTextMetrics, where the record is
  // overwritten in either case.
  if (result) {
    info->dwOSVersionInfoSize = narrow.dwOSVersionInfoSize;
    info->dwMajorVersion = narrow.dwMajorVersion;
    info->dwMinorVersion = narrow.dwMinorVersion;
    info->dwBuildNumber = narrow.dwBuildNumber;
    info->dwPlatformId = narrow.dwPlatformId;
    ToWide(narrow.szCSDVersion, info->szCSDVersion, sizeof(info->szCSDVersion));
  }
  return result;
}

// ---- wide string functions with the library's own fallbacks ----

DWORD WinAPI_CharLowerBuffW(LPWSTR text, DWORD length) {
  // This group also tests its slot. Where the wide form is absent or does not work, the library's
  // own function runs on the same wide text, so there is no narrow conversion and no allocation
  // that could fail.
  if (WideWorks() && WinApiTable.CharLowerBuffW != nullptr) {
    return As<CharLowerBuffWFn>(WinApiTable.CharLowerBuffW)(text, length);
  }
  Str_ToLower(GetWideCharCode(), text);
  return length;
}

int WinApi_lstrcmp(LPCWSTR a, LPCWSTR b) {
  // Both paths order the texts by sign, with 0 for equal. Windows compares by the user's language
  // rules, so the order can differ from a plain comparison of codes.
  if (WideWorks() && WinApiTable.lstrcmpW != nullptr) return WinApiTable.lstrcmpW(a, b);
  return Str_Compare(GetWideCharCode(), a, b);
}

LPWSTR WinApi_lstrcpy(LPWSTR dst, LPCWSTR src) {
  // No bound is passed on either path: dst must have room for all of src and its terminator.
  if (WideWorks() && WinApiTable.lstrcpyW != nullptr) return WinApiTable.lstrcpyW(dst, src);
  Str_Copy(GetWideCharCode(), dst, src);
  return dst;
}

LPWSTR WinApi_lstrcpyn(LPWSTR dst, LPCWSTR src, int count) {
  // count is the size of dst in characters including the terminator: with 5, Windows copies at
  // most 4 characters and then the zero.
  if (WideWorks() && WinApiTable.lstrcpynW != nullptr) return WinApiTable.lstrcpynW(dst, src, count);
  Str_CopyN(GetWideCharCode(), dst, src, count);
  return dst;
}

int WinApi_lstrlen(LPCWSTR text) {
  // The length is in 16-bit units without the terminator, so a buffer for a copy needs one unit
  // more.
  if (WideWorks() && WinApiTable.lstrlenW != nullptr) return WinApiTable.lstrlenW(text);
  return Str_Length(GetWideCharCode(), text);
}

// ---- COM object creation from any thread ----

HRESULT WinApi_CoCreateInstance_AnyThread(const GUID& classId, void* outer, DWORD context, const GUID& interfaceId,
                                          void** object, int async) {
  // With async 0 the object is created on the calling thread, which must have COM initialized. Any
  // other value sends the call to the main thread through the request below.
  if (async == 0) {
    return As<CoCreateInstanceFn>(WinApiTable.CoCreateInstance)(classId, outer, context, interfaceId, object);
  }
  // The request is a local, so it exists only until this function returns; the callback must have
  // finished with it by then. outer and object are passed as plain pointers and have the same
  // requirement.
  CoCreateRequest request{};
  request.head.callback = &WinApi_CoCreateInstance_OnMainThread;
  // The identifiers arrive as references and are stored by value, so the request does not depend
  // on where the caller keeps them.
  request.classId = classId;
  request.outer = outer;
  request.context = context;
  request.interfaceId = interfaceId;
  request.object = object;
  // Only the head is handed over. The callback can recover the other fields because the head lies
  // at the start of the request.
  return AsyncLoad_RequestMainThread(&request.head);
}

int WinApi_CoCreateInstance_OnMainThread(MAINTHREAD_REQUEST* request) {
  // Valid only for a head that is embedded in a CoCreateRequest, as
  // WinApi_CoCreateInstance_AnyThread builds it. Do not use this callback with a bare
  // MAINTHREAD_REQUEST.
  auto* call = reinterpret_cast<CoCreateRequest*>(request);
  // Runs the same call as the direct path, and the created object lands in the original caller's
  // pointer. The HRESULT goes back as the callback's int result.
  return As<CoCreateInstanceFn>(WinApiTable.CoCreateInstance)(call->classId, call->outer, call->context,
                                                              call->interfaceId, call->object);
}

// ---- settings for tests ----

void WinApi_SetConversionAllocator(WinApiConversionAllocator allocator) { g_conversionAllocator = allocator; }

}  // namespace ZeRad
