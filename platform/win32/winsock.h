// The Windows Sockets stand-in ("ws2_32.dll"), over POSIX TCP sockets. A SOCKET is the POSIX
// descriptor. Address families, address structures and error codes are the Windows ones at this
// interface and are turned into the POSIX ones inside. WSAAsyncSelect runs one watcher thread
// that polls every registered socket and posts the registered message to its window as Windows
// does: FD_ACCEPT again after each accept, FD_READ again after each recv while data is waiting,
// FD_WRITE once the socket is first writable and then only after a send that would have blocked,
// FD_CONNECT when a connection attempt ends and FD_CLOSE once when the peer closes or resets.
//
// The functions carry their own names here (the POSIX names are taken) and are exported under
// the Windows names; callers reach them through the run-time table and cast with the types below.
#pragma once

#include <cstdint>

#include "platform/win32/windows_types.h"

using SOCKET = std::uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int WSA_AF_INET = 2;
inline constexpr int WSA_AF_INET6 = 23;
inline constexpr int WSA_SOCK_STREAM = 1;
inline constexpr int WSA_IPPROTO_TCP = 6;
inline constexpr int WSA_MSG_PEEK = 2;

inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[257];
  char szSystemStatus[129];
};

struct SOCKADDR {
  std::uint16_t sa_family;
  char sa_data[14];
};

struct SOCKADDR_IN {
  std::uint16_t sin_family;
  std::uint16_t sin_port;  // network byte order
  std::uint8_t sin_addr[4];
  char sin_zero[8];
};

struct SOCKADDR_IN6 {
  std::uint16_t sin6_family;
  std::uint16_t sin6_port;  // network byte order
  std::uint32_t sin6_flowinfo;
  std::uint16_t sin6_addr[8];
  std::uint32_t sin6_scope_id;
};
static_assert(sizeof(SOCKADDR_IN) == 16 && sizeof(SOCKADDR_IN6) == 28);

int WinSock_WSAStartup(WORD version, WSADATA* data);
int WinSock_WSACleanup();
int WinSock_WSAGetLastError();
int WinSock_WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);
SOCKET WinSock_socket(int family, int type, int protocol);
int WinSock_bind(SOCKET s, const SOCKADDR* address, int length);
int WinSock_listen(SOCKET s, int backlog);
SOCKET WinSock_accept(SOCKET s, SOCKADDR* address, int* length);
int WinSock_connect(SOCKET s, const SOCKADDR* address, int length);
int WinSock_recv(SOCKET s, char* buffer, int length, int flags);
int WinSock_send(SOCKET s, const char* buffer, int length, int flags);
int WinSock_shutdown(SOCKET s, int how);
int WinSock_closesocket(SOCKET s);
std::uint16_t WinSock_htons(std::uint16_t value);
std::uint16_t WinSock_ntohs(std::uint16_t value);

// The types of the exported functions, for callers that hold them as FARPROC.
using WSAStartupFn = int (*)(WORD, WSADATA*);
using WSACleanupFn = int (*)();
using WSAGetLastErrorFn = int (*)();
using WSAAsyncSelectFn = int (*)(SOCKET, HWND, UINT, long);
using SocketFn = SOCKET (*)(int, int, int);
using BindFn = int (*)(SOCKET, const SOCKADDR*, int);
using ListenFn = int (*)(SOCKET, int);
using AcceptFn = SOCKET (*)(SOCKET, SOCKADDR*, int*);
using ConnectFn = int (*)(SOCKET, const SOCKADDR*, int);
using RecvFn = int (*)(SOCKET, char*, int, int);
using SendFn = int (*)(SOCKET, const char*, int, int);
using ShutdownFn = int (*)(SOCKET, int);
using CloseSocketFn = int (*)(SOCKET);
using ByteOrder16Fn = std::uint16_t (*)(std::uint16_t);
