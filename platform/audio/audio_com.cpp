// The audio classes' part of the COM run time (see audio_com.h).
#include "platform/audio/audio_com.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/audio/asio.h"
#include "platform/audio/dmusic.h"
#include "platform/audio/dsound.h"
#include "platform/audio/wasapi.h"

namespace ZeRad {
namespace {
// Turns a class identifier into a sound object, trying a table of registered factories first and
// then a fixed chain of built-in classes. The table and the failure flag are process-wide, and
// each later creation reads them. The task allocator and the PROPVARIANT clear share one heap.
std::atomic<int> g_enumeratorFails{0};
std::mutex g_classesLock;
std::vector<std::pair<GUID, AudioClassFactory>> g_classes;

// Hands back a copy of the pointer, so the lock is already released when the caller runs the
// factory, which may itself register classes without deadlock.
AudioClassFactory RegisteredClass(const GUID& classId) {
  std::lock_guard<std::mutex> hold(g_classesLock);
  for (const auto& entry : g_classes) {
    if (IsEqualGUID(entry.first, classId)) return entry.second;
  }
  return nullptr;
}
}  // namespace
void AudioStandIn_SetEnumeratorFails(int flag) { g_enumeratorFails.store(flag); }
int AudioStandIn_EnumeratorFails() { return g_enumeratorFails.load(); }

void AudioStandIn_RegisterClass(const GUID& classId, AudioClassFactory factory) {
  std::lock_guard<std::mutex> hold(g_classesLock);
  // Removing the old entry first keeps at most one per class; the loop must stop there because
  // erase invalidates the iterator.
  for (auto it = g_classes.begin(); it != g_classes.end(); ++it) {
    if (IsEqualGUID(it->first, classId)) {
      g_classes.erase(it);
      break;
    }
  }
  if (factory != nullptr) g_classes.emplace_back(classId, factory);
}
}  // namespace ZeRad

HRESULT Audio_CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD, REFIID interfaceId, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return static_cast<HRESULT>(0x80040110u);  // CLASS_E_NOAGGREGATION
  // Classes registered by tests stand in front of the platform's own.
  if (ZeRad::AudioClassFactory factory = ZeRad::RegisteredClass(classId)) return factory(interfaceId, object);
  if (IsEqualGUID(classId, CLSID_MMDeviceEnumerator)) {
    // A factory registered for this class has already returned above, so the flag does not affect
    // it.
    if (ZeRad::AudioStandIn_EnumeratorFails()) return E_FAIL;
    return ZeRad::Wasapi_CreateEnumerator(interfaceId, object);
  }
  if (IsEqualGUID(classId, CLSID_DirectSound)) return ZeRad::DirectSound_CreateObject(interfaceId, object);
  if (IsEqualGUID(classId, CLSID_AsioStandInDriver)) return ZeRad::AsioStandIn_CreateDriver(interfaceId, object);
  // Every identifier not matched above ends here, so this call also decides the result for unknown
  // classes.
  return ZeRad::DirectMusic_CreateObject(classId, interfaceId, object);
}

void* Audio_CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes); }
void Audio_CoTaskMemFree(void* block) { std::free(block); }

HRESULT Audio_PropVariantClear(PROPVARIANT* value) {
  if (value == nullptr) return E_POINTER;
  // Only VT_LPWSTR frees the pointer; the reset to VT_EMPTY below makes a second clear free
  // nothing.
  if (value->vt == VT_LPWSTR) Audio_CoTaskMemFree(value->pwszVal);
  value->vt = VT_EMPTY;
  value->pwszVal = nullptr;
  return S_OK;
}
