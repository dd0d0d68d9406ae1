// Loading and releasing the run-time table of Windows functions. The modules are loaded in
// the table's order with LoadLibraryA and each of their names looked up with GetProcAddress;
// a module that does not load or a name it does not provide leaves a null slot, without a
// message. Release goes in its own fixed order.
#include "library/core/winapi_table.h"

#include <mutex>

namespace ZeRad {

WINAPI_TABLE WinApiTable{};

namespace {

// Two threads that find the table empty at the same moment load it once.
std::mutex g_loadMutex;

#define PLAVO_WINAPI_LOOKUP(name) table.name = reinterpret_cast<decltype(table.name)>(GetProcAddress(module, #name));
#define PLAVO_WINAPI_CLEAR(name) table.name = nullptr;
#define PLAVO_WINAPI_MODULE_FUNCTIONS(field, dll, slots)          \
  void Load_##field(WINAPI_TABLE& table) {                        \
    HMODULE module = table.field;                                 \
    if (module == nullptr) module = table.field = LoadLibraryA(dll); \
    if (module == nullptr) return;                                \
    slots(PLAVO_WINAPI_LOOKUP, PLAVO_WINAPI_LOOKUP)               \
  }                                                               \
  void Free_##field(WINAPI_TABLE& table) {                        \
    if (table.field == nullptr) return;                           \
    FreeLibrary(table.field);                                     \
    table.field = nullptr;                                        \
    slots(PLAVO_WINAPI_CLEAR, PLAVO_WINAPI_CLEAR)                 \
  }
WINAPI_MODULES(PLAVO_WINAPI_MODULE_FUNCTIONS)
#undef PLAVO_WINAPI_MODULE_FUNCTIONS
#undef PLAVO_WINAPI_CLEAR
#undef PLAVO_WINAPI_LOOKUP

using ModuleStep = void (*)(WINAPI_TABLE&);

#define PLAVO_WINAPI_LOAD_STEP(field, dll, slots) &Load_##field,
constexpr ModuleStep kLoadOrder[] = {WINAPI_MODULES(PLAVO_WINAPI_LOAD_STEP)};
#undef PLAVO_WINAPI_LOAD_STEP

constexpr ModuleStep kFreeOrder[] = {
    &Free_Module_dwmapi,  &Free_Module_winmm,    &Free_Module_kernel32,    &Free_Module_ole32,
    &Free_Module_oleaut32, &Free_Module_comctl32, &Free_Module_Ole32_Second, &Free_Module_User32,
    &Free_Module_gdi32,   &Free_Module_advapi32, &Free_Module_shell32,     &Free_Module_ntdll,
    &Free_Module_Mfplat,  &Free_Module_Mfreadwrite, &Free_Module_Propsys,  &Free_Module_usp10,
    &Free_Module_shcore,  &Free_Module_ws2_32,   &Free_Module_Imm32,
};
static_assert(std::size(kLoadOrder) == 19 && std::size(kFreeOrder) == 19);

#define PLAVO_WINAPI_COUNT(name) +1
#define PLAVO_WINAPI_COUNT_MODULE(field, dll, slots) slots(PLAVO_WINAPI_COUNT, PLAVO_WINAPI_COUNT)
static_assert(0 WINAPI_MODULES(PLAVO_WINAPI_COUNT_MODULE) == 361, "the table has 361 function slots");
#undef PLAVO_WINAPI_COUNT_MODULE
#undef PLAVO_WINAPI_COUNT

// Whether the wide forms work: GetCurrentDirectoryW must write into the buffer.
int TestWideFunctions(const WINAPI_TABLE& table) {
  if (table.GetCurrentDirectoryW == nullptr) return 0;
  WCHAR buffer[1024];
  buffer[0] = 0xFFFF;
  table.GetCurrentDirectoryW(1024, buffer);
  return buffer[0] != 0xFFFF ? 1 : 0;
}

int LoadAllLocked() {
  if (WinApiTable.Loaded.load(std::memory_order_acquire) == 1) return 0;
  for (const ModuleStep load : kLoadOrder) load(WinApiTable);
  WinApiTable.WideWorks = TestWideFunctions(WinApiTable);
  WinApiTable.Loaded.store(1, std::memory_order_release);
  return 0;
}

}  // namespace

int WinApi_LoadAll() {
  std::lock_guard lock(g_loadMutex);
  return LoadAllLocked();
}

int WinApi_FreeAll() {
  std::lock_guard lock(g_loadMutex);
  if (WinApiTable.Loaded.load(std::memory_order_acquire) == 0) return 0;
  for (const ModuleStep release : kFreeOrder) release(WinApiTable);
  WinApiTable.Loaded.store(0, std::memory_order_release);
  return 0;
}

void WinApi_EnsureLoadedSlow() {
  std::lock_guard lock(g_loadMutex);
  if (WinApiTable.Loaded.load(std::memory_order_acquire) == 1) return;
  LoadAllLocked();
  if (WinApiTable.SetProcessDpiAwareness != nullptr) {
    // System DPI aware; the answer does not matter.
    reinterpret_cast<HRESULT (*)(int)>(WinApiTable.SetProcessDpiAwareness)(1);
  }
}

}  // namespace ZeRad
