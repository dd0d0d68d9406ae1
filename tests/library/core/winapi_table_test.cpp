// The run-time table of Windows functions: load and release order, missing modules and
// functions, the wide-function test and the DPI step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/core/winapi_table.h"

namespace {

using ZeRad::WinApiTable;

// The names a full load must ask for, compared by exact spelling and position. ole32 stands in it
// twice, as "ole32.dll" and "Ole32.dll", because the table keeps two slots for that module;
// removing the seeming duplicate would break both the count of 19 and the release test below.
const std::vector<std::string> kLoadOrder = {
    "ws2_32.dll",   "Imm32.dll",  "winmm.dll",       "kernel32.dll", "ole32.dll",   "oleaut32.dll", "comctl32.dll",
    "Ole32.dll",    "User32.dll", "gdi32.dll",       "advapi32.dll", "shell32.dll", "ntdll.dll",    "Mfplat.dll",
    "Mfreadwrite.dll", "Propsys.dll", "usp10.dll",   "shcore.dll",   "dwmapi.dll"};

// Every module of the table, as the loader sees them.
const std::vector<std::string> kFreeOrder = {
    "dwmapi.dll",  "winmm.dll", "kernel32.dll", "ole32.dll",  "oleaut32.dll",    "comctl32.dll", "ole32.dll",
    "User32.dll",  "gdi32.dll", "advapi32.dll", "shell32.dll", "ntdll.dll",      "Mfplat.dll",   "Mfreadwrite.dll",
    "Propsys.dll", "usp10.dll", "shcore.dll",   "ws2_32.dll", "Imm32.dll"};

// Each test starts and ends with an empty table. The table is global to the process and a load on
// a filled table does nothing, so a table left over from another test would hide the work under
// test.
class WinApiTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ZeRad::WinApi_FreeAll(); }
  // The table is emptied before the loader settings are reset, so modules added by a test are
  // released while those settings still apply.
  void TearDown() override {
    ZeRad::WinApi_FreeAll();
    Win32Loader_ResetTestSettings();
  }
  // The callback keeps this fixture's address, so it may run only while the fixture lives. Call it
  // right before the step to be watched; earlier loader calls are then not in the list.
  void Observe() {
    Win32Loader_SetObserver([this](const Win32LoaderEvent& event) { events.push_back(event); });
  }
  std::vector<Win32LoaderEvent> events;
};

TEST_F(WinApiTableTest, LoadsInOrderAndLeavesMissingModulesNull) {
  Observe();
  ASSERT_EQ(ZeRad::WinApi_LoadAll(), 0);
  // A failed attempt is reported as well: shcore.dll is one of the 19 events although its slot
  // stays null.
  ASSERT_EQ(events.size(), 19u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_TRUE(events[i].load);
    EXPECT_EQ(events[i].name, kLoadOrder[i]);
  }
  EXPECT_EQ(WinApiTable.Loaded, 1);
  EXPECT_EQ(WinApiTable.WideWorks, 1);
  EXPECT_NE(WinApiTable.Module_kernel32, nullptr);
  EXPECT_NE(WinApiTable.Module_winmm, nullptr);
  EXPECT_NE(WinApiTable.Module_ntdll, nullptr);
  EXPECT_EQ(WinApiTable.CreateThread, &CreateThread);
  EXPECT_EQ(WinApiTable.timeGetTime, &timeGetTime);
  EXPECT_EQ(WinApiTable.RtlGetVersion, &RtlGetVersion);
  // Modules the stand-in does not provide, and a function a provided module lacks.
  EXPECT_EQ(WinApiTable.Module_shcore, nullptr);
  EXPECT_EQ(WinApiTable.SetProcessDpiAwareness, nullptr);
  EXPECT_NE(WinApiTable.Module_Mfplat, nullptr);
  EXPECT_EQ(WinApiTable.MFStartup, &MFStartup);
  EXPECT_EQ(WinApiTable.MFCreateAsyncResult, &MFCreateAsyncResult);
  EXPECT_NE(WinApiTable.Module_Imm32, nullptr);
  EXPECT_EQ(WinApiTable.ImmGetContext, &ImmGetContext);
  EXPECT_EQ(WinApiTable.ImmGetCandidateListW, &ImmGetCandidateListW);
  EXPECT_EQ(WinApiTable.ImmGetCandidateListCountW, nullptr);
  EXPECT_NE(WinApiTable.Module_User32, nullptr);
  EXPECT_EQ(WinApiTable.CreateWindowExW, &CreateWindowExW);
  EXPECT_EQ(WinApiTable.CreateWindowExA, nullptr);

  // A second load changes nothing.
  events.clear();
  // The handle is kept to show that the second call neither replaces it nor reaches the loader, so
  // no module gains a reference that the single release would leave behind.
  const HMODULE kernel = WinApiTable.Module_kernel32;
  EXPECT_EQ(ZeRad::WinApi_LoadAll(), 0);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(WinApiTable.Module_kernel32, kernel);
}

TEST_F(WinApiTableTest, FreesInItsOwnOrderAndEmptiesEverySlot) {
  // Play a system where every module exists, to see the whole release order.
  // Only the missing ones are added: an added module would hide the registry's own exports.
  for (const std::string& name : kLoadOrder) {
    // This load is only a probe. It is released at once so that the reference counts checked below
    // come from the table alone.
    if (HMODULE present = LoadLibraryA(name.c_str())) {
      FreeLibrary(present);
      continue;
    }
    // An added module has no exports: its handle slot fills, while its function slots stay null.
    Win32Loader_AddModule(name.c_str(), {});
  }
  ZeRad::WinApi_LoadAll();
  EXPECT_NE(WinApiTable.Module_shcore, nullptr);
  EXPECT_EQ(WinApiTable.Module_ole32, WinApiTable.Module_Ole32_Second);
  // Both spellings lead to one module and one handle, yet each load counts, so a full release must
  // free ole32 twice to reach 0.
  EXPECT_EQ(Win32Loader_ReferenceCount("ole32.dll"), 2);
  // Observing starts after the load, so the list holds releases only.
  Observe();
  ASSERT_EQ(ZeRad::WinApi_FreeAll(), 0);
  ASSERT_EQ(events.size(), 19u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_FALSE(events[i].load);
    EXPECT_EQ(events[i].name, kFreeOrder[i]) << i;
  }
  EXPECT_EQ(WinApiTable.Loaded, 0);
  EXPECT_EQ(WinApiTable.WideWorks, 1);  // kept
  EXPECT_EQ(WinApiTable.Module_kernel32, nullptr);
  EXPECT_EQ(WinApiTable.CreateThread, nullptr);
  EXPECT_EQ(WinApiTable.Module_shcore, nullptr);
  EXPECT_EQ(Win32Loader_ReferenceCount("ole32.dll"), 0);
  EXPECT_EQ(Win32Loader_ReferenceCount("kernel32.dll"), 0);

  events.clear();
  EXPECT_EQ(ZeRad::WinApi_FreeAll(), 0);  // not loaded: no FreeLibrary
  EXPECT_TRUE(events.empty());
}

// Writes nothing to the buffer and returns 0, which is what the load-time wide test has to notice.
DWORD WINAPI GetCurrentDirectoryW_Untouched(DWORD, LPWSTR) { return 0; }

TEST_F(WinApiTableTest, WideTestFailsWhenGetCurrentDirectoryWLeavesTheBuffer) {
  // The override must come before the load, because the wide test runs during the load and its
  // result is then kept.
  Win32Loader_OverrideExport("kernel32.dll", "GetCurrentDirectoryW",
                             reinterpret_cast<FARPROC>(&GetCurrentDirectoryW_Untouched));
  ZeRad::WinApi_LoadAll();
  EXPECT_EQ(WinApiTable.WideWorks, 0);
  ZeRad::WinApi_FreeAll();
  // Releasing keeps a failed result just as it keeps a good one; only the next load decides again.
  EXPECT_EQ(WinApiTable.WideWorks, 0);
  Win32Loader_ResetTestSettings();
  ZeRad::WinApi_LoadAll();
  EXPECT_EQ(WinApiTable.WideWorks, 1);
}

int g_dpiCalls = 0;
int g_dpiValue = -1;
HRESULT DpiAwareness(int value) {
  ++g_dpiCalls;
  g_dpiValue = value;
  return S_OK;
}

TEST_F(WinApiTableTest, EnsureStepMakesTheProcessDpiAwareOnEveryLoad) {
  ZeRad::WinApi_EnsureLoaded();  // no shcore: no call, still loaded
  EXPECT_EQ(WinApiTable.Loaded, 1);
  ZeRad::WinApi_FreeAll();

  // Added while the table is empty: a loaded table does not look its modules up again and would
  // miss the new export.
  Win32Loader_AddModule("shcore.dll", {{"SetProcessDpiAwareness", reinterpret_cast<FARPROC>(&DpiAwareness)}});
  g_dpiCalls = 0;
  ZeRad::WinApi_EnsureLoaded();
  // The table is already loaded here, so the DPI step is skipped too and the count stays at 1.
  // After the release below, the next call loads again and raises it to 2.
  ZeRad::WinApi_EnsureLoaded();
  EXPECT_EQ(g_dpiCalls, 1);
  EXPECT_EQ(g_dpiValue, 1);
  ZeRad::WinApi_FreeAll();
  ZeRad::WinApi_EnsureLoaded();
  EXPECT_EQ(g_dpiCalls, 2);
}

}  // namespace
