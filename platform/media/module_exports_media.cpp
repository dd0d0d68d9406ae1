// The functions the Media Foundation stand-in exports to the run-time loader.
#include "platform/media/mfplat.h"
#include "platform/win32/module_registry.h"

// Two fixed tables list the media functions by the module they are looked up in, with the source
// reader creators kept in the second. Each table is a static local, so the returned span stays
// valid after the call.
std::span<const Win32Export> Win32Registry_MfplatExports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(MFStartup),
      PLAVO_WIN32_EXPORT(MFShutdown),
      PLAVO_WIN32_EXPORT(MFCreateMediaType),
      PLAVO_WIN32_EXPORT(MFCreateWaveFormatExFromMFMediaType),
      PLAVO_WIN32_EXPORT(MFCreateAttributes),
      PLAVO_WIN32_EXPORT(MFCreateAsyncResult),
      PLAVO_WIN32_EXPORT(MFInvokeCallback),
  };
  return exports;
}

std::span<const Win32Export> Win32Registry_MfreadwriteExports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(MFCreateSourceReaderFromByteStream),
      PLAVO_WIN32_EXPORT(MFCreateSourceReaderFromURL),
  };
  return exports;
}
