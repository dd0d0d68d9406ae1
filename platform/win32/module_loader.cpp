// The stand-in's run-time loader over the module registry, with its test settings.
#include "platform/win32/module_loader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <set>

#include "platform/win32/kernel32.h"
#include "platform/win32/text_utf.h"

namespace {

// One module; its address is its HMODULE.
struct Module {
  // Win32Loader_ResetTestSettings empties this for added modules. An empty key matches no name
  // lookup, because ModuleKey always returns text ending in ".dll".
  std::string key;   // lower-case name with ".dll"
  std::string name;  // as registered
  std::vector<Win32Export> exports;
  // Successful loads less successful frees. At 0 the module stays in the list, but its handle is
  // refused until the next load, which returns the same handle again.
  int references = 0;
  bool added = false;  // added by a test
};

// One process-wide state; the mutex guards every other field, and the helpers below expect their
// caller to hold it.
struct ModuleLoader {
  std::mutex mutex;
  std::list<Module> modules;  // stable addresses
  bool registryRead = false;
  Win32LoaderObserver observer;
  std::set<std::string> hidden;
  // Keyed by module key and export name. A stored null is meaningful: it hides the export, which
  // differs from having no entry.
  std::map<std::pair<std::string, std::string>, FARPROC> overrides;
};

ModuleLoader& TheLoader() {
  static ModuleLoader loader;
  return loader;
}

// The program's own module, for GetModuleHandle(null); it exports nothing.
struct ProgramModule_Opaque {
} g_programModule;

// "Ole32" and "OLE32.DLL" both become "ole32.dll", while "a.drv" becomes "a.drv.dll". The length
// test comes first because size() - 4 would wrap around for a shorter name. The unsigned char
// parameter keeps bytes above 127 within the range tolower accepts.
std::string ModuleKey(const char* name) {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (key.size() < 4 || key.compare(key.size() - 4, 4, ".dll") != 0) key += ".dll";
  return key;
}

// Copies the registry on the first name lookup. Later calls must not append again, since that
// would create second Module objects with counts of their own.
void ReadRegistry(ModuleLoader& loader) {
  if (loader.registryRead) return;
  loader.registryRead = true;
  for (const Win32ModuleDefinition& definition : Win32Registry_Modules()) {
    loader.modules.push_back(Module{ModuleKey(definition.name), definition.name,
                                    std::vector<Win32Export>(definition.exports.begin(), definition.exports.end())});
  }
}

// The first match wins, which is how a module added at the front hides a registry module of the
// same name.
Module* FindByKey(ModuleLoader& loader, const std::string& key) {
  ReadRegistry(loader);
  for (Module& module : loader.modules) {
    if (module.key == key) return &module;
  }
  return nullptr;
}

// Compares addresses and never follows the handle, so null or an arbitrary value simply finds
// nothing. The handle of the program itself is not in the list either, so GetProcAddress and
// FreeLibrary answer it with ERROR_INVALID_HANDLE.
Module* FindByHandle(ModuleLoader& loader, HMODULE handle) {
  for (Module& module : loader.modules) {
    if (reinterpret_cast<HMODULE>(&module) == handle) return &module;
  }
  return nullptr;
}

// Runs with the loader's mutex held, and that mutex is not recursive: an observer must not call
// back into the loader.
void Report(const ModuleLoader& loader, bool load, const std::string& name, bool succeeded) {
  if (loader.observer) loader.observer(Win32LoaderEvent{load, name, succeeded});
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr || *name == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ModuleLoader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  const bool hasFolder = std::strpbrk(name, "/\\:") != nullptr;
  const std::string key = ModuleKey(name);
  // A folder or a hidden key skips the lookup, and the failure is still reported below under the
  // name as the caller wrote it.
  Module* module = hasFolder || loader.hidden.count(key) ? nullptr : FindByKey(loader, key);
  Report(loader, true, name, module != nullptr);
  if (module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++module->references;
  return reinterpret_cast<HMODULE>(module);
}

// Null is refused before the conversion; an empty string passes through and is refused by
// LoadLibraryA. The converted text is a temporary that lives until that call returns.
HMODULE LoadLibraryW(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryA(Win32Text_Utf16ToUtf8(name).c_str());
}

BOOL FreeLibrary(HMODULE handle) {
  ModuleLoader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  Module* module = FindByHandle(loader, handle);
  // Stops the count from going below zero; a free refused here is not reported to the observer.
  if (module == nullptr || module->references == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --module->references;
  Report(loader, false, module->name, true);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR name) {
  ModuleLoader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  Module* module = FindByHandle(loader, handle);
  if (module == nullptr || module->references == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Lookups by ordinal (a small number in place of a name) are not offered.
  if (name == nullptr || reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // Overrides come before the module's own list, so they can also supply a name the module does
  // not export.
  const auto overridden = loader.overrides.find({module->key, name});
  if (overridden != loader.overrides.end()) {
    if (overridden->second == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
    return overridden->second;
  }
  for (const Win32Export& entry : module->exports) {
    if (std::strcmp(entry.name, name) == 0) return entry.function;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// Finds only modules that are loaded now: one that is merely registered has a count of 0 and
// fails. Hiding is not consulted, so a module hidden after loading is still found.
HMODULE GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) return reinterpret_cast<HMODULE>(&g_programModule);
  ModuleLoader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  Module* module = FindByKey(loader, ModuleKey(name));
  if (module == nullptr || module->references == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(module);
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (name == nullptr) return GetModuleHandleA(nullptr);
  return GetModuleHandleA(Win32Text_Utf16ToUtf8(name).c_str());
}

void Win32Loader_SetObserver(Win32LoaderObserver observer) {
  ModuleLoader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  loader.observer = std::move(observer);
}

void Win32Loader_SetModuleHidden(const char* module, bool hidden) {
  ModuleLoader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  // Affects later loads only; handles already given out keep working.
  if (hidden) {
    loader.hidden.insert(ModuleKey(module));
  } else {
    loader.hidden.erase(ModuleKey(module));
  }
}

void Win32Loader_OverrideExport(const char* module, const char* name, FARPROC function) {
  ModuleLoader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  loader.overrides[{ModuleKey(module), name}] = function;
}

void Win32Loader_AddModule(const char* module, std::vector<Win32Export> exports) {
  ModuleLoader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  const std::string key = ModuleKey(module);
  const Module* found = FindByKey(loader, key);
  // A second call with the same name keeps the first export list. After a reset the old key is
  // empty, so the name can be added afresh.
  if (found != nullptr && found->added) return;
  // In front of the list, so that it hides a registry module of the same name until the
  // settings are reset.
  loader.modules.push_front(Module{key, module, std::move(exports), 0, true});
}

int Win32Loader_ReferenceCount(const char* module) {
  ModuleLoader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  const Module* found = FindByKey(loader, ModuleKey(module));
  return found ? found->references : 0;
}

void Win32Loader_ResetTestSettings() {
  ModuleLoader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  loader.observer = nullptr;
  loader.hidden.clear();
  loader.overrides.clear();
  // Added modules stay in the list while loaded, so that their handles stay valid; they are
  // only no longer found by name.
  for (Module& module : loader.modules) {
    if (module.added) module.key.clear();
  }
}
