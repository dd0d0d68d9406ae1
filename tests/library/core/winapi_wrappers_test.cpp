// The narrow/wide wrappers: the wide form passes everything through; the narrow form converts
// text into stack buffers or allocator blocks, converts records both ways, and fails cleanly
// when a block cannot be had.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library/core/char_code.h"
#include "library/core/memory.h"
#include "library/core/winapi_wrappers.h"

namespace {

using namespace ZeRad;

// What the replacement API functions saw. A test puts such a function into a table slot, calls the
// wrapper and then reads this record. The functions are plain pointers without captures, hence one
// global record, which SetUp clears. Pointers are kept beside the text so that a test can tell an
// argument passed through from a converted copy.
struct Recorded {
  int calls = 0;
  std::string text;
  std::string caption;
  const void* textPointer = nullptr;
  const void* captionPointer = nullptr;
  // Taken inside the call, because a conversion block is already freed when the wrapper returns.
  int allocCountDuringCall = 0;
  const void* record = nullptr;
};
Recorded g_recorded;

// Tests overwrite slots of the shared table, so SetUp loads it first and TearDown releases and
// reloads it to get the real functions back. The char code settings are global too and are saved
// before they are changed.
class WinApiWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    WinApi_EnsureLoaded();
    savedNarrow_ = NarrowCharCode;
    savedWide_ = WideCharCode;
    savedIndex_ = CharSetIndex;
    // 932 is Shift-JIS, so the expected narrow bytes do not depend on the machine's own setting.
    SetNarrowCharCode(932);
    g_recorded = Recorded{};
  }
  void TearDown() override {
    // Without this, an allocator such as NoMemory would stay in force for later tests.
    WinApi_SetConversionAllocator(nullptr);
    WinApi_FreeAll();  // puts every slot back on the next load
    WinApi_EnsureLoaded();
    NarrowCharCode = savedNarrow_;
    WideCharCode = savedWide_;
    CharSetIndex = savedIndex_;
  }
  // The wrappers choose their form by this flag at the time of the call. The load sets it, so it
  // must be cleared after the table is loaded, as it is once SetUp has run.
  static void NarrowForms() { WinApiTable.WideWorks = 0; }

 private:
  int savedNarrow_ = 0, savedWide_ = 0, savedIndex_ = 0;
};

// Returns 7 where the wide version returns 8, so the result alone shows which form was called.
int MessageBoxNarrow(HWND, LPCSTR text, LPCSTR caption, UINT) {
  ++g_recorded.calls;
  g_recorded.textPointer = text;
  g_recorded.captionPointer = caption;
  // A std::string cannot be assigned from null, and a null text or caption is a valid argument.
  if (text) g_recorded.text = text;
  if (caption) g_recorded.caption = caption;
  g_recorded.allocCountDuringCall = GetAllocCount();
  return 7;
}

int MessageBoxWide(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
  ++g_recorded.calls;
  g_recorded.textPointer = text;
  g_recorded.captionPointer = caption;
  g_recorded.allocCountDuringCall = GetAllocCount();
  return 8;
}

TEST_F(WinApiWrappers, WideFormPassesArgumentsUnchanged) {
  WinApiTable.MessageBoxW = &MessageBoxWide;
  const int before = GetAllocCount();
  // Long enough to need a block if it were converted (300 x 6 + 16 = 1816 bytes), so an unchanged
  // allocation count shows that no conversion took place.
  const std::u16string text(300, u'x');
  EXPECT_EQ(WinApi_MessageBox(nullptr, text.c_str(), nullptr, 0), 8);
  EXPECT_EQ(g_recorded.textPointer, text.c_str());
  EXPECT_EQ(g_recorded.captionPointer, nullptr);
  EXPECT_EQ(g_recorded.allocCountDuringCall, before);
}

// The two lengths sit on either side of the stack limit: 82 units ask for 508 bytes and stay on
// the stack, 83 ask for 514 and take a block.
TEST_F(WinApiWrappers, NarrowFormConvertsInTheStackOrInABlock) {
  NarrowForms();
  WinApiTable.MessageBoxA = &MessageBoxNarrow;
  const int before = GetAllocCount();
  const std::u16string fits(82, u'a');  // 82 x 6 + 16 = 508 bytes
  EXPECT_EQ(WinApi_MessageBox(nullptr, fits.c_str(), u"\x3042", 0), 7);
  EXPECT_EQ(g_recorded.text, std::string(82, 'a'));
  EXPECT_EQ(g_recorded.caption, "\x82\xA0");  // Shift-JIS, the narrow char code here
  EXPECT_EQ(g_recorded.allocCountDuringCall, before);

  const std::u16string needsBlock(83, u'b');  // 514 bytes
  EXPECT_EQ(WinApi_MessageBox(nullptr, needsBlock.c_str(), nullptr, 0), 7);
  EXPECT_EQ(g_recorded.text, std::string(83, 'b'));
  EXPECT_EQ(g_recorded.captionPointer, nullptr);
  // One block for the text and none for the null caption. The count is back at its start after the
  // call, so the wrapper frees what it took.
  EXPECT_EQ(g_recorded.allocCountDuringCall, before + 1);
  EXPECT_EQ(GetAllocCount(), before);
}

// Stores the name pointers without reading them, since a class name may be an atom, which is a
// number and not an address.
HWND CreateWindowNarrow(DWORD, LPCSTR className, LPCSTR windowName, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                        LPVOID) {
  ++g_recorded.calls;
  g_recorded.textPointer = className;
  g_recorded.captionPointer = windowName;
  return reinterpret_cast<HWND>(0x1234);
}

TEST_F(WinApiWrappers, NarrowFormKeepsNullAndAtomNames) {
  NarrowForms();
  WinApiTable.CreateWindowExA = reinterpret_cast<FARPROC>(&CreateWindowNarrow);
  // Windows takes a class name whose value fits in 16 bits as an atom. Converting 0xC001 as text
  // would read from that address, so the wrapper has to hand it on as it is.
  const auto atom = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(0xC001));
  EXPECT_EQ(WinApi_CreateWindowEx(0, atom, nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            reinterpret_cast<HWND>(0x1234));
  EXPECT_EQ(g_recorded.textPointer, static_cast<const void*>(atom));
  EXPECT_EQ(g_recorded.captionPointer, nullptr);
}

// Fails with INVALID_HANDLE_VALUE so that its failure differs from the null the wrapper gives when
// it gets no block.
HANDLE CreateFileNarrow(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  ++g_recorded.calls;
  return INVALID_HANDLE_VALUE;
}

void* NoMemory(std::uint32_t, const char*, int) { return nullptr; }

TEST_F(WinApiWrappers, NarrowFormFailsCleanlyWithoutABlock) {
  NarrowForms();
  WinApiTable.CreateFileA = &CreateFileNarrow;
  WinApi_SetConversionAllocator(&NoMemory);
  // 200 units are too long for the stack buffer, so the wrapper must ask the allocator, which
  // refuses. The narrow function is then not called at all.
  const std::u16string longName(200, u'n');
  EXPECT_EQ(WinApi_CreateFile(longName.c_str(), 0, 0, nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(g_recorded.calls, 0);
  // A short name needs no block and reaches the narrow form.
  EXPECT_EQ(WinApi_CreateFile(u"short", 0, 0, nullptr, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(g_recorded.calls, 1);
}

// Fills the record only if its size is that of the narrow extended form, 40 + 32 = 72 bytes.
// Values that come back therefore prove that the wrapper passed a narrow record.
BOOL MonitorInfoNarrow(HMONITOR, void* record) {
  g_recorded.record = record;
  auto* info = static_cast<MONITORINFOEXA*>(record);
  if (info->cbSize == sizeof(MONITORINFOEXA)) {
    info->rcMonitor = RECT{0, 0, 640, 480};
    info->rcWork = RECT{0, 0, 640, 440};
    info->dwFlags = 1;
    std::strcpy(info->szDevice, "\\\\.\\DISPLAY1");
  }
  return TRUE;
}

TEST_F(WinApiWrappers, NarrowMonitorInfo) {
  NarrowForms();
  WinApiTable.GetMonitorInfoA = reinterpret_cast<FARPROC>(&MonitorInfoNarrow);
  MONITORINFO plain{};
  // 40 is the plain record. It holds no text, so the caller's own record can go straight to the
  // narrow function.
  plain.cbSize = 40;
  EXPECT_TRUE(WinApi_GetMonitorInfo(nullptr, &plain));
  EXPECT_EQ(g_recorded.record, &plain);

  MONITORINFOEXW extended{};
  // 104 is 40 bytes plus 32 wide units for the device name. This form needs a separate narrow
  // record, whose fields and converted name are copied back.
  extended.cbSize = 104;
  EXPECT_TRUE(WinApi_GetMonitorInfo(nullptr, reinterpret_cast<LPMONITORINFO>(&extended)));
  EXPECT_NE(g_recorded.record, &extended);
  // The caller's size must survive the copy; taking over the narrow 72 would make the record
  // invalid for the next call.
  EXPECT_EQ(extended.cbSize, 104u);
  EXPECT_EQ(extended.rcWork.bottom, 440);
  EXPECT_EQ(extended.dwFlags, 1u);
  EXPECT_EQ(std::u16string(extended.szDevice), u"\\\\.\\DISPLAY1");
}

BOOL MenuItemNarrow(HMENU, UINT, BOOL, MENUITEMINFOA* info) {
  g_recorded.record = info->dwTypeData;
  // Eight bytes for four characters, while cch below reports 4.
  if (info->dwTypeData) std::strcpy(info->dwTypeData, "\x83\x74\x83\x40\x83\x43\x83\x8B");  // ファイル
  info->cch = 4;
  info->wID = 77;
  return TRUE;
}

TEST_F(WinApiWrappers, NarrowMenuItemText) {
  NarrowForms();
  WinApiTable.GetMenuItemInfoA = reinterpret_cast<FARPROC>(&MenuItemNarrow);
  char16_t text[128] = {};
  MENUITEMINFOW item{};
  item.cbSize = sizeof(item);
  item.fMask = MIIM_TYPE | MIIM_ID;
  item.fType = MFT_STRING;
  item.dwTypeData = text;
  item.cch = 128;
  EXPECT_TRUE(WinApi_GetMenuItemInfo(nullptr, 0, TRUE, &item));
  EXPECT_EQ(std::u16string(text), u"\x30D5\x30A1\x30A4\x30EB");
  // The narrow call needs its own text buffer, so the wrapper must put the caller's pointer back
  // before it returns.
  EXPECT_EQ(item.dwTypeData, text);
  EXPECT_EQ(item.cch, 4u);
  EXPECT_EQ(item.wID, 77u);

  item.dwTypeData = nullptr;
  // The first call left 4 here. A null buffer with a nonzero length checks that the length alone
  // does not cause a write.
  item.cch = 128;
  EXPECT_TRUE(WinApi_GetMenuItemInfo(nullptr, 0, TRUE, &item));  // nothing to write to
  EXPECT_EQ(item.dwTypeData, nullptr);
}

BOOL TextOutNarrow(HDC, int, int, LPCSTR text, int count) {
  // Takes exactly count bytes, so a count beyond the converted text would show up as extra bytes
  // in the result.
  g_recorded.text.assign(text, static_cast<std::size_t>(count));
  return TRUE;
}

// The count passed on is the smaller of the caller's count and the converted length: 4 against 3
// gives 3 in the first call, 2 against 4 gives 2 in the second.
TEST_F(WinApiWrappers, NarrowTextCountNeverPassesTheConvertedText) {
  NarrowForms();
  WinApiTable.TextOutA = reinterpret_cast<FARPROC>(&TextOutNarrow);
  // U+00E9 has no Shift-JIS form and is left out: 4 units become 3 bytes.
  EXPECT_TRUE(WinApi_TextOut(nullptr, 0, 0, u"ab\x00E9" u"c", 4));
  EXPECT_EQ(g_recorded.text, "abc");
  // The caller's smaller count is kept.
  EXPECT_TRUE(WinApi_TextOut(nullptr, 0, 0, u"abcd", 2));
  EXPECT_EQ(g_recorded.text, "ab");
}

int g_fontCallbacks = 0;
int CALLBACK CountFont(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) { return ++g_fontCallbacks; }

// These two wrappers do no work in the narrow form: they return a fixed failure value, and the
// font callback is not run.
TEST_F(WinApiWrappers, NarrowFormsWithoutANarrowCounterpart) {
  NarrowForms();
  LOGFONTW font{};
  EXPECT_EQ(WinApi_EnumFontFamiliesEx(nullptr, &font, &CountFont, 0, 0), -1);
  EXPECT_EQ(g_fontCallbacks, 0);
  EXPECT_EQ(WinApi_GetCharacterPlacement(nullptr, u"a", 1, 0, nullptr, 0), 0u);
}

TEST_F(WinApiWrappers, VersionAndDirectoryInBothForms) {
  EXPECT_EQ(WinApi_GetVersionEx(nullptr), FALSE);
  char16_t wide[1024];
  const DWORD wideLength = WinApi_GetCurrentDirectory(1024, wide);
  NarrowForms();
  // 65001 is UTF-8; TearDown restores the earlier setting.
  SetNarrowCharCode(65001);
  EXPECT_EQ(WinApi_GetVersionEx(nullptr), FALSE);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(WinApi_GetVersionEx(&info));
  // The size that comes back is that of the narrow record, 20 + 128 = 148, not the 20 + 256 = 276
  // passed in. The monitor wrapper, by contrast, keeps the caller's size.
  EXPECT_EQ(info.dwOSVersionInfoSize, 148u);
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.dwBuildNumber, 19045u);
  char16_t narrow[1024];
  EXPECT_EQ(WinApi_GetCurrentDirectory(1024, narrow), wideLength);  // an ASCII folder
  EXPECT_EQ(std::u16string(narrow), std::u16string(wide));
}

TEST_F(WinApiWrappers, StringFallbacks) {
  NarrowForms();
  char16_t text[] = u"ABC def GHI";
  // Returns the length it was given, 3, although all 11 units are lowered, so the result does not
  // tell how much was changed.
  EXPECT_EQ(WinAPI_CharLowerBuffW(text, 3), 3u);  // the whole text, whatever the length
  EXPECT_EQ(std::u16string(text), u"abc def ghi");
  EXPECT_EQ(WinApi_lstrlen(u"abcd"), 4);
  EXPECT_LT(WinApi_lstrcmp(u"abc", u"abd"), 0);
  char16_t copy[8];
  EXPECT_EQ(WinApi_lstrcpy(copy, u"xyz"), copy);
  EXPECT_EQ(std::u16string(copy), u"xyz");
  // Wide forms through kernel32.
  WinApiTable.WideWorks = 1;
  EXPECT_EQ(WinApi_lstrlen(u"abcd"), 4);
  // The limit of 4 includes the terminator, which leaves room for three characters.
  EXPECT_EQ(std::u16string(WinApi_lstrcpyn(copy, u"abcdef", 4)), u"abc");
}

// Returns the context as the result and the first class id field as the object, so the test can
// follow both arguments through the wrapper.
HRESULT CoCreateRecorded(const GUID& classId, void*, DWORD context, const GUID&, void** object) {
  ++g_recorded.calls;
  *object = reinterpret_cast<void*>(static_cast<std::uintptr_t>(classId.Data1));
  return static_cast<HRESULT>(context);
}

TEST_F(WinApiWrappers, CoCreateInstanceOnTheCallingThreadOrRefused) {
  WinApiTable.CoCreateInstance = reinterpret_cast<FARPROC>(&CoCreateRecorded);
  const GUID classId{0xABCD, 0, 0, {}};
  const GUID interfaceId{};
  void* object = nullptr;
  EXPECT_EQ(WinApi_CoCreateInstance_AnyThread(classId, nullptr, 5, interfaceId, &object, 0), 5);
  EXPECT_EQ(object, reinterpret_cast<void*>(0xABCD));
  // The calling thread is no loading worker: the request cannot be queued.
  EXPECT_EQ(WinApi_CoCreateInstance_AnyThread(classId, nullptr, 5, interfaceId, &object, 1), -1);
  EXPECT_EQ(g_recorded.calls, 1);
}

}  // namespace
