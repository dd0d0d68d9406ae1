// The run-time loader of the Win32 stand-in: LoadLibraryA/W, GetProcAddress, FreeLibrary and
// GetModuleHandleA/W over a registry of the stand-in's own modules (module_registry.h). Nothing
// is ever loaded from disk: a module the stand-in does not provide fails to load, and a
// function it does not provide looks up as null, so that the library's own fallbacks run.
//
// Names match without regard to case ("Ole32.dll" and "ole32.dll" are one module with one
// reference count), and ".dll" may be left out. A name with a folder in it never loads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/module_registry.h"
#include "platform/win32/windows_types.h"

HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// A module already loaded (no reference is added); null names the program itself.
HMODULE GetModuleHandleA(LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);

// ---- settings for tests ----
// One load or free as the loader saw it: the name asked for (for a free, the module's
// registered name) and whether it succeeded.
struct Win32LoaderEvent {
  bool load;
  std::string name;
  bool succeeded;
};
using Win32LoaderObserver = std::function<void(const Win32LoaderEvent&)>;

// Called on every LoadLibraryA/W and FreeLibrary; an empty observer stops the reports.
void Win32Loader_SetObserver(Win32LoaderObserver observer);
// Plays a system without that module: loading it fails while hidden.
void Win32Loader_SetModuleHidden(const char* module, bool hidden);
// Replaces what GetProcAddress returns for one export; a null function hides the export.
void Win32Loader_OverrideExport(const char* module, const char* name, FARPROC function);
// Adds a module with the given exports; it hides a registry module of the same name until
// Win32Loader_ResetTestSettings.
void Win32Loader_AddModule(const char* module, std::vector<Win32Export> exports);
// The module's current reference count (0 when not loaded or unknown).
int Win32Loader_ReferenceCount(const char* module);
// Drops every setting above (observer, hidden modules, overrides, added modules). Modules
// still loaded keep their reference counts.
void Win32Loader_ResetTestSettings();
