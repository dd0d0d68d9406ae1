// The network layer: TCP connections through Windows Sockets in the window-message style. Each
// socket is bound to the layer's message window; the socket notices reach
// Network_OnSocketMessage, which accepts connections and receives and sends the layer's
// messages (a 32-bit little-endian length, then that many bytes) through each connection's
// rings. Connections are handles of type 10.
//
// This program never starts the layer: the window procedure, the pump and the end sequence call
// its entry points all the same, and each returns at once while the layer is off. A library user
// starts it with Network_Initialize and listens with Network_Listen.
#pragma once

#include <cstdint>

#include "library/core/ring_buffer.h"
#include "library/core/handle_manager.h"
#include "platform/win32/windows_types.h"
#include "platform/win32/winsock.h"

namespace ZeRad {

inline constexpr UINT kNetworkSocketMessage = 0x505;  // WM_USER + 261

// The longest message a peer may announce. A longer length is refused before anything is
// reserved for it, as a receive ring that cannot grow is: the connection is marked broken.
inline constexpr std::uint32_t kNetworkMessageMaxBytes = 64u * 1024u * 1024u;

struct NETWORK_STATE {
  int listenHandle;
  int initialised;
  int reserved0;
  void* bufferA;
  int reserved1;
  void* bufferB;
  int reserved2;
  int reserved3;
  HWND messageWindow;
  int noBuffering;          // 0: new connections use the library's rings
  int keepLost;             // 0: new connections are released once lost
  int closeWithoutPumping;  // 0: the end dispatches the message window's last messages
  HANDLE workerThread;
  int reserved4;
  volatile int workerExited;
  volatile int workerStop;
};

struct NETWORK_HANDLE_DATA {
  HANDLEHEAD head;
  int suspended;
  int reserved0;
  int valid;
  int ipv6;
  int error;
  int connectWait;
  int connected;
  int lost;
  int reserved1;
  int reserved2;
  int buffering;
  int autoRelease;
  SOCKET socket;
  int receiveCount;  // bytes of the incoming message still to come
  RINGBUFFER receiveRing;
  int receiveSize;
  int receivedTotal;
  RINGBUFFER sendRing;
  int sendCount;   // bytes of the outgoing message still to send; also its length header
  int headerLeft;  // bytes of the outgoing header still to send
  std::uint8_t peerIPv4[4];
  std::uint16_t peerIPv6[8];
  int peerPort;  // network byte order
  int readPending;
  int writePending;
};

int Network_OnSocketMessage(HWND window, UINT message, WPARAM socket, LPARAM selectParam);
int AcceptNetWork();
int RecvSocket(int handle);
int SendSocket(int handle);
int Network_ProcessMessages(int releaseLost);
int Network_Terminate();
int Network_Log(const char16_t* format, ...);

// Starts Windows Sockets, makes the message window on the calling thread and sets up handle
// type 10. 0, or -1 (logged) when a step fails.
int Network_Initialize();
// Listens for connections on the port of every local address (IPv6 with ipv6 set); returns
// the listening handle, which AcceptNetWork then accepts on, or -1.
int Network_Listen(int port, int ipv6);

// The layer's record and a connection's record (null when the handle is not a live one).
NETWORK_STATE& Network_GetState();
NETWORK_HANDLE_DATA* Network_GetRecord(int handle);

}  // namespace ZeRad
