// The functions the Windows Sockets stand-in exports to the run-time loader, under their
// Windows names.
#include "platform/win32/module_registry.h"
#include "platform/win32/winsock.h"

// The exported name and the implementing function differ here, so PLAVO_WIN32_EXPORT does not fit.
// PLAVO_WINSOCK_EXPORT(send) gives the name "send" with the address of WinSock_send; a new entry
// therefore needs a WinSock_ function whose suffix is the exact Windows name.
#define PLAVO_WINSOCK_EXPORT(name) \
  Win32Export { #name, reinterpret_cast<FARPROC>(&WinSock_##name) }

std::span<const Win32Export> Win32Registry_Ws2_32Exports() {
  static const Win32Export exports[] = {
      PLAVO_WINSOCK_EXPORT(WSAStartup), PLAVO_WINSOCK_EXPORT(WSACleanup), PLAVO_WINSOCK_EXPORT(WSAGetLastError),
      PLAVO_WINSOCK_EXPORT(WSAAsyncSelect), PLAVO_WINSOCK_EXPORT(socket), PLAVO_WINSOCK_EXPORT(bind),
      PLAVO_WINSOCK_EXPORT(listen), PLAVO_WINSOCK_EXPORT(accept), PLAVO_WINSOCK_EXPORT(connect),
      PLAVO_WINSOCK_EXPORT(recv), PLAVO_WINSOCK_EXPORT(send), PLAVO_WINSOCK_EXPORT(shutdown),
      PLAVO_WINSOCK_EXPORT(closesocket), PLAVO_WINSOCK_EXPORT(htons), PLAVO_WINSOCK_EXPORT(ntohs),
  };
  return exports;
}
