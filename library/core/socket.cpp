// The network layer (see socket.h): the socket notices, accept, the receive and send loops with
// their framing, the processing of the message window, the end and the network log line.
#include "library/core/socket.h"

#include <cstdarg>
#include <cstring>

#include "library/core/char_code.h"
#include "library/core/format_output.h"
#include "library/core/memory.h"
#include "library/core/log.h"
#include "library/core/threads.h"
#include "library/core/winapi_table.h"
#include "platform/win32/user32.h"

namespace ZeRad {
namespace {

// Carries length-prefixed messages over non-blocking sockets, driven by WinSock notices posted to
// a hidden window. Network_Initialize must come first; Network_Listen then opens a port, and the
// window procedure passes each notice to Network_OnSocketMessage, which accepts, receives, sends
// or marks the connection lost. Received and outgoing bytes wait in each connection's two ring
// buffers. The entry points share g_network and hold the type lock while they work on records, and
// the loops pump the window between messages, so these functions can be entered again from inside
// themselves.
constexpr const char* kSocketSource = "library/core/socket.cpp";
constexpr long kAcceptedEvents = FD_READ | FD_WRITE | FD_CLOSE;  // 0x23

NETWORK_STATE g_network{};
// These two flags cover all connections, not one each. They stop a notice dispatched during a
// receive or send from starting a second loop of the same kind inside the first; the nested call
// returns -1.
int g_receiving = 0;
int g_sending = 0;

template <typename Fn>
Fn Api(FARPROC slot) {
  return reinterpret_cast<Fn>(slot);
}

int LastSocketError() {
  return WinApiTable.WSAGetLastError != nullptr ? Api<WSAGetLastErrorFn>(WinApiTable.WSAGetLastError)() : 0;
}

// The type lock, taken when the type is set up (or always, for the three that must).
class TypeLock {
 public:
  // Locks nest on one thread, as when RecvSocket calls Network_ProcessMessages, so Lock_Enter has
  // to admit a thread that already holds the lock. The type is kept so that the destructor leaves
  // exactly the lock that was entered.
  TypeLock() {
    type_ = Handle_GetType(HANDLETYPE_NETWORK);
    if (type_ != nullptr) Lock_Enter(&type_->lock, kSocketSource, __LINE__);
  }
  ~TypeLock() {
    if (type_ != nullptr) Lock_Leave(&type_->lock);
  }
  TypeLock(const TypeLock&) = delete;
  TypeLock& operator=(const TypeLock&) = delete;

 private:
  HANDLETYPE* type_;
};

NETWORK_HANDLE_DATA* Lookup(int handle) {
  return Handle_GetRecordOfType<NETWORK_HANDLE_DATA>(handle, HANDLETYPE_NETWORK, 0);
}

// The handle type's callback, registered in Network_Initialize. The cast needs the handle head to
// be the first member of the record.
int CloseConnection(HANDLEHEAD* head) {
  auto* record = reinterpret_cast<NETWORK_HANDLE_DATA*>(head);
  // Only a record marked valid owns an open socket, so the error paths clear or delay `valid` to
  // keep a bad socket from being closed here.
  if (record->valid && WinApiTable.closesocket != nullptr) Api<CloseSocketFn>(WinApiTable.closesocket)(record->socket);
  record->valid = 0;
  RingBuffer_Terminate(&record->receiveRing);
  RingBuffer_Terminate(&record->sendRing);
  return 0;
}

void DispatchWindowMessages() {
  MSG message;
  // The window filter leaves the thread's other messages in its queue. Each dispatch runs
  // MessageWindowProc before returning, so records can change during this loop.
  while (WinApiTable.PeekMessageW(&message, g_network.messageWindow, 0, 0, PM_REMOVE)) {
    WinApiTable.TranslateMessage(&message);
    WinApiTable.DispatchMessageW(&message);
  }
}

LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kNetworkSocketMessage) return Network_OnSocketMessage(window, message, wParam, lParam);
  // WM_CLOSE from Network_Terminate ends up here, and the default handling destroys the window.
  return WinApiTable.DefWindowProcW(window, message, wParam, lParam);
}

constexpr const char16_t* kMessageWindowClass = u"ZeRadNetworkMessageWindow";

// Receives up to `count` bytes into the ring at its write position, in one or two pieces;
// -1 when the first receive fails, else the bytes received.
int ReceiveIntoRing(NETWORK_HANDLE_DATA* record, int count) {
  RINGBUFFER* ring = RingBuffer_WrapPositions(&record->receiveRing);
  const auto recv = Api<RecvFn>(WinApiTable.recv);
  int received = 0;
  // The free space may wrap: with capacity 1000, write position 900 and count 300, 100 bytes go to
  // the end and up to 200 to the start. The caller must have reserved room for `count` bytes.
  if (ring->writePosition + count > ring->capacity) {
    const int first = ring->capacity - ring->writePosition;
    const int got = recv(record->socket, reinterpret_cast<char*>(ring->data + ring->writePosition), first, 0);
    if (got < 0) return -1;
    received = got;
    // The second piece is tried only when the first filled the tail; otherwise its bytes would
    // land past a gap in the queue.
    if (got == first) {
      const int second = recv(record->socket, reinterpret_cast<char*>(ring->data), count - first, 0);
      // A failure of the second receive is not reported, because the bytes of the first are
      // already in the ring and must be counted.
      if (second > 0) received += second;
    }
  } else {
    const int got = recv(record->socket, reinterpret_cast<char*>(ring->data + ring->writePosition), count, 0);
    if (got < 0) return -1;
    received = got;
  }
  ring->writePosition += received;
  if (ring->writePosition >= ring->capacity && ring->capacity > 0) ring->writePosition -= ring->capacity;
  ring->stored += received;
  return received;
}

// Sends up to `count` bytes from the ring's read position, in one or two pieces; -1 when the
// first send fails, else the bytes sent.
int SendFromRing(NETWORK_HANDLE_DATA* record, int count) {
  RINGBUFFER* ring = RingBuffer_WrapPositions(&record->sendRing);
  const auto send = Api<SendFn>(WinApiTable.send);
  int sent = 0;
  // Mirrors ReceiveIntoRing: the part up to the end of the block goes first, and the part at the
  // start follows only if all of it was taken, which keeps the bytes in order.
  if (ring->readPosition + count > ring->capacity) {
    const int first = ring->capacity - ring->readPosition;
    const int out = send(record->socket, reinterpret_cast<const char*>(ring->data + ring->readPosition), first, 0);
    if (out < 0) return -1;
    sent = out;
    if (out == first) {
      const int second = send(record->socket, reinterpret_cast<const char*>(ring->data), count - first, 0);
      if (second > 0) sent += second;
    }
  } else {
    const int out = send(record->socket, reinterpret_cast<const char*>(ring->data + ring->readPosition), count, 0);
    if (out < 0) return -1;
    sent = out;
  }
  ring->readPosition += sent;
  if (ring->readPosition >= ring->capacity && ring->capacity > 0) ring->readPosition -= ring->capacity;
  // Only bytes the socket accepted leave the queue; the rest stay for the next attempt.
  ring->stored -= sent;
  return sent;
}

void LogReceiveRingFailure(std::uint32_t length) {
  if (length <= 0x7FFFFFFFu) {
    const int size = static_cast<int>(length);
    ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)", size);
  } else {
    const long long size = length;
    ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %I64d byte)", size);
  }
}

// The receive loop of RecvSocket, on a valid, sound, buffered connection.
int ReceiveMessages(NETWORK_HANDLE_DATA* record) {
  const auto recv = Api<RecvFn>(WinApiTable.recv);
  for (;;) {
    int passBytes = 0;
    // A zero count means the stream stands between messages, so the next four bytes are a length
    // header. Otherwise the loop resumes a message that was cut short.
    if (record->receiveCount == 0) {
      unsigned char header[4];
      // Peeking first leaves an incomplete header in the socket, so no partly read header has to
      // be remembered between calls.
      if (recv(record->socket, reinterpret_cast<char*>(header), 4, WSA_MSG_PEEK) < 4) return 0;
      if (recv(record->socket, reinterpret_cast<char*>(header), 4, 0) < 4) return 0;
      passBytes = 4;
      // The length is little-endian whatever the host: bytes 2C 01 00 00 give 0x12C, or 300.
      const std::uint32_t length = static_cast<std::uint32_t>(header[0]) | (static_cast<std::uint32_t>(header[1]) << 8) |
                                   (static_cast<std::uint32_t>(header[2]) << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
      // A length the peer gives is held to the limit before anything is reserved for it.
      if (length > kNetworkMessageMaxBytes || RingBuffer_Reserve(&record->receiveRing, static_cast<int>(length)) != 0) {
        LogReceiveRingFailure(length);
        // The flag makes later RecvSocket and SendSocket calls refuse the connection, and lets
        // Network_ProcessMessages with releaseLost set release it.
        record->error = 1;
        return -1;
      }
      // receiveCount runs down to 0 as bytes arrive, while receiveSize keeps the full length for
      // the total below.
      record->receiveCount = static_cast<int>(length);
      record->receiveSize = static_cast<int>(length);
    }
    // A message of length 0 has no body to wait for and is complete at once.
    bool complete = record->receiveCount == 0;
    if (!complete) {
      const int got = ReceiveIntoRing(record, record->receiveCount);
      // This is usually a socket with nothing more to read. receiveCount still holds what is
      // missing, so the next read notice continues the same message.
      if (got < 0) return 0;
      passBytes += got;
      record->receiveCount -= got;
      complete = record->receiveCount == 0;
    }
    // The total grows by whole message bodies only; headers and unfinished messages are not in it.
    if (complete) record->receivedTotal += record->receiveSize;
    Network_ProcessMessages(0);
    // Another pass is made only after a complete message, since more may already be waiting in the
    // socket.
    if (passBytes == 0 || !complete) return 0;
  }
}

// The send loop of SendSocket, on a valid, sound, buffered connection with bytes queued.
void SendMessages(NETWORK_HANDLE_DATA* record) {
  const auto send = Api<SendFn>(WinApiTable.send);
  for (;;) {
    int passBytes = 0;
    // Finishes a header that an earlier send cut short. It is rebuilt from sendCount, which must
    // not change in the meantime; if 1 byte went out before, headerLeft is 3 and sending starts at
    // header + 1.
    if (record->headerLeft > 0) {
      unsigned char header[4];
      const auto count = static_cast<std::uint32_t>(record->sendCount);
      for (int i = 0; i < 4; ++i) header[i] = static_cast<unsigned char>(count >> (8 * i));
      const int out = send(record->socket, reinterpret_cast<const char*>(header + 4 - record->headerLeft), record->headerLeft, 0);
      if (out < 0) return;
      record->headerLeft -= out;
      passBytes += out;
      if (record->headerLeft > 0) return;
    }
    if (record->sendCount == 0) {
      // Everything queued at this moment becomes one message. Bytes added later wait for the next
      // header, because the length announced to the peer is already fixed.
      record->sendCount = record->sendRing.stored;
      unsigned char header[4];
      const auto count = static_cast<std::uint32_t>(record->sendCount);
      for (int i = 0; i < 4; ++i) header[i] = static_cast<unsigned char>(count >> (8 * i));
      const int out = send(record->socket, reinterpret_cast<const char*>(header), 4, 0);
      if (out < 0) {
        // With no header byte sent, the count is cleared so that the next call starts the message
        // afresh; left set, the body would go out without its header.
        record->sendCount = 0;
        return;
      }
      passBytes += out;
      if (out < 4) {
        record->headerLeft = 4 - out;
        return;
      }
    }
    const int sent = SendFromRing(record, record->sendCount);
    if (sent < 0) return;
    passBytes += sent;
    record->sendCount -= sent;
    Network_ProcessMessages(0);
    // Stops when the socket takes no more or the queue is empty. Bytes queued since the header was
    // built get another pass with a header of their own.
    if (passBytes == 0 || record->sendCount != 0 || record->sendRing.stored == 0) return;
  }
}

}  // namespace

NETWORK_STATE& Network_GetState() { return g_network; }

NETWORK_HANDLE_DATA* Network_GetRecord(int handle) { return Lookup(handle); }

int Network_OnSocketMessage(HWND, UINT, WPARAM socket, LPARAM selectParam) {
  WinApi_EnsureLoaded();
  // WinSock packs the event in the low word of lParam and the error code in the high word.
  const int event = static_cast<int>(selectParam & 0xFFFF);
  const int error = static_cast<int>((static_cast<std::uint32_t>(selectParam) >> 16) & 0xFFFF);
  TypeLock lock;
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_NETWORK);
  NETWORK_HANDLE_DATA* record = nullptr;
  if (type != nullptr) {
    // The notice names only the socket, so the record is found by walking the list of network
    // handles.
    for (HANDLELINK* node = type->listHead.next; node != nullptr && node != &type->listTail; node = node->next) {
      auto* candidate = static_cast<NETWORK_HANDLE_DATA*>(node->data);
      if (candidate->socket == static_cast<SOCKET>(socket)) {
        record = candidate;
        break;
      }
    }
  }
  // A notice already queued when its socket was closed can still arrive and then matches no
  // record.
  if (record == nullptr) {
    AppendLogUtf16(u"通信エラー No.1\n");
    return 0;
  }
  if (record->suspended) {
    // A suspended connection does no input or output; it only notes that a read or write notice
    // came.
    if (event == FD_READ) record->readPending = 1;
    if (event == FD_WRITE) record->writePending = 1;
    return 1;
  }
  const int handle = record->head.handle;
  switch (event) {
    case FD_READ: RecvSocket(handle); return 1;
    case FD_WRITE: SendSocket(handle); return 1;
    case FD_ACCEPT: return AcceptNetWork();
    case FD_CONNECT:
      if (error == 0) {
        // The connection counts as made only when the notice carries no error; with one, both
        // fields stay as they were.
        record->connected = 1;
        record->connectWait = 0;
      }
      return 1;
    case FD_CLOSE:
      // The peer is gone: the connection is lost, so that the next pump releases it when it is
      // set to go by itself.
      record->connected = 0;
      record->lost = 1;
      return 1;
    default: return 1;
  }
}

int AcceptNetWork() {
  WinApi_EnsureLoaded();
  if (!g_network.initialised) return -1;
  TypeLock lock;
  // Pumping may end the listening handle, so it is looked up only afterwards.
  Network_ProcessMessages(0);
  NETWORK_HANDLE_DATA* listening = Lookup(g_network.listenHandle);
  if (listening == nullptr) return -1;
  const int ipv6 = listening->ipv6;
  const SOCKET listenSocket = listening->socket;
  // The record is made before the accept, so an accepted socket has an owner from the start and
  // every later failure can simply release the handle.
  const int handle = Handle_Allocate(HANDLETYPE_NETWORK, 0, -1);
  NETWORK_HANDLE_DATA* record = handle == -1 ? nullptr : Lookup(handle);
  if (record == nullptr) {
    AppendLogUtf16(u"accept 用のハンドル作成に失敗しました \n");
    return -1;
  }
  record->suspended = 0;
  record->reserved0 = 0;
  record->ipv6 = ipv6;
  record->error = 0;
  record->valid = 1;
  record->connectWait = 0;
  record->connected = 1;
  record->lost = 0;
  record->reserved1 = 0;
  record->reserved2 = 1;
  // Both settings are stored inverted in g_network: with its flags at zero, as after start-up, new
  // connections are buffered and release themselves once lost.
  record->buffering = g_network.noBuffering == 0 ? 1 : 0;
  record->autoRelease = g_network.keepLost == 0 ? 1 : 0;
  if (record->buffering) {
    RingBuffer_Initialize(&record->receiveRing);
    record->receiveCount = 0;
    record->receiveSize = 0;
    record->receivedTotal = 0;
    RingBuffer_Initialize(&record->sendRing);
    record->sendCount = 0;
    record->headerLeft = 0;
  }
  SOCKADDR_IN6 address6{};
  SOCKADDR_IN address4{};
  int length = ipv6 ? static_cast<int>(sizeof address6) : static_cast<int>(sizeof address4);
  SOCKADDR* address = ipv6 ? reinterpret_cast<SOCKADDR*>(&address6) : reinterpret_cast<SOCKADDR*>(&address4);
  record->socket = Api<AcceptFn>(WinApiTable.accept)(listenSocket, address, &length);
  if (record->socket == INVALID_SOCKET) {
    // There is no socket to close, so `valid` is cleared before the release runs CloseConnection.
    record->valid = 0;
    Network_Log(u"acceptに失敗しました");
    Handle_Release(handle);
    return -1;
  }
  if (ipv6) {
    std::memcpy(record->peerIPv6, address6.sin6_addr, sizeof record->peerIPv6);
    // The port is kept as accept returns it, in network byte order.
    record->peerPort = address6.sin6_port;
  } else {
    std::memcpy(record->peerIPv4, address4.sin_addr, sizeof record->peerIPv4);
    record->peerPort = address4.sin_port;
  }
  // An accepted socket inherits the listener's selection of FD_ACCEPT alone, so it needs its own.
  // The call also makes the socket non-blocking, which the receive and send loops depend on. On
  // failure the socket is valid, and the release closes it.
  if (Api<WSAAsyncSelectFn>(WinApiTable.WSAAsyncSelect)(record->socket, g_network.messageWindow, kNetworkSocketMessage,
                                                         kAcceptedEvents) == SOCKET_ERROR) {
    Network_Log(u"WSAAsyncSelectのエラー in AcceptNetWork");
    Handle_Release(handle);
    return -1;
  }
  return 1;
}

int RecvSocket(int handle) {
  WinApi_EnsureLoaded();
  if (!g_network.initialised) return -1;
  TypeLock lock;
  NETWORK_HANDLE_DATA* record = Lookup(handle);
  // The busy flag is tested before it is set, so a refused nested call leaves the outer call's
  // flag alone.
  if (record == nullptr || record->suspended || g_receiving) return -1;
  g_receiving = 1;
  Network_ProcessMessages(0);
  int result = 0;
  // The record is looked up again: the messages just dispatched may have ended the handle.
  record = Lookup(handle);
  if (record == nullptr || !record->valid) {
    AppendLogUtf16(u"有効なネットワークハンドルではありません in RecvSocket\n");
    result = -1;
  } else if (record->error) {
    AppendLogUtf16(u"このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
    result = -1;
  } else if (record->buffering) {
    // An unbuffered connection is not read here; the call returns 0 and the data stays in the
    // socket.
    result = ReceiveMessages(record);
  }
  // Every path after the flag was set comes through here; a return in between would block all
  // later receives.
  g_receiving = 0;
  return result;
}

int SendSocket(int handle) {
  WinApi_EnsureLoaded();
  if (!g_network.initialised) return -1;
  TypeLock lock;
  NETWORK_HANDLE_DATA* record = Lookup(handle);
  // g_sending is separate from g_receiving, so a send may run inside a receive's message pump, and
  // the reverse.
  if (record == nullptr || record->suspended || g_sending) return -1;
  g_sending = 1;
  Network_ProcessMessages(0);
  int result = 0;
  record = Lookup(handle);
  if (record == nullptr || !record->valid) {
    AppendLogUtf16(u"有効なネットワークハンドルではありません in SendSocket\n");
    result = -1;
  } else if (record->error) {
    AppendLogUtf16(u"このネットワークハンドルにはエラーが発生しています in SendSocket\n");
    result = -1;
  } else if (record->buffering && (record->sendRing.stored > 0 || record->sendCount > 0 || record->headerLeft > 0)) {
    // A header cut short goes out even when its message is empty: the peer reads the framing.
    SendMessages(record);
  }
  g_sending = 0;
  return result;
}

// Dispatches waiting socket notices and, with releaseLost set, first releases finished
// connections. The accept, receive and send paths pass 0, so this sweep does not take away a
// record they are using.
int Network_ProcessMessages(int releaseLost) {
  WinApi_EnsureLoaded();
  if (g_network.messageWindow == nullptr || !g_network.initialised) return 0;
  TypeLock lock;
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_NETWORK);
  if (releaseLost && type != nullptr) {
    HANDLELINK* node = type->listHead.next;
    while (node != nullptr && node != &type->listTail) {
      // The successor is read first, because releasing the handle can take its list node with it.
      HANDLELINK* next = node->next;
      auto* record = static_cast<NETWORK_HANDLE_DATA*>(node->data);
      // A connection with an error goes in any case; a lost one goes only if it is set to release
      // itself.
      if (record->valid && (record->error || (!record->connected && record->lost && record->autoRelease))) {
        Handle_Release(record->head.handle);
      }
      node = next;
    }
  }
  DispatchWindowMessages();
  return 0;
}

int Network_Terminate() {
  WinApi_EnsureLoaded();
  if (!g_network.initialised) return 0;
  Network_Log(u"ネットワーク関連の終了処理を行います \n");
  if (g_network.workerThread != nullptr) {
    // The worker is asked to stop and waited for before anything it might use is torn down.
    g_network.workerStop = 1;
    while (!g_network.workerExited) SysThread_Sleep(1);
    WinApiTable.CloseHandle(g_network.workerThread);
    g_network.workerThread = nullptr;
  }
  // The connections are closed while WinSock is still running, since each release calls
  // closesocket.
  Handle_ReleaseAll(HANDLETYPE_NETWORK, nullptr);
  Handle_UnregisterType(HANDLETYPE_NETWORK);
  if (g_network.bufferA != nullptr) {
    MemFree(g_network.bufferA);
    g_network.bufferA = nullptr;
  }
  if (g_network.bufferB != nullptr) {
    MemFree(g_network.bufferB);
    g_network.bufferB = nullptr;
  }
  if (g_network.messageWindow != nullptr) {
    // The close message is only posted; the pump below delivers it. That has to happen before
    // g_network is cleared, as PeekMessageW with a null window would take messages of all the
    // thread's windows.
    WinApiTable.PostMessageW(g_network.messageWindow, WM_CLOSE, 0, 0);
    if (!g_network.closeWithoutPumping) {
      TypeLock lock;
      DispatchWindowMessages();
    }
  }
  // Clearing the whole state also resets `initialised`, so a second call returns at once and
  // Network_Initialize can run again.
  std::memset(&g_network, 0, sizeof g_network);
  if (WinApiTable.WSACleanup != nullptr) Api<WSACleanupFn>(WinApiTable.WSACleanup)();
  Network_Log(u"ネットワーク関連の終了処理は完了しました\n");
  return 0;
}

int Network_Log(const char16_t* format, ...) {
  WinApi_EnsureLoaded();
  char16_t text[512];
  va_list args;
  va_start(args, format);
  Str_FormatEngine(CHARCODE_UTF16LE, 1, GetNarrowCharCode(), CHARCODE_UTF16LE, text, 511, format, args);
  va_end(args);
  const int error = LastSocketError();
  // The finished text goes in as an argument, not as the format, so percent signs in it are not
  // interpreted a second time.
  ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"ネットワークログ。%s[%d]", static_cast<const char16_t*>(text), error);
  return -1;
}

int Network_Initialize() {
  WinApi_EnsureLoaded();
  if (g_network.initialised) return 0;
  // Only the functions that start-up and the transfer loops cannot do without are checked.
  if (WinApiTable.WSAStartup == nullptr || WinApiTable.accept == nullptr || WinApiTable.recv == nullptr ||
      WinApiTable.send == nullptr || WinApiTable.WSAAsyncSelect == nullptr) {
    AppendLogUtf16(u"WinSock の関数が見つかりません\n");
    return -1;
  }
  WSADATA data{};
  // 0x0202 asks for WinSock 2.2. Once this succeeds, each failure below must call WSACleanup to
  // balance it.
  if (Api<WSAStartupFn>(WinApiTable.WSAStartup)(0x0202, &data) != 0) {
    Network_Log(u"WSAStartupに失敗しました");
    return -1;
  }
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = MessageWindowProc;
  cls.hInstance = WinApiTable.GetModuleHandleW(nullptr);
  cls.lpszClassName = kMessageWindowClass;
  WinApiTable.RegisterClassExW(&cls);  // already there after an earlier start
  g_network.messageWindow = WinApiTable.CreateWindowExW(0, kMessageWindowClass, kMessageWindowClass, 0, 0, 0, 0, 0,
                                                        nullptr, nullptr, cls.hInstance, nullptr);
  if (g_network.messageWindow == nullptr) {
    AppendLogUtf16(u"ネットワーク用のウインドウの作成に失敗しました\n");
    Api<WSACleanupFn>(WinApiTable.WSACleanup)();
    return -1;
  }
  // CloseConnection is registered here as the callback that closes a connection's socket and frees
  // its rings. If this fails, the window and WinSock are undone in reverse order.
  if (Handle_RegisterType(HANDLETYPE_NETWORK, sizeof(NETWORK_HANDLE_DATA), 8192, nullptr, CloseConnection, nullptr,
                          u"ネットワーク") != 0) {
    WinApiTable.DestroyWindow(g_network.messageWindow);
    g_network.messageWindow = nullptr;
    Api<WSACleanupFn>(WinApiTable.WSACleanup)();
    return -1;
  }
  // -1 means nothing is listening, so AcceptNetWork finds no record and returns -1. It is set
  // before `initialised` opens the other functions.
  g_network.listenHandle = -1;
  g_network.initialised = 1;
  return 0;
}

int Network_Listen(int port, int ipv6) {
  WinApi_EnsureLoaded();
  if (!g_network.initialised) return -1;
  TypeLock lock;
  const int handle = Handle_Allocate(HANDLETYPE_NETWORK, 0, -1);
  NETWORK_HANDLE_DATA* record = handle == -1 ? nullptr : Lookup(handle);
  if (record == nullptr) return -1;
  record->ipv6 = ipv6 ? 1 : 0;
  record->socket = Api<SocketFn>(WinApiTable.socket)(ipv6 ? WSA_AF_INET6 : WSA_AF_INET, WSA_SOCK_STREAM, WSA_IPPROTO_TCP);
  if (record->socket == INVALID_SOCKET) {
    Network_Log(u"socketに失敗しました");
    Handle_Release(handle);
    return -1;
  }
  // Set only once the socket exists, so the release above closes nothing while those below close
  // the socket.
  record->valid = 1;
  // The address needs network byte order: port 8080 (0x1F90) is stored as the bytes 1F 90.
  const auto port16 = Api<ByteOrder16Fn>(WinApiTable.htons)(static_cast<std::uint16_t>(port));
  // The addresses stay zero apart from family and port, which binds the port on all local
  // interfaces.
  SOCKADDR_IN6 address6{};
  SOCKADDR_IN address4{};
  address6.sin6_family = WSA_AF_INET6;
  address6.sin6_port = port16;
  address4.sin_family = WSA_AF_INET;
  address4.sin_port = port16;
  const SOCKADDR* address = ipv6 ? reinterpret_cast<const SOCKADDR*>(&address6) : reinterpret_cast<const SOCKADDR*>(&address4);
  const int length = ipv6 ? static_cast<int>(sizeof address6) : static_cast<int>(sizeof address4);
  if (Api<BindFn>(WinApiTable.bind)(record->socket, address, length) == SOCKET_ERROR) {
    Network_Log(u"bindに失敗しました");
    Handle_Release(handle);
    return -1;
  }
  if (Api<ListenFn>(WinApiTable.listen)(record->socket, 16) == SOCKET_ERROR) {
    Network_Log(u"listenに失敗しました");
    Handle_Release(handle);
    return -1;
  }
  // The listener asks for FD_ACCEPT alone; each such notice leads to one AcceptNetWork call.
  if (Api<WSAAsyncSelectFn>(WinApiTable.WSAAsyncSelect)(record->socket, g_network.messageWindow, kNetworkSocketMessage,
                                                         FD_ACCEPT) == SOCKET_ERROR) {
    Network_Log(u"WSAAsyncSelectのエラー in Network_Listen");
    Handle_Release(handle);
    return -1;
  }
  // Stored only after every step succeeded, since AcceptNetWork takes its listening socket from
  // this handle.
  g_network.listenHandle = handle;
  return handle;
}

}  // namespace ZeRad
