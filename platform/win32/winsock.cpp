// The Windows Sockets stand-in over POSIX sockets (see winsock.h).
#include "platform/win32/winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"

namespace {

// What WSAAsyncSelect asked for on one socket, and which notices may be posted now.
struct Registration {
  HWND window = nullptr;
  UINT message = 0;
  // The event mask the caller asked for. Rearm consults it, so a notice that was not asked for is
  // not armed later.
  long events = 0;
  bool listening = false;
  // Armed notices are one-shot: the watcher clears the mark when it posts, and the matching socket
  // call sets it again through Rearm. Without this, unread bytes would post FD_READ in round after
  // round.
  bool readArmed = false;
  bool writeArmed = false;
  bool acceptArmed = false;
  bool connectArmed = false;
  bool closeArmed = false;
  bool gone = false;  // the peer closed or reset: nothing more to watch
};

struct Sockets {
  // Guards the other members. It is not held during poll or while messages are posted.
  std::mutex mutex;
  // Startup calls not yet matched by a cleanup; the watcher is stopped when this falls back to 0.
  int startups = 0;
  std::map<int, Registration> registered;
  std::thread watcher;
  bool stopWatcher = false;
  int wake = -1;  // an eventfd that ends the watcher's poll when the registrations change
};

Sockets& GetSockets() {
  static Sockets* sockets = new Sockets();  // the watcher may outlive static destruction
  return *sockets;
}

// Errors not listed come out as WSAEINVAL. Pass a saved errno when other calls were made in
// between, since they may change it.
int WsaError(int posixError) {
  switch (posixError) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;  // a non-blocking connect under way
    case EALREADY: return WSAEINPROGRESS;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Stores the code where WinSock_WSAGetLastError reads it and returns SOCKET_ERROR, so int
// functions can fail in one statement. Functions that return a SOCKET call it and then return
// INVALID_SOCKET themselves.
int Fail(int wsaError) {
  SetLastError(static_cast<DWORD>(wsaError));
  return SOCKET_ERROR;
}

bool Started() {
  Sockets& sockets = GetSockets();
  std::lock_guard lock(sockets.mutex);
  return sockets.startups > 0;
}

// A value too large for a descriptor becomes -1 instead of being cut to some other socket's
// number; system calls then fail with EBADF, reported as WSAENOTSOCK.
int Descriptor(SOCKET s) { return s > static_cast<SOCKET>(0x7FFFFFFF) ? -1 : static_cast<int>(s); }

// The caller holds the mutex. Before the first watcher starts there is no eventfd and nothing to
// wake. Several wakes before the next poll merge into one, because the eventfd only adds them up.
void WakeWatcherLocked(Sockets& sockets) {
  if (sockets.wake < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(sockets.wake, &one, sizeof one);
}

// Packs the event into the low word and the error into the high word: event 0x10 with error 10061
// (0x274D) gives 0x274D0010.
LPARAM SelectParam(long event, int error) {
  return static_cast<LPARAM>(static_cast<DWORD>(event & 0xFFFF) | (static_cast<DWORD>(error & 0xFFFF) << 16));
}

// One round of the watcher: poll the armed sockets and post what became true.
void WatchOnce(Sockets& sockets) {
  std::vector<pollfd> polled;
  {
    // The list is built under the lock and polled without it, so socket calls on other threads do
    // not wait for the poll to end.
    std::lock_guard lock(sockets.mutex);
    // The wake descriptor must stay at index 0: the check after poll reads it there, and the loop
    // over the sockets starts at 1.
    polled.push_back({sockets.wake, POLLIN, 0});
    for (const auto& [fd, r] : sockets.registered) {
      if (r.gone) continue;
      short want = 0;
      if (r.acceptArmed || r.readArmed || r.closeArmed) want |= POLLIN | POLLRDHUP;
      if (r.writeArmed || r.connectArmed) want |= POLLOUT;
      // A socket with nothing armed is left out entirely, since poll would report errors and
      // hang-ups on it even with an empty request.
      if (want != 0) polled.push_back({fd, want, 0});
    }
  }
  // The timeout of 100 ms bounds how long a round can last without a wake. A failed or interrupted
  // poll also just ends the round, and WatcherMain starts another.
  if (poll(polled.data(), polled.size(), 100) <= 0) return;
  if ((polled[0].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    // Reading sets the eventfd's counter back to zero; otherwise every later poll would return at
    // once.
    [[maybe_unused]] const ssize_t taken = read(sockets.wake, &count, sizeof count);
  }
  struct Notice {
    HWND window;
    UINT message;
    WPARAM socket;
    LPARAM param;
  };
  // Notices are collected under the lock and posted after it is released, so PostMessageW does not
  // run with the mutex held.
  std::vector<Notice> notices;
  {
    std::lock_guard lock(sockets.mutex);
    for (size_t i = 1; i < polled.size(); ++i) {
      const short got = polled[i].revents;
      if (got == 0) continue;
      // The lock was free during the poll, so the registration is looked up afresh; if it was
      // replaced meanwhile, the new window, message and armed marks apply.
      auto it = sockets.registered.find(polled[i].fd);
      if (it == sockets.registered.end()) continue;  // closed meanwhile
      Registration& r = it->second;
      const WPARAM socket = static_cast<WPARAM>(polled[i].fd);
      auto post = [&](long event, int error) { notices.push_back({r.window, r.message, socket, SelectParam(event, error)}); };
      if (r.listening) {
        if (r.acceptArmed && (got & POLLIN) != 0) {
          r.acceptArmed = false;
          post(FD_ACCEPT, 0);
        }
        continue;
      }
      int socketError = 0;
      if ((got & (POLLERR | POLLHUP)) != 0) {
        // Reading SO_ERROR also clears it on the socket, so the value is fetched once here and
        // used for both the connect and the close notice.
        socklen_t size = sizeof socketError;
        getsockopt(polled[i].fd, SOL_SOCKET, SO_ERROR, &socketError, &size);
      }
      // Writability alone does not tell success from failure; the socket error does. After a
      // failure the socket is marked gone and gets neither FD_WRITE nor FD_CLOSE. After a success
      // the code runs on, so FD_WRITE can follow FD_CONNECT in the same round.
      if (r.connectArmed && (got & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        r.connectArmed = false;
        post(FD_CONNECT, socketError != 0 ? WsaError(socketError) : 0);
        if (socketError != 0) {
          r.gone = true;
          continue;
        }
      }
      int waiting = 0;
      // At the end of the stream a socket is readable with 0 bytes waiting. Counting the bytes
      // keeps that from being posted as FD_READ.
      if ((got & POLLIN) != 0) ioctl(polled[i].fd, FIONREAD, &waiting);
      if (r.readArmed && waiting > 0) {
        r.readArmed = false;
        post(FD_READ, 0);
      }
      if (r.writeArmed && (got & POLLOUT) != 0) {
        r.writeArmed = false;
        post(FD_WRITE, 0);
      }
      // Readable with nothing waiting is not enough: the caller may have just taken the bytes.
      const bool peerGone = (got & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
      // This comes after the read check, so when the peer sends bytes and closes at once, FD_READ
      // is queued ahead of FD_CLOSE. Marking the socket gone ends its notices: a window that gets
      // FD_CLOSE has to read what is left without waiting for another FD_READ.
      if (peerGone) {
        r.gone = true;
        // No pending error, or EPIPE, counts as an orderly close and is posted with error 0; other
        // errors are reported as a reset.
        const bool reset = socketError != 0 && socketError != EPIPE;
        if (r.closeArmed) post(FD_CLOSE, reset ? WSAECONNRESET : 0);
        r.closeArmed = false;
      }
    }
  }
  for (const Notice& n : notices) PostMessageW(n.window, n.message, n.socket, n.param);
}

void WatcherMain() {
  Win32Platform_LeaveEndSignalsToMainThread();
  Sockets& sockets = GetSockets();
  for (;;) {
    {
      std::lock_guard lock(sockets.mutex);
      if (sockets.stopWatcher) return;
    }
    WatchOnce(sockets);
  }
}

// The caller holds the mutex, so the new thread waits at its first check until the caller lets go.
// A joinable thread means a watcher already exists. WinSock_WSACleanup moves the thread object
// out, which lets a later registration start a new one on the same eventfd.
void StartWatcherLocked(Sockets& sockets) {
  if (sockets.watcher.joinable()) return;
  // Non-blocking mode keeps the watcher's read and the wake-up write from ever hanging on the
  // counter.
  if (sockets.wake < 0) sockets.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  sockets.stopWatcher = false;
  sockets.watcher = std::thread(WatcherMain);
}

// A recv, accept or send of the caller may arm a notice again.
void Rearm(int fd, bool read, bool write, bool accept) {
  Sockets& sockets = GetSockets();
  std::lock_guard lock(sockets.mutex);
  auto it = sockets.registered.find(fd);
  if (it == sockets.registered.end()) return;
  Registration& r = it->second;
  bool changed = false;
  if (read && (r.events & FD_READ) != 0 && !r.readArmed) {
    r.readArmed = true;
    changed = true;
  }
  if (write && (r.events & FD_WRITE) != 0 && !r.writeArmed) {
    r.writeArmed = true;
    changed = true;
  }
  if (accept && (r.events & FD_ACCEPT) != 0 && !r.acceptArmed) {
    r.acceptArmed = true;
    changed = true;
  }
  if (changed) WakeWatcherLocked(sockets);
}

// Fails on a null address, a family other than IPv4 or IPv6, or a length too short for the family;
// bind and connect report each of these as WSAEFAULT. The family is translated because the two
// systems number IPv6 differently.
bool ToPosixAddress(const SOCKADDR* address, int length, sockaddr_storage* out, socklen_t* outLength) {
  if (address == nullptr) return false;
  std::memset(out, 0, sizeof *out);
  if (address->sa_family == WSA_AF_INET && length >= static_cast<int>(sizeof(SOCKADDR_IN))) {
    const auto* in = reinterpret_cast<const SOCKADDR_IN*>(address);
    auto* posix = reinterpret_cast<sockaddr_in*>(out);
    posix->sin_family = AF_INET;
    // Ports and addresses are in network byte order in both forms, so they are copied without
    // swapping.
    posix->sin_port = in->sin_port;
    std::memcpy(&posix->sin_addr, in->sin_addr, 4);
    *outLength = sizeof(sockaddr_in);
    return true;
  }
  if (address->sa_family == WSA_AF_INET6 && length >= static_cast<int>(sizeof(SOCKADDR_IN6))) {
    const auto* in = reinterpret_cast<const SOCKADDR_IN6*>(address);
    auto* posix = reinterpret_cast<sockaddr_in6*>(out);
    posix->sin6_family = AF_INET6;
    posix->sin6_port = in->sin6_port;
    posix->sin6_flowinfo = in->sin6_flowinfo;
    std::memcpy(&posix->sin6_addr, in->sin6_addr, 16);
    posix->sin6_scope_id = in->sin6_scope_id;
    *outLength = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// Writes a POSIX address in the Windows form; false when the caller's space is too small.
bool FromPosixAddress(const sockaddr_storage& posix, SOCKADDR* address, int* length) {
  if (posix.ss_family == AF_INET) {
    if (*length < static_cast<int>(sizeof(SOCKADDR_IN))) return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&posix);
    SOCKADDR_IN out{};
    out.sin_family = WSA_AF_INET;
    out.sin_port = in->sin_port;
    std::memcpy(out.sin_addr, &in->sin_addr, 4);
    // The result is built in a local and copied as bytes, as the caller's pointer is typed as the
    // general SOCKADDR. The length is changed only on success, to the size written.
    std::memcpy(address, &out, sizeof out);
    *length = sizeof out;
    return true;
  }
  if (posix.ss_family == AF_INET6) {
    if (*length < static_cast<int>(sizeof(SOCKADDR_IN6))) return false;
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&posix);
    SOCKADDR_IN6 out{};
    out.sin6_family = WSA_AF_INET6;
    out.sin6_port = in->sin6_port;
    out.sin6_flowinfo = in->sin6_flowinfo;
    std::memcpy(out.sin6_addr, &in->sin6_addr, 16);
    out.sin6_scope_id = in->sin6_scope_id;
    std::memcpy(address, &out, sizeof out);
    *length = sizeof out;
    return true;
  }
  return false;
}

}  // namespace

int WinSock_WSAStartup(WORD version, WSADATA* data) {
  if (data == nullptr) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wVersion = 0x0202;
  data->wHighVersion = 0x0202;
  std::strcpy(data->szDescription, "POSIX sockets");
  std::strcpy(data->szSystemStatus, "Running");
  // The low byte is the major version: 0x0101 asks for 1.1 and passes, while major version 0 is
  // refused without being counted. The data block is filled in either way and names version 2.2
  // whatever was asked.
  if ((version & 0xFF) < 1) return WSAVERNOTSUPPORTED;
  Sockets& sockets = GetSockets();
  std::lock_guard lock(sockets.mutex);
  ++sockets.startups;
  return 0;
}

int WinSock_WSACleanup() {
  Sockets& sockets = GetSockets();
  std::thread watcher;
  {
    std::lock_guard lock(sockets.mutex);
    if (sockets.startups == 0) return Fail(WSANOTINITIALISED);
    // Only the cleanup that matches the first startup goes on: after two startups, the first
    // cleanup returns here and the second stops the watcher.
    if (--sockets.startups > 0) return 0;
    sockets.stopWatcher = true;
    WakeWatcherLocked(sockets);
    // The thread is moved out so that it can be joined after the lock is released. The watcher
    // needs this mutex to see stopWatcher, so joining while holding it would deadlock.
    watcher = std::move(sockets.watcher);
  }
  if (watcher.joinable()) watcher.join();
  return 0;
}

int WinSock_WSAGetLastError() { return static_cast<int>(GetLastError()); }

int WinSock_WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  const int fd = Descriptor(s);
  // F_GETFD changes nothing and serves to test that the descriptor is open.
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) return Fail(WSAENOTSOCK);
  if (events != 0 && !IsWindow(window)) return Fail(WSAEINVAL);
  const int flags = fcntl(fd, F_GETFL);
  // This also happens when events is 0: cancelling the notices leaves the socket non-blocking.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return Fail(WsaError(errno));
  int accepting = 0;
  socklen_t size = sizeof accepting;
  getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size);
  Sockets& sockets = GetSockets();
  std::lock_guard lock(sockets.mutex);
  if (events == 0) {
    sockets.registered.erase(fd);
    WakeWatcherLocked(sockets);
    return 0;
  }
  // A new registration replaces the old one whole, including window and message. Its marks start
  // armed, so bytes that were already waiting are noticed in the next round.
  Registration r;
  r.window = window;
  r.message = message;
  r.events = events;
  r.listening = accepting != 0;
  r.acceptArmed = (events & FD_ACCEPT) != 0;
  r.readArmed = (events & FD_READ) != 0;
  r.writeArmed = (events & FD_WRITE) != 0;
  r.closeArmed = (events & FD_CLOSE) != 0;
  auto old = sockets.registered.find(fd);
  // A connection attempt still running when the socket is registered reports its end.
  r.connectArmed = (events & FD_CONNECT) != 0 && old != sockets.registered.end() && old->second.connectArmed;
  sockets.registered[fd] = r;
  // Starting comes first because it creates the eventfd that the wake-up writes to.
  StartWatcherLocked(sockets);
  WakeWatcherLocked(sockets);
  return 0;
}

SOCKET WinSock_socket(int family, int type, int protocol) {
  if (!Started()) {
    Fail(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  const int posixFamily = family == WSA_AF_INET ? AF_INET : family == WSA_AF_INET6 ? AF_INET6 : -1;
  if (posixFamily < 0) {
    Fail(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != WSA_SOCK_STREAM || (protocol != 0 && protocol != WSA_IPPROTO_TCP)) {
    Fail(WSAEINVAL);
    return INVALID_SOCKET;
  }
  // Close-on-exec keeps the socket from leaking into programs this process starts.
  const int fd = ::socket(posixFamily, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    Fail(WsaError(errno));
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

int WinSock_bind(SOCKET s, const SOCKADDR* address, int length) {
  sockaddr_storage posix{};
  socklen_t posixLength = 0;
  if (!ToPosixAddress(address, length, &posix, &posixLength)) return Fail(WSAEFAULT);
  const int fd = Descriptor(s);
  // A port given back by an ended server can be taken again at once, as on Windows.
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&posix), posixLength) != 0) return Fail(WsaError(errno));
  return 0;
}

int WinSock_listen(SOCKET s, int backlog) {
  if (::listen(Descriptor(s), backlog) != 0) return Fail(WsaError(errno));
  return 0;
}

SOCKET WinSock_accept(SOCKET s, SOCKADDR* address, int* length) {
  const int fd = Descriptor(s);
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  const int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
  // errno is saved at once because Rearm takes a lock and may write to the eventfd, either of
  // which can change it.
  const int error = errno;
  // Arming happens after failures too. With two connections queued, accepting the first leads to
  // another FD_ACCEPT for the second.
  Rearm(fd, false, false, true);
  if (accepted < 0) {
    Fail(WsaError(error));
    return INVALID_SOCKET;
  }
  // The connection has already been taken from the queue here, so if its address does not fit the
  // caller's space it is closed instead of leaking.
  if (address != nullptr && length != nullptr && !FromPosixAddress(peer, address, length)) {
    ::close(accepted);
    Fail(WSAEFAULT);
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(accepted);
}

int WinSock_connect(SOCKET s, const SOCKADDR* address, int length) {
  sockaddr_storage posix{};
  socklen_t posixLength = 0;
  if (!ToPosixAddress(address, length, &posix, &posixLength)) return Fail(WSAEFAULT);
  const int fd = Descriptor(s);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&posix), posixLength) == 0) {
    Rearm(fd, false, true, false);
    return 0;
  }
  const int error = errno;
  // The attempt goes on in the background, and the caller sees WSAEWOULDBLOCK through WsaError.
  // The mark is set only if FD_CONNECT was asked for.
  if (error == EINPROGRESS) {
    Sockets& sockets = GetSockets();
    std::lock_guard lock(sockets.mutex);
    auto it = sockets.registered.find(fd);
    if (it != sockets.registered.end() && (it->second.events & FD_CONNECT) != 0) {
      it->second.connectArmed = true;
      WakeWatcherLocked(sockets);
    }
  }
  return Fail(WsaError(error));
}

int WinSock_recv(SOCKET s, char* buffer, int length, int flags) {
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(WSAEFAULT);
  const int fd = Descriptor(s);
  // Only the peek flag is passed on; other flags are ignored.
  const int posixFlags = (flags & WSA_MSG_PEEK) != 0 ? MSG_PEEK : 0;
  const ssize_t got = ::recv(fd, buffer, static_cast<size_t>(length), posixFlags);
  const int error = errno;
  // Every recv arms FD_READ again, even a partial or failed one. If 100 bytes wait and 40 are
  // taken, the remaining 60 bring another notice.
  Rearm(fd, true, false, false);
  if (got < 0) return Fail(WsaError(error));
  return static_cast<int>(got);
}

int WinSock_send(SOCKET s, const char* buffer, int length, int flags) {
  (void)flags;
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(WSAEFAULT);
  const int fd = Descriptor(s);
  // MSG_NOSIGNAL turns a write to a broken connection into EPIPE, reported as WSAECONNRESET, where
  // SIGPIPE would by default end the process. The count returned may be less than length; a
  // partial send does not arm FD_WRITE, only a refused one does.
  const ssize_t sent = ::send(fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (sent < 0) {
    const int error = errno;
    // FD_WRITE comes again once there is room.
    if (error == EAGAIN) Rearm(fd, false, true, false);
    return Fail(WsaError(error));
  }
  return static_cast<int>(sent);
}

int WinSock_shutdown(SOCKET s, int how) {
  // 0 ends receiving and 1 ends sending; any other value ends both.
  const int posixHow = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(Descriptor(s), posixHow) != 0) return Fail(WsaError(errno));
  return 0;
}

int WinSock_closesocket(SOCKET s) {
  const int fd = Descriptor(s);
  {
    Sockets& sockets = GetSockets();
    std::lock_guard lock(sockets.mutex);
    // The registration goes before the descriptor is closed, because the system reuses descriptor
    // numbers: a new socket with the same number could otherwise receive the old one's notices.
    if (sockets.registered.erase(fd) != 0) WakeWatcherLocked(sockets);
  }
  if (fd < 0 || ::close(fd) != 0) return Fail(WSAENOTSOCK);
  return 0;
}

std::uint16_t WinSock_htons(std::uint16_t value) { return htons(value); }
std::uint16_t WinSock_ntohs(std::uint16_t value) { return ntohs(value); }
