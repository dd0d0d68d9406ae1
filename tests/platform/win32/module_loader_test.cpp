// The stand-in's run-time loader: modules by name, reference counts, exports and the test
// settings that play other systems.
#include <gtest/gtest.h>

#include "platform/win32/kernel32.h"
#include "platform/win32/module_loader.h"

namespace {

// The loader's test settings are reached through free functions, so they outlive a test body.
// TearDown clears them even when a failed ASSERT leaves the body early; otherwise the observer of
// the last test would keep a reference to that test's destroyed local vector.
class ModuleLoader : public ::testing::Test {
 protected:
  void TearDown() override { Win32Loader_ResetTestSettings(); }
};

TEST_F(ModuleLoader, LoadsProvidedModulesByNameWithoutCase) {
  // The counts below are absolute, so a reference left over from elsewhere would upset both the 3
  // and the final refused free.
  ASSERT_EQ(Win32Loader_ReferenceCount("kernel32.dll"), 0);
  HMODULE kernel = LoadLibraryA("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(LoadLibraryA("KERNEL32.DLL"), kernel);
  EXPECT_EQ(LoadLibraryW(u"Kernel32"), kernel);
  EXPECT_EQ(GetModuleHandleA("kernel32.dll"), kernel);
  EXPECT_EQ(reinterpret_cast<decltype(&GetOEMCP)>(GetProcAddress(kernel, "GetOEMCP")), &GetOEMCP);
  EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // Three loads were counted, under three spellings; GetModuleHandleA returned the same handle
  // without adding a fourth.
  EXPECT_EQ(Win32Loader_ReferenceCount("kernel32.dll"), 3);
  EXPECT_TRUE(FreeLibrary(kernel));
  EXPECT_TRUE(FreeLibrary(kernel));
  EXPECT_TRUE(FreeLibrary(kernel));
  EXPECT_FALSE(FreeLibrary(kernel));
  EXPECT_EQ(GetProcAddress(kernel, "GetOEMCP"), nullptr);  // no longer loaded
}

TEST_F(ModuleLoader, RefusesModulesItDoesNotProvideAndPaths) {
  EXPECT_EQ(LoadLibraryA("shcore.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA("C:\\Windows\\System32\\kernel32.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("./kernel32.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
}

TEST_F(ModuleLoader, TestSettingsHideOverrideAndObserve) {
  std::vector<Win32LoaderEvent> events;
  Win32Loader_SetObserver([&](const Win32LoaderEvent& event) { events.push_back(event); });
  Win32Loader_SetModuleHidden("winmm.dll", true);
  EXPECT_EQ(LoadLibraryA("winmm.dll"), nullptr);
  Win32Loader_SetModuleHidden("winmm.dll", false);
  HMODULE winmm = LoadLibraryA("WINMM.dll");
  ASSERT_NE(winmm, nullptr);
  // A null override makes the export look absent while its module stays loaded.
  Win32Loader_OverrideExport("winmm.dll", "timeGetTime", nullptr);
  EXPECT_EQ(GetProcAddress(winmm, "timeGetTime"), nullptr);
  FreeLibrary(winmm);
  // One refused load, one successful load and one free; the lookup and the setting changes report
  // nothing.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[0].load);
  EXPECT_FALSE(events[0].succeeded);
  // A load reports the name as the caller spelled it, while the free below reports the lower-case
  // one.
  EXPECT_EQ(events[1].name, "WINMM.dll");
  EXPECT_TRUE(events[1].succeeded);
  EXPECT_FALSE(events[2].load);
  EXPECT_EQ(events[2].name, "winmm.dll");

  Win32Loader_AddModule("extra.dll", {});
  HMODULE extra = LoadLibraryA("extra.dll");
  EXPECT_NE(extra, nullptr);
  EXPECT_EQ(Win32Loader_ReferenceCount("extra.dll"), 1);
  FreeLibrary(extra);
}

}  // namespace
